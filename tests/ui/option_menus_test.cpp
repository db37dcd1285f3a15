// Tests of the option popups' item tables: each item stands for its bit, in English and German.
#include "ui/dialog_template.h"

#include <gtest/gtest.h>

namespace velmo::ui {
namespace {

// Looks up option menus by number and compares chosen items' English and German texts at the index
// equal to their bit, so reordering a table breaks the match between item and bit.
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
    // Ends the test on a wrong size, which keeps the indexing below in range: bit 7 needs 8 items,
    // bit 6 needs 7.
    ASSERT_EQ(menu.items.size(), c.items) << c.menu;
    EXPECT_EQ(menu.items[static_cast<std::size_t>(c.bit)].english, c.english);
    EXPECT_EQ(menu.items[static_cast<std::size_t>(c.bit)].german, c.german);
  }
  // Comparing addresses shows that 3 and -1 both fall back to the very object of menu 0, not to an
  // equal one.
  EXPECT_EQ(&optionMenu(3), &optionMenu(0));
  EXPECT_EQ(&optionMenu(-1), &optionMenu(0));
}

}  // namespace
}  // namespace velmo::ui
