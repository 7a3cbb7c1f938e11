// The character each byte stands for in a character set, as iconv reads
// it: what the search's folding of a single-byte set and the shown form of
// names in a single-byte locale are both made from.
//
// In: a set's name as iconv takes it ("" and names with a "/" suffix are
// refused: iconv would read them as the locale's set or as leave to
// transliterate). Out: known false when iconv has no such set; singleByte
// false when some byte begins a longer character (or one waits for a
// combining mark); else each byte's code point where it is a character.
#pragma once

#include <array>
#include <string_view>

namespace swaptex {

struct ByteCharacters {
  bool known = false;
  bool singleByte = false;
  std::array<char32_t, 256> codes = {};
  std::array<bool, 256> isCharacter = {};
};
ByteCharacters byteCharactersOf(std::string_view charset);

}  // namespace swaptex
