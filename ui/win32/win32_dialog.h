// The Win32 backend of the dialog port: the main dialog on real Win32 and common controls.
//
// principles of operation
//   - runModal runs DialogBoxIndirectParamW on the template that
//     ui/win32/win32_template.h builds from the shared data. The dialog
//     procedure returns TRUE only for WM_INITDIALOG (letting the system place
//     the focus); every other message, handled or not, goes on to the default
//     dialog handling. The exceptions are a spin step that the logic
//     refuses and DM_GETDEFID, whose answers a dialog procedure can only
//     give by returning TRUE: the dialog manager asks DM_GETDEFID where
//     Enter goes, and the answer is ui/dialog_template.h's enterTarget for
//     the control with the focus (Write only from its own field).
//   - Every message that reaches the logic arrives through the event gate
//     (ui/event_gate.h). While a handler runs (and while a prompt it opened
//     runs its own modal loop: MessageBoxW, TrackPopupMenu,
//     GetOpenFileNameW, GetSaveFileNameW) the gate holds what comes in and
//     lets it through once the handler has returned.
//   - While an operation runs, a message hook of the thread turns the
//     dialog's mouse and key messages into WM_NULL as they are taken from
//     the queue, so no control reacts to them; Escape among them asks the
//     operation to stop. The ones still queued when it ends are removed
//     (PeekMessageW with PM_REMOVE) before the handler returns. The
//     non-client area (the close box) keeps working once it has ended.
//   - showProgress repaints and nothing else: it sets the progress bar 109,
//     the busy cursor (answered to WM_SETCURSOR) and the taskbar button
//     (ITaskbarList3, where COM has it), takes the clicks and keys queued
//     meanwhile for the hook, and paints what is invalid in the window at
//     once (RedrawWindow with RDW_UPDATENOW). No other message is dispatched,
//     so no timer, command or notification runs in the middle of the work.
//   - Commands posted by the initialisation or from outside any handler are
//     real WM_COMMAND messages in the dialog's queue; the backend remembers
//     which ids it posted, so a WM_COMMAND 2 that it did not post is the
//     close box or Escape (IDCANCEL) and becomes onCloseRequest. A handler's
//     posted commands go to the gate directly, ahead of what waits there.
//   - Synchronous paths bypass the gate: sendNotification, sendCommand, the
//     EN_CHANGE that setText raises on an edit field (the native one is
//     swallowed and exactly one is delivered, also for unchanged text), the
//     buddy change of a spin control and the UDN_DELTAPOS it asks about.
//   - Changes made through the port never notify otherwise: combo box
//     operations and the combo box's edit text are done with the control
//     notifications muted.
//   - Labels keep their template rectangles; a text that the dialog font
//     cannot fit into one is drawn smaller, down to three quarters of the
//     font, rather than cut off (fonts differ in width between systems).
//   - The bit boxes are native check boxes that the dialog draws itself
//     (NM_CUSTOMDRAW, every stage answered with CDRF_SKIPDEFAULT): the check
//     mark centred in the top third, the caption centred below it in one or
//     two lines, laid out by ui/bit_caption.h with the box font's metrics
//     (GetTextExtentPoint32W) and drawn smaller where it needs to. The native
//     layout puts the caption beside the mark, where a 24-unit box has room
//     for three letters.
//   - The up-down controls are the native ones (CreateUpDownControl,
//     UDM_SETBASE, UDM_SETRANGE32, UDM_SETPOS32, UDM_GETPOS32); where the
//     native control differs from ui/spin_control.h the backend makes up the
//     difference: setting the position or the base always writes the buddy,
//     a buddy text that the shared rule cannot read is an error, and creating
//     the control leaves the buddy's text as it was.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <commctrl.h>
#include <shobjidl.h>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/language.h"
#include "ui/dialog_port.h"
#include "ui/dialog_template.h"
#include "ui/event_delivery.h"
#include "ui/event_gate.h"

namespace velmo::ui::win32 {

class Win32Dialog final : public DialogPort, private DeliveryBackend {
 public:
  struct Options {
    // When set, the window is saved as a BMP this long after it appeared,
    // then closed as if Escape had been pressed (screenshots, display checks).
    std::wstring snapshotPath;
    int snapshotDelayMs = 1500;
  };

  // instance holds icon 1; the common controls must be initialised.
  explicit Win32Dialog(Language language, HINSTANCE instance = ::GetModuleHandleW(nullptr));
  Win32Dialog(Language language, HINSTANCE instance, Options options);
  ~Win32Dialog() override;
  Win32Dialog(const Win32Dialog&) = delete;
  Win32Dialog& operator=(const Win32Dialog&) = delete;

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
  void spinSetRange(int id, int lower, int upper) override;
  void spinSetPosition(int id, int position) override;
  SpinReading spinPosition(int id) override;
  void spinSetBase(int id, int base) override;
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
  bool cancelRequested() const override { return gate_.cancelRequested(); }

  // The dialog window while it runs; nullptr before and after.
  HWND window() const { return hwnd_; }
  // The window of control id (kIdDialog: the dialog); nullptr when there is none.
  HWND control(int id) const;
  // The control with the keyboard focus (the combo box for its edit field); kIdNone for none.
  int focusedControl() const;
  Language language() const { return language_; }
  bool ended() const { return ended_; }
  bool timerRunning(int timerId) const override { return timers_.contains(timerId); }
  // Saves the window as it looks now as a 24-bit BMP; false when that failed.
  bool saveSnapshot(const std::wstring& path) const;
  const EventGate& gate() const { return gate_; }
  // The busy cursor shows (from the first showProgress to endProgress).
  bool busy() const { return busy_; }
  // The taskbar button's progress could be set (ITaskbarList3 is there).
  bool taskbarProgress() const { return taskbar_ != nullptr; }

  // The caption of bit box id as it is drawn: its lines, the font, and the
  // box-relative line where the first of them begins.
  struct BitCaptionDrawing {
    std::vector<std::wstring> lines;
    HFONT font = nullptr;
    int top = 0;
  };
  std::optional<BitCaptionDrawing> bitCaptionDrawing(int id);

 private:
  static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK optionButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK operationInputHook(int code, WPARAM wParam, LPARAM lParam);
  static Win32Dialog* fromDialog(HWND dialog);

  BOOL initDialog(HWND hwnd);
  INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
  void command(WPARAM wParam, LPARAM lParam);
  INT_PTR notify(const NMHDR& header);
  void timerTick(UINT_PTR timerId);

  // The gate.
  void arrive(const GateEvent& event);
  void drain();
  void deliverCommand(const Command& command);
  // DeliveryBackend
  bool canTakeInput(int id) const override;
  // The native up-down control has proposed the step (UDN_DELTAPOS) and moves itself on the answer.
  void stepSpin(int id, int delta, const SpinModel::AskParent& askParent) override;
  bool ownsWindow(HWND hwnd) const;
  void discardQueuedInput();
  void setTaskbarProgress(int done, int total);

  bool createBitBox(const RuntimeControlDesc& desc);
  // Draws bit box `box` into dc, all of it: background, check mark, caption, focus.
  void paintBitBox(HWND box, HDC dc);
  // Lays the caption of box out in dc (whose font it changes) and tells where the mark goes.
  BitCaptionDrawing layoutBitBox(HWND box, HDC dc, RECT* glyph);
  bool createUpDown(const RuntimeControlDesc& desc);
  void setWindowTextQuietly(HWND hwnd, std::string_view text);
  void fitLabel(HWND label);
  HFONT dialogFontOfHeight(LONG height);
  void releaseFonts();
  void moveFocusFrom(HWND hwnd);
  // Runs send (a message that may make the up-down write its buddy) and
  // writes positionNow into the buddy itself when the native control left it alone.
  template <typename Send, typename Position>
  void writeSpinBuddy(int id, Send send, Position positionNow);
  std::optional<std::string> fileDialog(const FileDialogRequest& request, bool save);
  void setIcons();
  void finish();

  Language language_;
  HINSTANCE instance_;
  Options options_;
  HWND hwnd_ = nullptr;
  SIZE fixedSize_{};  // the window's size from its template, kept
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  DialogEvents* events_ = nullptr;
  bool ended_ = false;
  int result_ = 0;
  EventGate gate_;
  bool initialising_ = false;
  HHOOK inputHook_ = nullptr;  // while an operation runs
  bool busy_ = false;          // progress shows: the busy cursor
  ITaskbarList3* taskbar_ = nullptr;
  bool taskbarTried_ = false;
  bool comStarted_ = false;    // this backend's CoInitializeEx, undone with it
  int quiet_ = 0;  // control notifications muted: the port is changing a control
  HWND buddyWrite_ = nullptr;  // the buddy whose EN_CHANGE goes straight through
  // The step an up-down control proposes, while it waits for the answer (1 refuses it).
  struct ProposedStep {
    int id = kIdNone;
    int position = 0;
    int answer = 1;
  };
  std::optional<ProposedStep> proposedStep_;
  int buddyWrites_ = 0;

  std::deque<int> postedIds_;  // posted WM_COMMANDs not yet arrived
  std::set<int> timers_;
  std::map<HWND, WNDPROC> keptButtonProcs_;
  std::map<LONG, HFONT> fonts_;  // the dialog font at smaller heights, for labels and bit captions
  HWND toolTips_ = nullptr;      // one tooltip window for every control that has a tip; the dialog owns it
  std::set<int> tipped_;         // the controls that have one
  std::vector<HIMAGELIST> splitArrows_;  // the drop-down arrows of the option buttons
};

}  // namespace velmo::ui::win32
