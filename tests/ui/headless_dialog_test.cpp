// The headless backend: control state, event order, virtual timers, user actions and scripted prompts.
#include "ui/headless/headless_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmo::ui {
namespace {

// Logs every event as a line; hooks let a test act inside a handler.
struct Recorder : DialogEvents {
  // Must be set before the dialog starts, as onCommand and onTimer read the text and the clock
  // through it.
  HeadlessDialog* ui = nullptr;
  std::vector<std::string> log;
  // The four hooks may stay empty. Each event method writes its log line first and calls the hook
  // afterwards, so events that a hook causes stand behind their cause in the log.
  std::function<void()> init;
  std::function<void(const Command&)> command;
  std::function<int(const Notification&)> notify;
  std::function<void(int)> timer;

  bool onInitDialog() override {
    log.push_back("init");
    if (init) init();
    return true;
  }
  void onCommand(const Command& c) override {
    // The line reads "cmd id/code", then " ctl" when a control sent it, then the field's text for
    // the two edit-change codes. Typing 1 into the address box gives "cmd 102/5 ctl 1". The text
    // is fetched while the event is being handled, so it shows what a handler would see at that
    // moment.
    log.push_back("cmd " + std::to_string(c.id) + "/" + std::to_string(c.code) + (c.fromControl ? " ctl" : "") +
                  (c.code == kEnChange || c.code == kCbnEditChange ? " " + ui->text(c.id) : ""));
    if (command) command(c);
  }
  int onNotify(const Notification& n) override {
    // Position and signed step run together: a step of +1 asked at 255 logs as "255+1", one of -1
    // at 0 as "0-1".
    log.push_back("notify " + std::to_string(n.sender) + "/" + std::to_string(n.code) + " " +
                  std::to_string(n.position) + showpos(n.delta));
    // Without a hook the answer is 0, which lets a spin control go on with its step; a nonzero
    // answer would refuse it.
    return notify ? notify(n) : 0;
  }
  void onTimer(int id) override {
    log.push_back("timer " + std::to_string(id) + " at " + std::to_string(ui->now()));
    if (timer) timer(id);
  }
  void onDeviceChange() override { log.push_back("device"); }
  void onCloseRequest() override { log.push_back("close"); }

  // Zero counts as positive here, so a notification without a step ends in "0+0".
  static std::string showpos(int v) { return v < 0 ? std::to_string(v) : "+" + std::to_string(v); }
};

class HeadlessDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ev.ui = &ui;
    // Prompts that no script answers are collected rather than failing the test at once, since
    // ScriptedPrompts provokes them on purpose.
    ui.setUnscriptedHandler([this](const std::string& what) { unscripted.push_back(what); });
  }
  // Returns the dialog's result when init or a posted command already ended it, otherwise
  // kStillOpen; the test then drives the open dialog with user actions and advance().
  int start() { return ui.runModal(ev); }
  // Taking the log also empties it, so each check covers just the events since the one before.
  // Several tests call it without looking at the result, to drop "init" and the noise of their
  // setup.
  std::vector<std::string> takeLog() { return std::exchange(ev.log, {}); }

  HeadlessDialog ui;
  Recorder ev;
  std::vector<std::string> unscripted;
};

using Log = std::vector<std::string>;

// Builds a dialog of its own, because the language is chosen in the constructor and the fixture's
// dialog is built without one.
TEST(HeadlessDialogTemplate, StartsWithTheTemplateInTheChosenLanguage) {
  HeadlessDialog ui(Language::German);
  EXPECT_EQ(ui.text(kIdDialog), "Velmo");
  EXPECT_EQ(ui.text(kIdRead), "&Lesen");
  EXPECT_EQ(ui.text(kIdBitBox7), "7");
  EXPECT_FALSE(ui.isEnabled(kIdWrite));
  EXPECT_TRUE(ui.isEnabled(kIdInfo));
  // The spin control is not part of the template; it exists only after createControl.
  EXPECT_FALSE(ui.exists(kIdWriteDataSpin));
  EXPECT_FALSE(ui.exists(kIdNone));
  EXPECT_FALSE(ui.clickButton(kIdInfo));  // not running yet
}

TEST_F(HeadlessDialogTest, RunTimeControlsJoinInWindowOrder) {
  start();
  // Created from 22 down to 16, which is also the order expected below: they line up directly
  // behind box 23 and not at the end of the window.
  for (int id = 22; id >= 16; --id) EXPECT_TRUE(ui.createControl(id));
  EXPECT_TRUE(ui.createControl(kIdAddressSpin));
  // Three refusals: a run-time control that was just created, one the template already holds, and
  // an id that belongs to no control.
  EXPECT_FALSE(ui.createControl(kIdAddressSpin));
  EXPECT_FALSE(ui.createControl(kIdRead));
  EXPECT_FALSE(ui.createControl(99));
  const std::vector<int> order = ui.windowOrder();
  const auto at = std::find(order.begin(), order.end(), kIdBitBox7);
  ASSERT_NE(at, order.end());
  // The kIdNone entry is what follows the bit boxes in the window order, which proves that the new
  // boxes were put in before it and not behind it.
  EXPECT_EQ(std::vector<int>(at, at + 9), (std::vector<int>{23, 22, 21, 20, 19, 18, 17, 16, kIdNone}));
  EXPECT_EQ(order.back(), kIdAddressSpin);
  EXPECT_EQ(ui.spinBuddy(kIdAddressSpin), kIdAddressBox);
  EXPECT_EQ(ui.text(16), "");
}

TEST_F(HeadlessDialogTest, PostedCommandsRunAfterInitBeforeTimers) {
  ev.init = [&] {
    ui.startTimer(2, 0);  // the shortest period still comes after the posted commands
    ui.postCommand(9);
    ui.postCommand(2);
  };
  ev.command = [&](const Command& c) {
    if (c.id == 2) ui.endDialog(2);
  };
  // Command 2 ends the dialog while the start is still delivering posted commands, so runModal
  // hands back 2 directly and timer 2 never gets to fire.
  EXPECT_EQ(start(), 2);
  EXPECT_EQ(takeLog(), (Log{"init", "cmd 9/0", "cmd 2/0"}));
  // Once ended, the dialog is dead to the clock and to the user: no timer is left and a click is
  // refused.
  ui.advance(1000);
  EXPECT_TRUE(takeLog().empty());
  EXPECT_FALSE(ui.timerRunning(2));
  EXPECT_FALSE(ui.clickButton(kIdInfo));
}

TEST_F(HeadlessDialogTest, TimersFireInOrderAndRestart) {
  EXPECT_EQ(start(), HeadlessDialog::kStillOpen);
  ev.timer = [&](int id) {
    if (id == 2) {
      ui.stopTimer(2);  // one-shot
      // Posted from the timer at 250, the command must be delivered before the clock goes on to
      // the tick at 300, and the log below pins that place.
      ui.postCommand(11);
    }
  };
  ui.startTimer(3, 100);
  ui.startTimer(2, 250);
  ui.startTimer(1, 300);
  // A period of 0 is raised to the minimum interval. The timer is stopped again at once so that
  // its ticks do not fill the log.
  ui.startTimer(4, 0);
  EXPECT_EQ(ui.timerInterval(4), kMinTimerIntervalMs);
  ui.stopTimer(4);
  takeLog();
  ui.advance(200);
  // The clock stands at 200, so timer 1 is now due at 2200. Had the first start survived, it would
  // fire at 300 and show up in the next log.
  ui.startTimer(1, 2000);  // restarted: 2 s from now, not 300 ms from the first start
  ui.advance(200);
  EXPECT_EQ(takeLog(), (Log{"timer 3 at 100", "timer 3 at 200", "timer 2 at 250", "cmd 11/0", "timer 3 at 300",
                            "timer 3 at 400"}));
  // Due at 2200 with the clock at 400 leaves 1800.
  EXPECT_EQ(ui.timerRemaining(1), 1800);
  ui.advance(1800);
  const Log log = takeLog();
  // Timer 3 ticks 18 times from 500 to 2200 in steps of 100, and timer 1 adds one line.
  ASSERT_EQ(log.size(), 19u);  // timer 3 from 500 to 2200, and timer 1
  // Due together: timer 1 was started before timer 3 was last re-armed.
  EXPECT_EQ(log[17], "timer 1 at 2200");
  EXPECT_EQ(log[18], "timer 3 at 2200");
}

TEST_F(HeadlessDialogTest, TimersDueTogetherFireInStartOrder) {
  start();
  ui.startTimer(3, 100);
  ui.startTimer(1, 100);
  // Each timer stops itself in its handler, so a single tick is logged for it.
  ev.timer = [&](int id) { ui.stopTimer(id); };
  takeLog();
  ui.advance(100);
  EXPECT_EQ(takeLog(), (Log{"timer 3 at 100", "timer 1 at 100"}));
}

TEST_F(HeadlessDialogTest, EditFieldsReportEveryChangeTheComboBoxOnlyTyping) {
  start();
  takeLog();
  // Only the hex path is an edit field. The combo box and the label take their new text silently
  // when the program sets it, hence the single line in the log.
  ui.setText(kIdHexPath, "/tmp/a.hex");
  ui.setText(kIdAddressBox, "0x003");
  ui.setText(kIdChipLabel, "Detected: PIC16F1455");
  EXPECT_EQ(takeLog(), (Log{"cmd 105/768 ctl /tmp/a.hex"}));
  EXPECT_EQ(ui.text(kIdAddressBox), "0x003");

  // The first key replaces the "0x003" that was there: the log begins with "1", not "0x0031". Each
  // key then reports on its own.
  EXPECT_TRUE(ui.typeText(kIdAddressBox, "1Cw"));
  EXPECT_EQ(takeLog(), (Log{"cmd 102/5 ctl 1", "cmd 102/5 ctl 1C", "cmd 102/5 ctl 1Cw"}));

  // A handler that rewrites the field: the next keystroke goes behind its text.
  ev.command = [&](const Command& c) {
    // Clearing the field reports a change of its own, which enters this handler again; the text is
    // empty by then, so it stops there. That nested report is the log line with nothing behind
    // "ctl".
    if (c.id == kIdWriteData && ui.text(kIdWriteData).starts_with("0x")) ui.setText(kIdWriteData, "");
  };
  EXPECT_TRUE(ui.typeText(kIdWriteData, "0x5"));
  EXPECT_EQ(takeLog(), (Log{"cmd 104/768 ctl 0", "cmd 104/768 ctl 0x", "cmd 104/768 ctl ", "cmd 104/768 ctl 5"}));
  // A paste reports once for the whole text, where typing would report per character. It also
  // replaces the "5" left by the typing before.
  EXPECT_TRUE(ui.pasteText(kIdWriteData, "ä1"));
  EXPECT_EQ(takeLog(), (Log{"cmd 104/768 ctl ä1"}));
  // Shows that the field is enabled, so the two refusals below come from its being read only.
  EXPECT_TRUE(ui.isEnabled(kIdReadData));
  EXPECT_FALSE(ui.typeText(kIdReadData, "1"));  // read only
  EXPECT_FALSE(ui.pasteText(kIdReadData, "1"));
  EXPECT_FALSE(ui.typeText(kIdPortList, "1"));  // no edit field
}

TEST_F(HeadlessDialogTest, ListPicksAndButtons) {
  start();
  ui.comboAdd(kIdAddressBox, "INDF0");
  ui.comboAdd(kIdAddressBox, "FSR0");
  ui.comboSetItemData(kIdAddressBox, 1, 0x270004);
  ui.comboSetSelection(kIdAddressBox, 0);
  takeLog();
  // A pick by the user reports code 1 and copies the item's text into the box. Index 2 is refused
  // because the list holds two items, 0 and 1.
  EXPECT_TRUE(ui.selectComboItem(kIdAddressBox, 1));
  EXPECT_FALSE(ui.selectComboItem(kIdAddressBox, 2));
  EXPECT_EQ(ui.text(kIdAddressBox), "FSR0");
  EXPECT_EQ(ui.comboItemData(kIdAddressBox, ui.comboSelection(kIdAddressBox)), 0x270004);

  EXPECT_FALSE(ui.clickButton(kIdRead));  // disabled in the template
  ui.enable(kIdRead, true);
  EXPECT_TRUE(ui.clickButton(kIdRead));
  ui.show(kIdRead, false);
  EXPECT_FALSE(ui.clickButton(kIdRead));
  // Enter in the data field stands for a click on Write, so it depends on that button being
  // enabled.
  EXPECT_FALSE(ui.pressEnter(kIdWriteData));  // Write still disabled
  ui.enable(kIdWrite, true);
  EXPECT_TRUE(ui.pressEnter(kIdWriteData));
  EXPECT_FALSE(ui.pressEnter(kIdAddressBox));  // no button to click from there

  bool checkedInHandler = false;
  ev.command = [&](const Command& c) {
    if (c.id == kIdBitBox7) checkedInHandler = ui.isChecked(kIdBitBox7);
  };
  EXPECT_TRUE(ui.toggleCheck(kIdBitBox7));
  EXPECT_TRUE(checkedInHandler);  // the box toggles before it reports the click
  // Info is no check box. Like the other refused actions here it leaves no trace: the log below
  // has four lines for the four that were accepted.
  EXPECT_FALSE(ui.toggleCheck(kIdInfo));
  EXPECT_EQ(takeLog(), (Log{"cmd 102/1 ctl", "cmd 4/0 ctl", "cmd 5/0 ctl", "cmd 23/0 ctl"}));
}

TEST_F(HeadlessDialogTest, SpinControlsDriveTheirBuddies) {
  start();
  // Before it exists, the spin control ignores everything.
  ui.spinSetRange(kIdWriteDataSpin, 0, 0xFFFF);
  EXPECT_TRUE(ui.spinPosition(kIdWriteDataSpin).error);
  EXPECT_FALSE(ui.spin(kIdWriteDataSpin, 1));

  ASSERT_TRUE(ui.createControl(kIdWriteDataSpin));
  ui.spinSetRange(kIdWriteDataSpin, 0, 0xFF);
  // The base is still 10 at this point, so the buddy first gets "255"; setting the base then
  // rewrites the same position as "0x00FF". Setting the range writes nothing.
  ui.spinSetPosition(kIdWriteDataSpin, 0xFF);
  ui.spinSetBase(kIdWriteDataSpin, 16);
  EXPECT_EQ(takeLog(), (Log{"init", "cmd 104/768 ctl 255", "cmd 104/768 ctl 0x00FF"}));

  int positionSeen = -1;
  ev.notify = [&](const Notification&) {
    positionSeen = ui.spinControl(kIdWriteDataSpin)->position();
    // Answering 0 allows the step, which wraps from 0xFF to 0 and is then written to the buddy.
    return 0;
  };
  EXPECT_TRUE(ui.spin(kIdWriteDataSpin, 1));
  EXPECT_EQ(positionSeen, 0xFF);  // asked before it moves
  EXPECT_EQ(takeLog(), (Log{"notify 84/-722 255+1", "cmd 104/768 ctl 0x0000"}));

  // Reading the position parses the buddy's text as hex: 0x1FF lies above the upper end 0xFF and
  // is an error, while "A4" is accepted without a prefix.
  ui.setText(kIdWriteData, "1FF");
  EXPECT_TRUE(ui.spinPosition(kIdWriteDataSpin).error);
  ui.setText(kIdWriteData, "A4");
  EXPECT_EQ(ui.spinPosition(kIdWriteDataSpin).position, 0xA4);

  // The address spin control never writes its buddy; the logic uses the step.
  ASSERT_TRUE(ui.createControl(kIdAddressSpin));
  ui.spinSetRange(kIdAddressSpin, 0, 0xFFF);
  ui.setText(kIdAddressBox, "INDF0");
  takeLog();
  EXPECT_TRUE(ui.spin(kIdAddressSpin, -1));
  EXPECT_EQ(takeLog(), (Log{"notify 82/-722 0-1"}));
  // The position wrapped from 0 to 0xFFF although the buddy's text is a name that was neither read
  // nor changed.
  EXPECT_EQ(ui.spinControl(kIdAddressSpin)->position(), 0xFFF);
  EXPECT_EQ(ui.text(kIdAddressBox), "INDF0");
}

TEST_F(HeadlessDialogTest, OptionButtonsOpenTheirMenusWhenEnabled) {
  start();
  ui.enable(kIdProgram, true);
  // Two conditions must both hold: the button was made an option button and it is enabled. Program
  // lacks the first here, Verify the second further down.
  EXPECT_FALSE(ui.openOptionMenu(kIdProgram));  // still a plain push button
  ui.makeOptionButton(kIdProgram);
  ui.makeOptionButton(kIdVerify);
  EXPECT_TRUE(ui.openOptionMenu(kIdProgram));
  EXPECT_FALSE(ui.openOptionMenu(kIdVerify));  // disabled
  EXPECT_EQ(takeLog(), (Log{"init", "notify 9/-1248 0+0"}));
}

TEST_F(HeadlessDialogTest, ScriptedPrompts) {
  start();
  // Answers are used up in the order given, one per popup: 21 goes to the first, 23 to the second,
  // and the third finds none.
  ui.answerPopup(21);
  ui.answerPopup(23);  // popup 2 has only seven items
  EXPECT_EQ(ui.popupMenu(0, 0x3C), 21);
  EXPECT_EQ(ui.popupMenu(2, 0x7D), 0);
  EXPECT_EQ(ui.popupMenu(1, 0xFF), 0);  // nothing scripted: dismissed
  ASSERT_EQ(ui.popups().size(), 3u);
  EXPECT_EQ(ui.popups()[0].checkedPositions, 0x3Cu);
  // Both the answer that did not fit its menu and the missing answer are reported, and both menus
  // count as dismissed with 0. Even so, all three popups are recorded.
  EXPECT_EQ(unscripted.size(), 2u);

  FileDialogRequest request;
  request.filters = {{"Hex files", "*.hex"}, {"All files", "*"}};
  request.defaultExtension = "hex";
  ui.answerOpenFile("/tmp/blink.hex");
  // An empty answer is a scripted cancel and is not reported. The second open request below has no
  // answer left; it also returns nothing, but raises the count of reports from 2 to 3.
  ui.answerSaveFile(std::nullopt);
  EXPECT_EQ(ui.openFileDialog(request), "/tmp/blink.hex");
  EXPECT_EQ(ui.saveFileDialog(request), std::nullopt);
  EXPECT_EQ(ui.openFileDialog(request), std::nullopt);
  ASSERT_EQ(ui.fileDialogs().size(), 3u);
  EXPECT_EQ(ui.fileDialogs()[1].kind, HeadlessDialog::FileDialogKind::Save);
  EXPECT_EQ(ui.fileDialogs()[0].request.defaultExtension, "hex");
  EXPECT_EQ(unscripted.size(), 3u);
  EXPECT_EQ(ui.unscripted(), unscripted);

  ui.messageBox(MessageBoxType::Warning, "Velmo", "Cannot open COM port");
  ui.beep();
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].type, MessageBoxType::Warning);
  EXPECT_EQ(ui.messages()[0].title, "Velmo");
  EXPECT_EQ(ui.messages()[0].text, "Cannot open COM port");
  EXPECT_EQ(ui.beeps(), 1);
}

TEST_F(HeadlessDialogTest, PlacementDeviceChangeAndClose) {
  ui.setInitialPosition({120, 80});
  start();
  EXPECT_EQ(ui.windowPosition(), (ScreenPoint{120, 80}));
  EXPECT_TRUE(ui.setWindowPosition({0, 0}));
  EXPECT_EQ(ui.windowPosition(), (ScreenPoint{0, 0}));
  // From here on both asking for the position and setting it fail, so the logic can be tested
  // against a window that cannot be placed.
  ui.setPlacementFails(true);
  EXPECT_EQ(ui.windowPosition(), std::nullopt);
  EXPECT_FALSE(ui.setWindowPosition({5, 5}));

  ev.command = [&](const Command& c) {
    if (c.id == kIdClose) ui.endDialog(2);
  };
  EXPECT_TRUE(ui.deviceChange());
  EXPECT_TRUE(ui.requestClose());  // the logic decides; the window stays open
  EXPECT_TRUE(ui.running());
  // The command is handled before sendCommand returns, as the dialog has ended on the next line.
  // It is logged without "ctl" because no control sent it.
  ui.sendCommand(kIdClose);
  EXPECT_TRUE(ui.ended());
  EXPECT_EQ(ui.result(), 2);
  // After the end the event is refused and not delivered; the log holds "device" once.
  EXPECT_FALSE(ui.deviceChange());
  EXPECT_EQ(takeLog(), (Log{"init", "device", "close", "cmd 2/0"}));
}

}  // namespace
}  // namespace velmo::ui
