// The shared text helpers: hex digits, ASCII case, UTF-8 counts and the cuts at a character or UTF-16 limit.
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmo {
namespace {

// Bytes shown as \xNN, so a failing cut shows where it split.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02X", b);
      out += esc;
    }
  }
  return out;
}

TEST(Text, HexDigitValue) {
  struct {
    char c;
    int want;
  } const cases[] = {
      {'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},     {'F', 15},
      // The neighbours of each range: one off at either end is the usual slip.
      {'/', -1},  {':', -1},  {'`', -1},  {'g', -1},  {'@', -1},     {'G', -1},
      {' ', -1},  {'x', -1},  {'\0', -1}, {'\x7F', -1}, {'\xC3', -1}, {'\xFF', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(hexDigitValue(c.c), c.want) << shown(std::string(1, c.c));

  int digits = 0;
  for (int b = 0; b < 256; ++b) digits += hexDigitValue(static_cast<char>(b)) >= 0 ? 1 : 0;
  EXPECT_EQ(digits, 22);  // 0-9, a-f, A-F and nothing else
}

TEST(Text, ParseHex16) {
  struct {
    std::string_view text;
    bool ok;
    std::uint16_t want;
  } const cases[] = {
      {"0", true, 0x0000},    {"04d8", true, 0x04D8}, {"04D8", true, 0x04D8}, {"FfFf", true, 0xFFFF},
      {"b", true, 0x000B},    {"", false, 0},          {"12345", false, 0},   {"0x12", false, 0},
      {"12g4", false, 0},     {" 12", false, 0},       {"12 ", false, 0},     {"+1", false, 0},
      {"-1", false, 0},       {std::string_view("1\0", 2), false, 0},
  };
  for (const auto& c : cases) {
    std::uint16_t out = 0x5A5A;  // stays when the text is refused
    EXPECT_EQ(parseHex16(c.text, out), c.ok) << shown(c.text);
    EXPECT_EQ(out, c.ok ? c.want : 0x5A5A) << shown(c.text);
  }
}

TEST(Text, HexDigits) {
  struct {
    std::uint64_t value;
    std::size_t width;
    HexLetters letters;
    std::string_view want;
  } const cases[] = {
      {0, 0, HexLetters::Upper, "0"},  // one digit even when no width is asked
      {0, 1, HexLetters::Upper, "0"},
      {0, 4, HexLetters::Upper, "0000"},
      {0xA, 2, HexLetters::Upper, "0A"},
      {0xA, 2, HexLetters::Lower, "0a"},
      {0x04D8, 4, HexLetters::Lower, "04d8"},
      {0xABC, 3, HexLetters::Upper, "ABC"},
      {0x1ABC, 3, HexLetters::Upper, "1ABC"},  // wider than asked: never cut
      {0xFF, 2, HexLetters::Upper, "FF"},
      {0xFFFF, 4, HexLetters::Upper, "FFFF"},
      {0x10000, 4, HexLetters::Upper, "10000"},
      {0xFFFFFFFFu, 4, HexLetters::Upper, "FFFFFFFF"},
      {0xFFFFFFFFFFFFFFFFull, 0, HexLetters::Lower, "ffffffffffffffff"},
      {0x123456789ABCDEF0ull, 20, HexLetters::Upper, "0000123456789ABCDEF0"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexDigits(c.value, c.width, c.letters), c.want) << c.want;

  // The same digits as printf's "%0*llX" / "%0*llx", which they stand in for.
  for (const std::uint64_t value : {0x1ull, 0xFull, 0x10ull, 0x3FFull, 0x7FFFull, 0xFEDCBAull, 0x80000000ull}) {
    for (int width = 0; width <= 9; ++width) {
      char upper[32];
      char lower[32];
      std::snprintf(upper, sizeof upper, "%0*llX", width, static_cast<unsigned long long>(value));
      std::snprintf(lower, sizeof lower, "%0*llx", width, static_cast<unsigned long long>(value));
      EXPECT_EQ(hexDigits(value, static_cast<std::size_t>(width)), upper);
      EXPECT_EQ(hexDigits(value, static_cast<std::size_t>(width), HexLetters::Lower), lower);
    }
  }
}

TEST(Text, DecimalDigits) {
  struct {
    long long value;
    std::string_view want;
  } const cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {10, "10"},
      {-10, "-10"},
      {65535, "65535"},
      {-2147483648LL, "-2147483648"},
      {9223372036854775807LL, "9223372036854775807"},
      {-9223372036854775807LL - 1, "-9223372036854775808"},  // no positive counterpart
  };
  for (const auto& c : cases) EXPECT_EQ(decimalDigits(c.value), c.want) << c.want;
}

TEST(Text, EqualsIgnoringAsciiCase) {
  struct {
    std::string_view a;
    std::string_view b;
    bool want;
  } const cases[] = {
      {"Config", "config", true},
      {"HEXFILENAME", "HexFileName", true},
      {"", "", true},
      {"Config", "Confi", false},
      {"Confi", "Config", false},
      {"Config", "Configs", false},
      // Pairs 0x20 apart that are not letters: folding bit 5 alone would match them.
      {"[", "{", false},
      {"@", "`", false},
      {"^", "~", false},
      {"1", "\x11", false},
      // UTF-8 letters stay as they are: \xC3\x84 is "Ä", \xC3\xA4 "ä".
      {"\xC3\x84", "\xC3\xA4", false},
      {"\xC3\x84", "\xC3\x84", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.want) << shown(c.a) << " ~ " << shown(c.b);
  EXPECT_TRUE(equalsIgnoringAsciiCase('h', 'H'));
  EXPECT_FALSE(equalsIgnoringAsciiCase('h', 'L'));
}

TEST(Text, FindIgnoringAsciiCase) {
  constexpr std::size_t npos = std::string_view::npos;
  struct {
    std::string_view text;
    std::string_view key;
    std::size_t want;
  } const cases[] = {
      {"USB\\VID_04D8&PID_000B\\0001", "VID_", 4},
      {"usb\\vid_04d8&pid_000b", "PID_", 13},
      {"xxVId_vid_", "vid_", 2},  // the first of two
      {"VID", "VID_", npos},      // key longer than the text
      {"VID_", "VID_", 0},
      {"USB\\VI_D", "VID_", npos},
      {"", "VID_", npos},
      {"abc", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(findIgnoringAsciiCase(c.text, c.key), c.want) << shown(c.text);
}

TEST(Text, Utf8SequenceLengthGoesByTheLeadByte) {
  struct {
    char lead;
    std::size_t want;
  } const cases[] = {
      {'a', 1},    {'\x7F', 1}, {'\x80', 1}, {'\xBF', 1},  // stray continuation bytes stand alone
      {'\xC3', 2}, {'\xDF', 2}, {'\xE2', 3}, {'\xEF', 3}, {'\xF0', 4}, {'\xF4', 4},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8SequenceLength(c.lead), c.want) << shown(std::string(1, c.lead));
}

TEST(Text, Utf8Chars) {
  struct {
    std::string_view text;
    std::size_t want;
  } const cases[] = {
      {"", 0},
      {"abc", 3},
      {"Gr\xC3\xB6\xC3\x9F" "e", 5},  // "Größe"
      {"\xE2\x82\xAC", 1},             // "€"
      {"\xF0\x9F\x98\x80!", 2},        // an emoji and "!"
      {"\x80\x80", 0},                 // continuation bytes count for the character before them
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Chars(c.text), c.want) << shown(c.text);
}

TEST(Text, FirstUtf8CharsKeepsTheLastCharacterWhole) {
  struct {
    std::string_view text;
    std::size_t limit;
    std::string_view want;
  } const cases[] = {
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 9, "abc"},
      {"\xC3\xA4" "b", 1, "\xC3\xA4"},
      {"a\xC3\xA4", 1, "a"},
      {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
      {"a\xC3", 5, "a\xC3"},  // a sequence cut short by the text stays as it came
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(firstUtf8Chars(c.text, c.limit)), shown(c.want)) << shown(c.text) << " limit " << c.limit;
}

TEST(Text, FirstUtf16UnitsCountsASurrogatePairAsTwo) {
  struct {
    std::string_view text;
    std::size_t limit;
    std::string_view want;
  } const cases[] = {
      {"", 3, ""},
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC", 2, "\xC3\xA4\xC3\xB6"},  // two-byte sequences are one unit each
      {"\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", 1, ""},                          // the pair does not fit in one unit
      {"\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98\x80", 2, "a"},
      {"a\xE2\x82", 5, "a\xE2\x82"},                        // never past the end of a short sequence
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(firstUtf16Units(c.text, c.limit)), shown(c.want)) << shown(c.text) << " limit " << c.limit;
}

// Control characters of a device's strings go; everything else, UTF-8 included, stays.
TEST(Text, PrintableTextLeavesOutControlCharacters) {
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"Tamrin", "Tamrin"},
      {"A\x1b[2Jb\r\n\t", "A[2Jb"},
      {"del\x7F", "del"},
      {"c1 \xC2\x9B" "31m", "c1 31m"},         // U+009B, the one-byte CSI
      {"\xC3\xA4 \xC2\xA0", "\xC3\xA4 \xC2\xA0"},  // ä and a no-break space are text
  };
  for (const auto& c : cases) EXPECT_EQ(printableText(c.text), c.want) << c.text;
}

TEST(Text, PaddedCountsCharacters) {
  EXPECT_EQ(padded("ab", 4), "ab  ");
  EXPECT_EQ(padded("\xC3\xA4" "b", 3), "\xC3\xA4" "b ");  // two characters in three bytes
  EXPECT_EQ(padded("abcdef", 3), "abcdef");
}

}  // namespace
}  // namespace velmo
