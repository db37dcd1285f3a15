// The web backend of the dialog port: the template rendered into the page's HTML through a small JavaScript view.
//
// principles of operation
//   - The backend keeps every control's state (text, enabled, visible,
//     checked, the combo and spin models of ui/) and tells the view what
//     changed; the view (web/page/dialog.js in the page, a recording stand-in
//     in the node tests) draws it and reports what the user did. One switch
//     on the control kind builds the window from the template, at the
//     template's positions converted from dialog units with the page font's
//     metrics, which the view measures.
//   - runModal is a real modal loop: it delivers onInitDialog, then waits for
//     the view's next event or the next timer, whichever comes first, and
//     gives it to the event gate (ui/event_gate.h). The wait, the port's
//     reads and every prompt (message box, option menu, file choosers) are
//     awaited JavaScript promises (Asyncify): the page keeps running while
//     the logic waits, and the logic stays one thread of plain calls.
//   - While a handler waits, what the user does stays in the view's queue:
//     it reaches the gate only when the handler has returned, as it waits
//     behind a handler in the desktop programs. While an operation runs the
//     view makes the dialog inert; showProgress takes what came meanwhile:
//     Escape asks the operation to stop, the user's other input is dropped,
//     timers and device changes wait at the gate.
//   - Timers run on the page's clock (emscripten_get_now) in the loop; a
//     timer whose ticks fell due during a long handler fires once.
//   - Files are the in-memory files of web/web_files.h: the open chooser
//     puts the picked file there and answers its path; the save chooser
//     answers a path there, and once the handler that wrote it returns, the
//     file is handed to the browser as a download and removed.
//   - There is no window position on a page: windowPosition answers nothing
//     and setWindowPosition fails, so the stored one is kept as it is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/language.h"
#include "ui/combo_model.h"
#include "ui/control_list.h"
#include "ui/dialog_port.h"
#include "ui/dialog_template.h"
#include "ui/event_delivery.h"
#include "ui/event_gate.h"
#include "ui/spin_port.h"
#include "ui/spin_control.h"

namespace velmo::web {

// What the view reports; the numbers are the view's (web/page/dialog.js).
enum class ViewEvent {
  None = 0,
  Click = 1,         // a button or check box (id)
  Text = 2,          // the user changed an edit field's or the combo box's text (id, text)
  Select = 3,        // a pick from a list (id, index)
  Spin = 4,          // an arrow of a spin control or an arrow key in its buddy (id, delta)
  OptionMenu = 5,    // an option button's arrow or context menu (id)
  DeviceChange = 6,  // a serial device came or went
  Close = 7,         // the page goes away
  Escape = 8,        // stops a running operation, else asks to close
  Enter = 9,         // in control id, which has the focus
  FileDrop = 10,     // a file dropped on the page, already among the in-memory files (text: its path)
};

class WebDialog final : public ui::SpinModelPort, private ui::DeliveryBackend {
 public:
  explicit WebDialog(Language language);

  // DialogPort
  int runModal(ui::DialogEvents& events) override;
  void endDialog(int result) override;
  bool createControl(int id) override;
  void makeOptionButton(int id) override;
  std::string text(int id) const override;
  void setText(int id, std::string_view text) override;
  void enable(int id, bool enabled) override;
  void show(int id, bool visible) override;
  void setChecked(int id, bool checked) override;
  bool isChecked(int id) const override;
  void comboReset(int id) override;
  int comboAdd(int id, std::string_view text) override;
  void comboSetItemData(int id, int index, std::int64_t data) override;
  std::int64_t comboItemData(int id, int index) const override;
  void comboSetSelection(int id, int index) override;
  int comboSelection(int id) const override;
  void setToolTip(int id, std::string_view text) override;
  void startTimer(int timerId, int intervalMs) override;
  void stopTimer(int timerId) override;
  void messageBox(ui::MessageBoxType type, std::string_view title, std::string_view text) override;
  int popupMenu(int popupIndex, std::uint32_t checkedPositions) override;
  std::optional<std::string> openFileDialog(const ui::FileDialogRequest& request) override;
  std::optional<std::string> saveFileDialog(const ui::FileDialogRequest& request) override;
  void beep() override;
  std::optional<ui::ScreenPoint> windowPosition() const override { return std::nullopt; }
  bool setWindowPosition(ui::ScreenPoint) override { return false; }
  void postCommand(int id) override;
  void sendNotification(int id, int code) override;
  void sendCommand(int id) override;
  void beginOperation() override;
  void endOperation() override;
  void showProgress(int done, int total) override;
  void endProgress() override;
  bool cancelRequested() const override { return gate_.cancelRequested(); }

  // Tests: then runs outside any handler, once everything that waits now (at
  // the gate and in the view's queue) has been delivered.
  void whenQuiet(std::function<void()> then) { quiet_.push_back(std::move(then)); }

 private:
  using Control = ui::ControlState;
  struct Timer {
    int id = 0;
    int interval = 0;
    double due = 0;
  };
  struct Taken {
    ViewEvent kind = ViewEvent::None;
    int id = 0;
    int value = 0;  // Select: the index; Spin: the step
    double at = 0;  // when the view queued it, on the page's clock
    std::string text;
  };

  Control* find(int id) { return controls_.find(id); }
  const Control* find(int id) const { return controls_.find(id); }
  bool canAct(const Control* c) const;
  // The page font's dialog base units, as the view measures them.
  ui::DialogBaseUnits baseUnits();
  void render(const Control& c, int insertAfter);
  void deliverCommand(const ui::Command& command);
  void drain();
  // DeliveryBackend
  bool canTakeInput(int id) const override { return canAct(find(id)); }
  bool timerRunning(int timerId) const override {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == timerId; });
  }
  void stepSpin(int id, int delta, const ui::SpinModel::AskParent& askParent) override {
    stepModelSpin(id, delta, askParent);
  }
  void inputTaken(const ui::GateEvent& event) override;
  // SpinModelPort
  SpinSlot spinSlot(int id) override;
  // Takes one event off the view's queue: false when it holds none.
  static bool takeFromView(Taken& event);
  // Offers what the view reported to the gate, or applies it where the gate
  // has no say (typing and picks while it is open, Escape).
  void take(const Taken& event);
  // Takes everything the view holds now, in the order it came.
  void takeQueued();
  void userTextChange(Control& c, std::string_view text);
  // Offers what waits, in the order it came: the view's events and the
  // timers that fell due meanwhile (each once), held at the gate until all
  // are there, so that a burst folds; typing, picks and spin steps in between are
  // applied in their place, with the gate open. True when anything came.
  bool offerWaiting();
  int msToNextTimer() const;
  void handOverDownload();

  Language language_;
  std::string caption_;
  ui::DialogBaseUnits base_;  // none yet while 0
  ui::ControlList<Control> controls_;
  ui::DialogEvents* events_ = nullptr;
  bool ended_ = false;
  int result_ = 0;
  ui::EventGate gate_;
  std::vector<Timer> timers_;                   // a few, by id
  std::optional<std::string> pendingDownload_;  // the save chooser's answer, handed over once written
  std::vector<std::function<void()>> quiet_;    // whenQuiet's, in the order given
};

}  // namespace velmo::web
