// velmo-cli's one JSON writer: strings, objects built field by field, and JSON Lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmo::cli {

// A JSON string literal of UTF-8 text: quotes and backslashes escaped,
// control characters as \u00XX, every byte that is not part of well-formed
// UTF-8 as \ufffd.
std::string jsonString(std::string_view s);

// One JSON object, its fields in the order added. Values are written at once;
// the object is never parsed back.
class JsonObject {
 public:
  JsonObject& addString(std::string_view key, std::string_view value);
  JsonObject& addNumber(std::string_view key, long long value);
  // With a fixed number of decimals, such as the seconds of a run.
  JsonObject& addDecimal(std::string_view key, double value, int decimals);
  JsonObject& addBool(std::string_view key, bool value);
  JsonObject& addNull(std::string_view key);
  // "0x" and upper-case hexadecimal digits, as a string: "0x3023".
  JsonObject& addHex(std::string_view key, unsigned value, int digits);
  // A value written elsewhere (an array or object) as it is.
  JsonObject& addRaw(std::string_view key, std::string_view json);
  JsonObject& addObject(std::string_view key, const JsonObject& value) { return addRaw(key, value.text()); }
  // The fields of another object after these.
  JsonObject& append(const JsonObject& other);

  bool empty() const { return fields_.empty(); }
  std::string text() const { return "{" + fields_ + "}"; }

 private:
  JsonObject& field(std::string_view key, std::string_view json);
  std::string fields_;
};

// "0x" and digits, quoted: the form of addHex for arrays.
std::string jsonHex(unsigned value, int digits);

// The object as one line of JSON Lines, flushed; false when it could not be
// written (a pipe whose reader has gone).
bool writeJsonLine(std::FILE* to, const JsonObject& object);

}  // namespace velmo::cli
