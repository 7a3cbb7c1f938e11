/*
 * Feeds each of the 256 byte values alone through iconv to UTF-32LE and records its code point,
 * giving up at the first byte that does not stand alone.
 */
#include "platform/byte_characters.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace swaptex {

ByteCharacters byteCharactersOf(std::string_view charset) {
  ByteCharacters set;
  if (charset.empty() || charset.find('/') != std::string_view::npos) return set;
  const iconv_t converter = iconv_open("UTF-32LE", std::string(charset).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return set;
  set.known = true;
  bool singleByte = true;
  for (int byte = 0; byte < 256 && singleByte; ++byte) {
    // Back to the initial state, so that no byte is read in a shift state left by the one before.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char* inAt = &in;
    std::size_t inLeft = 1;
    unsigned char out[64];
    char* outAt = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
      // Anything but "no character" is the start of a longer one.
      singleByte = errno == EILSEQ;
      continue;
    }
    // A set that waits for a combining mark gives its character now.
    if (iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
        sizeof out - outLeft != 4) {
      singleByte = false;
      continue;
    }
    // The low byte comes first: E9 00 00 00 gives code point 0xE9.
    set.codes[static_cast<std::size_t>(byte)] =
        static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    set.isCharacter[static_cast<std::size_t>(byte)] = true;
  }
  iconv_close(converter);
  // Codes found before a failing byte stay in the table, so singleByte must be checked before
  // using them.
  set.singleByte = singleByte;
  return set;
}

}  // namespace swaptex
