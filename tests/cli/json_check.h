// A small strict JSON reader for the tests: what velmo-cli writes must parse, and its fields are looked at by name.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::test {

// One parsed value. kind tells which of the other members counts; the rest keep their defaults, so
// number is 0 for a String. For an Object, keys holds the order of the text while fields, a map,
// sorts by name, and both hold the same names.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;                        // String (UTF-8, escapes resolved)
  std::vector<Json> items;                 // Array
  std::vector<std::string> keys;           // Object, in order
  std::map<std::string, Json> fields;      // Object

  bool has(const std::string& key) const { return fields.count(key) != 0; }
  // The field, or a Null when there is none.
  const Json& operator[](const std::string& key) const {
    // One shared Null stands in for a missing field, so a chained lookup such as j["usb"]["vid"]
    // gives a Null instead of throwing when "usb" is absent. Use has() to tell a missing field
    // from one written as null.
    static const Json none;
    const auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
  bool isNull() const { return kind == Kind::Null; }
};

namespace json_detail {

// A recursive descent parser over s, with i as the next byte to read. Its parsing methods return
// false on failure and leave i where they stopped, so a caller has to give up at once and not try
// another form.
struct Reader {
  std::string_view s;
  std::size_t i = 0;
  std::string problem;

  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool fail(const char* what) {
    // The first problem is kept, with the offset at which it was found. The result is false in all
    // cases, so callers can write return fail(...).
    if (problem.empty()) problem = std::string(what) + " at offset " + std::to_string(i);
    return false;
  }
  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a cut-off word such as "tru" compares unequal and
    // nothing is read past the end.
    if (s.substr(i, word.size()) != word) return fail("bad literal");
    i += word.size();
    return true;
  }
  bool string(std::string& out) {
    if (i >= s.size() || s[i] != '"') return fail("string expected");
    ++i;
    while (i < s.size() && s[i] != '"') {
      // Without the cast, a UTF-8 byte from 0x80 up could be negative where char is signed, and
      // would then be refused as a control character.
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out += s[i++];
        continue;
      }
      // Steps over the backslash. A text that ends right behind it has no escape letter to read.
      if (++i >= s.size()) return fail("escape at the end");
      const char e = s[i++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Checked once for all four digits, so the loop below can index s without a test of its
          // own.
          if (i + 4 > s.size()) return fail("short \\u escape");
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = s[i++];
            // Four bits for each digit, the highest first: "00e4" goes through 0, 0, 0xE and ends
            // as 0xE4.
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
            else return fail("bad \\u digit");
          }
          // UTF-8 of the code unit; the tests need no surrogate pairs.
          if (v < 0x80) {
            out += static_cast<char>(v);
          } else if (v < 0x800) {
            // Two bytes, for example 0xE4: 0xE4 >> 6 is 3, giving 0xC3, and the low six bits are
            // 0x24, giving 0xA4.
            out += static_cast<char>(0xC0 | (v >> 6));
            out += static_cast<char>(0x80 | (v & 0x3F));
          } else {
            // Three bytes, for example 0xFFFD: the top four bits give 0xEF, the middle six 0xBF
            // and the low six 0xBD.
            out += static_cast<char>(0xE0 | (v >> 12));
            out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (v & 0x3F));
          }
          break;
        }
        default: return fail("unknown escape");
      }
    }
    if (i >= s.size()) return fail("unterminated string");
    ++i;
    return true;
  }
  bool number(double& out) {
    const std::size_t begin = i;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return fail("digit expected");
    // "0" and "0.5" pass, "01" does not: strtod would accept it, but JSON does not allow it.
    if (s[i] == '0' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') return fail("leading zero");
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' || s[i] == 'E' ||
                            s[i] == '+' || s[i] == '-'))
      ++i;
    // strtod needs a terminating null, which a string_view does not promise, hence the copy.
    out = std::strtod(std::string(s.substr(begin, i - begin)).c_str(), nullptr);
    return true;
  }
  bool value(Json& v, int depth) {
    // The outermost value has depth 0, so values at depths 0 to 32 are read and one at 33 is
    // refused. This bounds the recursion on deeply nested text.
    if (depth > 32) return fail("too deep");
    blanks();
    if (i >= s.size()) return fail("value expected");
    const char c = s[i];
    if (c == 'n') return literal("null");
    if (c == 't') {
      v.kind = Json::Kind::Bool;
      v.boolean = true;
      return literal("true");
    }
    if (c == 'f') {
      v.kind = Json::Kind::Bool;
      return literal("false");
    }
    if (c == '"') {
      v.kind = Json::Kind::String;
      return string(v.text);
    }
    if (c == '[') {
      v.kind = Json::Kind::Array;
      ++i;
      blanks();
      // The empty array is handled before the loop, because the loop insists on a value after '['
      // and after each comma. A trailing comma as in [1,] therefore fails.
      if (i < s.size() && s[i] == ']') {
        ++i;
        return true;
      }
      for (;;) {
        // The element is built in place. The recursive call adds only to that element's own lists,
        // so the reference from back() stays valid throughout.
        v.items.emplace_back();
        if (!value(v.items.back(), depth + 1)) return false;
        blanks();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == ']') {
          ++i;
          return true;
        }
        return fail("',' or ']' expected");
      }
    }
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++i;
      blanks();
      if (i < s.size() && s[i] == '}') {
        ++i;
        return true;
      }
      for (;;) {
        blanks();
        std::string key;
        if (!string(key)) return false;
        // A map would drop the second value without a word, so a repeated key is an error here.
        if (v.fields.count(key)) return fail("key given twice");
        blanks();
        if (i >= s.size() || s[i] != ':') return fail("':' expected");
        ++i;
        Json item;
        if (!value(item, depth + 1)) return false;
        v.keys.push_back(key);
        v.fields.emplace(key, std::move(item));
        blanks();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') {
          ++i;
          return true;
        }
        return fail("',' or '}' expected");
      }
    }
    // Whatever starts none of the other kinds is tried as a number, so a stray character is
    // reported as "digit expected".
    v.kind = Json::Kind::Number;
    return number(v.number);
  }
};

}  // namespace json_detail

// The one JSON value of the text, or nothing with the reason in problem.
inline std::optional<Json> parseJson(std::string_view text, std::string* problem = nullptr) {
  json_detail::Reader r{text, 0, {}};
  Json v;
  bool ok = r.value(v, 0);
  r.blanks();
  // White space after the value has been skipped by now, so anything left over, such as a second
  // value, is an error.
  if (ok && r.i != text.size()) ok = r.fail("text after the value");
  if (!ok) {
    if (problem) *problem = r.problem;
    return std::nullopt;
  }
  return v;
}

// Every line of JSON Lines text as an object; nothing when a line is not one.
inline std::optional<std::vector<Json>> parseJsonLines(std::string_view text, std::string* problem = nullptr) {
  // Empty text is valid and gives an empty list, which differs from the nullopt of a failure.
  std::vector<Json> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      if (problem) *problem = "the last line has no line feed";
      return std::nullopt;
    }
    // A blank line fails here, since parseJson wants a value. An offset in the reason counts from
    // the start of the line, not of the whole text.
    auto v = parseJson(text.substr(0, end), problem);
    if (!v || v->kind != Json::Kind::Object) {
      // When v is empty, parseJson has already written its reason, which must not be overwritten.
      if (problem && v) *problem = "a line that is not an object";
      return std::nullopt;
    }
    lines.push_back(std::move(*v));
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace velmo::test
