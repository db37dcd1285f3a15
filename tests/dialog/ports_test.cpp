// The port list and the link: device-change bursts, port change, an explicit --port path.
#include <gtest/gtest.h>

#include "dialog_test_support.h"

namespace velmo::test {
namespace {

using namespace ui;

TEST_F(DialogTest, DeviceChangeBurstGivesOneRescanTwoSecondsAfterTheLast) {
  startConnected();
  ASSERT_TRUE(deviceButtonsEnabled());
  EXPECT_EQ(portScans, 1);

  ASSERT_TRUE(ui().deviceChange());  // t = 500: the link closes at once
  EXPECT_TRUE(noChipButtonEnabled());
  EXPECT_EQ(ui().text(kIdChipLabel), "");
  EXPECT_EQ(state().chipVariant, 0);
  EXPECT_FALSE(simPort().isOpen());

  ui().advance(1500);
  ports = {{"ttyACM1", 1}};          // ttyACM0 went away meanwhile
  ASSERT_TRUE(ui().deviceChange());  // t = 2000, nothing open: only timer 1 restarts
  ui().advance(1999);
  EXPECT_EQ(portScans, 1);
  ui().advance(1);
  EXPECT_EQ(portScans, 2);
  EXPECT_FALSE(ui().timerRunning(1));
  EXPECT_EQ(ui().combo(kIdPortList)->count(), 1);
  EXPECT_EQ(ui().comboSelection(kIdPortList), -1);  // the stored port is missing
  EXPECT_EQ(state().config.portIndex, 0);

  // The probe follows 200 ms later, on the stored port all the same.
  ui().advance(199);
  EXPECT_EQ(simPort().opens, 1);
  ui().advance(1);
  EXPECT_EQ(simPort().opens, 2);
  EXPECT_EQ(simPort().lastDevice, portDeviceName(0));
  EXPECT_TRUE(deviceButtonsEnabled());
  ui().advance(10000);
  EXPECT_EQ(portScans, 2);
}

TEST_F(DialogTest, PortChangeClosesAtOnceAndProbesTheNewPort) {
  startConnected();
  ASSERT_TRUE(ui().selectComboItem(kIdPortList, 1));
  EXPECT_FALSE(simPort().isOpen());
  EXPECT_TRUE(noChipButtonEnabled());
  EXPECT_EQ(state().config.portIndex, 1);

  ui().advance(199);
  EXPECT_EQ(simPort().opens, 1);
  ui().advance(1);
  EXPECT_EQ(simPort().opens, 2);
  EXPECT_EQ(simPort().lastDevice, portDeviceName(1));
  EXPECT_TRUE(deviceButtonsEnabled());
}

TEST_F(DialogTest, ExplicitPortIsAnExtraEntryThatLeavesTheStoredPortAlone) {
  ConfigRecord r = defaultRecord();
  r.portIndex = 1;
  storeSettings(r);
  StartArguments args;
  args.portPath = "/tmp/velmo-pty";
  startConnected(args);

  const ComboModel* list = ui().combo(kIdPortList);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(2), "/tmp/velmo-pty");
  EXPECT_EQ(list->itemData(2), -1);
  EXPECT_EQ(ui().comboSelection(kIdPortList), 2);
  EXPECT_EQ(simPort().lastDevice, "/tmp/velmo-pty");

  // A re-scan keeps the entry and its selection.
  ui().deviceChange();
  ui().advance(2200);
  EXPECT_EQ(ui().comboSelection(kIdPortList), 2);
  EXPECT_EQ(simPort().lastDevice, "/tmp/velmo-pty");
  EXPECT_EQ(simPort().opens, 2);

  // A real entry takes over and is stored; the explicit one can be chosen again.
  ui().selectComboItem(kIdPortList, 0);
  ui().advance(200);
  EXPECT_EQ(simPort().lastDevice, portDeviceName(0));
  EXPECT_EQ(state().config.portIndex, 0);
  ui().selectComboItem(kIdPortList, 2);
  ui().advance(200);
  EXPECT_EQ(simPort().lastDevice, "/tmp/velmo-pty");
  EXPECT_EQ(state().config.portIndex, 0);

  ui().requestClose();
  EXPECT_EQ(storedSettings().first.portIndex, 0);
}

TEST_F(DialogTest, ExplicitPortNeverReachesTheSettings) {
  ConfigRecord r = defaultRecord();
  r.portIndex = 1;
  storeSettings(r);
  StartArguments args;
  args.portPath = "/tmp/velmo-pty";
  startConnected(args);
  ASSERT_TRUE(ui().requestClose());
  EXPECT_EQ(storedSettings().first.portIndex, 1);
}

// The board the user picked is known by its USB serial number: re-enumerated
// on another ttyACM, it is selected there and the probe follows it.
TEST_F(DialogTest, ThePickedBoardIsFoundAgainByItsSerialNumber) {
  ports = {{"ttyACM0 (Tamrin, S/N A1)", 0, "A1", "/dev/ttyACM0\nS/N A1"}, {"ttyACM1 (S/N B2)", 1, "B2", "/dev/ttyACM1\nS/N B2"}};
  startConnected();
  EXPECT_EQ(ui().comboSelection(kIdPortList), 0);
  EXPECT_EQ(ui().toolTip(kIdPortList), "/dev/ttyACM0\nS/N A1");
  EXPECT_EQ(state().added.boardSerial, "") << "only a pick remembers a board";

  ASSERT_TRUE(ui().selectComboItem(kIdPortList, 1));
  EXPECT_EQ(state().added.boardSerial, "B2");
  EXPECT_EQ(ui().toolTip(kIdPortList), "/dev/ttyACM1\nS/N B2");
  ui().advance(200);
  EXPECT_EQ(simPort().lastDevice, portDeviceName(1));

  // Both boards come back the other way round, on new numbers; a probe
  // between the device change and the re-scan found the old port open.
  ports = {{"ttyACM2 (S/N B2)", 2, "B2", "/dev/ttyACM2\nS/N B2"}, {"ttyACM3 (S/N A1)", 3, "A1", "/dev/ttyACM3\nS/N A1"}};
  ui().deviceChange();
  ASSERT_TRUE(ui().selectComboItem(kIdPortList, 1));
  ui().advance(200);
  ASSERT_TRUE(simPort().isOpen());
  ui().advance(1800);
  EXPECT_EQ(ui().comboSelection(kIdPortList), 0);
  EXPECT_EQ(state().config.portIndex, 2);
  EXPECT_EQ(ui().toolTip(kIdPortList), "/dev/ttyACM2\nS/N B2");
  ui().advance(200);
  EXPECT_EQ(simPort().lastDevice, portDeviceName(2));
  EXPECT_TRUE(deviceButtonsEnabled());

  ASSERT_TRUE(ui().requestClose());
  ConfigRecord stored;
  std::string path;
  AddedSettings added;
  ASSERT_TRUE(loadSettings(stored, path, added, settingsFile()));
  EXPECT_EQ(stored.portIndex, 2);
  EXPECT_EQ(added.boardSerial, "B2");

  // The next start finds it wherever it is now; without it, the stored port counts.
  ports = {{"ttyACM0", 0}, {"ttyACM7 (S/N B2)", 7, "B2"}};
  start();
  EXPECT_EQ(ui().comboSelection(kIdPortList), 1);
  EXPECT_EQ(state().config.portIndex, 7);
  ports = {{"ttyACM0 (S/N C3)", 0, "C3"}, {"ttyACM5", 5}};
  start();
  EXPECT_EQ(ui().comboSelection(kIdPortList), -1) << "the stored port 2 is missing: nothing selected";
  EXPECT_EQ(state().config.portIndex, 2);
  EXPECT_EQ(state().added.boardSerial, "B2") << "the board is still the one looked for";
  EXPECT_EQ(ui().toolTip(kIdPortList), "");
}

TEST_F(DialogTest, PickingAPortWithoutSerialNumberForgetsTheBoard) {
  ports = {{"ttyACM0 (S/N A1)", 0, "A1"}, {"ttyACM1", 1}};
  StartArguments args;
  args.portPath = "/tmp/velmo-pty";
  startConnected(args);
  EXPECT_EQ(ui().toolTip(kIdPortList), "/tmp/velmo-pty");
  ASSERT_TRUE(ui().selectComboItem(kIdPortList, 0));
  EXPECT_EQ(state().added.boardSerial, "A1");
  ASSERT_TRUE(ui().selectComboItem(kIdPortList, 2));
  EXPECT_EQ(state().added.boardSerial, "A1") << "the explicit path is no board of the list";
  ASSERT_TRUE(ui().selectComboItem(kIdPortList, 1));
  EXPECT_EQ(state().added.boardSerial, "");
  ASSERT_TRUE(ui().requestClose());
  EXPECT_EQ(readFile(settingsFile()).find("BoardSerial"), std::string::npos);
}

}  // namespace
}  // namespace velmo::test
