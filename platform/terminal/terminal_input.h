// Turns the bytes a terminal sends into DOS keys and pointer reports.
// Pure: the caller reads the terminal and keeps the escape timing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.h"

namespace swaptex {

// One decoded event: a key as DOS key bytes (one byte, or 0 and the scan
// code), a pointer report in terminal cells (1 to kMaxTerminalCell; the
// backend places them on the screen), a wheel notch as a pointer report
// with its wheel set and the buttons unchanged, a bracketed paste as the
// text a one-line field takes from it (pasteText), or the terminal's answer
// to where its cursor stands (row and column, 1 to kMaxTerminalCell).
struct DecodedInput {
  enum class Kind { Key, Pointer, Paste, CursorReport };
  Kind kind = Kind::Key;
  std::string key;
  MouseReport mouse;
  std::string pasted;
  int row = 0;
  int column = 0;
};

// No terminal is wider or taller; larger numbers in a report are cut to it.
inline constexpr int kMaxTerminalCell = 9999;

// Of a paste, only this many bytes of its first line are kept; the rest is
// read only to find the paste's end.
inline constexpr std::size_t kMaxPasteBytes = 4096;

struct TerminalInputDecoder {
  // The start of a sequence or character that has not fully arrived yet
  // (inside a paste: what may be the start of its end marker).
  std::string pending;
  // The DOS button mask as the presses and releases so far leave it.
  int buttons = 0;
  // Between ESC [ 200 ~ and ESC [ 201 ~: the paste's bytes so far, as sent,
  // up to its first line break and at most kMaxPasteBytes long.
  bool inPaste = false;
  std::string pasteBytes;
  bool pasteCut = false;
  // The cursor's place was asked (ESC [ 6 n) and then the terminal's
  // attributes (ESC [ c), and neither answer has come: ESC [ row ; column R
  // is the first answer, not F3 with a modifier, and the second (ESC [ ? ...
  // c), which every terminal gives and gives after the first, says no
  // cursor answer is coming.
  bool cursorReportDue = false;
};

// Silence after a lone ESC that makes it the Esc key rather than the start
// of a sequence.
inline constexpr double kEscapeTimeoutSeconds = 0.025;

// Decodes newBytes after whatever was pending and appends the events in
// arrival order. ESC and a digit (Alt+1 to Alt+0) is F1 to F10, which many
// terminals keep for themselves. An incomplete sequence at the end stays
// pending, unless escapeTimedOut says nothing followed it in time: then a
// lone ESC is the Esc key, ESC O is Alt+O, and any other fragment is
// dropped. A paste is one event when its end marker arrives, however many
// reads it took; the timeout does not end it, and nothing inside it is a
// key.
void decodeTerminalInput(TerminalInputDecoder& decoder, std::string_view newBytes,
                         bool escapeTimedOut, std::vector<DecodedInput>& out);

// True when bytes wait for more (the caller should wait kEscapeTimeoutSeconds
// and then decode with escapeTimedOut if nothing came). Inside a paste the
// rest may take any time: nothing waits for the timeout.
inline bool decoderHasPending(const TerminalInputDecoder& decoder) {
  return !decoder.pending.empty() && !decoder.inPaste;
}

// Forgets a sequence or a paste under way, and an answer due, for when
// another program had the terminal and may have read the rest; the button
// mask stays.
void dropPartialInput(TerminalInputDecoder& decoder);

// The text of a paste (UTF-8, as the terminal sends it) as a one-line field
// takes it: the characters before its first line break (CR or LF), each
// turned into its code page 437 byte the way a typed one is; characters with
// no byte, invalid UTF-8 and control characters are dropped.
std::string pasteText(std::string_view utf8);

}  // namespace swaptex
