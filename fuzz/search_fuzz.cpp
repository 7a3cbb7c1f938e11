// Fuzzes the search of a change against a plain scan, byte by byte, of the
// same occurrences: under every folding, for texts of any length, in a file
// searched in steps as the change searches it (each step read with the
// bytes after it that finish an occurrence begun near its end) and from a
// place inside the file, as the second search and a cString change start
// it. Occurrences never overlap: after one, the scan goes on at its end.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/change.h"
#include "engine/charsets.h"
#include "engine/search.h"
#include "platform/cp437.h"

namespace {

using swaptex::Bytes;
using swaptex::CaseFolding;
using swaptex::FoldTable;

void check(bool condition) {
  if (!condition) std::abort();
}

// The folds of single-byte sets, as the command line gets them for
// --charset; those iconv does not know are left out.
const std::vector<FoldTable>& charsetTables() {
  static const std::vector<FoldTable> tables = [] {
    std::vector<FoldTable> found;
    for (const char* name : {"ISO-8859-1", "ISO-8859-7", "ISO-8859-9", "KOI8-R", "CP1252", "CP850",
                             "CP437", "CP1251"}) {
      FoldTable table = {};
      if (swaptex::byteFoldingOf(name, table) == swaptex::CharsetKind::SingleByte) {
        found.push_back(table);
      }
    }
    return found;
  }();
  return tables;
}

// The bytes each byte matches under a byte-wise folding: those of its fold.
// False for a folding of characters.
bool byteFolds(CaseFolding folding, const FoldTable& table, FoldTable& fold) {
  switch (folding) {
    case CaseFolding::Cp437:
      for (int b = 0; b < 256; ++b)
        fold[b] = swaptex::cp437UpperCase(static_cast<unsigned char>(b));
      return true;
    case CaseFolding::Table:
      fold = table;
      return true;
    case CaseFolding::None:
      for (int b = 0; b < 256; ++b) fold[b] = static_cast<unsigned char>(b);
      return true;
    case CaseFolding::Utf8:
      break;
  }
  return false;
}

// One character of the text in UTF-8 and the byte strings it matches: its
// cases as long as it is, or, for a byte that is no character, that byte.
struct Piece {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::vector<Bytes> forms;
};

std::vector<Piece> piecesOf(const Bytes& text) {
  std::vector<Piece> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    Piece piece;
    piece.offset = at;
    char32_t code = 0;
    const int length = swaptex::decodeUtf8(std::string_view(text).substr(at), code);
    if (length <= 0) {
      piece.length = 1;
      piece.forms.push_back(text.substr(at, 1));
    } else {
      piece.length = static_cast<std::size_t>(length);
      for (const char32_t form : swaptex::casesOf(code)) {
        Bytes bytes;
        swaptex::appendUtf8(form, bytes);
        if (bytes.size() == piece.length) piece.forms.push_back(bytes);
      }
    }
    at += piece.length;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

struct Reference {
  bool byteWise = true;
  FoldTable fold = {};
  std::vector<Piece> pieces;
  Bytes text;

  bool matches(const Bytes& data, std::size_t at) const {
    if (at + text.size() > data.size()) return false;
    if (byteWise) {
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (fold[static_cast<unsigned char>(data[at + i])] !=
            fold[static_cast<unsigned char>(text[i])]) {
          return false;
        }
      }
      return true;
    }
    for (const Piece& piece : pieces) {
      bool any = false;
      for (const Bytes& form : piece.forms) {
        any = any || data.compare(at + piece.offset, piece.length, form) == 0;
      }
      if (!any) return false;
    }
    return true;
  }

  // Every occurrence from from on, each after the end of the one before.
  std::vector<std::size_t> scan(const Bytes& data, std::size_t from) const {
    std::vector<std::size_t> found;
    std::size_t at = from;
    while (at + text.size() <= data.size()) {
      if (matches(data, at)) {
        found.push_back(at);
        at += text.size();
      } else {
        ++at;
      }
    }
    return found;
  }
};

// The search as the change runs it: steps of step bytes from the one that
// holds from, each in a buffer of its own just as long as what is read of
// it, so that a read past it is caught.
std::vector<std::size_t> searchInSteps(const swaptex::Pattern& pattern, const Bytes& data,
                                       std::size_t step, std::size_t from) {
  std::vector<std::size_t> found;
  const std::size_t reach = pattern.length - 1;
  std::size_t searchFrom = from;
  for (std::size_t stepStart = from / step * step; stepStart < data.size(); stepStart += step) {
    const std::size_t stepSize = std::min(step, data.size() - stepStart);
    const std::size_t want = std::min(stepSize + reach, data.size() - stepStart);
    const std::vector<unsigned char> window(
        data.begin() + static_cast<std::ptrdiff_t>(stepStart),
        data.begin() + static_cast<std::ptrdiff_t>(stepStart + want));
    const std::size_t start = searchFrom > stepStart ? searchFrom - stepStart : 0;
    const std::size_t next = swaptex::findOccurrences(
        pattern, window.data(), want, start, stepSize, [&](std::size_t at) {
          check(at >= start && at < stepSize && at + pattern.length <= want);
          found.push_back(stepStart + at);
        });
    searchFrom = stepStart + std::max(next, stepSize);
  }
  return found;
}

// The bytes of the input in order; zeros once they run out.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  unsigned byte() { return at < size ? data[at++] : 0; }
  unsigned word() {
    const unsigned high = byte();
    return high << 8 | byte();
  }
  Bytes take(std::size_t count) {
    count = std::min(count, size - at);
    Bytes bytes(reinterpret_cast<const char*>(data + at), count);
    at += count;
    return bytes;
  }
  std::size_t left() const { return size - at; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader input{data, size};
  const std::vector<FoldTable>& tables = charsetTables();
  // The folding; a table of a single-byte set, or any table at all.
  const std::size_t foldingChoice = input.byte() % (4 + tables.size());
  const unsigned stepChoice = input.byte();
  const unsigned textLength = input.word();
  const unsigned resumeChoice = input.word();
  const unsigned plants = input.byte() % 32;
  std::uint32_t seed = input.word();

  CaseFolding folding = CaseFolding::None;
  FoldTable table = {};
  if (foldingChoice == 0) {
    folding = CaseFolding::None;
  } else if (foldingChoice == 1) {
    folding = CaseFolding::Cp437;
  } else if (foldingChoice == 2) {
    folding = CaseFolding::Utf8;
  } else if (foldingChoice == 3) {
    folding = CaseFolding::Table;
    for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
    const Bytes given = input.take(256);
    for (std::size_t b = 0; b < given.size(); ++b) table[b] = static_cast<unsigned char>(given[b]);
  } else {
    folding = CaseFolding::Table;
    table = tables[foldingChoice - 4];
  }
  if (input.left() == 0) return 0;

  // The text: any length the rest of the input allows; the file: the rest.
  Reference reference;
  reference.text = input.take(textLength % input.left() + 1);
  Bytes file = input.take(input.left());
  reference.byteWise = byteFolds(folding, table, reference.fold);
  if (!reference.byteWise) reference.pieces = piecesOf(reference.text);
  const std::size_t length = reference.text.size();

  // Occurrences put into the file, in any of their forms, many across the
  // edges of steps, some with one byte spoilt.
  const auto random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>(seed >> 8);
  };
  const std::size_t step = stepChoice < 192   ? stepChoice + 1
                           : stepChoice < 255 ? (stepChoice - 191) * 64
                                              : file.size() + 1;
  std::array<std::vector<unsigned char>, 256> byteForms;
  for (int b = 0; b < 256; ++b) {
    byteForms[reference.fold[b]].push_back(static_cast<unsigned char>(b));
  }
  for (unsigned k = 0; k < plants && file.size() >= length; ++k) {
    std::size_t at = random() % (file.size() - length + 1);
    if (k % 2 == 1) {
      const std::size_t edge = (random() % (file.size() / step + 1)) * step;
      const std::size_t back = random() % length + 1;
      if (edge >= back && edge - back + length <= file.size()) at = edge - back;
    }
    if (reference.byteWise) {
      for (std::size_t i = 0; i < length; ++i) {
        const auto& forms =
            byteForms[reference.fold[static_cast<unsigned char>(reference.text[i])]];
        file[at + i] = static_cast<char>(forms[random() % forms.size()]);
      }
    } else {
      for (const Piece& piece : reference.pieces) {
        if (piece.forms.empty()) continue;
        file.replace(at + piece.offset, piece.length, piece.forms[random() % piece.forms.size()]);
      }
    }
    if (random() % 4 == 0) file[at + random() % length] = static_cast<char>(random());
  }

  const swaptex::Pattern pattern = swaptex::makePattern(reference.text, folding, table);
  check(pattern.length == length);
  if (reference.byteWise) {
    // The log shows each byte's fold.
    for (std::size_t i = 0; i < length; ++i) {
      check(static_cast<unsigned char>(pattern.text[i]) ==
            reference.fold[static_cast<unsigned char>(reference.text[i])]);
    }
  }

  // Each place, in a buffer that ends where the file does.
  const std::vector<unsigned char> whole(file.begin(), file.end());
  for (std::size_t at = 0; at + length <= file.size(); ++at) {
    check(swaptex::matchesAt(pattern, whole.data() + at) == reference.matches(file, at));
  }

  // The whole file at once, as a string of a cString change is searched.
  const std::vector<std::size_t> expected = reference.scan(file, 0);
  std::vector<std::size_t> found;
  const std::size_t end =
      swaptex::findOccurrences(pattern, whole.data(), whole.size(), 0, whole.size(),
                               [&](std::size_t at) { found.push_back(at); });
  check(found == expected);
  check(end == (expected.empty() ? 0 : expected.back() + length));

  // In steps from the start, then from a place inside: where the second
  // search starts (an occurrence the first could not keep) or where the
  // strings of a cString change end (any place).
  check(searchInSteps(pattern, file, step, 0) == expected);
  std::size_t from = resumeChoice % (file.size() + 1);
  if (!expected.empty() && (resumeChoice & 1) == 0) from = expected[from % expected.size()];
  check(searchInSteps(pattern, file, step, from) == reference.scan(file, from));
  return 0;
}
