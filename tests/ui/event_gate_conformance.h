// The event rules every dialog backend keeps, written once: a typed test suite over a small driver per backend.
//
// Each backend's tests supply a driver (headless in tests/ui, Qt offscreen in
// tests/qt, Win32 under wine in tests/windows) and instantiate the suite:
//     INSTANTIATE_TYPED_TEST_SUITE_P(Headless, EventGateConformance, HeadlessGateDriver);
// A driver is default-constructible and fresh for each case. Its user input
// and system events come as the window system brings them: queued while a
// handler keeps the window busy, seen at once while the loop runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ui/dialog_port.h"
#include "ui/dialog_template.h"

namespace velmo::ui::conformance {

class GateDriver {
 public:
  virtual ~GateDriver() = default;
  virtual DialogPort& port() = 0;
  // Runs the dialog over logic until it ends; a watchdog ends a case that hangs.
  virtual int run(DialogEvents& logic) = 0;

  // The user: a mouse click on a push button or check box; Enter with the
  // focus on the default button (Write).
  virtual void click(int id) = 0;
  virtual void pressEnter() = 0;
  // The Up arrow key in buddy, the edit field that spin control spin steps.
  virtual void arrowUp(int spin, int buddy) = 0;
  // Enter, or Space, with the keyboard focus moved to control id first.
  virtual void pressEnterIn(int id) = 0;
  virtual void pressSpaceIn(int id) = 0;
  // Escape, to the control that has the focus.
  virtual void pressEscape() = 0;
  // The system: a device change; the close box. Inside a prompt's meanwhile
  // they return once the backend has seen them.
  virtual void deviceChange() = 0;
  virtual void closeRequest() = 0;

  // ms pass with the handler busy and the loop not running.
  virtual void busy(int ms) = 0;
  // ms pass with the loop running, as in a prompt's own loop or a repaint.
  virtual void letLoopRun(int ms) = 0;
  // Shows a message box through the port and runs meanwhile while it is
  // open; returns once the box has been answered.
  virtual void messageBoxWhile(const std::function<void()>& meanwhile) = 0;
  // Runs then outside any handler, once everything that waits now (at the
  // gate and in the toolkit's queues) has been delivered.
  virtual void whenQuiet(std::function<void()> then) = 0;
};

// The initialisation posts it; its handler is the case's start.
inline constexpr int kStart = 50;

// The logic of a case: logs what arrives; the hooks act.
struct GateLogic final : DialogEvents {
  explicit GateLogic(DialogPort& port) : port(port) {}
  DialogPort& port;
  std::vector<std::string> log;
  std::function<void()> start;
  std::function<void(const Command&)> command;
  std::function<void(int)> timer;
  std::function<void()> deviceChange;
  std::function<void()> closeRequest;
  std::function<int(const Notification&)> notify;  // the answer; 0 when unset

  bool onInitDialog() override {
    log.push_back("init");
    port.postCommand(kStart);
    return true;
  }
  void onCommand(const Command& c) override {
    log.push_back("command " + std::to_string(c.id) + "/" + std::to_string(c.code) + (c.fromControl ? " control" : ""));
    if (c.id == kStart && !c.fromControl) {
      if (start) start();
    } else if (command) {
      command(c);
    }
  }
  int onNotify(const Notification& n) override {
    log.push_back("notify " + std::to_string(n.sender) + "/" + std::to_string(n.code));
    return notify ? notify(n) : 0;
  }
  void onTimer(int id) override {
    log.push_back("timer " + std::to_string(id));
    if (timer) timer(id);
  }
  void onDeviceChange() override {
    log.push_back("device change");
    if (deviceChange) deviceChange();
  }
  void onCloseRequest() override {
    log.push_back("close request");
    if (closeRequest) closeRequest();
  }

  int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
};

using Log = std::vector<std::string>;

// Ends the run with 2, noting first whether bit box 7 is checked (a window
// may be gone once the run is over).
inline void endRun(GateLogic& logic, bool& bitBoxChecked) {
  bitBoxChecked = logic.port.isChecked(kIdBitBox7);
  logic.port.endDialog(2);
}

template <typename Driver>
class EventGateConformance : public ::testing::Test {
 protected:
  Driver driver;
  DialogPort& port() { return driver.port(); }
};

TYPED_TEST_SUITE_P(EventGateConformance);

// What comes while a prompt is open waits for the handler that opened it:
// then the posted commands, in posting order, and the rest in arrival order,
// a timer's many missed ticks as one.
TYPED_TEST_P(EventGateConformance, APromptHoldsEverythingThenPostedCommandsComeFirst) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  logic.start = [&] {
    logic.port.postCommand(51);
    d.messageBoxWhile([&] {
      d.deviceChange();
      logic.port.startTimer(1, 10);
      d.letLoopRun(150);
      d.closeRequest();
    });
    logic.log.push_back("prompt answered");
    logic.port.postCommand(52);
  };
  logic.closeRequest = [&] { logic.port.endDialog(2); };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_EQ(logic.log, (Log{"init", "command 50/0", "prompt answered", "command 51/0", "command 52/0",
                            "device change", "timer 1", "close request"}));
}

// A burst of device changes leads to one re-scan.
TYPED_TEST_P(EventGateConformance, DeviceChangesThatWaitFoldIntoOne) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  logic.start = [&] {
    d.messageBoxWhile([&] {
      for (int i = 0; i < 3; ++i) d.deviceChange();
    });
    logic.port.postCommand(51);
  };
  logic.command = [&](const Command& c) {
    if (c.id == 51) d.whenQuiet([&] { logic.port.endDialog(2); });
  };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_EQ(logic.log, (Log{"init", "command 50/0", "command 51/0", "device change"}));
}

TYPED_TEST_P(EventGateConformance, AStoppedOrRestartedTimerLosesTheTickThatWaited) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  logic.start = [&] {
    d.messageBoxWhile([&] {
      logic.port.startTimer(1, 10);
      logic.port.startTimer(2, 10);
      d.letLoopRun(100);
    });
    // Both have a tick waiting.
    logic.port.stopTimer(1);
    logic.port.startTimer(2, 200);
    logic.port.postCommand(51);
  };
  logic.timer = [&](int) { logic.port.endDialog(2); };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_EQ(logic.log, (Log{"init", "command 50/0", "command 51/0", "timer 2"}));
}

// Three more clicks on Program while it programs give no second pass; Enter
// and a bit box click made meanwhile are gone too. What is not the user's
// own input still comes, once.
TYPED_TEST_P(EventGateConformance, ClicksAndKeysDuringAnOperationAreDroppedTheRestWaits) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  std::set<std::string> awaited{"command 51/0", "timer 1", "device change", "close request"};
  bool checkedAtEnd = true;
  const auto arrived = [&](const std::string& what) {
    if (awaited.erase(what) == 1 && awaited.empty()) d.whenQuiet([&] { endRun(logic, checkedAtEnd); });
  };
  logic.start = [&] {
    logic.port.enable(kIdProgram, true);
    logic.port.enable(kIdWrite, true);
    d.click(kIdProgram);
  };
  int passes = 0;
  logic.command = [&](const Command& c) {
    // Replayed clicks would program again; one more pass shows the fault.
    if (c.id == kIdProgram && c.fromControl && ++passes == 1) {
      logic.port.beginOperation();
      d.click(kIdProgram);
      d.click(kIdProgram);
      d.click(kIdProgram);
      d.click(kIdBitBox7);
      d.pressEnter();
      d.deviceChange();
      d.closeRequest();
      logic.port.startTimer(1, 10);
      logic.port.postCommand(51);
      d.busy(100);
      logic.port.endOperation();
    }
    if (c.id == 51) arrived("command 51/0");
  };
  logic.timer = [&](int id) {
    logic.port.stopTimer(id);
    arrived("timer 1");
  };
  logic.deviceChange = [&] { arrived("device change"); };
  logic.closeRequest = [&] { arrived("close request"); };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_TRUE(awaited.empty());
  EXPECT_EQ(logic.count("command 9/0 control"), 1);
  EXPECT_EQ(logic.count("command 5/0 control"), 0) << "Enter";
  EXPECT_EQ(logic.count("command 23/0 control"), 0) << "bit box";
  EXPECT_FALSE(checkedAtEnd);
  for (const char* once : {"command 51/0", "timer 1", "device change", "close request"}) {
    EXPECT_EQ(logic.count(once), 1) << once;
  }
}

// An operation that lets the loop run (to repaint) keeps the user's input
// from the controls as well: the box stays as it was.
TYPED_TEST_P(EventGateConformance, InputDuringAnOperationDoesNotReachTheControlsWhileTheLoopRuns) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  bool checkedMeanwhile = true;
  bool checkedAtEnd = true;
  logic.start = [&] {
    logic.port.beginOperation();
    d.click(kIdBitBox7);
    d.letLoopRun(50);
    checkedMeanwhile = logic.port.isChecked(kIdBitBox7);
    logic.port.endOperation();
    logic.port.postCommand(51);
  };
  logic.command = [&](const Command& c) {
    if (c.id == 51) d.whenQuiet([&] { endRun(logic, checkedAtEnd); });
  };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_FALSE(checkedMeanwhile);
  EXPECT_FALSE(checkedAtEnd);
  EXPECT_EQ(logic.log, (Log{"init", "command 50/0", "command 51/0"}));
}

// Outside an operation a busy handler holds the user's input as the window
// system does, and it counts once the handler has returned.
TYPED_TEST_P(EventGateConformance, InputDuringAPlainHandlerCountsOnceItHasReturned) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  bool checkedAtEnd = false;
  logic.start = [&] {
    logic.port.enable(kIdWrite, true);
    d.click(kIdInfo);
    d.pressEnter();
    d.click(kIdBitBox7);
    d.busy(50);
  };
  logic.command = [&](const Command& c) {
    if (c.id == kIdBitBox7) d.whenQuiet([&] { endRun(logic, checkedAtEnd); });
  };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_EQ(logic.log, (Log{"init", "command 50/0", "command 6/0 control", "command 5/0 control",
                            "command 23/0 control"}));
  EXPECT_TRUE(checkedAtEnd);
}

// Escape during an operation is seen while the work repaints (showProgress)
// and asks it to stop; it is no close request, then or afterwards, and other
// input made meanwhile stays dropped. Escape outside any operation still asks
// to close.
TYPED_TEST_P(EventGateConformance, EscapeDuringAnOperationAsksItToStopNotToClose) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  bool seenBefore = true;
  bool seenDuring = false;
  bool seenAfter = true;
  int steps = 0;
  logic.start = [&] {
    logic.port.enable(kIdWrite, true);
    logic.port.beginOperation();
    logic.port.showProgress(0, 100);
    seenBefore = logic.port.cancelRequested();
    d.click(kIdBitBox7);
    d.pressEscape();
    d.pressEnter();
    // The work goes on block by block until it sees the request.
    for (steps = 1; steps <= 100 && !logic.port.cancelRequested(); ++steps) {
      d.busy(5);
      logic.port.showProgress(steps, 100);
    }
    seenDuring = logic.port.cancelRequested();
    logic.port.endProgress();
    logic.port.endOperation();
    seenAfter = logic.port.cancelRequested();
    logic.port.postCommand(51);
  };
  logic.command = [&](const Command& c) {
    if (c.id == 51) d.whenQuiet([&] { d.pressEscape(); });
  };
  logic.closeRequest = [&] { logic.port.endDialog(2); };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_FALSE(seenBefore);
  EXPECT_TRUE(seenDuring) << "after " << steps << " steps";
  EXPECT_FALSE(seenAfter);
  EXPECT_EQ(logic.log, (Log{"init", "command 50/0", "command 51/0", "close request"}));
}

// Ending the dialog drops whatever still waits.
TYPED_TEST_P(EventGateConformance, EndingDropsWhatStillWaits) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  logic.start = [&] {
    logic.port.postCommand(51);
    d.messageBoxWhile([&] {
      logic.port.startTimer(1, 10);
      d.letLoopRun(50);
      d.deviceChange();
      d.closeRequest();
    });
    logic.port.endDialog(2);
    logic.port.postCommand(52);
    logic.port.startTimer(2, 10);
  };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_EQ(logic.log, (Log{"init", "command 50/0"}));
}

// The write-data field's spin control at 5, counting in decimal.
inline void makeSpin(DialogPort& port) {
  ASSERT_TRUE(port.createControl(kIdWriteDataSpin));
  port.spinSetRange(kIdWriteDataSpin, 0, 0xFF);
  port.spinSetPosition(kIdWriteDataSpin, 5);
}

inline const std::string kSpinStep = "notify " + std::to_string(kIdWriteDataSpin) + "/" + std::to_string(kUdnDeltaPos);

// A spin control asks the logic about a step at once and moves only when the answer is 0.
TYPED_TEST_P(EventGateConformance, ASpinStepIsAskedAtOnceAndMovesOnlyWhenAllowed) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  bool refuse = false;
  std::string afterAllowed;
  std::string afterRefused;
  logic.notify = [&](const Notification& n) { return n.code == kUdnDeltaPos && refuse ? 1 : 0; };
  logic.start = [&] {
    makeSpin(logic.port);
    d.whenQuiet([&] {
      d.arrowUp(kIdWriteDataSpin, kIdWriteData);
      d.whenQuiet([&] {
        afterAllowed = logic.port.text(kIdWriteData);
        refuse = true;
        d.arrowUp(kIdWriteDataSpin, kIdWriteData);
        d.whenQuiet([&] {
          afterRefused = logic.port.text(kIdWriteData);
          logic.port.endDialog(2);
        });
      });
    });
  };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_EQ(logic.count(kSpinStep), 2);
  EXPECT_EQ(afterAllowed, "6");
  EXPECT_EQ(afterRefused, "6");
}

// A step that comes while a prompt is open or an operation runs cannot wait
// for its answer: it is refused, the control stays, and nothing comes later.
TYPED_TEST_P(EventGateConformance, ASpinStepDuringAPromptOrAnOperationIsRefused) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  std::string afterPrompt;
  std::string atEnd;
  logic.start = [&] {
    makeSpin(logic.port);
    d.messageBoxWhile([&] {
      d.arrowUp(kIdWriteDataSpin, kIdWriteData);
      d.letLoopRun(50);
    });
    afterPrompt = logic.port.text(kIdWriteData);
    logic.port.beginOperation();
    d.arrowUp(kIdWriteDataSpin, kIdWriteData);
    d.letLoopRun(50);
    logic.port.endOperation();
    logic.port.postCommand(51);
  };
  logic.command = [&](const Command& c) {
    if (c.id == 51) d.whenQuiet([&] {
        atEnd = logic.port.text(kIdWriteData);
        logic.port.endDialog(2);
      });
  };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_EQ(logic.count(kSpinStep), 0);
  EXPECT_EQ(afterPrompt, "5");
  EXPECT_EQ(atEnd, "5");
}

// An arrow key pressed while a plain handler keeps the window busy waits in
// the window system's queue, like a click, and is asked about once the
// handler has returned.
TYPED_TEST_P(EventGateConformance, ASpinStepQueuedBehindABusyHandlerCountsAfterIt) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  int stepsDuringHandler = -1;
  std::string atEnd;
  logic.start = [&] {
    makeSpin(logic.port);
    d.arrowUp(kIdWriteDataSpin, kIdWriteData);
    d.busy(50);
    stepsDuringHandler = logic.count(kSpinStep);
    d.whenQuiet([&] {
      atEnd = logic.port.text(kIdWriteData);
      logic.port.endDialog(2);
    });
  };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_EQ(stepsDuringHandler, 0);
  EXPECT_EQ(logic.count(kSpinStep), 1);
  EXPECT_EQ(atEnd, "6");
}

// Enter clicks the push button that has the focus, and Write only from the
// write-data field: after typing an address or a file name, or on a bit box,
// it clicks nothing. Space clicks the focused push button.
TYPED_TEST_P(EventGateConformance, EnterClicksTheFocusedButtonAndWriteOnlyFromItsField) {
  auto& d = this->driver;
  GateLogic logic(this->port());
  // One key at a time, each once the one before has been taken: the focus
  // moves with each.
  const std::vector<std::function<void()>> keys = {
      [&] { d.pressEnterIn(kIdAddressBox); }, [&] { d.pressEnterIn(kIdHexPath); },
      [&] { d.pressEnterIn(kIdBitBox7); },    [&] { d.pressEnterIn(kIdWriteData); },
      [&] { d.pressEnterIn(kIdInfo); },       [&] { d.pressSpaceIn(kIdSelectHexFile); },
  };
  std::function<void(std::size_t)> press = [&](std::size_t i) {
    if (i == keys.size()) {
      logic.port.endDialog(2);
      return;
    }
    keys[i]();
    d.whenQuiet([&, i] { press(i + 1); });
  };
  logic.start = [&] {
    logic.port.enable(kIdWrite, true);
    d.whenQuiet([&] { press(0); });
  };
  EXPECT_EQ(d.run(logic), 2);
  EXPECT_EQ(logic.log, (Log{"init", "command 50/0", "command 5/0 control", "command 6/0 control",
                            "command 7/0 control"}));
}

REGISTER_TYPED_TEST_SUITE_P(EventGateConformance, APromptHoldsEverythingThenPostedCommandsComeFirst,
                            DeviceChangesThatWaitFoldIntoOne, AStoppedOrRestartedTimerLosesTheTickThatWaited,
                            ClicksAndKeysDuringAnOperationAreDroppedTheRestWaits,
                            InputDuringAnOperationDoesNotReachTheControlsWhileTheLoopRuns,
                            InputDuringAPlainHandlerCountsOnceItHasReturned,
                            EscapeDuringAnOperationAsksItToStopNotToClose, EndingDropsWhatStillWaits,
                            ASpinStepIsAskedAtOnceAndMovesOnlyWhenAllowed,
                            ASpinStepDuringAPromptOrAnOperationIsRefused,
                            ASpinStepQueuedBehindABusyHandlerCountsAfterIt,
                            EnterClicksTheFocusedButtonAndWriteOnlyFromItsField);

}  // namespace velmo::ui::conformance
