// Characters and their cases by the C library's rules: Unicode's case
// mapping whatever the program's own locale, the forms of a character that
// a search without case matches in UTF-8, the fold of every byte of a
// single-byte character set, and text put from one set into another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/change.h"

namespace swaptex {

// The code point's upper and lower case in Unicode, itself where it has none.
char32_t upperOf(char32_t code);
char32_t lowerOf(char32_t code);

// The code point first, then every other that a search without case
// matches in its place, as grep -i does: its upper and lower case, and the
// letters that share its upper case (σ, ς and Σ; µ, μ and Μ); only those as
// long in UTF-8 as it is.
std::vector<char32_t> casesOf(char32_t code);

enum class CharsetKind {
  Unknown,     // iconv does not know the name
  MultiByte,   // some of its characters take more than one byte
  SingleByte,  // each byte is a character or none
};

// What iconv makes of a character set's name ("" and names with iconv's
// suffixes, such as //TRANSLIT, are unknown). For a single-byte set, table
// gets the fold of every byte: bytes whose characters are one another's
// upper or lower case (through any number of steps) share a fold, the byte
// of their capital; a byte that is no character, or whose character has no
// other case in the set, is its own fold. The table is left alone otherwise.
CharsetKind byteFoldingOf(const std::string& charset, FoldTable& table);

// Text in the set from as text in the set to (names as iconv knows them).
// False, converted left alone, when the text is not valid in from or holds
// a character that to does not have, or iconv does not know a name.
bool convertText(std::string_view text, const std::string& from, const std::string& to,
                 std::string& converted);

}  // namespace swaptex
