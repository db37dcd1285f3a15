// The stored byte layout of ConfigRecord and the partial overlay of a short stored value.
#include "app/config_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmo {
namespace {

// Encodes as ten zero bytes followed by 3C FF 7D 0A, the baseline for the expected arrays below.
ConfigRecord startValues() {
  ConfigRecord r;
  r.setOptionDefaults();
  return r;
}

TEST(ConfigRecordTest, EncodesLittleEndianInFieldOrder) {
  ConfigRecord r = startValues();
  r.windowLeft = -2;
  r.windowTop = 0x1234;
  r.portIndex = 6;
  r.addressFlags = 0x07;
  r.currentAddress = 0x8006;
  r.writeValue = 0xBEEF;
  // The low byte comes first: -2 is 0xFFFE and gives FE FF, 0x8006 gives 06 80. The last four
  // bytes come from startValues().
  const std::array<std::uint8_t, 14> want = {0xFE, 0xFF, 0x34, 0x12, 0x06, 0x07, 0x06,
                                              0x80, 0xEF, 0xBE, 0x3C, 0xFF, 0x7D, 0x0A};
  EXPECT_EQ(encodeConfigRecord(r), want);
}

TEST(ConfigRecordTest, OverlayReplacesOnlyTheGivenBytes) {
  const std::uint8_t stored[15] = {0x80, 0xFF, 0x38, 0xFF, 0x02, 0x07, 0x0C, 0x00,
                                   0x55, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  // A short value replaces a prefix, even half a field: n = 1 changes only the low byte of
  // windowLeft. With n = 15, longer than the 14-byte record, nothing is taken, not even the first
  // 14 bytes.
  struct {
    std::size_t n;
    std::vector<std::uint8_t> want;
  } const cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0xFF, 0x7D, 0x0A}},
      {1, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0xFF, 0x7D, 0x0A}},
      {4, {0x80, 0xFF, 0x38, 0xFF, 0, 0, 0, 0, 0, 0, 0x3C, 0xFF, 0x7D, 0x0A}},
      {14, {0x80, 0xFF, 0x38, 0xFF, 0x02, 0x07, 0x0C, 0x00, 0x55, 0x00, 0x01, 0x02, 0x03, 0x04}},
      {15, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0xFF, 0x7D, 0x0A}},
  };
  for (const auto& c : cases) {
    ConfigRecord r = startValues();
    overlayConfigRecord(r, stored, c.n);
    auto got = encodeConfigRecord(r);
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), c.want) << "n=" << c.n;
  }
  // Checks the sign too: 80 FF is 0xFF80, so -128, and 38 FF is 0xFF38, so -200.
  ConfigRecord r = startValues();
  overlayConfigRecord(r, stored, 4);
  EXPECT_EQ(r.windowLeft, -128);
  EXPECT_EQ(r.windowTop, -200);
}

}  // namespace
}  // namespace velmo
