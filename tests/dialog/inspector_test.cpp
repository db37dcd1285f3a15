// The register inspector in the dialog: address choice, automatic and requested reads, writes, bit boxes, settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_test_support.h"

namespace velmo::test {
namespace {

using namespace ui;

constexpr std::uint16_t kPortA = 0x00C;

TEST_F(DialogTest, AutoReadEvery100MsStopsOnLinkLoss) {
  startConnected();
  chip->memory.data[kPortA] = 0x05;
  pick("PORTA");
  EXPECT_FALSE(ui().isEnabled(kIdRead));
  EXPECT_EQ(ui().timerInterval(3), 100);

  ui().advance(99);
  EXPECT_EQ(byteReadsOf(kPortA), 0);
  ui().advance(1);
  EXPECT_EQ(byteReadsOf(kPortA), 1);
  EXPECT_EQ(ui().text(kIdReadData), "05");
  // The live value is shown read only, not greyed out.
  EXPECT_TRUE(ui().isEnabled(kIdReadData));
  EXPECT_FALSE(ui().typeText(kIdReadData, "7"));
  const std::vector<bool> marks{true, false, true, false, false, false, false, false};
  for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(ui().isChecked(kIdBitBox0 + bit), marks[bit]) << bit;
  ui().advance(200);
  EXPECT_EQ(byteReadsOf(kPortA), 3);

  // The read after the loss fails silently and closes the link; the next tick stops the timer.
  simPort().unplugged = true;
  ui().advance(100);
  EXPECT_FALSE(simPort().isOpen());
  EXPECT_TRUE(noChipButtonEnabled());
  EXPECT_TRUE(ui().timerRunning(3));
  ui().advance(100);
  EXPECT_FALSE(ui().timerRunning(3));
  EXPECT_EQ(ui().text(kIdReadData), "05");
  EXPECT_TRUE(ui().messages().empty());
}

TEST_F(DialogTest, AddressChoiceStopsAndRestartsTheAutomaticRead) {
  startConnected();
  pick("PORTA");
  ui().advance(50);
  // An unreadable address beeps and leaves the read stopped.
  ASSERT_TRUE(ui().typeText(kIdAddressBox, "zz"));
  EXPECT_EQ(ui().beeps(), 2);
  EXPECT_FALSE(ui().timerRunning(3));
  EXPECT_EQ(state().config.currentAddress, kPortA);
  // Typed "0x8200" starts it again, one full period from now.
  ASSERT_TRUE(ui().typeText(kIdAddressBox, "0x8200"));
  EXPECT_EQ(state().config.currentAddress, 0x8200);
  EXPECT_EQ(state().config.addressFlags, 0x80);
  EXPECT_EQ(ui().text(kIdAddressDescription), "Flash ROM 0x0200\n");
  EXPECT_EQ(ui().timerRemaining(3), 100);
  ui().advance(100);
  EXPECT_EQ(ui().text(kIdReadData), "FF");  // the low byte of an erased word

  // Stepping carries the letters over: from INDF0 (read on request) to 0x001v.
  pick("INDF0");
  ASSERT_TRUE(ui().spin(kIdAddressSpin, 1));
  EXPECT_EQ(ui().text(kIdAddressBox), "0x001v");
  EXPECT_EQ(state().config.addressFlags, 0x88);
  EXPECT_TRUE(ui().isEnabled(kIdRead));
  EXPECT_FALSE(ui().timerRunning(3));
  ASSERT_TRUE(ui().spin(kIdAddressSpin, -2));
  EXPECT_EQ(ui().text(kIdAddressBox), "0xFFFFv");
}

TEST_F(DialogTest, ReadOnRequestRegistersReadOnlyWhenAsked) {
  chip->memory.data[0x000] = 0x42;
  startConnected();
  ASSERT_EQ(ui().text(kIdAddressBox), "INDF0");
  EXPECT_TRUE(ui().isEnabled(kIdRead));
  ui().advance(1000);
  EXPECT_EQ(byteReadsOf(0x000), 0);
  EXPECT_EQ(ui().text(kIdReadData), "");

  ASSERT_TRUE(ui().clickButton(kIdRead));
  EXPECT_EQ(byteReadsOf(0x000), 1);
  EXPECT_EQ(ui().text(kIdReadData), "42");
  EXPECT_TRUE(ui().isChecked(kIdBitBox0 + 1));
  EXPECT_TRUE(ui().isChecked(kIdBitBox0 + 6));

  // A typed "v" does the same for any address; a failed Read from the button is reported.
  ASSERT_TRUE(ui().typeText(kIdAddressBox, "0Cv"));
  EXPECT_TRUE(ui().isEnabled(kIdRead));
  EXPECT_FALSE(ui().timerRunning(3));
  chip->faults.noReplyFrom = chip->requestCount() + 1;
  ASSERT_TRUE(ui().clickButton(kIdRead));
  EXPECT_EQ(messageTexts(), std::vector<std::string>{"No answer from COM port"});
  EXPECT_EQ(ui().text(kIdReadData), "");
}

TEST_F(DialogTest, BitBoxClickWritesTheComposedByte) {
  startConnected();
  chip->memory.data[kPortA] = 0xA5;
  pick("PORTA");
  ui().advance(100);
  ASSERT_TRUE(ui().isChecked(kIdBitBox0));

  ASSERT_TRUE(ui().clickButton(kIdBitBox0));
  EXPECT_FALSE(ui().isChecked(kIdBitBox0));
  EXPECT_EQ(state().config.writeValue, 0xA4);
  EXPECT_EQ(ui().text(kIdWriteData), "A4");
  // Disabled boxes count with the marks of the last read.
  EXPECT_EQ(byteWrites(), (std::vector<ByteWrite>{{kPortA, 0xA4}}));
  EXPECT_EQ(chip->memory.data[kPortA], 0xA4);
  EXPECT_TRUE(ui().messages().empty());

  // A refused write is reported like the Write button's; the box keeps its mark.
  chip->faults.statusAt = chip->requestCount() + 1;
  chip->faults.status = 3;
  ASSERT_TRUE(ui().clickButton(kIdBitBox0 + 1));
  EXPECT_TRUE(ui().isChecked(kIdBitBox0 + 1));
  EXPECT_EQ(state().config.writeValue, 0xA6);
  EXPECT_EQ(messageTexts(), std::vector<std::string>{"PIC message: Wrong checksum"});
  EXPECT_EQ(chip->memory.data[kPortA], 0xA4);
}

TEST_F(DialogTest, WriteDataFieldTakesTheValueOrBeeps) {
  startConnected();
  pick("PORTA");
  struct Row {
    const char* typed;
    bool paste;  // one change instead of one per character
    const char* field;
    std::uint16_t value;
    int beeps;
  };
  const Row byteRows[] = {
      {"A4", false, "A4", 0xA4, 0},
      {"1FF", false, "1FF", 0x1F, 1},  // the third digit leaves the range
      {"0x", false, "", 0x00, 0},      // the prefix alone empties the field
      {"0x00A4", true, "A4", 0xA4, 0}, // the spin control's form, cut to two digits
      {"0x12ZZ", true, "ZZ", 0xA4, 1}, // one beep for one change
      {"zz", false, "zz", 0xA4, 2},
  };
  for (const Row& row : byteRows) {
    SCOPED_TRACE(row.typed);
    if (std::string(row.typed) == "zz") {
      ASSERT_TRUE(ui().pasteText(kIdWriteData, "A4"));
    }
    const int before = ui().beeps();
    ASSERT_TRUE(row.paste ? ui().pasteText(kIdWriteData, row.typed) : ui().typeText(kIdWriteData, row.typed));
    EXPECT_EQ(ui().text(kIdWriteData), row.field);
    EXPECT_EQ(state().config.writeValue, row.value);
    EXPECT_EQ(ui().beeps() - before, row.beeps);
  }

  // The spin arrows step the value and the field shows it in two digits, four for a pair.
  ui().pasteText(kIdWriteData, "FF");
  ASSERT_TRUE(ui().spin(kIdWriteDataSpin, 1));
  EXPECT_EQ(ui().text(kIdWriteData), "00");
  EXPECT_EQ(state().config.writeValue, 0x00);
  pick("FSR0");
  ui().pasteText(kIdWriteData, "0x1234");
  EXPECT_EQ(ui().text(kIdWriteData), "1234");
  ASSERT_TRUE(ui().spin(kIdWriteDataSpin, 1));
  EXPECT_EQ(ui().text(kIdWriteData), "1235");
  EXPECT_EQ(state().config.writeValue, 0x1235);
}

TEST_F(DialogTest, PairReadsAndWrites) {
  startConnected();
  chip->memory.data[0x004] = 0x34;
  chip->memory.data[0x005] = 0x12;
  chip->memory.data[0xE94] = 0x07;
  chip->memory.data[0xE95] = 0xFF;

  pick("FSR0");  // low byte first
  EXPECT_FALSE(ui().isVisible(kIdBitBox0));
  ui().advance(100);
  EXPECT_EQ(ui().text(kIdReadData), "1234");
  ui().pasteText(kIdWriteData, "ABCD");
  ASSERT_TRUE(ui().pressEnter());

  ASSERT_TRUE(ui().typeText(kIdAddressBox, "E94W"));  // high byte first
  ui().advance(100);
  EXPECT_EQ(ui().text(kIdReadData), "07FF");
  ui().pasteText(kIdWriteData, "1234");
  ASSERT_TRUE(ui().clickButton(kIdWrite));

  EXPECT_EQ(byteWrites(), (std::vector<ByteWrite>{{0x004, 0xCD}, {0x005, 0xAB}, {0xE94, 0x12}, {0xE95, 0x34}}));
  EXPECT_TRUE(ui().messages().empty());

  // A refused first byte skips the second.
  chip->faults.statusAt = chip->requestCount() + 1;
  chip->faults.status = 3;
  ASSERT_TRUE(ui().clickButton(kIdWrite));
  EXPECT_EQ(byteWrites().size(), 5u);
  EXPECT_EQ(messageTexts(), std::vector<std::string>{"PIC message: Wrong checksum"});
  // So does a status the boot loader does not define, shown as what it is.
  chip->faults.statusAt = chip->requestCount() + 1;
  chip->faults.status = 22;
  ASSERT_TRUE(ui().clickButton(kIdWrite));
  EXPECT_EQ(byteWrites().size(), 6u);
  EXPECT_EQ(messageTexts(),
            (std::vector<std::string>{"PIC message: Wrong checksum", "Unknown reply 22 from the boot loader"}));
  EXPECT_EQ(ui().messages().back().type, MessageBoxType::Warning);

  // Back to a byte register: the row returns, a Write sends the low byte.
  pick("PORTA");
  EXPECT_TRUE(ui().isVisible(kIdBitBox0));
  EXPECT_EQ(ui().text(kIdWriteData), "1234");
  ASSERT_TRUE(ui().clickButton(kIdWrite));
  EXPECT_EQ(byteWrites().back(), (ByteWrite{kPortA, 0x34}));
}

// The boxes show the bits of the chip found: the PIC16F1454's FVRCON has only FVRRDY and FVREN, its PORTC
// six pins; the PIC16F1459 has them all.
TEST_F(DialogTest, BitBoxesShowTheBitsOfTheChipFound) {
  const struct {
    std::uint16_t deviceId;
    const char* pick;
    std::vector<std::string> captions;  // bit 0 first; "[x]" a disabled box
  } cases[] = {
      {0x3020, "FVRCON", {"[0]", "[1]", "[2]", "[3]", "[4]", "[5]", "FVRRDY", "FVREN"}},
      {0x3020, "PORTC", {"RC0", "RC1", "RC2", "RC3", "RC4", "RC5", "[6]", "[7]"}},
      {0x3023, "FVRCON", {"ADFVR0", "ADFVR1", "CDAFVR0", "CDAFVR1", "[4]", "[5]", "FVRRDY", "FVREN"}},
      {0x3023, "PORTC", {"RC0", "RC1", "RC2", "RC3", "RC4", "RC5", "RC6", "RC7"}},
  };
  for (const auto& c : cases) {
    chip = std::make_shared<sim::Chip>(c.deviceId);
    startConnected();
    pick(c.pick);
    for (int bit = 0; bit < 8; ++bit) {
      const int id = kIdBitBox0 + bit;
      const std::string shown = ui().isEnabled(id) ? ui().text(id) : "[" + ui().text(id) + "]";
      EXPECT_EQ(shown, c.captions[bit]) << c.pick << " on " << std::hex << c.deviceId << ", bit " << bit;
    }
  }
}

// Each box names its bit in its tooltip, with the whole name that the caption may show smaller.
TEST_F(DialogTest, BitBoxToolTipsNameTheBitAndItsNumber) {
  startConnected();
  const struct {
    const char* pick;
    std::vector<std::string> tips;  // bit 0 first
  } cases[] = {
      {"PCON",
       {"Bit 0: !BOR", "Bit 1: !POR", "Bit 2: !RI", "Bit 3: !RMCLR", "Bit 4: !RWDT", "Bit 5", "Bit 6: STKUNF",
        "Bit 7: STKOVF"}},
      {"T1GCON",
       {"Bit 0: GSS0", "Bit 1: GSS1", "Bit 2: GVAL", "Bit 3: GGO/!DONE", "Bit 4: GSPM", "Bit 5: GTM", "Bit 6: GPOL",
        "Bit 7: T1GE"}},
      {"PORTA",
       {"Bit 0: RA0", "Bit 1: RA1", "Bit 2", "Bit 3: RA3", "Bit 4: RA4", "Bit 5: RA5", "Bit 6", "Bit 7"}},
      {"BSR", {"Bit 0", "Bit 1", "Bit 2", "Bit 3", "Bit 4", "Bit 5", "Bit 6", "Bit 7"}},
  };
  for (const auto& c : cases) {
    pick(c.pick);
    for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(ui().toolTip(kIdBitBox0 + bit), c.tips[bit]) << c.pick << " " << bit;
  }
  // A pair hides the row; the boxes keep what they had.
  pick("FSR0");
  EXPECT_EQ(ui().toolTip(kIdBitBox0 + 7), "Bit 7");
  ASSERT_TRUE(ui().typeText(kIdAddressBox, "E94"));
  EXPECT_EQ(ui().toolTip(kIdBitBox0 + 2), "Bit 2: 10");
  EXPECT_EQ(ui().toolTip(kIdBitBox0 + 3), "Bit 3");
}

TEST_F(DialogTest, SettingsSurviveACloseAndRestart) {
  startConnected();
  pick("PORTA");
  ui().pasteText(kIdWriteData, "5A");
  ui().answerPopup(optionItemId(5));
  ui().openOptionMenu(kIdSaveFlash);
  ui().selectComboItem(kIdPortList, 1);
  ui().pasteText(kIdHexPath, "/work/fw/app.hex");
  ui().setWindowPosition({-120, 300});  // the user moved the window

  ASSERT_TRUE(ui().requestClose());
  EXPECT_TRUE(ui().ended());
  EXPECT_EQ(ui().result(), 2);
  EXPECT_FALSE(simPort().isOpen());
#ifndef _WIN32
  EXPECT_NE(readFile(settingsFile()).find("Caption=Velmo"), std::string::npos);
#endif

  start();
  EXPECT_EQ(ui().text(kIdAddressBox), "PORTA");
  EXPECT_EQ(state().config.currentAddress, kPortA);
  EXPECT_EQ(state().config.writeValue, 0x5A);
  EXPECT_EQ(ui().text(kIdWriteData), "5A");
  EXPECT_EQ(state().config.saveOptions, 0x1C);
  EXPECT_EQ(ui().windowPosition(), (ScreenPoint{-120, 300}));
  EXPECT_EQ(ui().text(kIdPortList), "ttyACM1");
  EXPECT_EQ(ui().text(kIdHexPath), "/work/fw/app.hex");
  ui().advance(500);
  EXPECT_EQ(simPort().lastDevice, portDeviceName(1));
}

}  // namespace
}  // namespace velmo::test
