// The dialog port: what the main dialog's logic asks of a window toolkit, and the events it gets back.
//
// The logic is written once against DialogPort, addressing controls by the
// ids of ui/dialog_template.h; each backend (ui/qt, ui/win32, ui/headless)
// renders the template and implements these slots. Texts are UTF-8.
//
// Rules every backend keeps, so the logic behaves alike everywhere:
//   - Events reach DialogEvents one at a time, never while a handler runs;
//     the only calls back into the logic during a handler are the
//     synchronous ones: sendNotification, sendCommand, the edit-change that
//     setText raises on an edit field, and the buddy change of a spin
//     control. A message box, popup menu or file dialog holds every other
//     event until the handler has returned; timer ticks that fell due
//     meanwhile are delivered once each, not piled up, and device changes
//     that waited fold into one.
//   - Posted commands come before timer ticks, in the order they were posted.
//   - While an operation runs (beginOperation to endOperation) the user's
//     clicks and keys are dropped, not replayed once it is over; everything
//     else waits as behind any handler. Escape alone counts: it asks the
//     operation to stop (cancelRequested). showProgress brings the window
//     up to date on the screen without delivering anything to the logic.
//   - ui/event_gate.h holds these rules; every backend feeds it and drains it.
//   - Operations on a control that does not exist (yet) do nothing and read
//     as empty, unchecked, -1 or an error.
//   - Edit fields report every change of their text, by the user or by
//     setText (EN_CHANGE, also when the text stays the same); the address
//     combo box reports only the user's typing (CBN_EDITCHANGE) and a pick
//     from its list (CBN_SELCHANGE), never a change made through the port.
//     ui/combo_model.h holds that rule, ui/spin_control.h the spin control's.
//   - The window closes only through endDialog: a close box or Escape is
//     reported as onCloseRequest and the logic decides (Escape during an
//     operation asks it to stop instead).
//   - A list never cuts its items silently: the open list of the drop-down
//     list 101 is at least as wide as its widest item, and what the closed
//     control cannot show the logic puts into its tooltip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/spin_control.h"

namespace velmo::ui {

// Command notification codes (the high word of the Win32 command).
inline constexpr int kBnClicked = 0;       // button or check box clicked; also posted and sent commands
inline constexpr int kCbnSelChange = 1;    // combo box or drop-down list: a new item picked by the user
inline constexpr int kCbnEditChange = 5;   // combo box: the user changed the edit text
inline constexpr int kEnChange = 0x0300;   // edit field: its text changed

// Control notification codes (Win32 WM_NOTIFY).
inline constexpr int kUdnDeltaPos = -722;    // spin control proposes a step
inline constexpr int kBcnDropDown = -1248;   // option button: drop-down arrow or context menu

// Shorter timer intervals run at this period, as on Win32.
inline constexpr int kMinTimerIntervalMs = 10;

struct Command {
  int id = 0;
  int code = kBnClicked;
  bool fromControl = false;  // a control sent it (a click, a change); false when posted or sent by the logic
};

struct Notification {
  int sender = 0;
  int code = 0;
  int position = 0;  // kUdnDeltaPos: the spin control's position before the step
  int delta = 0;     // kUdnDeltaPos: the proposed step
};

enum class MessageBoxType {
  Plain,        // OK button, no icon (MB_OK)
  Warning,      // OK button and the warning icon (MB_ICONWARNING)
  Information,  // OK button and the information icon (MB_ICONINFORMATION)
};

struct FileFilter {
  std::string name;     // "Hex files"
  std::string pattern;  // "*.hex"
};

struct FileDialogRequest {
  std::vector<FileFilter> filters;
  int filterIndex = 0;           // the filter selected when the dialog opens
  std::string defaultExtension;  // "hex": appended to a name typed without one
  std::string initialPath;       // shown first; may be empty
  bool mustExist = false;        // open: only an existing file can be chosen
  bool hideReadOnly = false;     // open: no "read only" check box
  bool overwritePrompt = false;  // save: confirm before replacing a file
};

struct ScreenPoint {
  int x = 0;
  int y = 0;
  constexpr bool operator==(const ScreenPoint&) const = default;
};

// From the backend to the logic.
class DialogEvents {
 public:
  virtual ~DialogEvents() = default;
  // The template's controls exist, the window is not yet shown. Return true
  // to let the backend place the keyboard focus.
  virtual bool onInitDialog() = 0;
  // A button click, a check box toggle, a list pick, an edit change, or a
  // posted or sent command.
  virtual void onCommand(const Command& command) = 0;
  // A spin step (kUdnDeltaPos) or an option button's menu request
  // (kBcnDropDown). For a spin step, 0 lets the control apply it.
  virtual int onNotify(const Notification& notification) = 0;
  virtual void onTimer(int timerId) = 0;
  // A serial device arrived or left, whatever kind of change it was.
  virtual void onDeviceChange() = 0;
  // Close box or Escape.
  virtual void onCloseRequest() = 0;
};

// From the logic to the backend.
class DialogPort {
 public:
  virtual ~DialogPort() = default;

  // Creates the dialog from the template, delivers onInitDialog, shows the
  // window and delivers events until endDialog; returns endDialog's result.
  virtual int runModal(DialogEvents& events) = 0;
  // Ends the dialog with result once the running handler returns; events
  // still queued are dropped.
  virtual void endDialog(int result) = 0;

  // Creates one of runtimeControls() (bit boxes 22..16, up-down 82 and 84)
  // as its data says; false when unknown, already there or failed.
  virtual bool createControl(int id) = 0;
  // Turns push button 8, 9 or 10 into an option button: a split-button
  // arrow where the platform has one, and a context menu everywhere; both
  // are reported as kBcnDropDown while the button is enabled.
  virtual void makeOptionButton(int id) = 0;

  // Caption of the dialog (kIdDialog), a label or a button; text of an edit
  // field; edit text of the combo box; selected item of the drop-down list.
  virtual std::string text(int id) const = 0;
  // Raises kEnChange at once on an edit field; nothing on the combo box
  // (its edit text), labels and buttons; ignored on the drop-down list.
  virtual void setText(int id, std::string_view text) = 0;
  virtual void enable(int id, bool enabled) = 0;
  // Showing does not activate or focus the control.
  virtual void show(int id, bool visible) = 0;
  virtual void setChecked(int id, bool checked) = 0;
  virtual bool isChecked(int id) const = 0;

  // Combo box 102 and drop-down list 101; none of these notifies.
  // Empties list, selection and edit text.
  virtual void comboReset(int id) = 0;
  // Appends an item (the lists are not sorted); its index, or -1.
  virtual int comboAdd(int id, std::string_view text) = 0;
  virtual void comboSetItemData(int id, int index, std::int64_t data) = 0;
  // -1 for an index without item.
  virtual std::int64_t comboItemData(int id, int index) const = 0;
  // Selects the item and shows its text in the edit field; -1 or an index
  // without item clears selection and edit text.
  virtual void comboSetSelection(int id, int index) = 0;
  // -1 when nothing is selected.
  virtual int comboSelection(int id) const = 0;

  // The text shown while the pointer rests on the control, "\n" between
  // lines; empty for none.
  virtual void setToolTip(int id, std::string_view text) = 0;

  // Spin controls 82 and 84 (see ui/spin_control.h for what they do).
  virtual void spinSetRange(int id, int lower, int upper) = 0;
  // A control that sets its buddy's text writes the position into it.
  virtual void spinSetPosition(int id, int position) = 0;
  // Reads the buddy's text as a number; error when it is none or out of range.
  virtual SpinReading spinPosition(int id) = 0;
  // 10 or 16; writes the position into the buddy as setSpinPosition does.
  virtual void spinSetBase(int id, int base) = 0;

  // Timers 1 to 3: onTimer every intervalMs until stopped; starting a
  // running timer restarts it with the new interval.
  virtual void startTimer(int timerId, int intervalMs) = 0;
  virtual void stopTimer(int timerId) = 0;

  // Modal, owned by the dialog; returns when the user has closed it.
  virtual void messageBox(MessageBoxType type, std::string_view title, std::string_view text) = 0;
  // Popup popupIndex of the option menu (0..2) at the mouse position, item
  // at position n checked when bit n of checkedPositions is set. Returns
  // the chosen item's command id (16 + position), 0 when dismissed.
  virtual int popupMenu(int popupIndex, std::uint32_t checkedPositions) = 0;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> openFileDialog(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> saveFileDialog(const FileDialogRequest& request) = 0;
  // The default beep (MessageBeep(MB_OK)).
  virtual void beep() = 0;

  // Top left corner of the window's normal (not minimised) position in
  // screen coordinates; nothing when the platform cannot tell.
  virtual std::optional<ScreenPoint> windowPosition() const = 0;
  // Moves the normal position there, keeping the size; false when it failed.
  virtual bool setWindowPosition(ScreenPoint topLeft) = 0;

  // Queues command id (code 0, no control) behind the running handler.
  virtual void postCommand(int id) = 0;
  // Delivers control id's command notification code to onCommand as if the
  // control had sent it; returns when the handler has finished.
  virtual void sendNotification(int id, int code) = 0;
  // Delivers command id (code 0, no control) to onCommand; returns when the
  // handler has finished.
  virtual void sendCommand(int id) = 0;

  // A long device operation (Program, Verify, reading the chip back) runs
  // inside its handler from beginOperation to endOperation: clicks and keys
  // the user makes meanwhile are dropped once it is over, not replayed.
  // Calls nest. A backend without input of its own may leave them as they are.
  virtual void beginOperation() {}
  virtual void endOperation() {}

  // The progress of the running operation: done of total steps (blocks).
  // Shown in the dialog (the progress bar kIdProgressBar, visible from the
  // first call), on the window's taskbar button where the platform has one,
  // and by the busy cursor; the window is brought up to date on the screen
  // before this returns. What the user did meanwhile is taken in: Escape
  // asks the operation to stop, every other click and key is dropped, and
  // nothing reaches the logic.
  virtual void showProgress(int /*done*/, int /*total*/) {}
  // The progress is over: the bar hides, the cursor and the taskbar button
  // are as before. The end of the outermost operation does it too.
  virtual void endProgress() {}
  // Escape was pressed during the running operation.
  virtual bool cancelRequested() const { return false; }
};

// Marks an operation from construction to end() or destruction.
class OperationScope {
 public:
  explicit OperationScope(DialogPort& port) : port_(&port) { port_->beginOperation(); }
  ~OperationScope() { end(); }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
  // Ends it before a prompt that reports the result, which takes the user's input again.
  void end() {
    if (port_ != nullptr) std::exchange(port_, nullptr)->endOperation();
  }

 private:
  DialogPort* port_;
};

}  // namespace velmo::ui
