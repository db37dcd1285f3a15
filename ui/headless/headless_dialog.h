// A dialog backend without a window, for tests: control state in memory, a virtual clock, scripted prompts.
//
// principles of operation
//   - The template's controls exist from construction, with their captions
//     in the chosen language and their initial state; createControl adds the
//     run-time controls.
//   - runModal delivers onInitDialog and the commands posted meanwhile, then
//     returns: the result when the dialog has already ended (command-line
//     mode), else kStillOpen, and the test goes on with user actions and
//     advance(). Nothing reaches the logic before runModal or after endDialog,
//     except the synchronous calls a handler makes itself.
//   - Every event from outside the logic goes through the event gate
//     (ui/event_gate.h), as in the toolkit backends.
//   - The clock stands still while handlers run. advance(ms) runs the posted
//     commands, then fires due timers in order of their due time, the posted
//     commands of each handler before the next timer.
//   - User actions raise what a toolkit would raise and then run the posted
//     commands. Each returns false, raising nothing, when the control is
//     missing, hidden or disabled, or the dialog is not running.
//   - From inside a handler or a prompt (a test's hook, see
//     duringNextPrompt), clicks, Enter, option menus, device changes, close
//     requests and advance() stand for what the window system queues
//     meanwhile: they wait at the gate until the handler has returned, and
//     the user's input is dropped while an operation runs. A spin arrow is
//     answered at once: inside a prompt or a progress hook it is refused;
//     inside a plain handler it waits in the window system's queue and is
//     offered once the handler has returned. A check box toggles when its
//     click is delivered. Typing, pasting and list picks need the gate open.
//   - Progress is recorded with the window title it came with; the test's
//     hook for it (duringProgress) runs inside each showProgress, with the
//     gate shut, and stands for what the user does while the window
//     repaints: Escape there asks the operation to stop.
//   - Message boxes are answered OK and recorded. Popup menus and file
//     dialogs take their answers from queues filled by the test; when the
//     queue is empty (or an answer names no item of the popup) the prompt is
//     cancelled, recorded in unscripted() and reported to the handler set
//     with setUnscriptedHandler, which a test fixture points at its failure
//     macro.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/language.h"
#include "ui/combo_model.h"
#include "ui/control_list.h"
#include "ui/dialog_port.h"
#include "ui/dialog_template.h"
#include "ui/event_delivery.h"
#include "ui/event_gate.h"
#include "ui/spin_control.h"
#include "ui/spin_port.h"

namespace velmo::ui {

class HeadlessDialog final : public SpinModelPort, private DeliveryBackend {
 public:
  static constexpr int kStillOpen = INT_MIN;

  explicit HeadlessDialog(Language language = Language::English);

  // DialogPort
  int runModal(DialogEvents& events) override;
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
  void messageBox(MessageBoxType type, std::string_view title, std::string_view text) override;
  int popupMenu(int popupIndex, std::uint32_t checkedPositions) override;
  std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
  std::optional<std::string> saveFileDialog(const FileDialogRequest& request) override;
  void beep() override;
  std::optional<ScreenPoint> windowPosition() const override;
  bool setWindowPosition(ScreenPoint topLeft) override;
  void postCommand(int id) override;
  void sendNotification(int id, int code) override;
  void sendCommand(int id) override;
  void beginOperation() override { gate_.beginOperation(); }
  void endOperation() override;
  void showProgress(int done, int total) override;
  void endProgress() override;
  bool cancelRequested() const override { return gate_.cancelRequested(); }

  // User actions.
  bool clickButton(int id);  // push button or check box (which toggles first)
  bool toggleCheck(int id);  // check box only
  // Selects the whole text of an edit field or the combo box's edit field,
  // then types text one character at a time at the end of what the field
  // holds by then, one change per character; an empty text deletes the
  // selection, one change.
  bool typeText(int id, std::string_view text);
  // Replaces the whole text with one change, as pasting over a selection does.
  bool pasteText(int id, std::string_view text);
  bool selectComboItem(int id, int index);
  // An arrow click (or arrow key in the buddy) on spin control id.
  bool spin(int id, int delta);
  // The drop-down arrow or the context menu of an option button.
  bool openOptionMenu(int id);
  // Enter with the keyboard focus on control focused: clicks the button
  // that enterTarget names when it can take the click; true when it did.
  // Enter in a field without a button to click does nothing.
  bool pressEnter(int focused);
  bool deviceChange();
  bool requestClose();
  // Escape: asks a running operation to stop; otherwise the close request.
  bool pressEscape();
  // Moves the clock on by ms, firing the timers that fall due on the way.
  void advance(long long ms);

  // Scripts.
  void answerPopup(int commandId);  // 0 dismisses the menu
  void answerOpenFile(std::optional<std::string> path);
  void answerSaveFile(std::optional<std::string> path);
  void setUnscriptedHandler(std::function<void(const std::string&)> handler);
  // Runs meanwhile while the next prompt (message box, popup menu, file
  // dialog) is open, before it is answered: what happens there comes while
  // the window waits for the user.
  void duringNextPrompt(std::function<void()> meanwhile);
  // Runs meanwhile at every showProgress from now on (empty: none), after
  // the bar shows the new value.
  void duringProgress(std::function<void(int done, int total)> meanwhile) { progressHook_ = std::move(meanwhile); }
  void setInitialPosition(ScreenPoint topLeft) { position_ = topLeft; }
  void setPlacementFails(bool fails) { placementFails_ = fails; }

  // What happened.
  struct MessageRecord {
    MessageBoxType type;
    std::string title;
    std::string text;
  };
  struct PopupRecord {
    int popupIndex;
    std::uint32_t checkedPositions;
    int answer;
  };
  enum class FileDialogKind { Open, Save };
  struct FileDialogRecord {
    FileDialogKind kind;
    FileDialogRequest request;
    std::optional<std::string> answer;
  };
  struct ProgressRecord {
    int done;
    int total;
    std::string title;  // the window title when it came
  };
  const std::vector<MessageRecord>& messages() const { return messages_; }
  const std::vector<ProgressRecord>& progress() const { return progress_; }
  int progressEnds() const { return progressEnds_; }
  int beeps() const { return beeps_; }
  const std::vector<PopupRecord>& popups() const { return popups_; }
  const std::vector<FileDialogRecord>& fileDialogs() const { return fileDialogs_; }
  const std::vector<std::string>& unscripted() const { return unscripted_; }

  // State.
  Language language() const { return language_; }
  bool running() const { return running_ && !ended_; }
  bool ended() const { return ended_; }
  int result() const { return result_; }
  bool initFocusRequested() const { return initFocus_; }
  long long now() const { return now_; }
  bool exists(int id) const { return find(id) != nullptr; }
  bool isEnabled(int id) const;
  bool isVisible(int id) const;
  bool isOptionButton(int id) const;
  // The busy cursor shows (from the first showProgress to endProgress).
  bool busy() const { return busy_; }
  // Value and maximum of a progress bar; {0, 0} for any other control.
  std::pair<int, int> progressValue(int id) const;
  const ComboModel* combo(int id) const;
  std::string toolTip(int id) const;
  const SpinModel* spinControl(int id) const;
  int spinBuddy(int id) const;
  // Ids in window order, which is the tab order; kIdNone for labels and group boxes.
  std::vector<int> windowOrder() const;
  bool timerRunning(int timerId) const override;
  std::optional<int> timerInterval(int timerId) const;
  // Time until the timer next fires; nothing when it is not running.
  std::optional<long long> timerRemaining(int timerId) const;
  const EventGate& gate() const { return gate_; }

 private:
  struct Control : ControlState {
    std::string toolTip;
    int value = 0;  // progress bar
    int maximum = 0;
  };
  struct Timer {
    int interval = 0;
    long long due = 0;
    long long order = 0;  // breaks ties between timers due at the same time
  };

  Control* find(int id) { return controls_.find(id); }
  const Control* find(int id) const { return controls_.find(id); }
  bool canAct(const Control* c) const;
  // The user can type or paste into it now: a writable edit field or an editable combo box that can act.
  bool canTypeInto(const Control* c) const;
  void deliverCommand(const Command& command);
  void raise(const GateEvent& event);
  void drain();
  // DeliveryBackend
  bool canTakeInput(int id) const override { return canAct(find(id)); }
  void stepSpin(int id, int delta, const SpinModel::AskParent& askParent) override {
    stepModelSpin(id, delta, askParent);
  }
  void inputTaken(const GateEvent& event) override;
  // SpinModelPort
  SpinSlot spinSlot(int id) override;
  void promptOpen();
  void userTextChange(Control& c, std::string_view text);
  void unscriptedPrompt(const std::string& what);
  // Shows a file dialog: the next of its scripted answers, recorded with the request.
  std::optional<std::string> fileDialog(FileDialogKind kind, const FileDialogRequest& request,
                                        std::deque<std::optional<std::string>>& answers, const char* name);

  Language language_;
  std::string caption_;
  ControlList<Control> controls_;
  DialogEvents* events_ = nullptr;
  bool running_ = false;
  bool ended_ = false;
  int result_ = 0;
  bool initFocus_ = false;

  EventGate gate_;
  // A prompt's or a repaint's loop runs (a test's hook): input comes to the gate at once.
  struct LoopRuns {
    explicit LoopRuns(int& n) : n_(n) { ++n_; }
    ~LoopRuns() { --n_; }
    LoopRuns(const LoopRuns&) = delete;
    LoopRuns& operator=(const LoopRuns&) = delete;
    int& n_;
  };
  int loopsRunning_ = 0;
  std::deque<GateEvent> queuedSteps_;  // arrow steps made while a plain handler ran
  std::map<int, Timer> timers_;
  long long now_ = 0;
  long long timerOrder_ = 0;

  ScreenPoint position_{40, 30};
  bool placementFails_ = false;

  std::deque<int> popupAnswers_;
  std::deque<std::optional<std::string>> openAnswers_;
  std::deque<std::optional<std::string>> saveAnswers_;
  std::deque<std::function<void()>> promptHooks_;
  std::function<void(int, int)> progressHook_;
  std::function<void(const std::string&)> unscriptedHandler_;

  std::vector<MessageRecord> messages_;
  std::vector<ProgressRecord> progress_;
  int progressEnds_ = 0;
  bool busy_ = false;
  int beeps_ = 0;
  std::vector<PopupRecord> popups_;
  std::vector<FileDialogRecord> fileDialogs_;
  std::vector<std::string> unscripted_;
};

}  // namespace velmo::ui
