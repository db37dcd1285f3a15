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

}  // namespace
}  // namespace velmo::test
