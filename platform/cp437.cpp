/*
 * Translates between code page 437 bytes, Unicode code points and UTF-8, and folds the case of
 * single bytes. One 256-entry table serves both directions: from byte to glyph it is indexed, from
 * glyph to byte it is searched. UTF-8 coming in passes through decodeUtf8 and then
 * cp437FromCodePoint, one character at a time, while a byte going out is looked up in the table
 * and encoded by appendUtf8. The tables are constant and no state survives a call, so the
 * functions need no set order.
 */
#include "platform/cp437.h"

#include <array>
#include <cstddef>
#include <utility>

namespace swaptex {

namespace {
// Paired by index with kUpperAccented: 132 (ä) and 142 (Ä) both stand at index 0. A new pair has
// to go at the same index in both arrays, and the bound of 7 in both case functions has to grow
// with them.
constexpr unsigned char kLowerAccented[] = {132, 148, 129, 130, 164, 134, 135};
constexpr unsigned char kUpperAccented[] = {142, 153, 154, 144, 165, 143, 128};
}  // namespace

unsigned char cp437UpperCase(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 32);
  for (int i = 0; i < 7; ++i) {
    if (byte == kLowerAccented[i]) return kUpperAccented[i];
  }
  return byte;
}

// Byte for byte, so the length stays the same. The text must already be code page bytes: in UTF-8,
// ä is C3 A4, and folding A4 (164) to A5 (165) would turn it into å.
std::string cp437UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(cp437UpperCase(static_cast<unsigned char>(c)));
  return upper;
}

unsigned char cp437LowerCase(unsigned char byte) {
  if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte + 32);
  for (int i = 0; i < 7; ++i) {
    if (byte == kUpperAccented[i]) return kLowerAccented[i];
  }
  return byte;
}

namespace {

// Generated from the code page table: entry n is the glyph of byte n.
// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
    /* 00 */ 0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    /* 08 */ 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    /* 10 */ 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    /* 18 */ 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    /* 20 */ 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    /* 28 */ 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    /* 30 */ 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    /* 38 */ 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    /* 40 */ 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    /* 48 */ 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    /* 50 */ 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    /* 58 */ 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    /* 60 */ 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    /* 68 */ 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    /* 70 */ 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    /* 78 */ 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    /* 80 */ 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    /* 88 */ 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    /* 90 */ 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    /* 98 */ 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    /* A0 */ 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    /* A8 */ 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    /* B0 */ 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    /* B8 */ 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    /* C0 */ 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    /* C8 */ 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    /* D0 */ 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    /* D8 */ 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    /* E0 */ 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    /* E8 */ 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    /* F0 */ 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    /* F8 */ 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

}  // namespace

// An unsigned char cannot index past the 256 entries, so no range check is needed.
char32_t glyphOf(unsigned char byte) {
  return kGlyphs[byte];
}

std::string utf8Glyph(unsigned char byte) {
  std::string text;
  appendUtf8(kGlyphs[byte], text);
  return text;
}

int cp437FromCodePoint(char32_t codePoint) {
  // Printable ASCII maps to itself; searching from byte 1 keeps a space at
  // 32 rather than the blank of byte 0.
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  // Control codes and 0x7F end at -1, because the table holds pictures at those bytes; a tab or
  // line break therefore makes utf8ToCp437 fail.
  for (int byte = 1; byte < 256; ++byte) {
    if (kGlyphs[static_cast<std::size_t>(byte)] == codePoint) return byte;
  }
  return -1;
}

bool utf8ToCp437(std::string_view utf8, std::string& out) {
  // Collected apart from out, so that a bad character late in the text cannot leave out half
  // written.
  std::string bytes;
  while (!utf8.empty()) {
    char32_t codePoint = 0;
    const int length = decodeUtf8(utf8, codePoint);
    // A cut-off character (0) has to stop the loop as well as an invalid one: removing a prefix of
    // 0 bytes would repeat it forever.
    if (length <= 0) return false;
    const int byte = cp437FromCodePoint(codePoint);
    if (byte < 0) return false;
    bytes += static_cast<char>(byte);
    utf8.remove_prefix(static_cast<std::size_t>(length));
  }
  out = std::move(bytes);
  return true;
}

// Sets codePoint only on success. For E2 98 BA the lead gives 2, the next byte makes it 0x98 and
// the last 0x263A, with length 3.
int decodeUtf8(std::string_view text, char32_t& codePoint) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  int length = 0;
  char32_t value = 0;
  // The smallest value that needs this length; anything below it is an overlong form.
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    // Stray continuation bytes (80 to BF) land here, as do C0 and C1, which could only start
    // overlong forms, and F5 upwards, which would pass U+10FFFF.
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // Checked byte by byte, so a wrong byte is reported before a missing one: E2 98 gives 0, but
    // E2 41 gives -1.
    if (static_cast<std::size_t>(i) >= text.size()) return 0;
    const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if ((next & 0xC0u) != 0x80u) return -1;
    value = (value << 6) | (next & 0x3Fu);
  }
  // Catches what the lead byte alone cannot: E0 80 80 is overlong, ED A0 80 is the surrogate
  // 0xD800, and F4 90 80 80 is 0x110000.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  codePoint = value;
  return length;
}

// Adds to what out already holds. The code point is not checked, so a surrogate would come out as
// three bytes that decodeUtf8 rejects.
void appendUtf8(char32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    // For example, 0x2592 becomes E2 96 92: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace swaptex
