// Host names and other outside text made safe to write to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace swaptex {

// The text with every byte a terminal could act on shown as a visible
// escape: ESC as "\e", other bytes below 32, 127 and bytes that are no part
// of a printable UTF-8 character (C1 controls among them) as "\xNN", each
// byte of a bidirectional formatting character (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069, which could make a name read in
// another order) as "\xNN" too, and a backslash as "\\", so that the
// escapes cannot be mistaken for the name.
std::string visibleText(std::string_view text);

// The same for the screen's cells: visibleText's escapes, then each
// character as the code-page-437 byte that shows it, and each byte of a
// character that no byte shows as "\xNN", so that no name reads as another.
std::string cp437VisibleText(std::string_view text);

// Text in the locale's encoding (LC_CTYPE) as UTF-8. With dropInvalid a byte
// the encoding does not have is left out, else the text is refused: false,
// and utf8 is left as it was. False too when the encoding is unknown.
bool localeTextToUtf8(std::string_view text, std::string& utf8, bool dropInvalid);

}  // namespace swaptex
