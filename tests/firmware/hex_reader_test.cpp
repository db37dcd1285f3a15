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

struct Parsed {
  ResultCode code;
  int line;
};

// A chip whose configuration block the probe has read: device ID 0x3023,
// configuration words 0x3FE4 and 0x1FFF.
void probeChip(FlashImage& image) {
  image.configWords[kDeviceIdWord] = 0x3023;
  image.configWords[kConfig1Word] = 0x3FE4;
  image.configWords[kConfig2Word] = 0x1FFF;
}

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
    line = 1;
    EXPECT_EQ(nextHexByte(in, line), c.byte) << c.input;
    EXPECT_EQ(line, 1 + c.lines) << c.input;
  }
}

TEST(HexReader, RecordChecksAndLines) {
  const std::string data200 = record(0, 0x0400, {0x05, 0x2A});  // word 0x200 = 0x2A05
  struct Case {
    const char* name;
    std::string text;
    std::uint8_t hexOptions;
    ResultCode code;
    int line;
  };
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
      {"type 4 with one byte", "\n" + record(4, 0, {0x01}) + "\n" + kEnd, 0, rc::kHexNoData, 2},
      {"type 2 with one byte", record(2, 0, {0x10}) + "\n" + kEnd, 0, rc::kHexNoData, 1},
      {"type 2 without data", record(2, 0, {}) + "\n" + kEnd, 0, rc::kHexNoData, 1},
      {"type 4 without data", record(4, 0, {}) + "\n" + kEnd, 0, rc::kHexNoData, 1},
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
  const std::string text = record(0, 0x0400, {0x05, 0x2A, 0xFF, 0xFF}) + "\n" +  // words 0x200, 0x201
                           record(0, 0x0405, {0xFF}) + "\n" +                     // high byte of word 0x202
                           kEnd;
  ASSERT_EQ(parse(text, image).code, 0);
  EXPECT_EQ(image.programWords[0x200], 0x2A05);
  EXPECT_EQ(image.programWords[0x201], 0x3FFF);  // 0xFF at the odd address is kept to 0x3F
  EXPECT_EQ(image.programWords[0x202], 0x3FFF);
  EXPECT_EQ(image.programWords[0x300], 0x3FFF);
  EXPECT_FALSE(image.userIdFromFile);
}

TEST(HexReader, RecordAcrossTheEndOfProgramMemory) {
  FlashImage image;
  const Parsed got = parse(record(0, 0x3FFE, {0x34, 0x12, 0x00, 0x00}) + "\n" + kEnd, image);
  EXPECT_EQ(got.code, rc::kTooMuchFlash);
  EXPECT_EQ(image.programWords[0x1FFF], 0x1234);
}

TEST(HexReader, CountOf32Accepted) {
  FlashImage image;
  std::initializer_list<std::uint8_t> bytes = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0,
                                               9, 0, 10, 0, 11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0};
  ASSERT_EQ(parse(record(0, 0x0400, bytes) + "\n" + kEnd, image).code, 0);
  EXPECT_EQ(image.programWords[0x200], 1);
  EXPECT_EQ(image.programWords[0x20F], 16);
}

TEST(HexReader, UserIdsThroughEitherExtendedAddress) {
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
    if (c.code == rc::kHexChecksum) { EXPECT_EQ(line, 3); }
  }
}

TEST(HexReader, LoadsTheBlinkExample) {
  FlashImage image;
  int line = 0;
  ASSERT_EQ(loadHexFile(VELMO_EXAMPLES_DIR "/blink.hex", programHexOptions(0xFF), 9, image, line), 0);
  EXPECT_EQ(image.programWords[0x200], 0x2A05);  // goto start
  EXPECT_EQ(image.programWords[0x204], 0x0009);  // retfie
  EXPECT_TRUE(isBlankWord(image.programWords[0x1FF]));
  EXPECT_FALSE(image.userIdFromFile);
  EXPECT_EQ(line, 7);  // the end record's line
}

}  // namespace
}  // namespace velmo
