// Host names and other outside text made safe to write to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace swaptex {

// The text with every byte a terminal could act on shown as a visible
// escape, for a terminal of the set setVisibleTextCharset chose (UTF-8
// unless it was called): visibleTextIn(text, that set).
std::string visibleText(std::string_view text);

// The text as visibleText shows it to a terminal of the character set
// charset (an iconv name, as nl_langinfo(CODESET) gives it): ESC as "\e",
// other bytes below 32 and 127 as "\xNN", a backslash as "\\", so that the
// escapes cannot be mistaken for the name; and above 127:
// - in a single-byte set, each byte that is a printable character of the
//   set as it is, and as "\xNN" every byte 0x80 to 0x9F (a C1 control to a
//   terminal, whatever the set makes of it), a byte the set lacks and one
//   that is a bidirectional formatting character (as below);
// - in any other set (UTF-8, the C locale's, which says nothing of those
//   bytes, one of characters longer than a byte, one iconv does not know),
//   as UTF-8: a printable UTF-8 character as it is, and as "\xNN" each
//   byte that is no part of one (C1 controls among them) or is part of a
//   bidirectional formatting character (U+061C, U+200E, U+200F, U+202A to
//   U+202E, U+2066 to U+2069, which could make a name read in another
//   order).
std::string visibleTextIn(std::string_view text, std::string_view charset);

// The character set visibleText shows text in from now on. The command
// line sets its locale's once, before it says anything, so that every name,
// preview and message it writes shows as its terminal shows the locale;
// the screen's cells (cp437VisibleText) stay with UTF-8.
void setVisibleTextCharset(std::string_view charset);

// The same for the screen's cells: visibleTextIn(text, "UTF-8"), then each
// character as the code-page-437 byte that shows it, and each byte of a
// character that no byte shows as "\xNN", so that no name reads as another.
std::string cp437VisibleText(std::string_view text);

// Text in the locale's encoding (LC_CTYPE) as UTF-8. With dropInvalid a byte
// the encoding does not have is left out, else the text is refused: false,
// and utf8 is left as it was. False too when the encoding is unknown.
bool localeTextToUtf8(std::string_view text, std::string& utf8, bool dropInvalid);

}  // namespace swaptex
