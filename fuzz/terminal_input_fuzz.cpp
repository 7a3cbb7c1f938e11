// Fuzzes the terminal input decoder: any bytes, cut into reads anywhere and
// with the escape timeout striking anywhere, give only well-formed keys,
// pointer reports and cursor answers on the screen, and pastes a text
// field can take, and the decoder never holds more than it may. (The
// backend places reports on the screen; the decoder's are terminal cells,
// bounded.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/terminal_input.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkEvent(const swaptex::DecodedInput& event) {
  using Kind = swaptex::DecodedInput::Kind;
  switch (event.kind) {
    case Kind::Key:
      // One byte, or 0 and a scan code.
      check(event.key.size() == 1 || (event.key.size() == 2 && event.key[0] == '\0'));
      break;
    case Kind::Pointer:
      check(event.mouse.row >= 1 && event.mouse.row <= swaptex::kMaxTerminalCell);
      check(event.mouse.column >= 1 && event.mouse.column <= swaptex::kMaxTerminalCell);
      check(event.mouse.buttons >= 0 && event.mouse.buttons <= 7);
      break;
    case Kind::Paste:
      check(event.pasted.size() <= swaptex::kMaxPasteBytes);
      for (const char c : event.pasted) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte >= 32 && byte != 127);
      }
      break;
    case Kind::CursorReport:
      check(event.row >= 1 && event.row <= swaptex::kMaxTerminalCell);
      check(event.column >= 1 && event.column <= swaptex::kMaxTerminalCell);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first bytes choose where reads end and where the timeout strikes.
  if (size < 2) return 0;
  const unsigned cutEvery = data[0] % 16 + 1;
  const unsigned timeoutEvery = data[1] % 8 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  swaptex::TerminalInputDecoder decoder;
  // A bit the timeout's choice leaves free: the start-up answers are due.
  decoder.cursorReportDue = (data[1] & 8) != 0;
  std::vector<swaptex::DecodedInput> events;
  unsigned read = 0;
  for (std::size_t at = 0; at < bytes.size(); at += cutEvery) {
    const bool timedOut = ++read % timeoutEvery == 0;
    swaptex::decodeTerminalInput(decoder, bytes.substr(at, cutEvery), timedOut, events);
    check(decoder.pasteBytes.size() <= swaptex::kMaxPasteBytes);
    // What waits for more is a sequence's start, never a whole read's worth.
    check(decoder.pending.size() <= 64);
  }
  swaptex::decodeTerminalInput(decoder, "", true, events);
  for (const auto& event : events) checkEvent(event);
  return 0;
}
