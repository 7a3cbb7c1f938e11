// The search of a change, free of the disk: the text to find made into a
// pattern under a case folding, and every occurrence of it in a span of
// bytes, 16 bytes at a time where the processor allows. Occurrences never
// overlap: the search goes on right after the end of each one found.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/change.h"
#include "platform/bytes.h"

namespace swaptex {

// The alternatives one character of the search text matches: byte strings
// of one length.
struct Segment {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::vector<Bytes> forms;
};

struct Pattern {
  Bytes text;  // as the log shows it
  std::size_t length = 0;
  CaseFolding folding = CaseFolding::Cp437;
  // Byte-wise folding (code page 437, a table or none): fold[byte] == text[i].
  unsigned char fold[256] = {};
  // Character-wise folding (UTF-8).
  std::vector<Segment> segments;
  std::vector<unsigned char> firstBytes;
  std::vector<unsigned char> lastBytes;
#if defined(__SSE2__)
  // A byte-wise pattern of at most 16 bytes, each byte of which has at most
  // two forms, is matched 16 bytes at a time: formA and formB hold the forms
  // lane by lane, laneMask the lanes it covers.
  bool wholeVector = false;
  __m128i formA{};
  __m128i formB{};
  unsigned laneMask = 0;
#endif
};

// The pattern of a non-empty text under folding (table: for
// CaseFolding::Table).
Pattern makePattern(const Bytes& text, CaseFolding folding, const FoldTable& table);

// Whether the pattern matches at at, from one load of the 16 bytes there
// (which must lie inside the data); only for wholeVector.
#if defined(__SSE2__)
inline bool matchesVector(const Pattern& pattern, const unsigned char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i same =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, pattern.formA), _mm_cmpeq_epi8(bytes, pattern.formB));
  const auto lanes = static_cast<unsigned>(_mm_movemask_epi8(same));
  return (lanes & pattern.laneMask) == pattern.laneMask;
}
#endif

// Whether the pattern matches the pattern.length bytes at at.
inline bool matchesAt(const Pattern& pattern, const unsigned char* at) {
  switch (pattern.folding) {
    case CaseFolding::Cp437:
    case CaseFolding::None:
    case CaseFolding::Table:
      for (std::size_t i = 0; i < pattern.length; ++i) {
        if (pattern.fold[at[i]] != static_cast<unsigned char>(pattern.text[i])) return false;
      }
      return true;
    case CaseFolding::Utf8:
      break;
  }
  for (const Segment& segment : pattern.segments) {
    const auto* here = at + segment.offset;
    const bool any = std::any_of(segment.forms.begin(), segment.forms.end(), [&](const Bytes& f) {
      return std::memcmp(here, f.data(), segment.length) == 0;
    });
    if (!any) return false;
  }
  return true;
}

#if defined(__SSE2__)
// From i on, the first 16 bytes before end with a candidate (the first and
// the last byte both match): their start, with mask saying which; a call of
// its own, so that no call inside the loop makes the compiler keep the four
// vectors on the stack.
[[gnu::noinline]] inline std::size_t nextCandidates(const unsigned char* data, std::size_t i,
                                                    std::size_t end, std::size_t length,
                                                    __m128i first0, __m128i first1, __m128i last0,
                                                    __m128i last1, unsigned& mask) {
  for (; i + 16 <= end; i += 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + length - 1));
    const __m128i heads = _mm_or_si128(_mm_cmpeq_epi8(head, first0), _mm_cmpeq_epi8(head, first1));
    const __m128i tails = _mm_or_si128(_mm_cmpeq_epi8(tail, last0), _mm_cmpeq_epi8(tail, last1));
    mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(heads, tails)));
    if (mask != 0) return i;
  }
  mask = 0;
  return i;
}
#endif

// Every occurrence that starts at from or later and before startLimit and
// ends within size bytes, in order, each one after the end of the one
// before: found(at) for each. Returns where the search goes on: the end of
// the last one, or from.
template <typename Found>
std::size_t findOccurrences(const Pattern& pattern, const unsigned char* data, std::size_t size,
                            std::size_t from, std::size_t startLimit, Found&& found) {
  const std::size_t length = pattern.length;
  if (size < length) return from;
  const std::size_t end = std::min(startLimit, size - length + 1);
  std::size_t i = from;
#if defined(__SSE2__)
  if (pattern.firstBytes.size() <= 2 && pattern.lastBytes.size() <= 2) {
    // Candidates: the first and the last byte both match, in either case.
    const auto splat = [](const std::vector<unsigned char>& bytes, std::size_t k) {
      return _mm_set1_epi8(static_cast<char>(bytes[std::min(k, bytes.size() - 1)]));
    };
    const __m128i first0 = splat(pattern.firstBytes, 0);
    const __m128i first1 = splat(pattern.firstBytes, 1);
    const __m128i last0 = splat(pattern.lastBytes, 0);
    const __m128i last1 = splat(pattern.lastBytes, 1);
    // Every start of a step lies before end, so both loads stay inside.
    while (i + 16 <= end) {
      unsigned mask = 0;
      i = nextCandidates(data, i, end, length, first0, first1, last0, last1, mask);
      if (mask == 0) break;
      while (mask != 0) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        mask &= mask - 1;
        if (at < from) continue;
        const bool matches = pattern.wholeVector && at + 16 <= size
                                 ? matchesVector(pattern, data + at)
                                 : matchesAt(pattern, data + at);
        if (matches) {
          found(at);
          from = at + length;
        }
      }
      i = std::max(i + 16, from);
    }
  }
#endif
  while (i < end) {
    if (std::find(pattern.firstBytes.begin(), pattern.firstBytes.end(), data[i]) !=
            pattern.firstBytes.end() &&
        matchesAt(pattern, data + i)) {
      found(i);
      i += length;
      from = i;
    } else {
      ++i;
    }
  }
  return from;
}

}  // namespace swaptex
