// The event rules on the Win32 backend under wine: its driver for the shared conformance suite.
//
// Input and system messages are posted to the dialog's windows, where they
// wait in the thread's queue as the system's own would. Prompts are answered
// from a thread timer, which runs inside the prompt's modal loop, and so
// does what a case does meanwhile.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dbt.h>

#include <array>
#include <functional>
#include <map>
#include <string>

#include "tests/ui/event_gate_conformance.h"
#include "ui/win32/win32_dialog.h"

namespace velmo::ui::conformance {
namespace {

using win32::Win32Dialog;

class Win32GateDriver final : public GateDriver {
 public:
  Win32GateDriver() : dialog_(Language::English, ::GetModuleHandleW(nullptr)) { current() = this; }
  ~Win32GateDriver() override { current() = nullptr; }
  Win32GateDriver(const Win32GateDriver&) = delete;
  Win32GateDriver& operator=(const Win32GateDriver&) = delete;

  DialogPort& port() override { return dialog_; }

  int run(DialogEvents& logic) override {
    const UINT_PTR watchdog = ::SetTimer(nullptr, 0, 15000, &Win32GateDriver::watchdogProc);
    const int result = dialog_.runModal(logic);
    ::KillTimer(nullptr, watchdog);
    return result;
  }

  void click(int id) override {
    const HWND h = dialog_.control(id);
    ASSERT_NE(h, nullptr) << id;
    RECT rc;
    ::GetClientRect(h, &rc);
    const LPARAM at = MAKELPARAM(rc.right / 2, rc.bottom / 2);
    ::PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(h, WM_LBUTTONUP, 0, at);
  }

  // The focus moves to Write in turn with the other input (a click moves it
  // too), as when the user tabs there, then Enter.
  void pressEnter() override {
    const HWND write = dialog_.control(kIdWrite);
    ::PostMessageW(dialog_.window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(write), TRUE);
    ::PostMessageW(write, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    ::PostMessageW(write, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001u));
  }

  // The up-down control steps its buddy on the arrow keys.
  void arrowUp(int /*spin*/, int buddy) override {
    const HWND h = dialog_.control(buddy);
    ASSERT_NE(h, nullptr) << buddy;
    ::PostMessageW(h, WM_KEYDOWN, VK_UP, 0x01480001);
    ::PostMessageW(h, WM_KEYUP, VK_UP, static_cast<LPARAM>(0xC1480001u));
  }

  // To the control with the focus (for the combo box its edit field), as the system queues the key.
  void pressEnterIn(int id) override { pressIn(id, VK_RETURN, 0x1C); }
  void pressSpaceIn(int id) override { pressIn(id, VK_SPACE, 0x39); }
  void pressIn(int id, WPARAM key, unsigned scanCode) {
    const HWND h = dialog_.control(id);
    ASSERT_NE(h, nullptr) << id;
    ::SetFocus(h);
    const HWND to = ::GetFocus() != nullptr ? ::GetFocus() : h;
    ::PostMessageW(to, WM_KEYDOWN, key, static_cast<LPARAM>(0x00000001u | (scanCode << 16)));
    ::PostMessageW(to, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u | (scanCode << 16)));
  }

  // To the control with the focus (the dialog when none has it), as the system queues the key.
  void pressEscape() override {
    HWND to = ::GetFocus();
    if (to == nullptr || (to != dialog_.window() && !::IsChild(dialog_.window(), to))) to = dialog_.window();
    ::PostMessageW(to, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    ::PostMessageW(to, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
  }

  void deviceChange() override { postToDialog(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED); }
  void closeRequest() override { postToDialog(WM_CLOSE, 0); }

  void busy(int ms) override { ::Sleep(static_cast<DWORD>(ms)); }

  void letLoopRun(int ms) override {
    pump([] { return false; }, static_cast<ULONGLONG>(ms));
  }

  void messageBoxWhile(const std::function<void()>& meanwhile) override {
    meanwhile_ = &meanwhile;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &Win32GateDriver::promptProc);
    dialog_.messageBox(MessageBoxType::Plain, "Velmo", "Successful");
    ::KillTimer(nullptr, timer);
    meanwhile_ = nullptr;
  }

  // A thread timer's tick is made only when nothing else waits in the queue.
  void whenQuiet(std::function<void()> then) override {
    const UINT_PTR timer = ::SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &Win32GateDriver::quietProc);
    if (timer != 0) quiet_[timer] = std::move(then);
  }

 private:
  static Win32GateDriver*& current() {
    static Win32GateDriver* driver = nullptr;
    return driver;
  }

  // Inside a prompt the message is taken from the queue before this returns.
  void postToDialog(UINT message, WPARAM wParam) {
    const std::uint64_t before = dialog_.gate().offered();
    ::PostMessageW(dialog_.window(), message, wParam, 0);
    if (inPrompt_) {
      EXPECT_TRUE(pump([&] { return dialog_.gate().offered() > before; }, 5000));
    }
  }

  // Runs the thread's messages until done() or limitMs have passed; false on the limit.
  template <typename Done>
  bool pump(Done done, ULONGLONG limitMs) {
    const ULONGLONG until = ::GetTickCount64() + limitMs;
    for (;;) {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          ::PostQuitMessage(static_cast<int>(msg.wParam));
          return false;
        }
        if (!::IsDialogMessageW(dialog_.window(), &msg)) {
          ::TranslateMessage(&msg);
          ::DispatchMessageW(&msg);
        }
      }
      if (done()) return true;
      if (::GetTickCount64() >= until) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }

  // The message box of this thread; nothing while it is not up yet.
  HWND messageBoxWindow() const {
    struct Search {
      HWND dialog;
      HWND found;
    } s{dialog_.window(), nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND h, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          std::array<wchar_t, 16> cls{};
          ::GetClassNameW(h, cls.data(), static_cast<int>(cls.size()));
          if (h != s->dialog && ::IsWindowVisible(h) && std::wstring(cls.data()) == L"#32770") {
            s->found = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
  }

  static void CALLBACK promptProc(HWND, UINT, UINT_PTR timer, DWORD) {
    Win32GateDriver* self = current();
    if (self == nullptr || self->meanwhile_ == nullptr) return;
    const HWND box = self->messageBoxWindow();
    if (box == nullptr) return;  // the next tick looks again
    ::KillTimer(nullptr, timer);
    self->inPrompt_ = true;
    (*self->meanwhile_)();
    self->inPrompt_ = false;
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  }

  static void CALLBACK quietProc(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    Win32GateDriver* self = current();
    if (self == nullptr) return;
    const auto it = self->quiet_.find(timer);
    if (it == self->quiet_.end()) return;
    const std::function<void()> then = std::move(it->second);
    self->quiet_.erase(it);
    then();
  }

  // Ends every modal loop of the thread should a case not end by itself.
  static void CALLBACK watchdogProc(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    ADD_FAILURE() << "the case did not end the dialog";
    ::PostQuitMessage(99);
  }

  Win32Dialog dialog_;
  const std::function<void()>* meanwhile_ = nullptr;
  bool inPrompt_ = false;
  std::map<UINT_PTR, std::function<void()>> quiet_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, EventGateConformance, Win32GateDriver);

}  // namespace
}  // namespace velmo::ui::conformance
