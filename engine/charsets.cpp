#include "engine/charsets.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>
#include <utility>

#include "platform/byte_characters.h"
#include "platform/cp437.h"

namespace swaptex {

namespace {

// Case mapping of Unicode, whatever the program's own locale.
locale_t unicodeLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

std::size_t utf8Length(char32_t code) {
  std::string bytes;
  appendUtf8(code, bytes);
  return bytes.size();
}

// Where two letters share a case, upper(lower(x)) names their group.
char32_t groupOf(char32_t code) {
  return upperOf(lowerOf(code));
}

// The letters of a group besides its capital and that capital's lower case
// (ς beside Σ and σ, µ beside Μ and μ, the Kelvin sign beside K and k), by
// their group. Letters with cases all lie in the first two planes.
const std::vector<std::pair<char32_t, char32_t>>& lettersBesideTheirPair() {
  static const std::vector<std::pair<char32_t, char32_t>> letters = [] {
    std::vector<std::pair<char32_t, char32_t>> found;
    for (char32_t code = 0; code < 0x20000; ++code) {
      const char32_t group = groupOf(code);
      if (code != group && code != lowerOf(group)) found.emplace_back(group, code);
    }
    return found;
  }();
  return letters;
}

const auto kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr auto kFailed = static_cast<std::size_t>(-1);

}  // namespace

char32_t upperOf(char32_t code) {
  const locale_t locale = unicodeLocale();
  if (locale == static_cast<locale_t>(0) || code > 0x10FFFF) return code;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), locale));
}

char32_t lowerOf(char32_t code) {
  const locale_t locale = unicodeLocale();
  if (locale == static_cast<locale_t>(0) || code > 0x10FFFF) return code;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale));
}

std::vector<char32_t> casesOf(char32_t code) {
  const char32_t group = groupOf(code);
  std::vector<char32_t> candidates = {upperOf(code), lowerOf(code), group, lowerOf(group)};
  for (const auto& [ofGroup, letter] : lettersBesideTheirPair()) {
    if (ofGroup == group) candidates.push_back(letter);
  }
  std::vector<char32_t> cases = {code};
  const std::size_t length = utf8Length(code);
  for (const char32_t other : candidates) {
    if (std::find(cases.begin(), cases.end(), other) == cases.end() &&
        utf8Length(other) == length) {
      cases.push_back(other);
    }
  }
  return cases;
}

CharsetKind byteFoldingOf(const std::string& charset, FoldTable& table) {
  const ByteCharacters characters = byteCharactersOf(charset);
  if (!characters.known) return CharsetKind::Unknown;
  if (!characters.singleByte) return CharsetKind::MultiByte;
  // Each byte's character, if it is one.
  const std::array<char32_t, 256>& codes = characters.codes;
  const std::array<bool, 256>& isCharacter = characters.isCharacter;

  // The groups of bytes whose characters are each other's cases.
  std::array<int, 256> parent = {};
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int byte) {
    while (parent[byte] != byte) byte = parent[byte] = parent[parent[byte]];
    return byte;
  };
  for (int byte = 0; byte < 256; ++byte) {
    if (!isCharacter[byte]) continue;
    const char32_t upper = upperOf(codes[byte]);
    const char32_t lower = lowerOf(codes[byte]);
    for (int other = 0; other < 256; ++other) {
      if (isCharacter[other] && (codes[other] == upper || codes[other] == lower)) {
        parent[root(other)] = root(byte);
      }
    }
  }
  // Each group folds to its first capital, else to its first byte.
  const auto isCapital = [&](int byte) {
    return isCharacter[byte] && upperOf(codes[byte]) == codes[byte] &&
           lowerOf(codes[byte]) != codes[byte];
  };
  std::array<int, 256> foldOfGroup;
  foldOfGroup.fill(-1);
  for (int byte = 0; byte < 256; ++byte) {
    int& fold = foldOfGroup[root(byte)];
    if (fold < 0 || (isCapital(byte) && !isCapital(fold))) fold = byte;
  }
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = static_cast<unsigned char>(foldOfGroup[root(byte)]);
  }
  return CharsetKind::SingleByte;
}

bool convertText(std::string_view text, const std::string& from, const std::string& to,
                 std::string& converted) {
  const iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == kNoConverter) return false;
  std::string in(text);
  std::string out(in.size() * 4 + 16, '\0');
  std::size_t done = 0;
  // One call of iconv, again with more room while the room runs out.
  const auto step = [&](char** inAt, std::size_t* inLeft) {
    for (;;) {
      char* outAt = out.data() + done;
      std::size_t outLeft = out.size() - done;
      const std::size_t result = iconv(converter, inAt, inLeft, &outAt, &outLeft);
      done = out.size() - outLeft;
      if (result != kFailed) return true;
      if (errno != E2BIG) return false;
      out.resize(out.size() * 2);
    }
  };
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  // The second step gives what a set keeps back at the end of the text.
  const bool whole = step(&inAt, &inLeft) && step(nullptr, nullptr);
  iconv_close(converter);
  if (!whole) return false;
  out.resize(done);
  converted = std::move(out);
  return true;
}

}  // namespace swaptex
