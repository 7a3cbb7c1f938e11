#include "platform/host_text.h"

#include "platform/byte_characters.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/ascii_case.h"
#include "platform/byte_characters.h"
#include "platform/cp437.h"

namespace swaptex {

namespace {

void appendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

// The bidirectional formatting characters: marks, embeddings, overrides and
// isolates, which reorder the text around them as the terminal shows it.
bool isBidiControl(std::uint32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// The length of the printable UTF-8 character at text[at], 0 when the bytes
// there are none (a bad sequence, an overlong form, a surrogate, a C1
// control, a bidirectional control).
std::size_t printableUtf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // C0 and C1 could only start overlong forms and F5 upwards only codes above U+10FFFF, so they
  // fall to the final branch with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A character cut off by the end of the text counts as none, which also keeps the loop below
  // inside the view.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3Fu);
  }
  // Smallest code that needs each length, indexed by length. E0 80 80 decodes to 0, below 0x800,
  // and is refused as overlong.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF) return 0;
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;
  if (isBidiControl(code)) return 0;
  return length;
}

// How a terminal of a character set shows the bytes above 127: as UTF-8,
// or, in a single-byte set, each byte by itself.
struct ShownSet {
  bool singleByte = false;
  std::array<bool, 256> printable = {};  // of a single-byte set
};

ShownSet shownSetOf(std::string_view charset) {
  ShownSet set;
  const std::string key = charsetKey(charset);
  // iconv reads "" as the locale's set, and a suffix such as //TRANSLIT as
  // leave to put other text for a character. The C locale's says nothing
  // of the bytes above 127: there names show as they always did.
  if (charset.empty() || charset.find('/') != std::string_view::npos || key == "utf8" ||
      key == "ansix3.41968" || key == "ascii" || key == "usascii") {
    return set;
  }
  const ByteCharacters characters = byteCharactersOf(charset);
  if (!characters.known) return set;
  for (std::size_t byte = 0xA0; byte < 256; ++byte) {
    const std::uint32_t code = characters.codes[byte];
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F) || isBidiControl(code);
    set.printable[byte] = characters.isCharacter[byte] && !control;
  }
  set.singleByte = characters.singleByte;
  return set;
}

std::string visibleTextWith(std::string_view text, const ShownSet& set) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\\') {
      out += "\\\\";
      ++at;
    } else if (byte == 0x1B) {
      out += "\\e";
      ++at;
    } else if (byte < 32 || byte == 127) {
      appendHex(out, byte);
      ++at;
    } else if (byte < 128 || (set.singleByte && set.printable[byte])) {
      out += static_cast<char>(byte);
      ++at;
    } else if (const std::size_t length = set.singleByte ? 0 : printableUtf8Length(text, at);
               length > 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      appendHex(out, byte);
      ++at;
    }
  }
  return out;
}

// What visibleText shows text in: one set a process, chosen once.
ShownSet& visibleTextSet() {
  static ShownSet set;
  return set;
}

}  // namespace

std::string visibleText(std::string_view text) {
  return visibleTextWith(text, visibleTextSet());
}

std::string visibleTextIn(std::string_view text, std::string_view charset) {
  return visibleTextWith(text, shownSetOf(charset));
}

void setVisibleTextCharset(std::string_view charset) {
  visibleTextSet() = shownSetOf(charset);
}

std::string cp437VisibleText(std::string_view text) {
  // The screen's cells are code page 437 whatever the locale: names as UTF-8.
  const std::string visible = visibleTextWith(text, ShownSet{});
  std::string_view rest = visible;
  std::string out;
  out.reserve(visible.size());
  while (!rest.empty()) {
    char32_t codePoint = 0;
    // visibleText leaves only whole printable characters: decoding fails
    // nowhere, and would then only escape a byte.
    const int decoded = decodeUtf8(rest, codePoint);
    const std::size_t length = decoded > 0 ? static_cast<std::size_t>(decoded) : 1;
    if (const int byte = decoded > 0 ? cp437FromCodePoint(codePoint) : -1; byte >= 0) {
      out += static_cast<char>(byte);
    } else {
      for (std::size_t i = 0; i < length; ++i) appendHex(out, static_cast<unsigned char>(rest[i]));
    }
    rest.remove_prefix(length);
  }
  return out;
}

bool localeTextToUtf8(std::string_view text, std::string& utf8, bool dropInvalid) {
  const iconv_t converter = iconv_open("UTF-8", nl_langinfo(CODESET));
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(text);
  // Room for four output bytes per input byte and a little over, as the loop never enlarges the
  // buffer.
  std::string out(in.size() * 4 + 16, '\0');
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  char* outAt = out.data();
  std::size_t outLeft = out.size();
  bool whole = true;
  while (inLeft > 0) {
    // On failure iconv has moved the pointers past what it converted, so they stand at the
    // offending byte and the next round resumes after it with the earlier output kept.
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != static_cast<std::size_t>(-1)) break;
    // EILSEQ is an invalid sequence, EINVAL one cut short at the end. Other errors, such as a full
    // buffer, refuse the text even with dropInvalid.
    if (!dropInvalid || (errno != EILSEQ && errno != EINVAL)) {
      whole = false;
      break;
    }
    ++inAt;
    --inLeft;
  }
  iconv_close(converter);
  if (!whole) return false;
  out.resize(out.size() - outLeft);
  // Assigned only on success, so a caller may preset utf8 with a fallback.
  utf8 = std::move(out);
  return true;
}

}  // namespace swaptex
