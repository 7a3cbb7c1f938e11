#include "app/cli_json.h"

namespace swaptex {

namespace {

// The length of the valid UTF-8 character at at (shortest form, no
// surrogates, at most U+10FFFF), or 0 where the byte begins none.
std::size_t utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

void appendEscape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

std::string pathOrNull(const std::string& path) {
  return path.empty() ? "null" : jsonString(path);
}

std::string field(const char* name, const std::string& value) {
  return std::string("\"") + name + "\":" + value;
}

std::string number(std::int64_t value) {
  return std::to_string(value);
}

}  // namespace

std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8Length(bytes, at);
    if (length == 0) {
      appendEscape(out, 0xDC00u + static_cast<unsigned char>(bytes[at]));
      ++at;
      continue;
    }
    const char c = bytes[at];
    if (length == 1) {
      if (c == '"') {
        out += "\\\"";
      } else if (c == '\\') {
        out += "\\\\";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        appendEscape(out, static_cast<unsigned char>(c));
      } else {
        out += c;
      }
    } else {
      out.append(bytes, at, length);
    }
    at += length;
  }
  return out + "\"";
}

std::string jsonLineOf(const JsonName& name) {
  std::string line =
      "{" + field("file", jsonString(name.file)) + "," + field("path", pathOrNull(name.path)) +
      "," + field("status", jsonString(name.status)) + "," +
      field("occurrences", number(name.occurrences)) + "," +
      field("changed", number(name.changed)) + "," + field("backup", pathOrNull(name.backup)) +
      "," + field("log", pathOrNull(name.log)) + ",";
  if (name.hasError) {
    line += field("error", "{" + field("what", jsonString(name.what)) + "," +
                               field("errno", number(name.errorNumber)) + "," +
                               field("message", jsonString(name.message)) + "}");
  } else {
    line += field("error", "null");
  }
  if (!name.sameAs.empty()) line += "," + field("same_as", jsonString(name.sameAs));
  if (name.withOffsets) {
    std::string offsets = "[";
    for (std::size_t i = 0; i < name.offsets.size(); ++i) {
      if (i > 0) offsets += ",";
      offsets += number(name.offsets[i]);
    }
    line += "," + field("offsets", offsets + "]");
  }
  return line + "}\n";
}

std::string jsonLineOf(const JsonSummary& summary) {
  return "{" +
         field("summary", "{" + field("files", number(summary.files)) + "," +
                              field("changed", number(summary.changed)) + "," +
                              field("no_match", number(summary.noMatch)) + "," +
                              field("no_change", number(summary.noChange)) + "," +
                              field("would_change", number(summary.wouldChange)) + "," +
                              field("restored", number(summary.restored)) + "," +
                              field("refused", number(summary.refused)) + "," +
                              field("failed", number(summary.failed)) + "," +
                              field("occurrences", number(summary.occurrences)) + "," +
                              field("exit", number(summary.exit)) + "}") +
         "}\n";
}

}  // namespace swaptex
