// The Qt 6 Widgets backend of the dialog port: the template rendered as a fixed-size window.
//
// principles of operation
//   - The constructor builds the window from templateControls() with one
//     switch on the control kind, every control at its template position
//     converted from dialog units with the metrics of the application font;
//     createControl adds the run-time controls the same way. Where that font
//     runs wider than the template's own captions allow, the horizontal unit
//     grows until they fit; texts the logic sets later that do not fit a
//     label or bit box are drawn a little smaller instead of being cut off.
//   - Everything that reaches the logic from Qt (clicks, edits, list picks,
//     spin steps, option-menu requests, timer ticks, device changes, close
//     requests) goes through the event gate (ui/event_gate.h). It lets events
//     through only while no handler runs and no prompt is open; Qt's nested
//     event loops (message boxes, menus, file dialogs) therefore only add to
//     what waits there.
//   - While an operation runs, an event filter on the application swallows
//     mouse clicks, wheel turns and keys meant for the window, so that no
//     control reacts when the loop runs to repaint (showProgress); Escape
//     among them asks the operation to stop. What the window system queued
//     while the handler kept the loop from running is let in and swallowed
//     when the operation ends, before the handler returns.
//   - The same filter gives Enter the meaning ui/dialog_template.h's
//     enterTarget gives it (the focused button, Write from its field,
//     nothing elsewhere) and keeps the wheel from a combo box that has no
//     focus.
//   - showProgress sets the bar 109, shows the busy cursor and lets the
//     loop run once: paints and window-system events go through, every
//     event for the logic waits at the gate (a handler runs).
//   - The synchronous calls of the port (sendNotification, sendCommand, the
//     change that setText raises on an edit field, the buddy change of a spin
//     control, the step a spin control proposes) bypass the queue.
//   - The combo boxes and spin controls keep their state in the shared models
//     (ui/combo_model.h, ui/spin_control.h); the widgets show it.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/language.h"
#include "ui/combo_model.h"
#include "ui/dialog_port.h"
#include "ui/dialog_template.h"
#include "ui/event_delivery.h"
#include "ui/event_gate.h"
#include "ui/spin_control.h"
#include "ui/spin_port.h"

class QEvent;
class QEventLoop;
class QObject;
class QTimer;
class QWidget;

namespace velmo::ui::qt {

class DialogWindow;
class DeviceWatch;

class QtDialog final : public SpinModelPort, private DeliveryBackend {
 public:
  struct Options {
    // Where ttyACM* nodes come and go; empty: no device watch.
    QString deviceFolder = QStringLiteral("/dev");
    // When set, the window is saved as a PNG this long after it appeared,
    // then closed as if Escape had been pressed (screenshots, display checks).
    QString snapshotPath;
    int snapshotDelayMs = 1500;
  };

  // Needs a QApplication. The window takes the application font.
  explicit QtDialog(Language language);
  QtDialog(Language language, Options options);
  ~QtDialog() override;
  QtDialog(const QtDialog&) = delete;
  QtDialog& operator=(const QtDialog&) = delete;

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
  void beginOperation() override;
  void endOperation() override;
  void showProgress(int done, int total) override;
  void endProgress() override;
  bool cancelRequested() const override;

  // For tests and snapshots.
  QWidget* window() const;
  // The widget of a control; nullptr when it does not exist.
  QWidget* widget(int id) const;
  const DialogBaseUnits& baseUnits() const { return units_; }
  Language language() const { return language_; }
  bool ended() const { return ended_; }
  bool timerRunning(int timerId) const override;
  // Saves the window's current look; false when that failed.
  bool saveSnapshot(const QString& path) const;
  // The device folder is being watched.
  bool watchingDevices() const;
  const EventGate& gate() const { return gate_; }
  // The application's event filter asks: true swallows the event.
  bool swallowsInput(QObject* receiver, const QEvent* event);
  // The busy cursor shows (from the first showProgress to endProgress).
  bool busy() const { return busy_; }

  // Ends the program from outside the window (SIGTERM, SIGHUP): the logic
  // gets a close request as from the close box, and a message box, menu or
  // file dialog that is open now or would open before the window has ended
  // is dismissed as Escape dismisses it, so that nothing waits for a user
  // who is not there.
  void requestEnd();
  bool endRequested() const { return endRequested_; }

 private:
  struct Control {
    ControlDesc desc;
    QPointer<QWidget> widget;
    std::string text;  // caption of labels, buttons and group boxes, text of edit fields, as given
    int buddy = kIdNone;
    std::optional<ComboModel> combo;
    std::optional<SpinModel> spin;
  };

  Control* find(int id);
  const Control* find(int id) const;
  Control& addControl(const ControlDesc& desc, int buddy, int insertAfter);
  QWidget* makeWidget(Control& c);
  void place(Control& c);
  void updateTabOrder();
  void widenUnitsForCaptions();
  void fitLabelFont(Control& c);

  void offer(const GateEvent& event);
  void pump();
  void schedulePump();
  // DeliveryBackend
  bool canTakeInput(int id) const override;
  void stepSpin(int id, int delta, const SpinModel::AskParent& askParent) override {
    stepModelSpin(id, delta, askParent);
  }
  // SpinModelPort
  SpinSlot spinSlot(int id) override;
  void deliverCommand(const Command& command);
  void finish();
  void discardQueuedInput();

  // User actions, from the widgets.
  void userClicked(int id);
  void userEdited(int id, const QString& text);
  void userSelected(int id, int index);
  void userStepped(int id, int delta);
  int controlOf(const QWidget* w) const;
  bool takesEnter(const QWidget& receiver, const QEvent& event);
  bool takesWheel(const QWidget& receiver, const QEvent& event);

  void takeSnapshot();
  std::optional<std::string> fileDialog(const FileDialogRequest& request, bool save);
  // Runs a prompt's own loop unless an end was asked for; false when it did not run.
  bool runPrompt(QWidget& prompt, const std::function<void()>& exec);

  Language language_;
  Options options_;
  DialogBaseUnits units_;
  std::unique_ptr<DialogWindow> window_;
  std::vector<std::unique_ptr<Control>> controls_;  // window order
  std::map<int, std::unique_ptr<QTimer>> timers_;
  std::unique_ptr<DeviceWatch> deviceWatch_;
  std::unique_ptr<QObject> inputFilter_;

  DialogEvents* events_ = nullptr;
  QEventLoop* loop_ = nullptr;
  bool running_ = false;
  bool ended_ = false;
  int result_ = 0;
  EventGate gate_;
  bool pumpScheduled_ = false;
  bool busy_ = false;
  bool endRequested_ = false;
  QPointer<QWidget> openPrompt_;  // the prompt whose loop runs, if any
};

}  // namespace velmo::ui::qt
