// Words and their bytes, low byte first: single words and runs of them, both ways.
#include "base/words.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace velmo {
namespace {

// Compares 16-bit words with literal bytes in both directions, so a byte swap made alike in
// storing and loading still fails. Single words come first, 0x1234 giving 0x34 and then 0x12; runs
// follow, with filler around them to show writes past the end.
TEST(Words, OneWordLowByteFirst) {
  struct {
    std::uint16_t word;
    std::uint8_t low;
    std::uint8_t high;
  } const cases[] = {
      {0x0000, 0x00, 0x00}, {0x1234, 0x34, 0x12}, {0x3FFF, 0xFF, 0x3F}, {0x8001, 0x01, 0x80}, {0xFFFF, 0xFF, 0xFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowByte(c.word), c.low) << c.word;
    EXPECT_EQ(highByte(c.word), c.high) << c.word;
    std::uint8_t bytes[2] = {};
    storeLittleEndian(bytes, c.word);
    EXPECT_EQ(bytes[0], c.low) << c.word;
    EXPECT_EQ(bytes[1], c.high) << c.word;
    EXPECT_EQ(loadLittleEndian(bytes), c.word) << c.word;
  }
}

TEST(Words, RunsTouchExactlyTwoBytesPerWord) {
  constexpr std::uint8_t kUntouched = 0xA5;
  struct {
    std::size_t count;
  } const cases[] = {{0}, {1}, {3}};
  const std::uint16_t words[3] = {0x3FFF, 0x0102, 0xC000};
  const std::uint8_t want[6] = {0xFF, 0x3F, 0x02, 0x01, 0x00, 0xC0};
  for (const auto& c : cases) {
    // Two bytes longer than the largest run, so even count 3 leaves bytes 6 and 7 to check.
    std::array<std::uint8_t, 8> bytes;
    bytes.fill(kUntouched);
    wordsToLittleEndian(words, c.count, bytes.data());
    for (std::size_t i = 0; i < bytes.size(); ++i)
      EXPECT_EQ(bytes[i], i < 2 * c.count ? want[i] : kUntouched) << "count " << c.count << " byte " << i;

    std::array<std::uint16_t, 4> back;
    back.fill(0x5555);
    // Count 1 must change back[0] alone, to 0x3FFF; count 0 must leave all four at 0x5555.
    wordsFromLittleEndian(want, c.count, back.data());
    for (std::size_t i = 0; i < back.size(); ++i)
      EXPECT_EQ(back[i], i < c.count ? words[i] : 0x5555) << "count " << c.count << " word " << i;
  }
}

}  // namespace
}  // namespace velmo
