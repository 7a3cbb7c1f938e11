// Turns the bytes a terminal sends into DOS keys and pointer reports.
// Pure: the caller reads the terminal and keeps the escape timing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/input.h"

namespace swaptex {

// One decoded event: a key as DOS key bytes (one byte, or 0 and the scan
// code), or a pointer report.
struct DecodedInput {
  bool isMouse = false;
  std::string key;
  MouseReport mouse;
};

struct TerminalInputDecoder {
  // The start of a sequence or character that has not fully arrived yet.
  std::string pending;
  // The DOS button mask as the presses and releases so far leave it.
  int buttons = 0;
};

// Silence after a lone ESC that makes it the Esc key rather than the start
// of a sequence.
inline constexpr double kEscapeTimeoutSeconds = 0.025;

// Decodes newBytes after whatever was pending and appends the events in
// arrival order. An incomplete sequence at the end stays pending, unless
// escapeTimedOut says nothing followed it in time: then a lone ESC is the
// Esc key, ESC O is Alt+O, and any other fragment is dropped.
void decodeTerminalInput(TerminalInputDecoder& decoder, std::string_view newBytes,
                         bool escapeTimedOut, std::vector<DecodedInput>& out);

// True when bytes wait for more (the caller should wait kEscapeTimeoutSeconds
// and then decode with escapeTimedOut if nothing came).
inline bool decoderHasPending(const TerminalInputDecoder& decoder) {
  return !decoder.pending.empty();
}

}  // namespace swaptex
