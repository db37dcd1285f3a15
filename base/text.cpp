// Numbers as digits, case-insensitive search and the UTF-8 counts and cuts.
#include "base/text.h"

namespace velmo {

// Walks text byte by byte without allocating; the search returns an offset and the cuts return
// views into the caller's text, so they live only as long as it does. The cuts differ in what they
// count: code points or UTF-16 units.
bool parseHex16(std::string_view text, std::uint16_t& out) {
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (char c : text) {
    const int d = hexDigitValue(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<unsigned>(d);
  }
  out = static_cast<std::uint16_t>(value);
  return true;
}

std::string hexDigits(std::uint64_t value, std::size_t width, HexLetters letters) {
  const char* const digits = letters == HexLetters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[16];
  std::size_t n = 0;
  do {
    buf[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  std::string out(width > n ? width - n : 0, '0');
  while (n > 0) out += buf[--n];
  return out;
}

std::string decimalDigits(long long value) {
  // The magnitude as unsigned, so that the most negative value has one too.
  const auto bits = static_cast<unsigned long long>(value);
  unsigned long long magnitude = value < 0 ? 0 - bits : bits;
  char buf[20];
  std::size_t n = 0;
  do {
    buf[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string out(value < 0 ? "-" : "");
  while (n > 0) out += buf[--n];
  return out;
}

std::size_t findIgnoringAsciiCase(std::string_view text, std::string_view key) {
  // Adding on the left avoids the unsigned wrap of text.size() - key.size() when key is longer. An
  // empty key matches at 0.
  for (std::size_t i = 0; i + key.size() <= text.size(); ++i)
    if (equalsIgnoringAsciiCase(text.substr(i, key.size()), key)) return i;
  return std::string_view::npos;
}

std::size_t utf8Chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += isUtf8Continuation(c) ? 0 : 1;
  return n;
}

std::string_view firstUtf8Chars(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isUtf8Continuation(text[i])) continue;
    if (chars++ == limit) return text.substr(0, i);
  }
  return text;
}

std::string_view firstUtf16Units(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t bytes = utf8SequenceLength(text[i]);
    const std::size_t width = bytes == 4 ? 2 : 1;  // a surrogate pair
    // With limit 2, "a" and then a 4-byte sequence stops here at 1 + 2 > 2 and keeps "a".
    if (units + width > limit) break;
    units += width;
    i += bytes;
  }
  // A sequence cut short at the end of text can carry i past it.
  return text.substr(0, i < text.size() ? i : text.size());
}

std::string padded(std::string_view text, std::size_t width) {
  std::string s(text);
  const std::size_t have = utf8Chars(text);
  if (have < width) s.append(width - have, ' ');
  return s;
}

std::string printableText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t control = controlCharLength(text, i); control > 0) {
      i += control - 1;
      continue;
    }
    s += text[i];
  }
  return s;
}

}  // namespace velmo
