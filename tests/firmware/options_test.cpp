// Tests of the option menus' item tables and of the HEX options that Program and Verify derive.
#include "firmware/option_bits.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(OptionMenus, ItemsStandForTheirBits) {
  struct Case {
    int menu;
    std::size_t items;
    int bit;
    const char* english;
    const char* german;
  };
  const Case cases[] = {
      {0, 8, 0, "&Include bootloader", "&Mit Urlader"},
      {0, 8, 5, "Emit &gaps of empty flash", "Lücken im &Flash ausgeben"},
      {0, 8, 7, "&Long lines (32 bytes)", "&Lange Zeilen (32 Bytes)"},
      {1, 8, 3, "&Erase unused Flash area", "Lösch&en des ungenutzten Flash"},
      {1, 8, 6, "Extra &verify after write", "Rücklesen und &vergleichen"},
      {1, 8, 7, "Start &Application", "&Anwendung starten"},
      {2, 7, 1, "Check &boot loader", "&Urlader prüfen"},
      {2, 7, 3, "Check for &empty flash at unused locations", "Leertest Flash bis zum &Ende"},
      {2, 7, 6, "Check C&onfiguration space", "&Konfigurationsbits prüfen"},
  };
  for (const auto& c : cases) {
    const OptionMenu& menu = optionMenu(c.menu);
    ASSERT_EQ(menu.items.size(), c.items) << c.menu;
    EXPECT_EQ(menu.items[static_cast<std::size_t>(c.bit)].english, c.english);
    EXPECT_EQ(menu.items[static_cast<std::size_t>(c.bit)].german, c.german);
  }
  EXPECT_EQ(&optionMenu(3), &optionMenu(0));
  EXPECT_EQ(&optionMenu(-1), &optionMenu(0));
}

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
