// Start-up of the main dialog: defaults, stored settings, the first probe and what it enables, the Info box.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dialog_test_support.h"

namespace velmo::test {
namespace {

using namespace ui;

TEST_F(DialogTest, FirstStartWithoutSettings) {
  Session& s = start();
  EXPECT_EQ(s.result, HeadlessDialog::kStillOpen);
  EXPECT_TRUE(ui().initFocusRequested());

  const ConfigRecord& c = state().config;
  EXPECT_EQ(c.saveOptions, 0x3C);
  EXPECT_EQ(c.programOptions, 0xFF);
  EXPECT_EQ(c.verifyOptions, 0x7D);
  EXPECT_EQ(c.autoReadTicks, 10);
  EXPECT_EQ(ui().windowPosition(), (ScreenPoint{0, 0}));
  EXPECT_EQ(state().windowCaption, "Velmo");
  for (int id : {kIdSaveFlash, kIdProgram, kIdVerify}) EXPECT_TRUE(ui().isOptionButton(id));

  // The first port is selected; INDF0 is the selected register, read on request.
  EXPECT_EQ(ui().combo(kIdPortList)->count(), 2);
  EXPECT_EQ(ui().text(kIdPortList), "ttyACM0 (Tamrin)");
  EXPECT_EQ(ui().combo(kIdAddressBox)->count(), 115);
  EXPECT_EQ(ui().text(kIdAddressBox), "INDF0");
  EXPECT_EQ(c.addressFlags, 0x0F);
  EXPECT_EQ(ui().text(kIdAddressDescription), "Any bank Addr. 0x00");
  EXPECT_TRUE(ui().isEnabled(kIdRead));
  EXPECT_FALSE(ui().timerRunning(3));
  EXPECT_EQ(ui().text(kIdWriteData), "00");
  for (int id = kIdBitBox0; id <= kIdBitBox7; ++id) EXPECT_TRUE(ui().isVisible(id)) << id;
  EXPECT_TRUE(noChipButtonEnabled());
  EXPECT_EQ(ui().text(kIdChipLabel), "");

  // ttyACM0 is probed half a second after the start, not before.
  ui().advance(499);
  EXPECT_EQ(simPort().opens, 0);
  ui().advance(1);
  EXPECT_EQ(simPort().opens, 1);
  EXPECT_EQ(simPort().lastDevice, portDeviceName(0));
  EXPECT_TRUE(deviceButtonsEnabled());
  EXPECT_FALSE(ui().isEnabled(kIdJumpToApplication));  // a fresh chip has no application
  EXPECT_EQ(ui().text(kIdChipLabel), "Detected: PIC16F1459");
  EXPECT_EQ(state().chipVariant, 9);
  EXPECT_EQ(ui().text(kIdAddressBox), "INDF0");  // the refilled list selects it again
  EXPECT_TRUE(ui().messages().empty());
}

TEST_F(DialogTest, StoredTypedAddressIsShownAsAddressText) {
  ConfigRecord r = defaultRecord();
  r.windowLeft = -100;  // a monitor left of the primary one
  r.windowTop = 50;
  r.portIndex = 1;
  r.currentAddress = 0xE94;
  r.addressFlags = 0x90;  // typed, high byte first
  r.writeValue = 0x1234;
  storeSettings(r, "/some/where/app.hex");
  start();

  EXPECT_EQ(ui().windowPosition(), (ScreenPoint{-100, 50}));
  EXPECT_EQ(ui().text(kIdPortList), "ttyACM1");
  EXPECT_EQ(ui().text(kIdAddressBox), "0xE94W");
  EXPECT_EQ(ui().comboSelection(kIdAddressBox), -1);
  EXPECT_EQ(ui().text(kIdAddressDescription), "UFRM\nBank 29 Addr. 0x14");
  EXPECT_FALSE(ui().isVisible(kIdBitBox0));
  EXPECT_EQ(ui().spinControl(kIdWriteDataSpin)->upper(), 0xFFFF);
  EXPECT_EQ(ui().text(kIdWriteData), "1234");
  EXPECT_EQ(ui().text(kIdHexPath), "/some/where/app.hex");
  EXPECT_EQ(state().hexPath, "/some/where/app.hex");

  ui().advance(500);
  EXPECT_EQ(simPort().lastDevice, portDeviceName(1));
  EXPECT_EQ(ui().text(kIdAddressBox), "0xE94W");  // a typed address never turns into a list pick
  EXPECT_EQ(state().config.addressFlags, 0x90);
}

TEST_F(DialogTest, StoredPickAbsentOnTheChipBecomesAddressText) {
  chip = std::make_shared<sim::Chip>(0x3021);  // PIC16F1455, which has no PORTB
  ConfigRecord r = defaultRecord();
  r.currentAddress = 0x00D;
  r.addressFlags = 0x04;
  storeSettings(r);
  start();
  EXPECT_EQ(ui().text(kIdAddressBox), "PORTB");

  ui().advance(500);
  EXPECT_EQ(ui().text(kIdChipLabel), "Detected: PIC16F1455");
  EXPECT_EQ(ui().comboSelection(kIdAddressBox), -1);
  EXPECT_EQ(ui().text(kIdAddressBox), "0x00D");
  EXPECT_EQ(state().config.addressFlags, 0x80);
  EXPECT_LT(ui().combo(kIdAddressBox)->count(), 115);
}

TEST_F(DialogTest, ProbeOutcomes) {
  struct Row {
    const char* name;
    std::uint16_t deviceId;
    std::function<void(sim::Chip&, sim::SimPort&)> arrange;
    bool buttons;
    bool jump;
    const char* label;
    ChipVariant variant;
  };
  const auto none = [](sim::Chip&, sim::SimPort&) {};
  const Row rows[] = {
      {"erased application", 0x3023, none, true, false, "Detected: PIC16F1459", 9},
      {"application present", 0x3024,
       [](sim::Chip& c, sim::SimPort&) { c.memory.program[0x200] = 0x2A05; }, true, true,
       "Detected: PIC16LF1454", 4},
      {"unknown device ID", 0x3028, none, true, false, "Detected: unknown, ID=3028", 0},
      {"chip does not answer", 0x3023, [](sim::Chip& c, sim::SimPort&) { c.faults.noReplyFrom = 1; }, false,
       false, "", 0},
      // The byte comes back but the configuration block is cut short: that
      // failure closes the link, and the buttons go with it.
      {"configuration block cut short", 0x3023, [](sim::Chip& c, sim::SimPort&) { c.faults.shortBlockAt = 2; },
       false, false, "", 0},
      {"port cannot be opened", 0x3023, [](sim::Chip&, sim::SimPort& p) { p.refuseOpen = true; }, false, false,
       "", 0},
      // A program killed while it waited for the configuration block left
      // the reply on its way: it comes after the probe's open, and is no
      // reply to the probe.
      {"an earlier program's reply still on its way", 0x3023,
       [](sim::Chip& c, sim::SimPort& p) {
         c.faults.lateReplyAt = 1;
         c.faults.lateMs = 40;
         const std::uint8_t request[4] = {0x00, 0x80, 0x00, 'R'};
         ASSERT_TRUE(p.open("/dev/ttyACM0"));
         ASSERT_EQ(p.write(request, sizeof request, 100), sizeof request);
         ASSERT_TRUE(p.close());
       },
       true, false, "Detected: PIC16F1459", 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    chip = std::make_shared<sim::Chip>(row.deviceId);
    start();
    row.arrange(*chip, simPort());
    ui().advance(500);
    EXPECT_EQ(deviceButtonsEnabled(), row.buttons);
    if (!row.buttons) {
      EXPECT_TRUE(noChipButtonEnabled());
    }
    EXPECT_EQ(ui().isEnabled(kIdJumpToApplication), row.jump);
    EXPECT_EQ(ui().text(kIdChipLabel), row.label);
    EXPECT_EQ(state().chipVariant, row.variant);
    EXPECT_TRUE(ui().messages().empty());  // the probe never shows anything
    EXPECT_FALSE(ui().timerRunning(2));
  }
}

TEST_F(DialogTest, CommandsCountOnlyWithCodeZero) {
  startConnected();
  ui().sendNotification(kIdInfo, kCbnSelChange);
  ui().sendNotification(kIdClose, kEnChange);
  ui().sendNotification(kIdBitBox0, kCbnEditChange);
  EXPECT_TRUE(ui().running());
  EXPECT_TRUE(ui().messages().empty());
  EXPECT_TRUE(byteWrites().empty());
  ui().sendCommand(kIdInfo);
  EXPECT_EQ(ui().messages().size(), 1u);
}

TEST_F(DialogTest, GermanChipLabelAndInfoBox) {
  start({}, Language::German);
  ui().advance(500);
  EXPECT_EQ(ui().text(kIdChipLabel), "Erkannt: PIC16F1459");
  ASSERT_TRUE(ui().clickButton(kIdInfo));
  ASSERT_EQ(ui().messages().size(), 1u);
  EXPECT_EQ(ui().messages()[0].type, MessageBoxType::Information);
  EXPECT_EQ(ui().messages()[0].title, "Velmo");
  EXPECT_TRUE(ui().messages()[0].text.starts_with("Herumspielen mit Ein- und Ausgängen")) << ui().messages()[0].text;
}

}  // namespace
}  // namespace velmo::test
