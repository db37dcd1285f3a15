// velmo-cli's JSON writer: escaping, fields, one object per line.
#include "cli/json_output.h"

#include <algorithm>

#include "base/text.h"

namespace velmo::cli {

// Writes JSON straight into strings. The add functions turn a value into JSON text and pass it
// with its key to field, which escapes the key and puts a comma before all but the first; text()
// adds the braces, and writeJsonLine sends one object out as a line.
std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Length of a well-formed UTF-8 sequence starting here; 0 for a stray byte.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // C0 and C1 could only begin overlong forms of ASCII. The length test must come before the
    // loop below, which would otherwise read past the end of s.
    if (n > 1 && (i + n > s.size() || b == 0xC0 || b == 0xC1)) n = 0;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 0;
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n == 1) {
      if (b == '"' || b == '\\') {
        out += '\\';
        out += static_cast<char>(b);
      } else if (b < 0x20 || b == 0x7F) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", b);
        out += esc;
      } else {
        out += static_cast<char>(b);
      }
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

std::string jsonHex(unsigned value, int digits) {
  return "\"0x" + hexDigits(value, static_cast<std::size_t>(std::max(digits, 0))) + "\"";
}

JsonObject& JsonObject::field(std::string_view key, std::string_view json) {
  if (!fields_.empty()) fields_ += ',';
  fields_ += jsonString(key);
  fields_ += ':';
  fields_ += json;
  return *this;
}

JsonObject& JsonObject::addString(std::string_view key, std::string_view value) {
  return field(key, jsonString(value));
}

JsonObject& JsonObject::addNumber(std::string_view key, long long value) { return field(key, std::to_string(value)); }

JsonObject& JsonObject::addDecimal(std::string_view key, double value, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return field(key, buf);
}

JsonObject& JsonObject::addBool(std::string_view key, bool value) { return field(key, value ? "true" : "false"); }

JsonObject& JsonObject::addNull(std::string_view key) { return field(key, "null"); }

JsonObject& JsonObject::addHex(std::string_view key, unsigned value, int digits) {
  return field(key, jsonHex(value, digits));
}

JsonObject& JsonObject::addRaw(std::string_view key, std::string_view json) { return field(key, json); }

JsonObject& JsonObject::append(const JsonObject& other) {
  // Without this an empty other would leave a trailing comma.
  if (other.fields_.empty()) return *this;
  if (!fields_.empty()) fields_ += ',';
  fields_ += other.fields_;
  return *this;
}

bool writeJsonLine(std::FILE* to, const JsonObject& object) {
  const std::string line = object.text() + "\n";
  // Flushed at once so that a failed write shows in this call's result, not in a later one.
  return std::fwrite(line.data(), 1, line.size(), to) == line.size() && std::fflush(to) == 0 && !std::ferror(to);
}

}  // namespace velmo::cli
