/*
 * Builds the pattern that findOccurrences and matchesAt run on. Byte-wise foldings fill a table of
 * 256 folds first and then derive the rest from it; UTF-8 leaves that table alone and builds
 * segments of alternative forms instead. Both ways fill the first and last bytes by which the
 * search picks its candidates, and both need a text that is not empty.
 */
#include "engine/search.h"

#include "engine/charsets.h"
#include "platform/cp437.h"

namespace swaptex {

namespace {

// Without duplicates, since findOccurrences takes its 16-byte path only when each set has at most
// two entries.
void addUnique(std::vector<unsigned char>& set, unsigned char byte) {
  if (std::find(set.begin(), set.end(), byte) == set.end()) set.push_back(byte);
}

// The rest of a byte-wise pattern, once pattern.fold holds each byte's fold.
void foldBytes(Pattern& pattern, const Bytes& text) {
  pattern.text = text;
  // The text is folded as well, because matchesAt compares the fold of a data byte with it
  // directly.
  for (char& c : pattern.text) c = static_cast<char>(pattern.fold[static_cast<unsigned char>(c)]);
  const auto first = static_cast<unsigned char>(pattern.text.front());
  const auto last = static_cast<unsigned char>(pattern.text.back());
  for (int byte = 0; byte < 256; ++byte) {
    if (pattern.fold[byte] == first)
      addUnique(pattern.firstBytes, static_cast<unsigned char>(byte));
    if (pattern.fold[byte] == last) addUnique(pattern.lastBytes, static_cast<unsigned char>(byte));
  }
#if defined(__SSE2__)
  if (pattern.length <= 16) {
    alignas(16) unsigned char a[16] = {};
    alignas(16) unsigned char b[16] = {};
    pattern.wholeVector = true;
    for (std::size_t i = 0; i < pattern.length; ++i) {
      std::vector<unsigned char> forms;
      for (int byte = 0; byte < 256; ++byte) {
        if (pattern.fold[byte] == static_cast<unsigned char>(pattern.text[i])) {
          forms.push_back(static_cast<unsigned char>(byte));
        }
      }
      // Only two vectors hold forms, so a byte with three or more leaves the whole pattern to
      // matchesAt.
      if (forms.empty() || forms.size() > 2) pattern.wholeVector = false;
      if (forms.empty()) break;
      a[i] = forms.front();
      // With a single form both vectors get the same byte; a zero left in b would match a zero in
      // the data.
      b[i] = forms.back();
    }
    pattern.formA = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
    pattern.formB = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    // One bit for each byte of the pattern: length 3 gives binary 111, so the lanes after it may
    // hold anything.
    pattern.laneMask = (1u << pattern.length) - 1;
  }
#endif
}

// A character-wise pattern (UTF-8): each character matches its cases as
// long as it is, each byte that is no character only itself.
void foldCharacters(Pattern& pattern, const Bytes& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    const int length = decodeUtf8(std::string_view(text).substr(at), code);
    Segment segment;
    segment.offset = at;
    if (length <= 0) {
      // Not a character: the byte as it is.
      segment.length = 1;
      segment.forms = {text.substr(at, 1)};
      pattern.text += text[at];
    } else {
      segment.length = static_cast<std::size_t>(length);
      const std::vector<char32_t> cases = casesOf(code);
      for (const char32_t form : cases) {
        std::string bytes;
        appendUtf8(form, bytes);
        // Kept in the order of cases, since the index of the capital there picks its form below.
        segment.forms.push_back(bytes);
      }
      // The log shows the capital where it is as long.
      const auto upper = std::find(cases.begin(), cases.end(), upperOf(code));
      // Either branch adds segment.length bytes, so pattern.text stays as long as the search text.
      pattern.text += upper != cases.end()
                          ? segment.forms[static_cast<std::size_t>(upper - cases.begin())]
                          : text.substr(at, segment.length);
    }
    at += segment.length;
    pattern.segments.push_back(std::move(segment));
  }
  // Forms can share a byte: for C3 A9 and C3 89 (é and É) the first bytes are just C3, the last
  // ones A9 and 89.
  for (const Bytes& form : pattern.segments.front().forms) {
    addUnique(pattern.firstBytes, static_cast<unsigned char>(form.front()));
  }
  for (const Bytes& form : pattern.segments.back().forms) {
    addUnique(pattern.lastBytes, static_cast<unsigned char>(form.back()));
  }
}

}  // namespace

Pattern makePattern(const Bytes& text, CaseFolding folding, const FoldTable& table) {
  Pattern pattern;
  pattern.length = text.size();
  pattern.folding = folding;
  // Every folding is named, so that a new one cannot pass for byte-wise.
  switch (folding) {
    case CaseFolding::Cp437:
      for (int byte = 0; byte < 256; ++byte) {
        pattern.fold[byte] = cp437UpperCase(static_cast<unsigned char>(byte));
      }
      break;
    case CaseFolding::Table:
      for (int byte = 0; byte < 256; ++byte) pattern.fold[byte] = table[byte];
      break;
    case CaseFolding::None:
      for (int byte = 0; byte < 256; ++byte) pattern.fold[byte] = static_cast<unsigned char>(byte);
      break;
    case CaseFolding::Utf8:
      foldCharacters(pattern, text);
      // Returns before foldBytes, which would fold every byte to 0 with the table still unfilled.
      return pattern;
  }
  foldBytes(pattern, text);
  return pattern;
}

Bytes foldedText(const Bytes& text, CaseFolding folding, const FoldTable& table) {
  // makePattern reads the first and last element of what it builds, so an empty text must not
  // reach it.
  if (text.empty()) return text;
  return makePattern(text, folding, table).text;
}

}  // namespace swaptex
