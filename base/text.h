// Text helpers every layer shares: hexadecimal digits both ways, decimal digits, ASCII case, UTF-8 lengths and cuts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo {

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to four hexadecimal digits and nothing else, as USB IDs are written;
// out is left alone when text is anything else.
bool parseHex16(std::string_view text, std::uint16_t& out);

// value in hexadecimal, zeros in front up to `width` digits, upper-case letters
// unless told otherwise: what printf's "%0*llX" and "%0*llx" write, without
// printf. At least one digit, so 0 is "0".
enum class HexLetters { Upper, Lower };
std::string hexDigits(std::uint64_t value, std::size_t width, HexLetters letters = HexLetters::Upper);

// value in decimal, "-" in front of a negative one: "%lld" of printf.
std::string decimalDigits(long long value);

// ASCII letters only, whatever the locale: a byte of a UTF-8 sequence stays as it is.
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsIgnoringAsciiCase(char a, char b) { return asciiLower(a) == asciiLower(b); }

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!equalsIgnoringAsciiCase(a[i], b[i])) return false;
  return true;
}

// Where key first starts in text, ignoring ASCII case; npos when nowhere.
std::size_t findIgnoringAsciiCase(std::string_view text, std::string_view key);

// UTF-8 is taken as it comes, never checked: lengths go by the lead byte alone.
constexpr bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the sequence that lead starts: 4, 3 or 2 by its top bits, 1 for
// ASCII and for a stray continuation byte.
constexpr std::size_t utf8SequenceLength(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// Characters (code points) in text: the bytes that are not continuation bytes.
std::size_t utf8Chars(std::string_view text);

// The first `limit` characters of text, the last one whole.
std::string_view firstUtf8Chars(std::string_view text, std::size_t limit);

// The first `limit` UTF-16 units of text (a 4-byte sequence takes two), as the
// platform's edit fields and fixed buffers keep it; never cuts a sequence.
std::string_view firstUtf16Units(std::string_view text, std::size_t limit);

// text followed by blanks up to width characters; as it is when it is that wide already.
std::string padded(std::string_view text, std::size_t width);

// Bytes of the control character that starts at text[i]: 1 for C0 and DEL,
// 2 for a C1 control as UTF-8 (U+0080 to U+009F, which some terminals obey
// as well); 0 when none starts there.
constexpr std::size_t controlCharLength(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x20 || b == 0x7F) return 1;
  if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
      static_cast<unsigned char>(text[i + 1]) <= 0x9F)
    return 2;
  return 0;
}

// text without its control characters (controlCharLength): a device's own
// strings, shown where a control character could move the cursor or end the line.
std::string printableText(std::string_view text);

}  // namespace velmo
