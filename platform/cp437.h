// Code page 437: the glyph of every byte as a Unicode code point, and the way
// back from Unicode text to bytes.
#pragma once

#include <string>
#include <string_view>

namespace swaptex {

// The case of a byte as searches fold it: a to z and the seven accented
// letters ä ö ü é ñ å ç have capitals (Ä Ö Ü É Ñ Å Ç); every other byte is
// its own upper and lower case. This is the case of what the user types and
// reads; names on the disk are cased by ASCII alone (platform/ascii_case.h).
unsigned char cp437UpperCase(unsigned char byte);
unsigned char cp437LowerCase(unsigned char byte);
// Each byte of the text upper-cased so.
std::string cp437UpperCase(std::string_view text);

// The glyph the PC's text mode shows for a byte; 0 shows as a blank.
char32_t glyphOf(unsigned char byte);
// The glyph as UTF-8.
std::string utf8Glyph(unsigned char byte);
// The byte that shows the code point, -1 when none does. A space is 32 (not
// the blank of byte 0) and U+00A0 is 255.
int cp437FromCodePoint(char32_t codePoint);
// Converts UTF-8 text to bytes character by character, the way typed keys
// are. False when the UTF-8 is invalid or a character has no byte; out is
// then left as it was.
bool utf8ToCp437(std::string_view utf8, std::string& out);

// Decodes the UTF-8 character at the start of text: its length in bytes, 0
// when text ends inside the character, -1 when the first byte does not start
// a valid character (overlong forms, surrogates and values past U+10FFFF
// are invalid).
int decodeUtf8(std::string_view text, char32_t& codePoint);
// Appends the UTF-8 of a code point.
void appendUtf8(char32_t codePoint, std::string& out);

}  // namespace swaptex
