#include "engine/charsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace swaptex {
namespace {

std::size_t utf8Length(char32_t code) {
  std::string bytes;
  appendUtf8(code, bytes);
  return bytes.size();
}

bool holds(const std::vector<char32_t>& cases, char32_t code) {
  return std::find(cases.begin(), cases.end(), code) != cases.end();
}

// The forms a search matches must split Unicode into groups: a letter
// matches each of its forms exactly where each form matches it, so that a
// search for σ, for ς and for Σ all find the same three letters.
TEST(CharsetsTest, CasesOfEveryCodePointFormOneGroup) {
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    const std::vector<char32_t> cases = casesOf(code);
    ASSERT_TRUE(cases.front() == code);
    const auto at = [&](char32_t other) {
      char said[32];
      std::snprintf(said, sizeof said, "U+%04X and U+%04X", static_cast<unsigned>(code),
                    static_cast<unsigned>(other));
      return std::string(said);
    };
    for (const char32_t other : {upperOf(code), lowerOf(code)}) {
      if (utf8Length(other) == utf8Length(code)) {
        ASSERT_TRUE(holds(cases, other)) << at(other);
      }
    }
    for (const char32_t other : cases) {
      ASSERT_EQ(utf8Length(other), utf8Length(code)) << at(other);
      std::vector<char32_t> theirs = casesOf(other);
      std::vector<char32_t> ours = cases;
      std::sort(theirs.begin(), theirs.end());
      std::sort(ours.begin(), ours.end());
      ASSERT_TRUE(theirs == ours) << at(other);
    }
  }
  std::vector<char32_t> sigma = casesOf(U'ς');
  std::sort(sigma.begin(), sigma.end());
  EXPECT_TRUE(sigma == (std::vector<char32_t>{U'Σ', U'ς', U'σ'}));
}

}  // namespace
}  // namespace swaptex
