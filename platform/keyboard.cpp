/*
 * Serves keys and pastes from the shared input queue. Each reading function first refreshes the
 * screen and polls the device without blocking, then looks at the front of the queue. Plain key
 * readers discard pastes found there, while the text field readers keep them. Entries leave for a
 * reader through one helper, which also maintains the Insert toggle.
 */
#include "platform/keyboard.h"

#include "platform/ascii_case.h"
#include "platform/backend.h"

namespace swaptex {

namespace {

// Takes what the device has sent, without waiting.
void pollDevice() {
  backend().pollInput(0.0, inputState());
}

// Stops at the first key, so a paste behind it survives until that key has been taken.
void dropLeadingPastes(InputState& input) {
  while (!input.keys.empty() && input.keys.front().paste) input.keys.pop_front();
}

// The queue must not be empty. Bit 7 flips when Ins is taken, not when it arrives, so merely
// testing for a key leaves the toggle alone.
QueuedKey takeFront(InputState& input) {
  QueuedKey entry = std::move(input.keys.front());
  input.keys.pop_front();
  const Bytes& key = entry.bytes;
  if (!entry.paste && key.size() == 2 && key[0] == '\0' &&
      static_cast<std::uint8_t>(key[1]) == kScanIns) {
    input.shiftState ^= 0x80;
  }
  return entry;
}

}  // namespace

Bytes readKey() {
  refreshScreen();
  pollDevice();
  InputState& input = inputState();
  dropLeadingPastes(input);
  if (input.keys.empty()) return {};
  return takeFront(input).bytes;
}

bool keyWaiting() {
  refreshScreen();
  pollDevice();
  InputState& input = inputState();
  dropLeadingPastes(input);
  return !input.keys.empty();
}

bool keyOrPasteWaiting() {
  refreshScreen();
  pollDevice();
  return !inputState().keys.empty();
}

KeyOrPaste readKeyOrPaste() {
  refreshScreen();
  pollDevice();
  InputState& input = inputState();
  KeyOrPaste next;
  if (input.keys.empty()) return next;
  QueuedKey entry = takeFront(input);
  if (entry.paste) {
    next.paste = true;
    next.text = std::move(entry.bytes);
  } else {
    next.key = keyCodeOf(entry.bytes);
  }
  return next;
}

KeyCode keyCodeOf(const Bytes& keyBytes) {
  if (keyBytes.empty()) return 0;
  if (keyBytes.size() >= 2 && keyBytes[0] == '\0') {
    // Up arrives as 0 and 72 and becomes -72. Going through uint8_t keeps bytes from 128 up from
    // turning negative where char is signed.
    return static_cast<KeyCode>(-static_cast<int>(static_cast<std::uint8_t>(keyBytes[1])));
  }
  return static_cast<KeyCode>(static_cast<std::uint8_t>(keyBytes[0]));
}

KeyCode readKeyCode() {
  return keyCodeOf(readKey());
}

int letterScanCode(char letter) {
  // Indexed by alphabet position, not keyboard position: A gives 30, Q gives 16.
  static constexpr int kScanOfLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  const char upper = upperAscii(letter);
  if (upper < 'A' || upper > 'Z') return 0;
  return kScanOfLetter[upper - 'A'];
}

std::uint8_t shiftState() {
  return inputState().shiftState;
}

}  // namespace swaptex
