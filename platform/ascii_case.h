// The letter case of names: DOS names, host names, names of character sets.
// Only a-z and A-Z change and every other byte stays, so that the UTF-8 of a
// host name comes through whole. What the user types and reads is cased by
// code page 437 instead (cp437UpperCase, platform/cp437.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace swaptex {

constexpr char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline Bytes upperAscii(Bytes text) {
  for (char& c : text) c = upperAscii(c);
  return text;
}

inline Bytes lowerAscii(Bytes text) {
  for (char& c : text) c = lowerAscii(c);
  return text;
}

// A character set's name as names of sets are compared: "UTF-8", "utf8"
// and "UTF_8" are one.
inline std::string charsetKey(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c != '-' && c != '_') key += lowerAscii(c);
  }
  return key;
}

}  // namespace swaptex
