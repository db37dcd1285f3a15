// Tests of the HEX options that Program and Verify derive from their option bytes.
#include "firmware/option_bits.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(OptionBits, HexOptionsOfProgramAndVerify) {
  struct Case {
    std::uint8_t programOptions;
    std::uint8_t hexOptions;
  };
  const Case cases[] = {{0xFF, 0xF0}, {0x01, 0x10}, {0x03, 0x30}, {0x05, 0x50}, {0xF9, 0x90}};
  for (const auto& c : cases) {
    const std::uint8_t h = programHexOptions(c.programOptions);
    EXPECT_EQ(h, c.hexOptions);
    EXPECT_FALSE(h & opt::kHexAcceptBootLoader) << "Program never accepts boot-loader data";
    EXPECT_EQ(bool(h & opt::kHexCheckDeviceId), bool(c.programOptions & opt::kProgramCheckChipId));
    EXPECT_EQ(bool(h & opt::kHexCheckConfig), bool(c.programOptions & opt::kProgramCheckConfig));
  }
  EXPECT_EQ(verifyHexOptions(0x7D) & 0x61, 0x61);
}

}  // namespace
}  // namespace velmo
