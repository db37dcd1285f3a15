// The register inspector in the dialog: address choice, automatic and requested reads, writes, bit boxes, settings.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dialog_test_support.h"
#include "registers/address_selection.h"
#include "registers/register_catalogue.h"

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
      {"1FF", false, "1F", 0x1F, 1},    // the third digit leaves the range and is taken back
      {"0x", false, "", 0x00, 0},       // the prefix alone empties the field
      {"0x00A4", true, "A4", 0xA4, 0},  // the spin control's form, cut to two digits
      {"0x12ZZ", true, "A4", 0xA4, 1},  // one beep for one change
      {"zz", false, "A4", 0xA4, 2},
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

// What the write-data field shows is what Write sends: a keystroke that
// makes the text unreadable is taken back, and an empty field sends nothing.
TEST_F(DialogTest, TheWriteDataFieldShowsWhatWriteSends) {
  startConnected();
  pick("LATA");
  const std::uint16_t lata = findRegisterByName("LATA")->address;
  const struct {
    const char* typed;
    bool paste;
    const char* field;
    int beeps;
  } rows[] = {
      {"255", false, "25", 1},       {"1FF", false, "1F", 1}, {"12345678", false, "12", 6},
      {"12345678", true, "5A", 1},   {"zz", false, "5A", 2},  {"-1", false, "5A", 2},
      {"-1", true, "5A", 1},         {"", false, "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << '"' << row.typed << '"' << (row.paste ? " pasted" : " typed"));
    ASSERT_TRUE(ui().pasteText(kIdWriteData, "5A"));
    const int beeps = ui().beeps();
    const std::size_t writes = byteWrites().size();
    ASSERT_TRUE(row.paste ? ui().pasteText(kIdWriteData, row.typed) : ui().typeText(kIdWriteData, row.typed));
    EXPECT_EQ(ui().text(kIdWriteData), row.field);
    EXPECT_EQ(ui().beeps() - beeps, row.beeps);
    ASSERT_TRUE(ui().clickButton(kIdWrite));
    if (std::string_view(row.field).empty()) {
      EXPECT_EQ(byteWrites().size(), writes) << "an empty field writes nothing";
      EXPECT_EQ(ui().beeps() - beeps, row.beeps + 1);
    } else {
      ASSERT_EQ(byteWrites().size(), writes + 1);
      EXPECT_EQ(byteWrites().back(),
                (ByteWrite{lata, static_cast<std::uint8_t>(std::stoi(row.field, nullptr, 16))}));
    }
  }
  EXPECT_TRUE(ui().messages().empty());
}

// Enter writes from the write-data field, to the address shown, and the
// Write button writes; Enter after typing an address or a file name, or on
// a bit box, writes nothing.
TEST_F(DialogTest, EnterWritesOnlyFromTheWriteDataField) {
  startConnected();  // INDF0, whose write lands wherever FSR0 points
  ASSERT_TRUE(ui().pasteText(kIdWriteData, "00"));
  ASSERT_TRUE(ui().typeText(kIdAddressBox, "PORTA"));
  EXPECT_FALSE(ui().pressEnter(kIdAddressBox));
  EXPECT_EQ(state().config.currentAddress, kPortA) << "the typed name is taken";
  ASSERT_TRUE(ui().typeText(kIdHexPath, "blink.hex"));
  EXPECT_FALSE(ui().pressEnter(kIdHexPath));
  EXPECT_FALSE(ui().pressEnter(kIdBitBox7));
  EXPECT_TRUE(byteWrites().empty());

  ASSERT_TRUE(ui().typeText(kIdWriteData, "A5"));
  EXPECT_TRUE(ui().pressEnter(kIdWriteData));
  EXPECT_TRUE(ui().pressEnter(kIdWrite));  // a focused button takes Enter itself
  EXPECT_EQ(byteWrites(), (std::vector<ByteWrite>{{kPortA, 0xA5}, {kPortA, 0xA5}}));
  EXPECT_TRUE(ui().messages().empty());
}

// A name of the list, in any case, is that register as a pick from the list
// would choose it; other text is read as hexadecimal as before, and where
// that reading left characters unread the description says so.
TEST_F(DialogTest, ATypedRegisterNameSelectsThatRegister) {
  startConnected();
  ASSERT_EQ(ui().text(kIdChipLabel), "Detected: PIC16F1459");
  const auto entry = [](const char* name) {
    const CatalogueEntry* e = findRegisterByName(name);
    return AddressChoice{e->address, e->flags};
  };
  const AddressChoice before{0x7A, 0x80};
  const struct {
    const char* typed;
    AddressChoice want;
    int beeps;
    const char* description;  // its first line
  } rows[] = {
      {"BSR", entry("BSR"), 0, "Any bank Addr. 0x08"},
      {"adcon1", entry("ADCON1"), 0, "Bank 1 Addr. 0x1E"},
      {"INTCON", entry("INTCON"), 0, "Any bank Addr. 0x0B"},
      {"FSR1", entry("FSR1"), 0, "Any bank Addr. 0x06"},
      {"PORT", before, 0, "Any bank Addr. 0x7A"},  // still the beginning of PORTA: no beep yet
      {"BSRX", {0x00B, 0x80}, 0, "read as 0x00B; 'BSRX' is no register name here"},
      {"12zw", {0x012, 0xA0}, 0, "read as 0x012; '12zw' is no register name here"},
      {"0X12whatever", {0x000, 0x80}, 0, "read as 0x000; '0X12wha…' is no register name here"},
      {"0x12", {0x012, 0x80}, 1, "PIR2"},  // the beep at "0x", as before
      {"1Cvw", {0x01C, 0xA8}, 0, "Bank 0 Addr. 0x1C"},
      {"zz", before, 2, "Any bank Addr. 0x7A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    ASSERT_TRUE(ui().typeText(kIdAddressBox, "7A"));
    const int beeps = ui().beeps();
    ASSERT_TRUE(ui().typeText(kIdAddressBox, row.typed));
    EXPECT_EQ((AddressChoice{state().config.currentAddress, state().config.addressFlags}), row.want);
    EXPECT_EQ(ui().beeps() - beeps, row.beeps);
    const std::string description = ui().text(kIdAddressDescription);
    EXPECT_EQ(description.substr(0, description.find('\n')), row.description);
  }
  ASSERT_TRUE(ui().typeText(kIdAddressBox, "BSRX"));
  EXPECT_EQ(ui().text(kIdAddressDescription), "read as 0x00B; 'BSRX' is no register name here\nAny bank Addr. 0x0B");

  // Stored, a typed name means what the pick means.
  ASSERT_TRUE(ui().typeText(kIdAddressBox, "porta"));
  ASSERT_TRUE(ui().requestClose());
  EXPECT_EQ(storedSettings().first.addressFlags, entry("PORTA").flags);
  start({}, Language::German);
  EXPECT_EQ(ui().text(kIdAddressBox), "PORTA");
  ASSERT_TRUE(ui().typeText(kIdAddressBox, "BSRX"));
  EXPECT_EQ(ui().text(kIdAddressDescription),
            "als 0x00B gelesen; 'BSRX' ist hier kein Register\nJede Bank Adr. 0x0B");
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
  ASSERT_TRUE(ui().pressEnter(kIdWriteData));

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

  // Back to a byte register: the row returns, a Write sends the low byte, which the field shows.
  pick("PORTA");
  EXPECT_TRUE(ui().isVisible(kIdBitBox0));
  EXPECT_EQ(ui().text(kIdWriteData), "34");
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
