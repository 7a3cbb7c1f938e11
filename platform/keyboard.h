// Key reading as the keyboard BIOS offers it.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace swaptex {

// A key as the program handles it: the character code of a one-character
// key (1 to 255), or the scan code negated for an extended key.
using KeyCode = std::int16_t;

inline constexpr KeyCode kKeyBackspace = 8;
inline constexpr KeyCode kKeyTab = 9;
inline constexpr KeyCode kKeyEnter = 13;
inline constexpr KeyCode kKeyEsc = 27;
inline constexpr KeyCode kKeyShiftTab = -15;
inline constexpr KeyCode kKeyF1 = -59;
inline constexpr KeyCode kKeyHome = -71;
inline constexpr KeyCode kKeyUp = -72;
inline constexpr KeyCode kKeyPageUp = -73;
inline constexpr KeyCode kKeyLeft = -75;
inline constexpr KeyCode kKeyRight = -77;
inline constexpr KeyCode kKeyEnd = -79;
inline constexpr KeyCode kKeyDown = -80;
inline constexpr KeyCode kKeyPageDown = -81;
inline constexpr KeyCode kKeyIns = -82;
inline constexpr KeyCode kKeyDel = -83;
inline constexpr std::uint8_t kScanIns = 82;

// Returns at once: "" when no key waits, one byte for a character key, or
// 0 and the scan code for an extended key. Every Ins read flips the Insert
// toggle of the shift state. Pastes before the key are dropped: only a text
// field takes them.
Bytes readKey();
// True when a key waits; the key stays waiting. Returns at once (a box
// waits for input with nextUserInput, in the toolkit). Pastes before the
// key are dropped, as readKey drops them.
bool keyWaiting();
// The next key as a KeyCode, 0 when none waits.
KeyCode readKeyCode();

// What a text field reads: a key, or the text of a paste (code page 437
// bytes, no control characters, no line break).
struct KeyOrPaste {
  KeyCode key = 0;  // 0 for a paste
  bool paste = false;
  Bytes text;
};
// keyWaiting for a text field: a paste counts as well, and stays waiting.
bool keyOrPasteWaiting();
// The next key or paste, at once (an Ins read flips the toggle as readKey
// does); key 0 and no paste when nothing waits.
KeyOrPaste readKeyOrPaste();
KeyCode keyCodeOf(const Bytes& keyBytes);
// The scan code of a letter key (A-Z, either case), 0 for anything else.
int letterScanCode(char letter);
// The keyboard shift-state byte: bit 7 is the Insert toggle.
std::uint8_t shiftState();

}  // namespace swaptex
