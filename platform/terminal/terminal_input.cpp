#include "platform/terminal/terminal_input.h"

#include <algorithm>
#include <cstddef>

#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace swaptex {

namespace {

// A sequence that has not ended after this many bytes is garbage, not a key.
constexpr std::size_t kMaxSequenceBytes = 64;
constexpr char kEsc = '\x1b';

constexpr int kScanShiftTab = 15;
constexpr int kScanUp = 72;
constexpr int kScanDown = 80;
constexpr int kScanLeft = 75;
constexpr int kScanRight = 77;
constexpr int kScanHome = 71;
constexpr int kScanEnd = 79;
constexpr int kScanPageUp = 73;
constexpr int kScanPageDown = 81;
constexpr int kScanInsert = 82;
constexpr int kScanDelete = 83;
constexpr int kScanCtrlAt = 3;

// Bracketed paste: ESC [ 200 ~ text ESC [ 201 ~.
constexpr int kPasteStart = 200;
constexpr std::string_view kPasteEnd = "\x1b[201~";

void pushKey(std::vector<DecodedInput>& out, std::string key) {
  DecodedInput event;
  event.key = std::move(key);
  out.push_back(std::move(event));
}

void pushByte(std::vector<DecodedInput>& out, int byte) {
  pushKey(out, std::string(1, static_cast<char>(byte)));
}

void pushScan(std::vector<DecodedInput>& out, int scan) {
  pushKey(out, std::string{'\0', static_cast<char>(scan)});
}

int functionKeyScan(int number) {
  if (number <= 10) return 58 + number;
  return 133 + (number - 11);
}

// The PC scan code of a letter key, 0 for anything else.
int altLetterScan(char c) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kFirstScan[] = {16, 30, 44};
  const char lower = lowerAscii(c);
  for (std::size_t row = 0; row < 3; ++row) {
    const std::size_t at = kRows[row].find(lower);
    if (at != std::string_view::npos) return kFirstScan[row] + static_cast<int>(at);
  }
  return 0;
}

// Keys of the letter finals shared by CSI and SS3 (cursor and F1-F4 keys);
// lower-case a-d are the shifted and control arrows of some terminals.
int letterFinalScan(char final) {
  switch (final) {
    case 'A':
    case 'a':
      return kScanUp;
    case 'B':
    case 'b':
      return kScanDown;
    case 'C':
    case 'c':
      return kScanRight;
    case 'D':
    case 'd':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return functionKeyScan(final - 'P' + 1);
    default:
      return 0;
  }
}

// The scan code of ESC [ n ~ (also the rxvt modifier finals $ ^ @).
int tildeScan(int number) {
  switch (number) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return functionKeyScan(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return functionKeyScan(number - 11);
    case 23:
    case 24:
      return functionKeyScan(number - 12);
    default:
      return 0;
  }
}

// Semicolon-separated decimal parameters; an empty one is -1.
std::vector<int> parseParameters(std::string_view text) {
  std::vector<int> values;
  int value = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 1000000);
    } else {
      values.push_back(value);
      value = -1;
    }
  }
  values.push_back(value);
  return values;
}

// A key with a modifier parameter (ESC [ 1 ; 5 A) counts as the plain key.
bool plainOrModified(const std::vector<int>& parameters) {
  return parameters[0] == -1 || parameters[0] == 1;
}

void mouseEvent(TerminalInputDecoder& decoder, int code, int column, int row, bool release,
                std::vector<DecodedInput>& out) {
  if (code < 0 || (code & 128) != 0) return;  // extra buttons
  const int button = code & 3;
  const bool motion = (code & 32) != 0;
  int wheel = 0;
  if ((code & 64) != 0) {
    // Buttons 4 and 5 are the wheel, one report a notch; 6 and 7 (sideways)
    // and a release or motion of the wheel stand for nothing.
    if (motion || release || button > 1) return;
    wheel = button == 0 ? -1 : 1;
  } else {
    static constexpr int kMaskOfButton[] = {1, 4, 2, 0};
    const int bit = kMaskOfButton[button];
    if (motion) {
      // Motion with no button held tells the buttons are all up, whatever
      // release went missing.
      if (button == 3) decoder.buttons = 0;
    } else if (button == 3) {
      decoder.buttons = 0;
    } else if (release) {
      decoder.buttons &= ~bit;
    } else {
      decoder.buttons |= bit;
    }
  }
  DecodedInput event;
  event.kind = DecodedInput::Kind::Pointer;
  // Terminal cells: the backend places them on the screen, which may stand
  // centred in a larger terminal.
  event.mouse.row = std::clamp(row, 1, kMaxTerminalCell);
  event.mouse.column = std::clamp(column, 1, kMaxTerminalCell);
  event.mouse.buttons = decoder.buttons;
  event.mouse.wheel = wheel;
  out.push_back(event);
}

void interpretCsi(TerminalInputDecoder& decoder, std::string_view body, char final,
                  std::vector<DecodedInput>& out) {
  char marker = 0;
  if (!body.empty() && body[0] >= '<' && body[0] <= '?') {
    marker = body[0];
    body.remove_prefix(1);
  }
  // Intermediate bytes belong to no key we know.
  if (std::any_of(body.begin(), body.end(), [](char c) { return c < '0'; })) return;
  const std::vector<int> parameters = parseParameters(body);

  if (decoder.cursorReportDue) {
    if (marker == 0 && final == 'R' && parameters.size() == 2 && parameters[0] >= 1 &&
        parameters[1] >= 1) {
      decoder.cursorReportDue = false;
      DecodedInput event;
      event.kind = DecodedInput::Kind::CursorReport;
      event.row = std::min(parameters[0], kMaxTerminalCell);
      event.column = std::min(parameters[1], kMaxTerminalCell);
      out.push_back(event);
      return;
    }
    if (marker == '?' && final == 'c') {
      decoder.cursorReportDue = false;
      return;
    }
  }
  if ((final == 'M' || final == 'm') && parameters.size() == 3) {
    if (marker == '<') {
      mouseEvent(decoder, parameters[0], parameters[1], parameters[2], final == 'm', out);
    } else if (marker == 0 && final == 'M') {
      mouseEvent(decoder, parameters[0] - 32, parameters[1], parameters[2], false, out);
    }
    return;
  }
  if (marker != 0) return;
  if (final == '~' && parameters.size() == 1 && parameters[0] == kPasteStart) {
    decoder.inPaste = true;
    decoder.pasteBytes.clear();
    decoder.pasteCut = false;
    return;
  }
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (const int scan = tildeScan(parameters[0])) pushScan(out, scan);
    return;
  }
  if (final == 'Z') {
    if (plainOrModified(parameters)) pushScan(out, kScanShiftTab);
    return;
  }
  if (const int scan = letterFinalScan(final); scan != 0 && plainOrModified(parameters)) {
    pushScan(out, scan);
  }
}

void interpretSs3(char final, std::vector<DecodedInput>& out) {
  if (const int scan = letterFinalScan(final)) {
    pushScan(out, scan);
    return;
  }
  // The keypad in application mode.
  if (final == 'M') {
    pushByte(out, '\r');
  } else if (final == 'X') {
    pushByte(out, '=');
  } else if (final >= 'j' && final <= 'o') {
    pushByte(out, "*+,-./"[final - 'j']);
  } else if (final >= 'p' && final <= 'y') {
    pushByte(out, '0' + (final - 'p'));
  }
}

// Each decodeX returns the bytes it used, 0 when text ends before the
// sequence does.

std::size_t decodeCsi(TerminalInputDecoder& decoder, std::string_view text,
                      std::vector<DecodedInput>& out) {
  if (text.size() < 3) return 0;
  if (text[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (text.size() < 4) return 0;
    if (text[3] >= 'A' && text[3] <= 'E') pushScan(out, functionKeyScan(text[3] - 'A' + 1));
    return 4;
  }
  if (text[2] == 'M') {  // X10 mouse: three bytes of value + 32 follow
    if (text.size() < 6) return 0;
    const auto value = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) - 32; };
    mouseEvent(decoder, value(3), value(4), value(5), false, out);
    return 6;
  }
  std::size_t end = 2;
  // rxvt ends some keys with '$', which is otherwise an intermediate byte.
  while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F && text[end] != '$') ++end;
  if (end == text.size()) return text.size() > kMaxSequenceBytes ? text.size() : 0;
  const char final = text[end];
  if (final != '$' && (final < 0x40 || final > 0x7E)) return end;  // broken off: drop it
  interpretCsi(decoder, text.substr(2, end - 2), final, out);
  return end + 1;
}

std::size_t decodeSs3(std::string_view text, std::vector<DecodedInput>& out) {
  if (text.size() < 3) return 0;
  std::size_t end = 2;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
  if (end == text.size()) return text.size() > kMaxSequenceBytes ? text.size() : 0;
  const char final = text[end];
  if (final < 0x40 || final > 0x7E) {
    if (end > 2) return end;
    pushScan(out, altLetterScan('O'));  // ESC O and then a control: Alt+O
    return 2;
  }
  interpretSs3(final, out);
  return end + 1;
}

std::size_t decodeEscape(TerminalInputDecoder& decoder, std::string_view text,
                         std::vector<DecodedInput>& out) {
  if (text.size() < 2) return 0;
  const char next = text[1];
  if (next == '[') return decodeCsi(decoder, text, out);
  if (next == 'O') return decodeSs3(text, out);
  if (const int scan = altLetterScan(next)) {
    pushScan(out, scan);
    return 2;
  }
  // Alt+1 to Alt+0 stand in for F1 to F10, which many terminals keep for
  // themselves.
  if (next >= '1' && next <= '9') {
    pushScan(out, functionKeyScan(next - '0'));
    return 2;
  }
  if (next == '0') {
    pushScan(out, functionKeyScan(10));
    return 2;
  }
  // Esc, and whatever follows is decoded on its own (ESC ESC is two Escs).
  pushByte(out, 27);
  return 1;
}

std::size_t decodeOne(TerminalInputDecoder& decoder, std::string_view text,
                      std::vector<DecodedInput>& out) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte == 0x1B) return decodeEscape(decoder, text, out);
  if (byte >= 0x80) {
    char32_t codePoint = 0;
    const int length = decodeUtf8(text, codePoint);
    if (length == 0) return 0;
    if (length < 0) return 1;
    // A glyph of the control range (← is 27, ♪ is 13) would arrive as Esc or
    // Enter rather than as a character: only bytes 32 to 255 are typed.
    if (const int mapped = cp437FromCodePoint(codePoint); mapped >= 32) pushByte(out, mapped);
    return static_cast<std::size_t>(length);
  }
  if (byte == 127 || byte == 8) {
    pushByte(out, 8);
  } else if (byte == 10 || byte == 13) {
    pushByte(out, 13);
  } else if (byte == 0) {
    pushScan(out, kScanCtrlAt);  // a lone 0 would read as an extended key
  } else {
    pushByte(out, byte);
  }
  return 1;
}

// Keeps what a field can use of a paste's bytes: its first line, up to the
// limit.
void keepPasteBytes(TerminalInputDecoder& decoder, std::string_view bytes) {
  if (decoder.pasteCut) return;
  std::size_t take = std::min(bytes.find_first_of("\r\n"), bytes.size());
  const std::size_t room = kMaxPasteBytes - decoder.pasteBytes.size();
  if (take >= room) take = room;
  decoder.pasteBytes.append(bytes.substr(0, take));
  decoder.pasteCut = take < bytes.size();
}

// Inside a paste: the bytes used up to and with its end marker, or all but
// a tail that may be the start of the marker (0 when that is all there is).
std::size_t decodePaste(TerminalInputDecoder& decoder, std::string_view text,
                        std::vector<DecodedInput>& out) {
  const std::size_t end = text.find(kPasteEnd);
  if (end != std::string_view::npos) {
    keepPasteBytes(decoder, text.substr(0, end));
    DecodedInput event;
    event.kind = DecodedInput::Kind::Paste;
    event.pasted = pasteText(decoder.pasteBytes);
    out.push_back(std::move(event));
    decoder.inPaste = false;
    decoder.pasteBytes.clear();
    return end + kPasteEnd.size();
  }
  std::size_t tail = std::min(text.size(), kPasteEnd.size() - 1);
  while (tail > 0 && text.substr(text.size() - tail) != kPasteEnd.substr(0, tail)) --tail;
  keepPasteBytes(decoder, text.substr(0, text.size() - tail));
  return text.size() - tail;
}

// An incomplete fragment after the escape timeout.
void resolveTimedOut(std::string_view fragment, std::vector<DecodedInput>& out) {
  if (fragment.size() == 1 && fragment[0] == kEsc) {
    pushByte(out, 27);
  } else if (fragment == "\x1bO") {
    pushScan(out, altLetterScan('O'));
  }
}

}  // namespace

void decodeTerminalInput(TerminalInputDecoder& decoder, std::string_view newBytes,
                         bool escapeTimedOut, std::vector<DecodedInput>& out) {
  decoder.pending.append(newBytes);
  const std::string_view text = decoder.pending;
  std::size_t at = 0;
  while (at < text.size()) {
    if (decoder.inPaste) {
      const std::size_t used = decodePaste(decoder, text.substr(at), out);
      if (used == 0) break;  // the end marker may follow
      at += used;
      continue;
    }
    std::size_t used = decodeOne(decoder, text.substr(at), out);
    if (used == 0) {
      if (!escapeTimedOut) break;
      resolveTimedOut(text.substr(at), out);
      used = text.size() - at;
    }
    at += used;
  }
  decoder.pending.erase(0, at);
}

void dropPartialInput(TerminalInputDecoder& decoder) {
  decoder.pending.clear();
  decoder.cursorReportDue = false;
  decoder.inPaste = false;
  decoder.pasteBytes.clear();
  decoder.pasteCut = false;
}

std::string pasteText(std::string_view utf8) {
  std::string text;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (byte == '\r' || byte == '\n') break;
    if (byte < 0x80) {
      if (byte >= 32 && byte != 127) text += static_cast<char>(byte);
      ++at;
      continue;
    }
    char32_t codePoint = 0;
    const int length = decodeUtf8(utf8.substr(at), codePoint);
    if (length == 0) break;  // cut off inside a character
    if (length < 0) {
      ++at;
      continue;
    }
    // As for typed characters: the glyphs of the control range are no text.
    if (const int mapped = cp437FromCodePoint(codePoint); mapped >= 32) {
      text += static_cast<char>(mapped);
    }
    at += static_cast<std::size_t>(length);
  }
  return text;
}

}  // namespace swaptex
