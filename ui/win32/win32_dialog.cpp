// The Win32 dialog backend: the template as a modal dialog, its messages fed to the event gate, controls, prompts, placement.
#include "ui/win32/win32_dialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <uxtheme.h>
#include <vssym32.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/utf16_text.h"
#include "ui/bit_caption.h"
#include "ui/combo_model.h"
#include "ui/spin_control.h"
#include "ui/win32/win32_template.h"

namespace velmo::ui::win32 {

namespace {

using K = ControlKind;

// A timer id of the backend's own, outside the logic's 1 to 3.
constexpr UINT_PTR kSnapshotTimer = 0x5A7;

constexpr std::size_t kPathChars = MAX_PATH;  // the file dialogs edit a 260-character path in place

// The arrow of a split button's drop-down part, drawn as a shape: the button
// itself draws it as a character of the symbol font Marlett, which shows as
// a "6" where that font is missing. One image per push-button draw state
// (normal, hot, pressed, disabled, defaulted, defaulted and animated), the
// disabled one grey; nullptr when the list cannot be made.
HIMAGELIST makeSplitArrows(HWND button) {
  const HDC screen = ::GetDC(button);
  if (screen == nullptr) return nullptr;
  const int dpi = std::max(::GetDeviceCaps(screen, LOGPIXELSX), 96);
  const int width = 7 * dpi / 96 | 1;  // odd, so that the tip is one pixel
  const int rows = width / 2 + 1;
  const int size = width + 2;
  HIMAGELIST list = ::ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 6, 0);
  const HDC dc = ::CreateCompatibleDC(screen);
  constexpr COLORREF kTransparent = RGB(255, 0, 255);
  for (int state = 0; list != nullptr && dc != nullptr && state < 6; ++state) {
    const HBITMAP image = ::CreateCompatibleBitmap(screen, size, size);
    if (image == nullptr) break;
    const HGDIOBJ before = ::SelectObject(dc, image);
    const RECT all{0, 0, size, size};
    const HBRUSH clear = ::CreateSolidBrush(kTransparent);
    ::FillRect(dc, &all, clear);
    ::DeleteObject(clear);
    const HBRUSH ink = ::GetSysColorBrush(state == 3 ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    const int top = (size - rows) / 2;
    for (int row = 0; row < rows; ++row) {
      const RECT line{1 + row, top + row, 1 + width - row, top + row + 1};
      ::FillRect(dc, &line, ink);
    }
    ::SelectObject(dc, before);
    ::ImageList_AddMasked(list, image, kTransparent);
    ::DeleteObject(image);
  }
  if (dc != nullptr) ::DeleteDC(dc);
  ::ReleaseDC(button, screen);
  if (list != nullptr && ::ImageList_GetImageCount(list) != 6) {
    ::ImageList_Destroy(list);
    list = nullptr;
  }
  return list;
}

std::wstring windowText(HWND hwnd) {
  if (hwnd == nullptr) return {};
  const int n = ::GetWindowTextLengthW(hwnd);
  if (n <= 0) return {};
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = ::GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// The kind of a template or run-time control, for the notifications it may raise.
std::optional<ControlKind> kindOf(int id) {
  const ControlDesc* desc = findControl(id);
  if (desc == nullptr) return std::nullopt;
  return desc->kind;
}

// Whether a control's notification code reaches the logic: clicks of buttons
// and check boxes, list picks, the combo box's typing, edit changes.
bool passesOn(ControlKind kind, int code) {
  switch (kind) {
    case K::PushButton:
    case K::CheckBox:
      return code == BN_CLICKED;
    case K::DropDownList:
      return code == CBN_SELCHANGE;
    case K::ComboBox:
      return code == CBN_SELCHANGE || code == CBN_EDITCHANGE;
    case K::EditField:
      return code == EN_CHANGE;
    case K::GroupBox:
    case K::Label:
    case K::UpDown:
    case K::ProgressBar:
      break;
  }
  return false;
}

// The dialog whose operation the thread's message hook serves.
thread_local Win32Dialog* operationDialog = nullptr;

bool isBitBox(int id) { return id >= kIdBitBox0 && id <= kIdBitBox7; }

// Mouse and key messages of the client area: what the user aims at a control.
bool isUserInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

// Mutes control notifications while the port changes a control.
class Quiet {
 public:
  explicit Quiet(int& quiet) : quiet_(quiet) { ++quiet_; }
  ~Quiet() { --quiet_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int& quiet_;
};

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Releases what a snapshot needs on every path.
struct SnapshotDc {
  HWND window = nullptr;
  HDC source = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  ~SnapshotDc() {
    if (memory != nullptr && previous != nullptr) ::SelectObject(memory, previous);
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    if (memory != nullptr) ::DeleteDC(memory);
    if (source != nullptr) ::ReleaseDC(window, source);
  }
};

}  // namespace

Win32Dialog::Win32Dialog(Language language, HINSTANCE instance) : Win32Dialog(language, instance, Options{}) {}

Win32Dialog::Win32Dialog(Language language, HINSTANCE instance, Options options)
    : language_(language), instance_(instance), options_(std::move(options)) {}

Win32Dialog::~Win32Dialog() {
  if (taskbar_ != nullptr) taskbar_->Release();
  if (comStarted_) ::CoUninitialize();
  if (inputHook_ != nullptr) ::UnhookWindowsHookEx(inputHook_);
  if (operationDialog == this) operationDialog = nullptr;
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  releaseFonts();
  for (HIMAGELIST arrows : splitArrows_) ::ImageList_Destroy(arrows);  // after the buttons that drew them
  if (bigIcon_ != nullptr) ::DestroyIcon(bigIcon_);
  if (smallIcon_ != nullptr) ::DestroyIcon(smallIcon_);
}

void Win32Dialog::releaseFonts() {
  for (auto& [height, font] : fonts_) ::DeleteObject(font);
  fonts_.clear();
}

HWND Win32Dialog::control(int id) const {
  if (hwnd_ == nullptr) return nullptr;
  if (id == kIdDialog) return hwnd_;
  if (id == kIdNone) return nullptr;
  return ::GetDlgItem(hwnd_, id);
}

// The control that has the focus, or holds it (the edit field of the combo box); kIdNone for none.
int Win32Dialog::focusedControl() const {
  HWND h = ::GetFocus();
  while (h != nullptr && hwnd_ != nullptr && ::GetParent(h) != hwnd_) h = ::GetParent(h);
  return h != nullptr && hwnd_ != nullptr ? ::GetDlgCtrlID(h) : kIdNone;
}

Win32Dialog* Win32Dialog::fromDialog(HWND dialog) {
  if (dialog == nullptr) return nullptr;
  return reinterpret_cast<Win32Dialog*>(::GetWindowLongPtrW(dialog, DWLP_USER));
}

// ---- the dialog procedure ----

INT_PTR CALLBACK Win32Dialog::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Win32Dialog*>(lParam);
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    return self->initDialog(hwnd);
  }
  Win32Dialog* self = fromDialog(hwnd);
  if (self == nullptr || self->hwnd_ != hwnd) return FALSE;
  return self->handle(message, wParam, lParam);
}

BOOL Win32Dialog::initDialog(HWND hwnd) {
  hwnd_ = hwnd;
  RECT frame{};
  if (::GetWindowRect(hwnd_, &frame)) fixedSize_ = {frame.right - frame.left, frame.bottom - frame.top};
  setIcons();
  for (HWND child = ::GetWindow(hwnd_, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    std::array<wchar_t, 16> className{};
    ::GetClassNameW(child, className.data(), static_cast<int>(className.size()));
    if (::lstrcmpiW(className.data(), WC_STATICW) == 0) fitLabel(child);
  }
  if (!options_.snapshotPath.empty()) {
    ::SetTimer(hwnd_, kSnapshotTimer, static_cast<UINT>(std::max(options_.snapshotDelayMs, 0)), nullptr);
  }
  bool placeFocus = false;
  {
    const EventGate::Hold hold(gate_);
    initialising_ = true;
    placeFocus = events_->onInitDialog();
    initialising_ = false;
  }
  drain();
  return placeFocus ? TRUE : FALSE;
}

INT_PTR Win32Dialog::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (ended_) return FALSE;
  switch (message) {
    case WM_COMMAND:
      command(wParam, lParam);
      break;
    case WM_NOTIFY:
      return notify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_TIMER:
      timerTick(wParam);
      break;
    case WM_DEVICECHANGE:
      arrive(GateEvent::deviceChange());
      break;
    case WM_WINDOWPOSCHANGING: {
      // A fixed-size dialog: a size asked for from outside (a window system
      // without a window manager applies any) is not taken.
      auto& pos = *reinterpret_cast<WINDOWPOS*>(lParam);
      if ((pos.flags & SWP_NOSIZE) == 0 && fixedSize_.cx > 0 &&
          (pos.cx != fixedSize_.cx || pos.cy != fixedSize_.cy)) {
        pos.cx = fixedSize_.cx;
        pos.cy = fixedSize_.cy;
      }
      break;
    }
    case DM_GETDEFID: {
      // The dialog manager asks where Enter goes each time it is pressed
      // (and to show the default button): the button enterTarget names for
      // the control with the focus. None makes Enter an IDOK without a
      // control, which reaches nothing.
      const int target = enterTarget(focusedControl());
      ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, target == kIdNone ? 0 : MAKELONG(target, DC_HASDEFID));
      return TRUE;
    }
    case WM_SETCURSOR:
      // Over the window and its controls while the work runs; the default elsewhere.
      if (busy_ && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

void Win32Dialog::command(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  const HWND from = reinterpret_cast<HWND>(lParam);
  if (from == nullptr) {
    if (code == 0 && !postedIds_.empty() && postedIds_.front() == id) {
      postedIds_.pop_front();
      arrive(GateEvent::posted(id));
    } else if (id == IDCANCEL) {
      // The close box (WM_CLOSE) and Escape both come as IDCANCEL.
      arrive(GateEvent::close());
    }
    return;
  }
  if (quiet_ > 0) return;
  if (from == buddyWrite_ && code == EN_CHANGE) {
    ++buddyWrites_;
    deliverCommand({id, kEnChange, true});
    return;
  }
  const std::optional<ControlKind> kind = kindOf(id);
  if (!kind || !passesOn(*kind, code)) return;
  arrive(GateEvent::input(id, code));
}

INT_PTR Win32Dialog::notify(const NMHDR& header) {
  const int id = static_cast<int>(header.idFrom);
  if (header.code == static_cast<UINT>(UDN_DELTAPOS)) {
    const auto& step = reinterpret_cast<const NMUPDOWN&>(header);
    // The gate delivers the step at once or refuses it; stepSpin takes the logic's answer.
    int answer = 1;
    if (quiet_ == 0) {
      proposedStep_ = ProposedStep{id, step.iPos, 1};
      arrive(GateEvent::spinStep(id, step.iDelta));
      answer = proposedStep_->answer;
      proposedStep_.reset();
    }
    if (answer == 0) return FALSE;
    ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, answer);
    return TRUE;
  }
  if (header.code == static_cast<UINT>(NM_CUSTOMDRAW) && isBitBox(id) && header.hwndFrom == control(id)) {
    // Whichever stage comes first draws the whole box; the native drawing is skipped.
    const auto& draw = reinterpret_cast<const NMCUSTOMDRAW&>(header);
    if (draw.dwDrawStage == CDDS_PREERASE || draw.dwDrawStage == CDDS_PREPAINT) {
      paintBitBox(header.hwndFrom, draw.hdc);
      ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, CDRF_SKIPDEFAULT);
      return TRUE;
    }
    return FALSE;
  }
  if (header.code == static_cast<UINT>(BCN_DROPDOWN) && keptButtonProcs_.contains(header.hwndFrom)) {
    arrive(GateEvent::optionMenu(id));
  }
  return FALSE;
}

void Win32Dialog::timerTick(UINT_PTR timerId) {
  // The snapshot waits like any tick; delivered, it saves the window and asks to close.
  if (timerId == kSnapshotTimer) ::KillTimer(hwnd_, kSnapshotTimer);
  if (timerId != kSnapshotTimer && !timers_.contains(static_cast<int>(timerId))) return;
  arrive(GateEvent::timer(static_cast<int>(timerId)));
}

LRESULT CALLBACK Win32Dialog::optionButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32Dialog* self = fromDialog(::GetParent(hwnd));
  WNDPROC kept = nullptr;
  if (self != nullptr) {
    if (const auto it = self->keptButtonProcs_.find(hwnd); it != self->keptButtonProcs_.end()) kept = it->second;
  }
  if (kept == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_CONTEXTMENU && ::IsWindowEnabled(hwnd)) self->arrive(GateEvent::optionMenu(::GetDlgCtrlID(hwnd)));
  const LRESULT result = ::CallWindowProcW(kept, hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) self->keptButtonProcs_.erase(hwnd);
  return result;
}

// ---- the gate ----

void Win32Dialog::arrive(const GateEvent& event) {
  if (ended_ || events_ == nullptr) return;
  if (gate_.offer(event) == EventGate::Verdict::Deliver) drain();
}

void Win32Dialog::drain() {
  while (const std::optional<GateEvent> e = gate_.next()) {
    if (e->kind == GateEvent::Kind::Timer && e->id == static_cast<int>(kSnapshotTimer)) {
      // The snapshot waited like any tick; now it saves the window and asks to close.
      const EventGate::Hold hold(gate_);
      saveSnapshot(options_.snapshotPath);
      events_->onCloseRequest();
      continue;
    }
    deliver(*e, gate_, *events_, *this);
  }
}

// Enabled and not hidden itself; the dialog may not be on the screen yet
// (it shows when its queue first runs empty).
bool Win32Dialog::canTakeInput(int id) const {
  const HWND h = control(id);
  return h != nullptr && ::IsWindowEnabled(h) && (::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Win32Dialog::stepSpin(int id, int delta, const SpinModel::AskParent& askParent) {
  if (proposedStep_ && proposedStep_->id == id) proposedStep_->answer = askParent(proposedStep_->position, delta);
}

void Win32Dialog::deliverCommand(const Command& command) {
  if (events_ == nullptr || ended_) return;
  {
    const EventGate::Hold hold(gate_);
    events_->onCommand(command);
  }
  drain();
}

void Win32Dialog::finish() {
  for (int id : timers_) ::KillTimer(hwnd_, static_cast<UINT_PTR>(id));
  timers_.clear();
  if (hwnd_ != nullptr) ::KillTimer(hwnd_, kSnapshotTimer);
  postedIds_.clear();
  gate_.end();
}

// ---- operations ----

bool Win32Dialog::ownsWindow(HWND hwnd) const {
  return hwnd_ != nullptr && hwnd != nullptr && (hwnd == hwnd_ || ::IsChild(hwnd_, hwnd));
}

LRESULT CALLBACK Win32Dialog::operationInputHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    Win32Dialog* self = operationDialog;
    if (self != nullptr && self->gate_.dropsInput() && isUserInput(msg->message) && self->ownsWindow(msg->hwnd)) {
      // Escape never reaches the dialog manager, which would make it IDCANCEL, a close request.
      if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) self->gate_.requestCancel();
      msg->message = WM_NULL;
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void Win32Dialog::beginOperation() {
  gate_.beginOperation();
  if (inputHook_ == nullptr && operationDialog == nullptr) {
    inputHook_ = ::SetWindowsHookExW(WH_GETMESSAGE, &Win32Dialog::operationInputHook, nullptr, ::GetCurrentThreadId());
    if (inputHook_ != nullptr) operationDialog = this;
  }
}

void Win32Dialog::endOperation() {
  if (gate_.operations() == 1) {
    if (busy_) endProgress();
    discardQueuedInput();
    if (inputHook_ != nullptr) ::UnhookWindowsHookEx(std::exchange(inputHook_, nullptr));
    if (operationDialog == this) operationDialog = nullptr;
  }
  gate_.endOperation();
}

// The clicks and keys made while the handler kept the loop from running
// wait in the thread's queue; they go before the handler returns. Other
// messages (timers, the close box, posted commands) stay.
void Win32Dialog::discardQueuedInput() {
  if (hwnd_ == nullptr) return;
  MSG msg;
  while (::PeekMessageW(&msg, hwnd_, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE | PM_NOYIELD)) {
  }
  while (::PeekMessageW(&msg, hwnd_, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE | PM_NOYIELD)) {
  }
}

void Win32Dialog::showProgress(int done, int total) {
  if (hwnd_ == nullptr || ended_) return;
  // Command-line mode programs before the dialog manager first shows the window.
  if (!::IsWindowVisible(hwnd_)) ::ShowWindow(hwnd_, SW_SHOW);
  const int maximum = std::max(total, 1);
  if (const HWND bar = control(kIdProgressBar)) {
    ::SendMessageW(bar, PBM_SETRANGE32, 0, maximum);
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(done, 0, maximum)), 0);
    if ((::GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE) == 0) ::ShowWindow(bar, SW_SHOWNA);
  }
  if (!busy_) {
    busy_ = true;
    POINT at;
    if (::GetCursorPos(&at) && ownsWindow(::WindowFromPoint(at))) ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  }
  setTaskbarProgress(std::clamp(done, 0, maximum), maximum);
  // The hook turns these into nothing, and Escape into the cancel request.
  discardQueuedInput();
  ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Win32Dialog::endProgress() {
  if (const HWND bar = control(kIdProgressBar)) {
    ::ShowWindow(bar, SW_HIDE);
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
  }
  if (taskbar_ != nullptr && hwnd_ != nullptr) taskbar_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
  if (busy_) {
    busy_ = false;
    POINT at;
    // The cursor as the window under it wants it, without waiting for the mouse to move.
    if (::GetCursorPos(&at) && ownsWindow(::WindowFromPoint(at))) ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  }
}

// The taskbar button's progress. COM and the taskbar object are asked for
// once; a system without them (an older Windows, a wine without a taskbar)
// shows the progress in the window only.
void Win32Dialog::setTaskbarProgress(int done, int total) {
  if (!taskbarTried_) {
    taskbarTried_ = true;
    const HRESULT started = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    comStarted_ = SUCCEEDED(started);  // S_FALSE too: every successful call is undone once
    void* object = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &object)) &&
        object != nullptr) {
      taskbar_ = static_cast<ITaskbarList3*>(object);
      if (FAILED(taskbar_->HrInit())) {
        taskbar_->Release();
        taskbar_ = nullptr;
      }
    }
  }
  if (taskbar_ == nullptr) return;
  taskbar_->SetProgressState(hwnd_, TBPF_NORMAL);
  taskbar_->SetProgressValue(hwnd_, static_cast<ULONGLONG>(done), static_cast<ULONGLONG>(total));
}

// ---- DialogPort: the dialog ----

int Win32Dialog::runModal(DialogEvents& events) {
  if (events_ != nullptr) return result_;
  events_ = &events;
  const std::vector<std::uint8_t> dialogTemplate = buildDialogTemplate(language_);
  const INT_PTR r = ::DialogBoxIndirectParamW(instance_, reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()),
                                              nullptr, &Win32Dialog::dialogProc, reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;
  // Owned by the dialog, the tooltip window went with it.
  toolTips_ = nullptr;
  tipped_.clear();
  keptButtonProcs_.clear();
  releaseFonts();
  if (!ended_) return r == -1 ? -1 : static_cast<int>(r);
  return result_;
}

void Win32Dialog::endDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  finish();
  if (hwnd_ != nullptr) ::EndDialog(hwnd_, result);
}

void Win32Dialog::setIcons() {
  const auto load = [&](int metricX, int metricY) {
    return static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON,
                                           ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY), 0));
  };
  // Without the icon resource (a test program) the window keeps the default one.
  bigIcon_ = load(SM_CXICON, SM_CYICON);
  smallIcon_ = load(SM_CXSMICON, SM_CYSMICON);
  if (bigIcon_ != nullptr) ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  if (smallIcon_ != nullptr) ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

// ---- DialogPort: controls ----

bool Win32Dialog::createControl(int id) {
  const RuntimeControlDesc* desc = findRuntimeControl(id);
  if (desc == nullptr || hwnd_ == nullptr || control(id) != nullptr) return false;
  switch (desc->control.kind) {
    case K::CheckBox:
      return createBitBox(*desc);
    case K::UpDown:
      return createUpDown(*desc);
    default:
      return false;
  }
}

// A copy of box 23: its class, style (without WS_GROUP), extended style and
// size, the dialog's font, side by side to its right, behind the box before it.
bool Win32Dialog::createBitBox(const RuntimeControlDesc& desc) {
  const ControlDesc* sourceDesc = findControl(kIdBitBox7);
  const HWND source = control(kIdBitBox7);
  if (sourceDesc == nullptr || source == nullptr || sourceDesc->rect.w == 0) return false;

  RECT r;
  ::GetWindowRect(source, &r);
  ::MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&r), 2);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int column = (desc.control.rect.x - sourceDesc->rect.x) / sourceDesc->rect.w;

  std::array<wchar_t, 64> className{};
  if (::GetClassNameW(source, className.data(), static_cast<int>(className.size())) == 0) return false;
  const DWORD style = (static_cast<DWORD>(::GetWindowLongW(source, GWL_STYLE)) & ~static_cast<DWORD>(WS_GROUP)) |
                      WS_VISIBLE;
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongW(source, GWL_EXSTYLE)) & 0xFFFF;

  const HWND box = ::CreateWindowExW(exStyle, className.data(), L"", style, r.left + column * w, r.top, w, h, hwnd_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(desc.control.id)), instance_,
                                     nullptr);
  if (box == nullptr) return false;
  ::SendMessageW(box, WM_SETFONT, static_cast<WPARAM>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0)), TRUE);
  if (const HWND after = control(desc.insertAfter)) {
    ::SetWindowPos(box, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  return true;
}

bool Win32Dialog::createUpDown(const RuntimeControlDesc& desc) {
  const HWND buddy = control(desc.buddy);
  RECT r{desc.control.rect.x, desc.control.rect.y, desc.control.rect.x + desc.control.rect.w,
         desc.control.rect.y + desc.control.rect.h};
  ::MapDialogRect(hwnd_, &r);
  // CreateUpDownControl writes its start position into a buddy that shows
  // numbers; the shared spin control does not, so the buddy keeps its text.
  const std::wstring before = windowText(buddy);
  const Quiet quiet(quiet_);
  const SpinModel defaults;
  const HWND upDown =
      ::CreateUpDownControl(controlStyle(desc.control), r.left, r.top, r.right - r.left, r.bottom - r.top, hwnd_,
                            desc.control.id, instance_, buddy, defaults.upper(), defaults.lower(), defaults.position());
  if (upDown == nullptr) return false;
  if (buddy != nullptr && windowText(buddy) != before) ::SetWindowTextW(buddy, before.c_str());
  return true;
}

void Win32Dialog::makeOptionButton(int id) {
  const HWND button = control(id);
  const std::optional<ControlKind> kind = kindOf(id);
  if (button == nullptr || kind != K::PushButton || keptButtonProcs_.contains(button)) return;
  // Split buttons came with version 6 (Vista); the major version is the low byte.
  if (LOBYTE(LOWORD(::GetVersion())) >= 6) {
    const LONG style = ::GetWindowLongW(button, GWL_STYLE);
    ::SetWindowLongW(button, GWL_STYLE, style | BS_SPLITBUTTON);
    if (HIMAGELIST arrows = makeSplitArrows(button)) {
      BUTTON_SPLITINFO info{};
      info.mask = BCSIF_GLYPH | BCSIF_STYLE;
      info.himlGlyph = arrows;
      info.uSplitStyle = BCSS_IMAGE;
      if (::SendMessageW(button, BCM_SETSPLITINFO, 0, reinterpret_cast<LPARAM>(&info)) != FALSE) {
        splitArrows_.push_back(arrows);
      } else {
        ::ImageList_Destroy(arrows);
      }
    }
    ::InvalidateRect(button, nullptr, TRUE);
  }
  const auto kept = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Dialog::optionButtonProc)));
  if (kept != nullptr) keptButtonProcs_[button] = kept;
}

std::string Win32Dialog::text(int id) const { return toUtf8(windowText(control(id))); }

void Win32Dialog::setWindowTextQuietly(HWND hwnd, std::string_view text) {
  const Quiet quiet(quiet_);
  ::SetWindowTextW(hwnd, toWide(text).c_str());
}

void Win32Dialog::setText(int id, std::string_view text) {
  const HWND h = control(id);
  if (h == nullptr) return;
  if (id == kIdDialog) {
    ::SetWindowTextW(h, toWide(text).c_str());
    return;
  }
  const std::optional<ControlKind> kind = kindOf(id);
  if (!kind || *kind == K::DropDownList || *kind == K::UpDown) return;
  setWindowTextQuietly(h, text);
  if (*kind == K::Label) fitLabel(h);
  if (const auto code = textChangeNotification(*kind, TextSource::Program)) deliverCommand({id, *code, true});
}

HFONT Win32Dialog::dialogFontOfHeight(LONG height) {
  if (const auto it = fonts_.find(height); it != fonts_.end()) return it->second;
  const auto base = reinterpret_cast<HFONT>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  if (base == nullptr || ::GetObjectW(base, sizeof lf, &lf) == 0) return nullptr;
  lf.lfHeight = height;
  lf.lfWidth = 0;
  HFONT font = ::CreateFontIndirectW(&lf);
  if (font != nullptr) fonts_[height] = font;
  return font;
}

// ---- bit boxes ----

namespace {

// The dialog font's height at a caption step (ui/bit_caption.h), keeping its sign.
LONG heightAtStep(LONG full, int step) {
  double h = static_cast<double>(full);
  for (int i = 0; i < step; ++i) h *= kCaptionStepScale;
  const auto rounded = static_cast<LONG>(h < 0 ? h - 0.5 : h + 0.5);
  return rounded == 0 ? (full < 0 ? -1 : 1) : rounded;
}

SIZE textExtent(HDC dc, const std::wstring& text) {
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  return extent;
}

// Where a line of text in dc's font falls, from the x where it is drawn.
struct LineSpan {
  int left = 0;   // of its first pixel, or 0
  int width = 0;  // from there to the end of its last pixel or of its advance, whichever is further
};

// GetTextExtentPoint32W's width, widened to what the line really puts on
// the screen: Wine's Tahoma draws some small sizes from bitmap strikes that
// are wider than the widths it reports (at 9 and 10 pixels, as wide as at
// 11), which would clip a caption that the reported width lets through.
LineSpan lineSpan(HDC dc, const std::wstring& text) {
  const SIZE extent = textExtent(dc, text);
  LineSpan span{0, static_cast<int>(extent.cx)};
  if (text.empty()) return span;
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  const int pad = static_cast<int>(tm.tmHeight);
  const int w = static_cast<int>(extent.cx) * 2 + 2 * pad;
  const int h = static_cast<int>(tm.tmHeight) + 2 * pad;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC memory = ::CreateCompatibleDC(dc);
  const HBITMAP bitmap =
      memory != nullptr ? ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bitmap != nullptr && bits != nullptr) {
    const HGDIOBJ keptBitmap = ::SelectObject(memory, bitmap);
    const HGDIOBJ keptFont = ::SelectObject(memory, ::GetCurrentObject(dc, OBJ_FONT));
    auto* px = static_cast<std::uint32_t*>(bits);
    std::fill(px, px + static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0x00FFFFFFu);
    ::SetBkMode(memory, TRANSPARENT);
    ::SetTextColor(memory, RGB(0, 0, 0));
    ::TextOutW(memory, pad, pad, text.c_str(), static_cast<int>(text.size()));
    ::GdiFlush();
    int first = w;
    int last = -1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if ((px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] &
             0x00FFFFFFu) != 0x00FFFFFFu) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
    if (last >= first) {
      span.left = std::min(0, first - pad);
      span.width = std::max(static_cast<int>(extent.cx), last - pad + 1) - span.left;
    }
    ::SelectObject(memory, keptFont);
    ::SelectObject(memory, keptBitmap);
  }
  if (bitmap != nullptr) ::DeleteObject(bitmap);
  if (memory != nullptr) ::DeleteDC(memory);
  return span;
}

// The check mark's size: the theme's, else the classic 13 pixels at 96 dpi.
SIZE checkMarkSize(HWND box, HDC dc) {
  if (HTHEME theme = ::GetWindowTheme(box)) {
    SIZE size{};
    if (SUCCEEDED(::GetThemePartSize(theme, dc, BP_CHECKBOX, CBS_UNCHECKEDNORMAL, nullptr, TS_DRAW, &size)) &&
        size.cx > 0 && size.cy > 0) {
      return size;
    }
  }
  const int side = ::MulDiv(13, ::GetDeviceCaps(dc, LOGPIXELSY), 96);
  return {side, side};
}

}  // namespace

Win32Dialog::BitCaptionDrawing Win32Dialog::layoutBitBox(HWND box, HDC dc, RECT* glyph) {
  RECT client;
  ::GetClientRect(box, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  // The mark centred in the top third, which is one line of the dialog's font.
  const SIZE mark = checkMarkSize(box, dc);
  const int line = height / 3;
  RECT g{(width - mark.cx) / 2, std::max(0, (line - static_cast<int>(mark.cy)) / 2), 0, 0};
  g.right = g.left + mark.cx;
  g.bottom = g.top + mark.cy;
  if (glyph != nullptr) *glyph = g;

  BitCaptionDrawing out;
  out.top = std::min(static_cast<int>(g.bottom) + 1, line);
  const auto base = reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  const bool scalable = base != nullptr && ::GetObjectW(base, sizeof lf, &lf) != 0 && lf.lfHeight != 0;
  const auto fontAt = [&](int step) -> HFONT {
    if (step == 0 || !scalable) return base;
    HFONT f = dialogFontOfHeight(heightAtStep(lf.lfHeight, step));
    return f != nullptr ? f : base;
  };
  const auto select = [&](int step) {
    if (HFONT f = fontAt(step)) ::SelectObject(dc, f);
  };
  TEXTMETRICW tm{};
  select(0);
  ::GetTextMetricsW(dc, &tm);
  const CaptionRoom room{width - captionGap(tm.tmAveCharWidth), height - out.top};
  const CaptionMetrics metrics{[&](std::string_view text, int step) {
                                 select(step);
                                 return lineSpan(dc, toWide(text)).width;
                               },
                               [&](int step) {
                                 select(step);
                                 TEXTMETRICW m{};
                                 ::GetTextMetricsW(dc, &m);
                                 return static_cast<int>(m.tmHeight);
                               }};
  const CaptionLayout layout = layoutBitCaption(toUtf8(windowText(box)), room, metrics);
  out.font = fontAt(layout.step);
  for (const std::string& l : layout.lines) out.lines.push_back(toWide(l));
  if (out.font != nullptr) ::SelectObject(dc, out.font);
  return out;
}

void Win32Dialog::paintBitBox(HWND box, HDC dc) {
  const int saved = ::SaveDC(dc);
  RECT client;
  ::GetClientRect(box, &client);
  // The background and colours the dialog gives its check boxes.
  auto brush = reinterpret_cast<HBRUSH>(
      ::SendMessageW(hwnd_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box)));
  if (brush == nullptr) brush = ::GetSysColorBrush(COLOR_BTNFACE);
  ::FillRect(dc, &client, brush);

  RECT glyph{};
  const BitCaptionDrawing caption = layoutBitBox(box, dc, &glyph);
  const auto state = static_cast<UINT>(::SendMessageW(box, BM_GETSTATE, 0, 0));
  const bool enabled = ::IsWindowEnabled(box) != FALSE;
  const bool checked = (state & BST_CHECKED) != 0;
  const bool pushed = (state & BST_PUSHED) != 0;
  if (HTHEME theme = ::GetWindowTheme(box)) {
    int part = checked ? CBS_CHECKEDNORMAL : CBS_UNCHECKEDNORMAL;
    if (!enabled) {
      part += CBS_UNCHECKEDDISABLED - CBS_UNCHECKEDNORMAL;
    } else if (pushed) {
      part += CBS_UNCHECKEDPRESSED - CBS_UNCHECKEDNORMAL;
    } else if ((state & BST_HOT) != 0) {
      part += CBS_UNCHECKEDHOT - CBS_UNCHECKEDNORMAL;
    }
    ::DrawThemeBackground(theme, dc, BP_CHECKBOX, part, &glyph, nullptr);
  } else {
    UINT flags = DFCS_BUTTONCHECK;
    if (checked) flags |= DFCS_CHECKED;
    if (pushed) flags |= DFCS_PUSHED;
    if (!enabled) flags |= DFCS_INACTIVE;
    ::DrawFrameControl(dc, &glyph, DFC_BUTTON, flags);
  }

  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  ::SetTextColor(dc, ::GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  RECT ink{client.right, caption.top, client.left, caption.top};
  for (std::size_t i = 0; i < caption.lines.size(); ++i) {
    const std::wstring& line = caption.lines[i];
    const int top = caption.top + static_cast<int>(i) * tm.tmHeight;
    // Centred by what it draws, which is what was measured.
    const LineSpan span = lineSpan(dc, line);
    const int x = (client.right - span.width) / 2;
    ::TextOutW(dc, x - span.left, top, line.c_str(), static_cast<int>(line.size()));
    ink.left = std::min(ink.left, static_cast<LONG>(x));
    ink.right = std::max(ink.right, static_cast<LONG>(x + span.width));
    ink.bottom = top + tm.tmHeight;
  }
  const auto cues = static_cast<UINT>(::SendMessageW(box, WM_QUERYUISTATE, 0, 0));
  if ((state & BST_FOCUS) != 0 && (cues & UISF_HIDEFOCUS) == 0 && ink.right > ink.left) {
    ::InflateRect(&ink, 1, 0);
    ::DrawFocusRect(dc, &ink);
  }
  ::RestoreDC(dc, saved);
}

std::optional<Win32Dialog::BitCaptionDrawing> Win32Dialog::bitCaptionDrawing(int id) {
  const HWND box = isBitBox(id) ? control(id) : nullptr;
  if (box == nullptr) return std::nullopt;
  const HDC dc = ::GetDC(box);
  if (dc == nullptr) return std::nullopt;
  const int saved = ::SaveDC(dc);
  BitCaptionDrawing d = layoutBitBox(box, dc, nullptr);
  ::RestoreDC(dc, saved);
  ::ReleaseDC(box, dc);
  return d;
}

void Win32Dialog::fitLabel(HWND label) {
  const auto base = reinterpret_cast<HFONT>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  if (base == nullptr || ::GetObjectW(base, sizeof lf, &lf) == 0 || lf.lfHeight == 0) return;
  const std::wstring text = windowText(label);
  RECT client;
  ::GetClientRect(label, &client);
  const LONG style = ::GetWindowLongW(label, GWL_STYLE);
  UINT format = DT_CALCRECT | DT_WORDBREAK | DT_NOCLIP;
  if ((style & SS_TYPEMASK) == SS_CENTER) format |= DT_CENTER;
  if ((style & SS_NOPREFIX) != 0) format |= DT_NOPREFIX;

  // Heights keep their sign: negative is the character height, as dialog fonts are made.
  const LONG full = lf.lfHeight;
  const LONG smallest = full < 0 ? -((-full * 3 + 3) / 4) : (full * 3 + 3) / 4;
  const LONG step = full < 0 ? 1 : -1;
  HFONT chosen = base;
  if (!text.empty()) {
    const HDC dc = ::GetDC(label);
    const HGDIOBJ previous = ::GetCurrentObject(dc, OBJ_FONT);
    for (LONG height = full;; height += step) {
      HFONT font = height == full ? base : dialogFontOfHeight(height);
      if (font == nullptr) break;
      ::SelectObject(dc, font);
      RECT needed{0, 0, client.right, 0};
      ::DrawTextW(dc, text.c_str(), -1, &needed, format);
      chosen = font;
      if (needed.right <= client.right && needed.bottom <= client.bottom) break;
      if (height == smallest) break;
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(label, dc);
  }
  if (reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)) != chosen) {
    ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
  }
}

// A control that loses its focus by being disabled or hidden hands it on, so
// the keyboard keeps working.
void Win32Dialog::moveFocusFrom(HWND hwnd) {
  if (hwnd != nullptr && ::GetFocus() == hwnd) ::SendMessageW(hwnd_, WM_NEXTDLGCTL, 0, FALSE);
}

void Win32Dialog::enable(int id, bool enabled) {
  const HWND h = control(id);
  if (h == nullptr) return;
  if (!enabled) moveFocusFrom(h);
  ::EnableWindow(h, enabled ? TRUE : FALSE);
}

void Win32Dialog::show(int id, bool visible) {
  const HWND h = control(id);
  if (h == nullptr) return;
  if (!visible) moveFocusFrom(h);
  ::ShowWindow(h, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32Dialog::setChecked(int id, bool checked) {
  const HWND h = control(id);
  if (h != nullptr && kindOf(id) == K::CheckBox) {
    ::SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

bool Win32Dialog::isChecked(int id) const {
  const HWND h = control(id);
  return h != nullptr && kindOf(id) == K::CheckBox && ::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// ---- DialogPort: combo box and drop-down list ----

namespace {

bool isCombo(int id) {
  const std::optional<ControlKind> kind = kindOf(id);
  return kind == K::ComboBox || kind == K::DropDownList;
}

}  // namespace

void Win32Dialog::comboReset(int id) {
  const HWND h = control(id);
  if (h == nullptr || !isCombo(id)) return;
  const Quiet quiet(quiet_);
  ::SendMessageW(h, CB_RESETCONTENT, 0, 0);
  if (kindOf(id) == K::ComboBox) ::SetWindowTextW(h, L"");
  if (kindOf(id) == K::DropDownList) ::SendMessageW(h, CB_SETDROPPEDWIDTH, 0, 0);
}

int Win32Dialog::comboAdd(int id, std::string_view text) {
  const HWND h = control(id);
  if (h == nullptr || !isCombo(id)) return -1;
  const Quiet quiet(quiet_);
  const std::wstring wide = toWide(text);
  const LRESULT index = ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  if (index >= 0 && kindOf(id) == K::DropDownList) {
    // The open list grows to its widest item (CB_SETDROPPEDWIDTH never makes it narrower than the box).
    const HDC dc = ::GetDC(h);
    const HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(h, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
    ::SelectObject(dc, previous);
    ::ReleaseDC(h, dc);
    const LONG need = extent.cx + 4 * ::GetSystemMetrics(SM_CXEDGE) + ::GetSystemMetrics(SM_CXVSCROLL);
    if (need > ::SendMessageW(h, CB_GETDROPPEDWIDTH, 0, 0)) ::SendMessageW(h, CB_SETDROPPEDWIDTH, need, 0);
  }
  return index < 0 ? -1 : static_cast<int>(index);
}

void Win32Dialog::comboSetItemData(int id, int index, std::int64_t data) {
  const HWND h = control(id);
  if (h == nullptr || !isCombo(id)) return;
  const Quiet quiet(quiet_);
  ::SendMessageW(h, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
}

std::int64_t Win32Dialog::comboItemData(int id, int index) const {
  const HWND h = control(id);
  if (h == nullptr || !isCombo(id)) return -1;
  if (index < 0 || index >= ::SendMessageW(h, CB_GETCOUNT, 0, 0)) return -1;
  return static_cast<std::int64_t>(::SendMessageW(h, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void Win32Dialog::comboSetSelection(int id, int index) {
  const HWND h = control(id);
  if (h == nullptr || !isCombo(id)) return;
  const Quiet quiet(quiet_);
  const bool valid = index >= 0 && index < ::SendMessageW(h, CB_GETCOUNT, 0, 0);
  // -1 also empties the edit field of the combo box.
  ::SendMessageW(h, CB_SETCURSEL, valid ? static_cast<WPARAM>(index) : static_cast<WPARAM>(-1), 0);
}

int Win32Dialog::comboSelection(int id) const {
  const HWND h = control(id);
  if (h == nullptr || !isCombo(id)) return -1;
  const LRESULT index = ::SendMessageW(h, CB_GETCURSEL, 0, 0);
  return index < 0 ? -1 : static_cast<int>(index);
}

void Win32Dialog::setToolTip(int id, std::string_view text) {
  const HWND h = control(id);
  if (h == nullptr || h == hwnd_) return;
  if (toolTips_ == nullptr) {
    if (text.empty()) return;
    toolTips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                  instance_, nullptr);
    if (toolTips_ == nullptr) return;
    // A maximum width makes the tooltip break its text at line feeds.
    ::SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, 800);
  }
  std::wstring wide = toWide(text);
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(h);
  tool.lpszText = wide.data();
  if (wide.empty()) {
    if (tipped_.erase(id) > 0) ::SendMessageW(toolTips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  } else if (tipped_.insert(id).second) {
    ::SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  } else {
    ::SendMessageW(toolTips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// ---- DialogPort: spin controls ----

namespace {

bool setsBuddyInt(HWND upDown) { return (::GetWindowLongW(upDown, GWL_STYLE) & UDS_SETBUDDYINT) != 0; }

struct SpinRange {
  int lower = 0;
  int upper = 0;
};

SpinRange rangeOf(HWND upDown) {
  SpinRange r;
  ::SendMessageW(upDown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&r.lower), reinterpret_cast<LPARAM>(&r.upper));
  return r;
}

}  // namespace

template <typename Send, typename Position>
void Win32Dialog::writeSpinBuddy(int id, Send send, Position positionNow) {
  const HWND upDown = control(id);
  if (upDown == nullptr || kindOf(id) != K::UpDown) return;
  const HWND buddy = reinterpret_cast<HWND>(::SendMessageW(upDown, UDM_GETBUDDY, 0, 0));
  if (!setsBuddyInt(upDown) || buddy == nullptr) {
    send(upDown);
    return;
  }
  const HWND outerBuddy = buddyWrite_;
  const int outerWrites = buddyWrites_;
  buddyWrite_ = buddy;
  buddyWrites_ = 0;
  send(upDown);
  const bool written = buddyWrites_ > 0;
  buddyWrite_ = outerBuddy;
  buddyWrites_ = outerWrites;
  // The native control skips text that reads the same; the shared one
  // writes the position every time, and the buddy reports it.
  if (!written) {
    const auto base = static_cast<int>(::SendMessageW(upDown, UDM_GETBASE, 0, 0));
    const bool thousands = (::GetWindowLongW(upDown, GWL_STYLE) & UDS_NOTHOUSANDS) == 0;
    setText(::GetDlgCtrlID(buddy), formatSpinNumber(positionNow(upDown), base, thousands));
  }
}

void Win32Dialog::spinSetRange(int id, int lower, int upper) {
  const HWND upDown = control(id);
  if (upDown != nullptr && kindOf(id) == K::UpDown) ::SendMessageW(upDown, UDM_SETRANGE32, lower, upper);
}

void Win32Dialog::spinSetPosition(int id, int position) {
  int clamped = position;
  writeSpinBuddy(
      id,
      [&](HWND upDown) {
        const SpinRange r = rangeOf(upDown);
        clamped = std::clamp(position, std::min(r.lower, r.upper), std::max(r.lower, r.upper));
        ::SendMessageW(upDown, UDM_SETPOS32, 0, clamped);
      },
      [&](HWND) { return clamped; });
}

void Win32Dialog::spinSetBase(int id, int base) {
  if (base != 10 && base != 16) return;
  writeSpinBuddy(
      id, [&](HWND upDown) { ::SendMessageW(upDown, UDM_SETBASE, static_cast<WPARAM>(base), 0); },
      [](HWND upDown) {
        BOOL error = FALSE;
        return static_cast<int>(::SendMessageW(upDown, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)));
      });
}

SpinReading Win32Dialog::spinPosition(int id) {
  const HWND upDown = control(id);
  if (upDown == nullptr || kindOf(id) != K::UpDown) return {0, true};
  BOOL error = FALSE;
  if (!setsBuddyInt(upDown)) {
    const auto position = static_cast<int>(::SendMessageW(upDown, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)));
    return {position, true};
  }
  // The shared reading decides what counts as a number (the native one also
  // drops the locale's thousands separator from hexadecimal text); only text
  // it accepts moves the native position.
  const HWND buddy = reinterpret_cast<HWND>(::SendMessageW(upDown, UDM_GETBUDDY, 0, 0));
  const auto base = static_cast<int>(::SendMessageW(upDown, UDM_GETBASE, 0, 0));
  const std::optional<long long> number = parseSpinNumber(toUtf8(windowText(buddy)), base);
  const SpinRange r = rangeOf(upDown);
  if (!number || *number < std::min(r.lower, r.upper) || *number > std::max(r.lower, r.upper)) return {0, true};
  const auto position = static_cast<int>(::SendMessageW(upDown, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)));
  return {position, error != FALSE};
}

// ---- DialogPort: timers ----

void Win32Dialog::startTimer(int timerId, int intervalMs) {
  if (ended_ || hwnd_ == nullptr) return;
  // A restarted timer's first tick comes one full period later.
  gate_.timerReset(timerId);
  const UINT interval = static_cast<UINT>(std::max(intervalMs, kMinTimerIntervalMs));
  if (::SetTimer(hwnd_, static_cast<UINT_PTR>(timerId), interval, nullptr) != 0) timers_.insert(timerId);
}

void Win32Dialog::stopTimer(int timerId) {
  gate_.timerReset(timerId);
  if (!timers_.erase(timerId)) return;
  if (hwnd_ != nullptr) ::KillTimer(hwnd_, static_cast<UINT_PTR>(timerId));
}

// ---- DialogPort: prompts ----

void Win32Dialog::messageBox(MessageBoxType type, std::string_view title, std::string_view text) {
  UINT flags = MB_OK;
  if (type == MessageBoxType::Warning) flags |= MB_ICONWARNING;
  if (type == MessageBoxType::Information) flags |= MB_ICONINFORMATION;
  {
    const EventGate::Hold hold(gate_);
    ::MessageBoxW(hwnd_, toWide(text).c_str(), toWide(title).c_str(), flags);
  }
  drain();  // only outside a handler, where nothing else would let the held events through
}

int Win32Dialog::popupMenu(int popupIndex, std::uint32_t checkedPositions) {
  HMENU menu = buildOptionMenu(language_);
  if (menu == nullptr) return 0;
  int chosen = 0;
  if (HMENU popup = ::GetSubMenu(menu, popupIndex)) {
    // Positions without an item (7 of the Verify popup) change nothing.
    for (UINT position = 0; position < 8; ++position) {
      const bool on = ((checkedPositions >> position) & 1u) != 0;
      ::CheckMenuItem(popup, position, MF_BYPOSITION | (on ? MF_CHECKED : MF_UNCHECKED));
    }
    // Where the mouse was at the last message, also for a menu asked for from the keyboard.
    const DWORD at = ::GetMessagePos();
    const EventGate::Hold hold(gate_);
    chosen = static_cast<int>(::TrackPopupMenu(popup, TPM_RETURNCMD, GET_X_LPARAM(at), GET_Y_LPARAM(at), 0, hwnd_,
                                               nullptr));
  }
  ::DestroyMenu(menu);
  drain();
  return chosen;
}

std::optional<std::string> Win32Dialog::fileDialog(const FileDialogRequest& request, bool save) {
  // Name and pattern pairs, each ended by NUL, the list by one more NUL.
  std::wstring filter;
  for (const FileFilter& f : request.filters) {
    filter += toWide(f.name);
    filter += L'\0';
    filter += toWide(f.pattern);
    filter += L'\0';
  }
  filter += L'\0';

  std::array<wchar_t, kPathChars> path{};
  const std::wstring initial = toWide(request.initialPath);
  std::copy_n(initial.begin(), std::min(initial.size(), path.size() - 1), path.begin());
  const std::wstring extension = toWide(request.defaultExtension);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFilter = request.filters.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(request.filterIndex + 1);
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = static_cast<DWORD>(path.size());
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  ofn.Flags = OFN_EXPLORER;
  if (request.hideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
  if (save) {
    ofn.Flags |= OFN_PATHMUSTEXIST;
    if (request.overwritePrompt) ofn.Flags |= OFN_OVERWRITEPROMPT;
  } else if (request.mustExist) {
    ofn.Flags |= OFN_FILEMUSTEXIST;
  }

  BOOL chosen = FALSE;
  {
    const EventGate::Hold hold(gate_);
    chosen = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
  }
  drain();
  if (!chosen) return std::nullopt;
  return toUtf8(path.data());
}

std::optional<std::string> Win32Dialog::openFileDialog(const FileDialogRequest& request) {
  return fileDialog(request, false);
}

std::optional<std::string> Win32Dialog::saveFileDialog(const FileDialogRequest& request) {
  return fileDialog(request, true);
}

void Win32Dialog::beep() { ::MessageBeep(MB_OK); }

// ---- DialogPort: placement, posted and sent commands ----

std::optional<ScreenPoint> Win32Dialog::windowPosition() const {
  if (hwnd_ == nullptr) return std::nullopt;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!::GetWindowPlacement(hwnd_, &placement)) return std::nullopt;
  return ScreenPoint{placement.rcNormalPosition.left, placement.rcNormalPosition.top};
}

bool Win32Dialog::setWindowPosition(ScreenPoint topLeft) {
  if (hwnd_ == nullptr) return false;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!::GetWindowPlacement(hwnd_, &placement)) return false;
  ::OffsetRect(&placement.rcNormalPosition, topLeft.x - placement.rcNormalPosition.left,
               topLeft.y - placement.rcNormalPosition.top);
  // Still initialising: the dialog shows itself once that is done.
  if (!::IsWindowVisible(hwnd_)) placement.showCmd = SW_HIDE;
  return ::SetWindowPlacement(hwnd_, &placement) != FALSE;
}

void Win32Dialog::postCommand(int id) {
  if (ended_ || hwnd_ == nullptr) return;
  // Behind the running handler, at the gate: ahead of what waits there
  // already. From the initialisation and from outside any handler, in the
  // dialog's queue, so that they run once its loop runs (before the window
  // shows itself, and before timer messages); also while earlier ones are
  // still in the queue, which keeps them in posting order.
  if (!gate_.open() && !initialising_ && postedIds_.empty()) {
    gate_.offer(GateEvent::posted(id));
    return;
  }
  if (::PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(id, 0), 0)) postedIds_.push_back(id);
}

void Win32Dialog::sendNotification(int id, int code) { deliverCommand({id, code, true}); }

void Win32Dialog::sendCommand(int id) { deliverCommand({id, kBnClicked, false}); }

// ---- snapshots ----

bool Win32Dialog::saveSnapshot(const std::wstring& path) const {
  if (hwnd_ == nullptr || path.empty()) return false;
  RECT r;
  if (!::GetWindowRect(hwnd_, &r)) return false;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;  // bottom-up, as BMP files are
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
  const DWORD imageBytes = stride * static_cast<DWORD>(h);

  SnapshotDc dc;
  dc.window = hwnd_;
  dc.source = ::GetWindowDC(hwnd_);
  if (dc.source == nullptr) return false;
  dc.memory = ::CreateCompatibleDC(dc.source);
  void* bits = nullptr;
  dc.bitmap = ::CreateDIBSection(dc.source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dc.memory == nullptr || dc.bitmap == nullptr || bits == nullptr) return false;
  dc.previous = ::SelectObject(dc.memory, dc.bitmap);
  // What the window shows now, caption and controls as they were drawn.
  ::UpdateWindow(hwnd_);
  if (!::BitBlt(dc.memory, 0, 0, w, h, dc.source, 0, 0, SRCCOPY)) return false;
  ::GdiFlush();

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageBytes;
  info.bmiHeader.biSizeImage = imageBytes;

  const FileHandle out(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  return ::WriteFile(out.get(), &file, sizeof file, &written, nullptr) && written == sizeof file &&
         ::WriteFile(out.get(), &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
         written == sizeof info.bmiHeader && ::WriteFile(out.get(), bits, imageBytes, &written, nullptr) &&
         written == imageBytes;
}

}  // namespace velmo::ui::win32
