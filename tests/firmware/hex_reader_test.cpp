// Tests of the Intel HEX reader: digits, record checks, address mapping, chip comparisons, files.
#include "firmware/hex_reader.h"

#include <gtest/gtest.h>

#include "firmware/option_bits.h"
#include "firmware_test_support.h"

namespace velmo {
namespace {

using test::kConfigSpace;
using test::kEnd;
using test::record;

// Feeds HEX text to the reader and checks the result code, the line where reading stopped and the
// words left in the FlashImage. Tests build records with record(), join them with line ends and
// pass the text to parse(), which sets a cursor over its bytes and starts the line count at 1; the
// image carries the chip's values in and the stored words out. The mismatch test calls parseHex
// itself to get the extra report, and the last two tests go through loadHexFile. A new image has
// its words erased, so those a file leaves out read 0x3FFF.
struct Parsed {
  ResultCode code;
  int line;
};

// A chip whose configuration block the probe has read: device ID 0x3023,
// configuration words 0x3FE4 and 0x1FFF.
void probeChip(FlashImage& image) {
  image.configWords[kDeviceIdWord] = 0x3023;
  image.configWords[kConfig1Word] = 0x3FE4;
  // Bit 13 is clear here, so a file word of 0x3FFF differs from the chip in its high byte alone.
  image.configWords[kConfig2Word] = 0x1FFF;
}

// The default variant 9 counts as an identified chip and 0 as none, which turns the comparisons
// off. The line in the result is where the reader stopped: the end record on success, the failing
// place otherwise.
Parsed parse(const std::string& text, FlashImage& image, std::uint8_t hexOptions = 0, std::uint8_t variant = 9) {
  int line = 1;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  ResultCode r = parseHex(HexCursor{p, p + text.size()}, hexOptions, variant, image, line);
  return {r, line};
}

TEST(HexDigits, DigitsAndBytes) {
  struct Case {
    std::string input;
    int digit;  // nextHexDigit on the input
    int byte;   // nextHexByte on the input
    int lines;  // line feeds counted by nextHexByte
  };
  // A result of -9 means the input ended and -8 a character that is no digit. Input "F" shows the
  // two calls apart: the digit is 15, but the byte lacks its second half. In "0\n" the line feed
  // is taken as the second digit, so it is a bad digit and still counts a line.
  const Case cases[] = {
      {"00", 0, 0, 0},     {"9A", 9, 0x9A, 0},  {"FF", 15, 0xFF, 0},   {"a0", -8, -8, 0},
      {"0a", 0, -8, 0},    {"G0", -8, -8, 0},   {"", -9, -9, 0},       {"F", 15, -9, 0},
      {"\n0", -8, -8, 1},  {"0\n", 0, -8, 1},   {":0", -8, -8, 0},     {" 1", -8, -8, 0},
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.input.data());
    int line = 1;
    HexCursor in{p, p + c.input.size()};
    EXPECT_EQ(nextHexDigit(in, line), c.digit) << c.input;
    in = HexCursor{p, p + c.input.size()};
    // The digit call may have counted a line feed already, as for "\n0", so the count starts over
    // along with the cursor.
    line = 1;
    EXPECT_EQ(nextHexByte(in, line), c.byte) << c.input;
    EXPECT_EQ(line, 1 + c.lines) << c.input;
  }
}

// Every byte value as a digit: only "0"-"9" and "A"-"F" are digits (bytes
// with the high bit set are not, whatever their low seven bits), and only a
// line feed counts a line.
TEST(HexDigits, EveryByteValue) {
  for (int v = 0; v < 256; ++v) {
    const auto c = static_cast<std::uint8_t>(v);
    int want = rc::kHexBadDigit;
    if (c >= '0' && c <= '9') want = c - '0';
    if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
    HexCursor in{&c, &c + 1};
    int line = 1;
    EXPECT_EQ(nextHexDigit(in, line), want) << "byte " << v;
    EXPECT_EQ(in.next, &c + 1) << "byte " << v;
    EXPECT_EQ(line, c == '\n' ? 2 : 1) << "byte " << v;
  }
}

TEST(HexReader, RecordChecksAndLines) {
  // Record addresses count bytes and the image counts words, so 0x0400 is word 0x200, with the low
  // byte first. The checksum brings the sum to zero: 02, 04, 00, 00, 05 and 2A add up to 0x35, so
  // it is 0xCB.
  const std::string data200 = record(0, 0x0400, {0x05, 0x2A});  // word 0x200 = 0x2A05
  struct Case {
    const char* name;
    std::string text;
    std::uint8_t hexOptions;
    ResultCode code;
    int line;
  };
  // The count is tested as soon as its two digits are read, so ":21" needs nothing after it, and
  // the checksum is tested before the type takes effect. Records may follow each other without a
  // line end. A type 2 value is multiplied by 16: 0x0040 gives 0x0400, the first application byte,
  // while 0x003F with offset 0x000F gives 0x03FF, the last boot-loader byte.
  const Case cases[] = {
      {"end record only", kEnd + "\r\n", 0, 0, 1},
      {"empty input", "", 0, rc::kHexNoData, 1},
      {"comments and blank lines", "; built by hand\r\n\r\n" + data200 + "\r\n\r\n" + kEnd, 0, 0, 5},
      {"no end record", data200 + "\n", 0, rc::kHexNoData, 2},
      {"no end record, no final line feed", data200, 0, rc::kHexNoData, 1},
      {"truncated record", data200 + "\n:0204", 0, rc::kHexNoData, 2},
      {"lower-case digit", data200 + "\n:02040200ab2a00\n" + kEnd, 0, rc::kHexBadDigit, 2},
      {"line feed inside a record", ":0204\n00052ACB\n" + kEnd, 0, rc::kHexBadDigit, 2},
      {"blank inside a record", ":02 0400052ACB\n" + kEnd, 0, rc::kHexBadDigit, 1},
      {"wrong checksum", "\n:02040000052ACC\n" + kEnd, 0, rc::kHexChecksum, 2},
      {"count 33 fails before the rest is read", ":21", 0, rc::kHexLineTooLong, 1},
      {"records after the end are never read", kEnd + "\n:zz\n" + data200, 0, 0, 1},
      {"boot-loader area refused", record(0, 0x03F0, {0x00, 0x00}) + "\n" + kEnd, 0, -rc::kBootLoaderArea, 1},
      {"boot-loader area accepted", record(0, 0x03F0, {0x00, 0x00}) + "\n" + kEnd, opt::kHexAcceptBootLoader, 0, 2},
      {"beyond program memory", record(0, 0x4000, {0x00}) + "\n" + kEnd, 0, rc::kTooMuchFlash, 1},
      {"config word 4", kConfigSpace + "\n" + record(0, 0x0008, {0x00, 0x00}) + "\n" + kEnd, 0, rc::kUnexpectedConfig, 2},
      {"config word 9", kConfigSpace + "\n" + record(0, 0x0012, {0x00, 0x00}) + "\n" + kEnd, 0, rc::kUnexpectedConfig, 2},
      {"config far away", record(4, 0, {0x12, 0x34}) + "\n" + record(0, 0, {0x00}) + "\n" + kEnd, 0, rc::kUnexpectedConfig, 2},
      {"revision ID dropped", kConfigSpace + "\n" + record(0, 0x000A, {0x12, 0x34}) + "\n" + kEnd, 0, 0, 3},
      {"unknown record types ignored", record(3, 0, {1, 2, 3, 4}) + record(5, 0, {1, 2, 3, 4}) + kEnd, 0, 0, 1},
      {"type 4 with one byte", "\n" + record(4, 0, {0x01}) + "\n" + kEnd, 0, rc::kHexMalformedRecord, 2},
      {"type 2 with one byte", record(2, 0, {0x10}) + "\n" + kEnd, 0, rc::kHexMalformedRecord, 1},
      {"type 2 without data", record(2, 0, {}) + "\n" + kEnd, 0, rc::kHexMalformedRecord, 1},
      {"type 4 without data", record(4, 0, {}) + "\n" + kEnd, 0, rc::kHexMalformedRecord, 1},
      {"line feeds only", "\n" + data200 + "\n" + kEnd + "\n", 0, 0, 3},
      {"carriage returns only", data200 + "\r" + kEnd + "\r", 0, 0, 1},
      {"line feed before carriage return", "\n\r" + data200 + "\n\r" + kEnd, 0, 0, 3},
      {"carriage return inside a record", ":0204\r00052ACB\n" + kEnd, 0, rc::kHexBadDigit, 1},
      {"carriage return before the checksum", ":02040000052A\rCB\n" + kEnd, 0, rc::kHexBadDigit, 1},
      {"lower-case count", ":0a040000" + std::string(20, '0') + "F2\n" + kEnd, 0, rc::kHexBadDigit, 1},
      {"lower-case checksum", ":02040000052Acb\n" + kEnd, 0, rc::kHexBadDigit, 1},
      {"colon inside a record", ":0204:0000052ACB\n" + kEnd, 0, rc::kHexBadDigit, 1},
      {"NUL inside a record", std::string(":0204") + '\0' + "0000052ACB\n" + kEnd, 0, rc::kHexBadDigit, 1},
      {"NUL between records", std::string("\0\n", 2) + data200 + "\n" + kEnd, 0, 0, 3},
      {"high-bit byte inside a record", ":0204\xB0" "0000052ACB\n" + kEnd, 0, rc::kHexBadDigit, 1},
      {"bad digit, then the input ends", ":02G", 0, rc::kHexBadDigit, 1},
      {"line feed, then the input ends", "\n:02\n", 0, rc::kHexBadDigit, 3},
      {"colon only", ":", 0, rc::kHexNoData, 1},
      {"colon, then a line feed at the end", ":\n", 0, rc::kHexBadDigit, 2},
      {"colon, then a bad digit at the end", "\n:G", 0, rc::kHexBadDigit, 2},
      {"one digit of the count", "\n:0", 0, rc::kHexNoData, 2},
      {"one digit of the checksum", data200 + "\n" + kEnd.substr(0, kEnd.size() - 1), 0, rc::kHexNoData, 2},
      {"count 0xFF", ":FF", 0, rc::kHexLineTooLong, 1},
      {"count with a bad second digit", ":2G", 0, rc::kHexBadDigit, 1},
      {"count 32, wrong checksum", record(0, 0x0400, {}, 32).substr(0, 9) + std::string(64, '0') + "BC\n" + kEnd,
       0, rc::kHexChecksum, 1},
      {"count 32, one data byte short", record(0, 0x0400, {}, 32).substr(0, 9) + std::string(62, '0') + "BC\n" + kEnd,
       0, rc::kHexBadDigit, 2},
      {"end record with data", record(1, 0x1234, {0xAA, 0xBB}) + "\n" + data200, 0, 0, 1},
      {"end record, wrong checksum", ":00000001FE\n" + kEnd, 0, rc::kHexChecksum, 1},
      {"type 4, wrong checksum", ":020000040001F8\n" + kEnd, 0, rc::kHexChecksum, 1},
      {"unknown type, wrong checksum", ":0100000300FD\n" + kEnd, 0, rc::kHexChecksum, 1},
      {"segment base maps into the application", record(2, 0, {0x00, 0x40}) + "\n" + record(0, 0, {0x00}) + "\n" + kEnd,
       0, 0, 3},
      {"segment base below the application",
       record(2, 0, {0x00, 0x3F}) + "\n" + record(0, 0x000F, {0x00}) + "\n" + kEnd, 0, -rc::kBootLoaderArea, 2},
  };
  for (const auto& c : cases) {
    FlashImage image;
    const Parsed got = parse(c.text, image, c.hexOptions);
    EXPECT_EQ(got.code, c.code) << c.name;
    EXPECT_EQ(got.line, c.line) << c.name;
  }
}

TEST(HexReader, StoresBytesIntoWords) {
  FlashImage image;
  image.programWords[0x300] = 0x0000;  // erased by the load
  // The even address holds the low byte and the odd one the high byte, of which six bits are kept,
  // as a program word has 14. Bytes a record leaves out keep the erased value.
  const std::string text = record(0, 0x0400, {0x05, 0x2A, 0xFF, 0xFF}) + "\n" +  // words 0x200, 0x201
                           record(0, 0x0405, {0xFF}) + "\n" +                     // high byte of word 0x202
                           record(0, 0x0411, {0xAB, 0xCD, 0xEF}) + "\n" +         // odd start: words 0x208, 0x209
                           record(0, 0x0420, {0x11, 0x22, 0x33}) + "\n" +         // odd length: words 0x210, 0x211
                           record(0, 0x0431, {0x05}) + "\n" +                     // high byte of word 0x218,
                           record(0, 0x0430, {0x44}) + "\n" +                     // then its low byte
                           record(0, 0x3FFE, {0x34, 0x12}) + "\n" +               // the last program word
                           kEnd;
  ASSERT_EQ(parse(text, image).code, 0);
  EXPECT_EQ(image.programWords[0x200], 0x2A05);
  EXPECT_EQ(image.programWords[0x201], 0x3FFF);  // 0xFF at the odd address is kept to 0x3F
  EXPECT_EQ(image.programWords[0x202], 0x3FFF);
  // 0xAB at the odd address 0x0411 becomes 0x2B and the low byte stays 0xFF. The next word takes
  // 0xCD and 0xEF, the latter kept to 0x2F.
  EXPECT_EQ(image.programWords[0x208], 0x2BFF);
  EXPECT_EQ(image.programWords[0x209], 0x2FCD);
  EXPECT_EQ(image.programWords[0x210], 0x2211);
  EXPECT_EQ(image.programWords[0x211], 0x3F33);
  EXPECT_EQ(image.programWords[0x218], 0x0544);
  EXPECT_EQ(image.programWords[0x1FFF], 0x1234);
  EXPECT_EQ(image.programWords[0x300], 0x3FFF);
  EXPECT_FALSE(image.userIdFromFile);
}

// The digits of one record of a valid file, each replaced by every byte
// value: its own digit loads, another digit is a wrong checksum, anything
// else a bad character, and nothing of the failing record is stored.
TEST(HexReader, EveryByteValueInsideARecord) {
  const std::string first = record(0, 0x0400, {0x05, 0x2A});
  const std::string second = record(0, 0x0410, {0x34, 0x12, 0xFF, 0x3F});
  const std::string text = first + "\r\n" + second + "\r\n" + kEnd + "\r\n";
  // Address, type, data and checksum digits of the second record.
  const std::size_t begin = first.size() + 2 + 3;
  // The scan starts behind the CR LF, the colon and the two count digits, since another count
  // would change how many digits belong to the record and so which error comes first.
  for (std::size_t pos = begin; pos < first.size() + 2 + second.size(); ++pos) {
    for (int v = 0; v < 256; ++v) {
      const auto c = static_cast<char>(v);
      std::string changed = text;
      changed[pos] = c;
      const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
      FlashImage image;
      const Parsed got = parse(changed, image);
      // Another digit changes one byte by less than 256 and never by 0, so the sum cannot come out
      // right again. A changed address digit may point outside the program memory or into the
      // boot-loader area, and the checksum error must still win.
      const ResultCode want = c == text[pos] ? 0 : digit ? rc::kHexChecksum : rc::kHexBadDigit;
      ASSERT_EQ(got.code, want) << "byte " << v << " at " << pos;
      ASSERT_EQ(got.line, want == 0 ? 3 : c == '\n' ? 3 : 2) << "byte " << v << " at " << pos;
      ASSERT_EQ(image.programWords[0x200], 0x2A05) << "the record before is kept";
      if (want != 0) {
        // The data must wait until the checksum has been verified; storing bytes as they arrive
        // would leave part of the record here.
        ASSERT_EQ(image.programWords[0x208], kErasedWord) << "byte " << v << " at " << pos;
      }
    }
  }
}

// Every proper prefix of a valid file ends early: -9 on the line where it
// stops, and the records complete before the cut are stored.
TEST(HexReader, EveryTruncationEndsEarly) {
  std::initializer_list<std::uint8_t> bytes32 = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0,
                                                 9, 0, 10, 0, 11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0};
  // The words run from 1 to 16, so the last one, word 0x20F, tells whether the whole record has
  // been stored.
  const std::string upToFirst = "; image\r\n" + record(0, 0x0400, bytes32);
  const std::string text = upToFirst + "\r\n" + kConfigSpace + "\n" + record(0, 0, {0x07, 0x00}) + "\r\n" + kEnd;
  int lineFeeds = 0;
  for (std::size_t n = 0; n < text.size(); ++n) {
    FlashImage image;
    const Parsed got = parse(text.substr(0, n), image);
    ASSERT_EQ(got.code, rc::kHexNoData) << "first " << n << " bytes";
    ASSERT_EQ(got.line, 1 + lineFeeds) << "first " << n << " bytes";
    // The record takes effect with its last checksum digit, without waiting for a line end, so the
    // change comes exactly at the length of upToFirst.
    EXPECT_EQ(image.programWords[0x20F], n >= upToFirst.size() ? 16 : kErasedWord) << "first " << n << " bytes";
    // Counted after the checks, because the prefix of n bytes does not yet hold text[n].
    lineFeeds += text[n] == '\n';
  }
  FlashImage image;
  EXPECT_EQ(parse(text, image).code, 0);
  EXPECT_EQ(image.configWords[0], 0x0007);
}

// Records that run across the end of program memory store their bytes up
// to 0x3FFF, and fail at the first one beyond.
TEST(HexReader, RecordAcrossTheEndOfProgramMemory) {
  struct Case {
    std::string text;
    std::uint16_t lastWord;
  };
  // Byte 0x3FFF is the last one that exists. A record starting there sets only the high byte, so
  // {0x12, 0x00} leaves 0x12FF; one starting at 0x3FFD spends its first byte on word 0x1FFE and
  // then fills 0x1FFF.
  const Case cases[] = {
      {record(0, 0x3FFE, {0x34, 0x12, 0x00, 0x00}), 0x1234},
      {record(0, 0x3FFE, {0x34, 0x12, 0x00}), 0x1234},
      {record(0, 0x3FFF, {0x12, 0x00}), 0x12FF},
      {record(0, 0x3FFD, {0x56, 0x34, 0x12, 0x00}), 0x1234},
  };
  for (const auto& c : cases) {
    FlashImage image;
    const Parsed got = parse(c.text + "\n" + kEnd, image);
    EXPECT_EQ(got.code, rc::kTooMuchFlash) << c.text;
    EXPECT_EQ(image.programWords[0x1FFF], c.lastWord) << c.text;
  }
}

TEST(HexReader, RecordFromTheUserIdsIntoConfigWord4) {
  FlashImage image;
  // Bytes 6 and 7 are user ID word 3; byte 8 belongs to word 4 and is refused. What came before
  // stays in the image, the userIdFromFile mark included, so a caller must not take a failed load
  // as one that changed nothing.
  const Parsed got = parse(kConfigSpace + "\n" + record(0, 0x0006, {0x01, 0x00, 0x02, 0x00}) + "\n" + kEnd, image);
  EXPECT_EQ(got.code, rc::kUnexpectedConfig);
  EXPECT_EQ(got.line, 2);
  EXPECT_EQ(image.configWords[3], 0x0001);
  EXPECT_TRUE(image.userIdFromFile);
}

// A record that starts in the boot-loader area fails at its first byte and
// stores nothing, even when it runs on into the application.
TEST(HexReader, RecordAcrossTheBootLoaderEnd) {
  // Byte 0x03FE is word 0x1FF, the last of the boot loader, and the third data byte starts word
  // 0x200. The refusal comes before the first byte is stored, unlike the end of memory, where the
  // leading bytes are kept.
  const std::string text = record(0, 0x03FE, {0x34, 0x12, 0x78, 0x16}) + "\n" + kEnd;
  FlashImage refused;
  EXPECT_EQ(parse(text, refused).code, -rc::kBootLoaderArea);
  EXPECT_EQ(refused.programWords[0x1FF], kErasedWord);
  EXPECT_EQ(refused.programWords[0x200], kErasedWord);
  FlashImage accepted;
  ASSERT_EQ(parse(text, accepted, opt::kHexAcceptBootLoader).code, 0);
  EXPECT_EQ(accepted.programWords[0x1FF], 0x1234);
  EXPECT_EQ(accepted.programWords[0x200], 0x1678);
}

// 32 is the largest count the reader takes, 33 being refused as too long; it fills the 16 words
// 0x200 to 0x20F.
TEST(HexReader, CountOf32Accepted) {
  FlashImage image;
  std::initializer_list<std::uint8_t> bytes = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0,
                                               9, 0, 10, 0, 11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0};
  ASSERT_EQ(parse(record(0, 0x0400, bytes) + "\n" + kEnd, image).code, 0);
  EXPECT_EQ(image.programWords[0x200], 1);
  EXPECT_EQ(image.programWords[0x20F], 16);
}

TEST(HexReader, UserIdsThroughEitherExtendedAddress) {
  // Type 4 holds the upper half of the address, so 0x0001 means 0x10000; type 2 is multiplied by
  // 16, so 0x1000 means the same. Byte 0x10000 is configuration word 0, the first user ID.
  for (const std::string& ext : {kConfigSpace, record(2, 0, {0x10, 0x00})}) {
    FlashImage image;
    ASSERT_EQ(parse(ext + "\n" + record(0, 0, {0x01, 0x00, 0x02, 0x00}) + "\n" + kEnd, image).code, 0) << ext;
    EXPECT_EQ(image.configWords[0], 0x0001);
    EXPECT_EQ(image.configWords[1], 0x0002);
    EXPECT_EQ(image.configWords[2], 0x3FFF);
    EXPECT_TRUE(image.userIdFromFile);
  }
}

// An extended-address record takes its value from its first two data bytes;
// more are ignored, so these all make offset 0 name configuration word 0.
TEST(HexReader, ExtendedAddressWithMoreThanTwoBytes) {
  struct Case {
    const char* name;
    std::string extended;
  };
  // A reader that took the last two bytes would end at another address: type 4 with 00 01 00 would
  // read as 0x0100 instead of 0x0001.
  const Case cases[] = {
      {"type 4, three bytes", record(4, 0, {0x00, 0x01, 0x00})},
      {"type 4, four bytes", record(4, 0, {0x00, 0x01, 0xFF, 0xFF})},
      {"type 2, three bytes", record(2, 0, {0x10, 0x00, 0x20})},
      {"type 2, 32 bytes", record(2, 0, {0x10, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30})},
  };
  for (const auto& c : cases) {
    FlashImage image;
    const Parsed got = parse(c.extended + "\n" + record(0, 0, {0x01, 0x00}) + "\n" + kEnd, image);
    EXPECT_EQ(got.code, 0) << c.name;
    EXPECT_EQ(got.line, 3) << c.name;
    EXPECT_EQ(image.configWords[0], 0x0001) << c.name;
    EXPECT_TRUE(image.userIdFromFile) << c.name;
    EXPECT_EQ(image.programWords[0], kErasedWord) << c.name;
  }
}

TEST(HexReader, FileWithoutUserIdsKeepsTheOldOnes) {
  FlashImage image;
  ASSERT_EQ(parse(kConfigSpace + "\n" + record(0, 0, {0x07, 0x00}) + "\n" + kEnd, image).code, 0);
  ASSERT_TRUE(image.userIdFromFile);
  // The same image is loaded a second time. The mark belongs to the latest load and is cleared,
  // while the user ID words survive, so a file without them does not wipe those already known.
  ASSERT_EQ(parse(record(0, 0x0400, {0x00, 0x00}) + "\n" + kEnd, image).code, 0);
  EXPECT_FALSE(image.userIdFromFile);
  EXPECT_EQ(image.configWords[0], 0x0007);
}

TEST(HexReader, DeviceIdAndConfigurationComparedOnlyWhenAskedWithAChip) {
  const std::string deviceId1459 = kConfigSpace + "\n" + record(0, 0x000C, {0x23, 0x30}) + "\n" + kEnd;
  const std::string deviceId1454 = kConfigSpace + "\n" + record(0, 0x000C, {0x20, 0x30}) + "\n" + kEnd;
  const std::string configSame = kConfigSpace + "\n" + record(0, 0x000E, {0xE4, 0x3F, 0xFF, 0x1F}) + "\n" + kEnd;
  const std::string configOther = kConfigSpace + "\n" + record(0, 0x000E, {0xE4, 0x3F, 0xFF, 0x3F}) + "\n" + kEnd;
  constexpr auto dev = opt::kHexCheckDeviceId;
  constexpr auto cfg = opt::kHexCheckConfig;
  struct Case {
    const std::string& text;
    std::uint8_t hexOptions;
    std::uint8_t variant;
    ResultCode code;
  };
  // A comparison needs both its option bit and a variant other than 0. The options work apart from
  // each other: with the device ID check alone, a different configuration passes.
  const Case cases[] = {
      {deviceId1459, dev, 9, 0},
      {deviceId1454, dev, 9, rc::kUnmatchedDeviceId},
      {deviceId1454, 0, 9, 0},
      {deviceId1454, dev, 0, 0},  // no chip identified: nothing compared
      {configSame, cfg, 9, 0},
      {configOther, cfg, 9, rc::kUnmatchedConfig},
      {configOther, dev, 9, 0},
      {configOther, cfg, 0, 0},
  };
  for (const auto& c : cases) {
    FlashImage image;
    probeChip(image);
    const Parsed got = parse(c.text, image, c.hexOptions, c.variant);
    EXPECT_EQ(got.code, c.code) << c.text << " options " << int(c.hexOptions) << " variant " << int(c.variant);
    if (c.code != 0) { EXPECT_EQ(got.line, 2); }
    EXPECT_EQ(image.configWords[kDeviceIdWord], 0x3023) << "the file's device ID is never stored";
    EXPECT_EQ(image.configWords[kConfig2Word], 0x1FFF) << "the file's configuration words are never stored";
  }
}

// A mismatch names its word and both values; a byte that the failing record
// does not hold stays out of the file's mask.
TEST(HexReader, MismatchSaysWhichWordAndBothValues) {
  constexpr auto dev = opt::kHexCheckDeviceId;
  constexpr auto cfg = opt::kHexCheckConfig;
  // fileMask has 0xFF for each byte the record supplies: 0xFFFF for a whole word, 0x00FF for the
  // low byte alone, 0xFF00 for the high one. The bytes outside it are 0 in fileValue, while
  // chipValue is the full chip word.
  const struct {
    std::string records;
    std::uint8_t hexOptions;
    ResultCode code;
    HexMismatch want;
  } cases[] = {
      {record(0, 0x000C, {0x20, 0x30}), dev, rc::kUnmatchedDeviceId, {kDeviceIdWord, 0x3020, 0xFFFF, 0x3023}},
      {record(0, 0x000E, {0x84, 0x0F, 0xFF, 0x1F}), cfg, rc::kUnmatchedConfig, {kConfig1Word, 0x0F84, 0xFFFF, 0x3FE4}},
      // Word 1 matches; word 2 differs in its high byte, masked to 14 bits as compared.
      {record(0, 0x000E, {0xE4, 0x3F, 0xFF, 0xFE}), cfg, rc::kUnmatchedConfig, {kConfig2Word, 0x3EFF, 0xFFFF, 0x1FFF}},
      // Only the low byte in the record.
      {record(0, 0x0010, {0xFE}), cfg, rc::kUnmatchedConfig, {kConfig2Word, 0x00FE, 0x00FF, 0x1FFF}},
      // The low byte matched in a record before; the high byte alone differs.
      {record(0, 0x000E, {0xE4}) + "\n" + record(0, 0x000F, {0x2F}), cfg, rc::kUnmatchedConfig,
       {kConfig1Word, 0x2F00, 0xFF00, 0x3FE4}},
  };
  for (const auto& c : cases) {
    FlashImage image;
    probeChip(image);
    int line = 1;
    const std::string text = kConfigSpace + "\n" + c.records + "\n" + kEnd;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    HexMismatch got{99, 1, 1, 1};
    ASSERT_EQ(parseHex(HexCursor{p, p + text.size()}, c.hexOptions, 9, image, line, &got), c.code) << c.records;
    EXPECT_EQ(got.word, c.want.word) << c.records;
    EXPECT_EQ(got.fileValue, c.want.fileValue) << c.records;
    EXPECT_EQ(got.fileMask, c.want.fileMask) << c.records;
    EXPECT_EQ(got.chipValue, c.want.chipValue) << c.records;
  }
  // Other failures leave it as it was.
  FlashImage image;
  int line = 1;
  // A good record followed by junk and no end record: with the whole option byte set, the parse
  // still fails for want of data, and the report must keep its 99.
  const std::string bad = record(0, 0x0400, {0x00}) + "X";
  const auto* p = reinterpret_cast<const std::uint8_t*>(bad.data());
  HexMismatch untouched{99, 1, 1, 1};
  EXPECT_EQ(parseHex(HexCursor{p, p + bad.size()}, 0xFF, 9, image, line, &untouched), rc::kHexNoData);
  EXPECT_EQ(untouched.word, 99u);
}

TEST(HexReader, LoadHexFile) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* name;
    std::string path;
    ResultCode code;
  };
  // An empty file gives kCannotLoadFile, although the parser itself answers empty text with
  // kHexNoData; for a file with content the parser's code comes through unchanged.
  const Case cases[] = {
      {"missing file", dir.file("missing.hex"), rc::kCannotLoadFile},
      {"empty path", "", rc::kCannotLoadFile},
      {"empty file", dir.write("empty.hex", ""), rc::kCannotLoadFile},
      {"a folder", dir.file(""), rc::kCannotLoadFile},
      {"end record only", dir.write("end.hex", kEnd + "\r\n"), 0},
      {"checksum error", dir.write("bad.hex", "\r\n\r\n:02040000052ACC\r\n"), rc::kHexChecksum},
  };
  for (const auto& c : cases) {
    FlashImage image;
    int line = -1;
    EXPECT_EQ(loadHexFile(c.path, 0, 0, image, line), c.code) << c.name;
    // Two blank lines come first, and the count starts at 1 whatever the caller had in line.
    if (c.code == rc::kHexChecksum) { EXPECT_EQ(line, 3); }
  }
}

TEST(HexReader, LoadsTheBlinkExample) {
  FlashImage image;
  int line = 0;
  ASSERT_EQ(loadHexFile(VELMO_EXAMPLES_DIR "/blink.hex", programHexOptions(0xFF), 9, image, line), 0);
  EXPECT_EQ(image.programWords[0x200], 0x2A05);  // goto start
  EXPECT_EQ(image.programWords[0x204], 0x0009);  // retfie
  // The example begins at word 0x200, so the word just below it must stay blank.
  EXPECT_TRUE(isBlankWord(image.programWords[0x1FF]));
  EXPECT_FALSE(image.userIdFromFile);
  EXPECT_EQ(line, 7);  // the end record's line
}

}  // namespace
}  // namespace velmo
