// The Win32 dialog backend under wine on an X display: the template in memory, the gate, controls, prompts.
//
// Each case runs a real modal dialog with a scripted DialogEvents in place of
// the main dialog's logic. User input is posted to the controls as the system
// would deliver it; prompts are answered from a helper thread, which finds
// them among the dialog thread's windows. A watchdog ends every loop with
// WM_QUIT should a case hang.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dbt.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/messages.h"
#include "base/utf16_text.h"
#include "registers/register_catalogue.h"
#include "ui/bit_caption.h"
#include "ui/dialog_port.h"
#include "ui/dialog_template.h"
#include "ui/win32/win32_dialog.h"
#include "ui/win32/win32_template.h"
#include "windows_test_support.h"

namespace velmo::ui::win32 {
namespace {

using namespace std::chrono_literals;

// The zeroed buffer makes a failing call and an empty caption both come back as L"", and a caption
// over 511 characters is cut. For a window of this process GetWindowTextW sends WM_GETTEXT, so a
// helper thread may call this while the dialog thread is still handling messages, for example
// inside the loop of a message box.
std::wstring windowText(HWND hwnd) {
  std::array<wchar_t, 512> buf{};
  ::GetWindowTextW(hwnd, buf.data(), static_cast<int>(buf.size()));
  return buf.data();
}

using test::className;
using test::rectInParent;

// As the dialog manager places a control: origin and size converted each on its own.
RECT dialogUnits(HWND dialog, const Rect& du) {
  // MapDialogRect scales left and right by the horizontal base unit and top and bottom by the
  // vertical one, rounding each value. Two rectangles keep the roundings of origin and size apart:
  // with a horizontal base unit of 6, x 5 and w 5 become 8 and 8 and the right edge is 16, while
  // converting the edge 10 in one go would give 15.
  RECT origin{du.x, du.y, 0, 0};
  RECT size{0, 0, du.w, du.h};
  ::MapDialogRect(dialog, &origin);
  ::MapDialogRect(dialog, &size);
  return {origin.left, origin.top, origin.left + size.right, origin.top + size.bottom};
}

// Runs work on a thread of its own after delay; the destructor waits for it.
class Later {
 public:
  Later(std::chrono::milliseconds delay, std::function<void()> work)
      : thread_([this, delay, work = std::move(work)] {
          std::unique_lock<std::mutex> lock(mutex_);
          // wait_for returns what the predicate says when it ends: false after the full delay, so
          // work runs, and true once cancelled_ is set, so work is skipped. The predicate is also
          // looked at before the first wait, so a destructor that comes before the thread gets
          // here is not missed.
          if (!stop_.wait_for(lock, delay, [&] { return cancelled_; })) {
            // The lock is given up before work starts, so that the destructor can set cancelled_
            // meanwhile and then wait in join.
            lock.unlock();
            work();
          }
        }) {}
  // Cancels work that is still waiting for its delay; work that has already begun runs to its end.
  // Whatever work captures by reference must therefore outlive this object. join handles no window
  // messages, so work must not be waiting for a message sent to the destroying thread at that
  // moment.
  ~Later() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    stop_.notify_all();
    thread_.join();
  }
  // The running thread holds this, so the object must stay at its address.
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool cancelled_ = false;
  // Declared last because members are built in order of declaration: the thread starts inside the
  // constructor and at once uses the mutex, the condition variable and the flag above.
  std::thread thread_;
};

// Ends every modal loop of this thread should a case not finish by itself.
class Watchdog {
 public:
  // Must be built on the thread that runs the dialog, since it notes the id of the calling thread.
  // A case that ends within 15 seconds destroys later_ first, which cancels the wait, and no
  // WM_QUIT is posted. The exit code 99 differs from the 2 that the cases pass to endDialog.
  Watchdog()
      : thread_(::GetCurrentThreadId()),
        later_(15s, [t = thread_] { ::PostThreadMessageW(t, WM_QUIT, 99, 0); }) {}

 private:
  // Declared before later_, whose initialiser copies this id into its lambda.
  DWORD thread_;
  Later later_;
};

// A visible top-level window of thread, of class cls, other than except; waits for it a while.
HWND findThreadWindow(DWORD thread, const wchar_t* cls, HWND except) {
  struct Search {
    const wchar_t* cls;
    HWND except;
    HWND found;
  };
  // Up to 200 looks with 20 ms between them, about four seconds in all. The window may not exist
  // yet when a helper thread starts to look; after that time the caller gets nullptr and has to
  // give up without answering.
  for (int i = 0; i < 200; ++i) {
    Search s{cls, except, nullptr};
    ::EnumThreadWindows(
        thread,
        [](HWND h, LPARAM p) -> BOOL {
          // A lambda used as a Windows callback cannot capture anything, so the search arguments
          // and the result travel through the LPARAM.
          auto* s = reinterpret_cast<Search*>(p);
          // Message boxes and file dialogs have the same class, #32770, as the main dialog, hence
          // the window to pass over. With nullptr for except no window is passed over.
          if (h != s->except && ::IsWindowVisible(h) && className(h) == s->cls) {
            s->found = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    if (s.found != nullptr) return s.found;
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

// The events a case expects, as text, and the hooks that act on them.
class Script final : public DialogEvents {
 public:
  // An empty hook is allowed: the event is then just logged. The hooks run on the dialog thread,
  // inside the event they belong to.
  std::function<void()> init;
  std::function<void(const Command&)> command;
  std::function<int(const Notification&)> notify;
  std::function<void(int)> timer;
  std::function<void()> deviceChange;
  std::function<void()> closeRequest;
  std::vector<std::string> log;

  // As in the other handlers, the log entry is made before the hook runs, so entries that the hook
  // causes or adds itself stand behind it.
  bool onInitDialog() override {
    log.push_back("init");
    if (init) init();
    return true;
  }
  void onCommand(const Command& c) override {
    // Gives for example "command 9/0" for a posted command and "command 9/0 control" for the same
    // id coming from the button itself, so the expected logs can tell the two ways apart.
    log.push_back("command " + std::to_string(c.id) + "/" + std::to_string(c.code) + (c.fromControl ? " control" : ""));
    if (command) command(c);
  }
  int onNotify(const Notification& n) override {
    // A step of an up-down control adds its position and signed delta: position 254 and delta 1
    // give "notify 84/-722 254+1". The plus sign is put in by hand, as to_string writes a sign
    // just for negative numbers.
    log.push_back("notify " + std::to_string(n.sender) + "/" + std::to_string(n.code) +
                  (n.code == kUdnDeltaPos
                       ? " " + std::to_string(n.position) + (n.delta >= 0 ? "+" : "") + std::to_string(n.delta)
                       : ""));
    // For a proposed step 0 lets it happen and 1 refuses it, so a script without this hook accepts
    // every step.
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
};

// One case: a dialog in language lang over script, ended by whatever the script does.
struct Session {
  explicit Session(Language lang = Language::English) : port(lang, ::GetModuleHandleW(nullptr)) {}
  // The watchdog is made here and not in the constructor so that its 15 seconds cover this one
  // modal loop. It is destroyed after runModal has returned, which cancels it.
  int run() {
    const Watchdog watchdog;
    return port.runModal(script);
  }
  Win32Dialog port;
  Script script;
};

// Must spell the entry as Script::onCommand does, since the expected logs are compared as text.
std::string edited(int id) { return "command " + std::to_string(id) + "/" + std::to_string(kEnChange) + " control"; }

// ---- the template and the menu ----

INT_PTR CALLBACK inspectProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST(Win32Template, TheDialogHoldsTheTemplatesControlsInOrder) {
  for (const Language lang : {Language::English, Language::German}) {
    SCOPED_TRACE(lang == Language::German ? "German" : "English");
    const std::vector<std::uint8_t> t = buildDialogTemplate(lang);
    ASSERT_EQ(t.size() % 4, 0u);
    // A modeless dialog with a procedure that does nothing else than accept WM_INITDIALOG: what is
    // measured below comes from the template alone, without the changes Win32Dialog makes at run
    // time.
    const HWND dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                                     reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                                     inspectProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(windowText(dialog), L"Velmo");
    const LONG dialogStyle = ::GetWindowLongW(dialog, GWL_STYLE);
    EXPECT_TRUE(dialogStyle & WS_MINIMIZEBOX);
    EXPECT_FALSE(dialogStyle & (WS_MAXIMIZEBOX | WS_THICKFRAME));
    EXPECT_FALSE(::GetMenu(dialog));
    RECT client;
    ::GetClientRect(dialog, &client);
    const RECT want = dialogUnits(dialog, {0, 0, dialogDesc().width, dialogDesc().height});
    EXPECT_EQ(client.right, want.right);
    EXPECT_EQ(client.bottom, want.bottom);

    // The dialog manager creates the controls in template order, and GW_HWNDNEXT walks them in
    // that same order, so window and description can be stepped in pairs. A missing control stops
    // the loop at the null check; a surplus one is caught after the loop.
    HWND child = ::GetWindow(dialog, GW_CHILD);
    for (const ControlDesc& c : templateControls()) {
      ASSERT_NE(child, nullptr);
      SCOPED_TRACE(c.id);
      // A template stores ids in 16 bits, so both sides are cut to a WORD: an id of -1 and its
      // stored form 65535 then compare equal.
      EXPECT_EQ(static_cast<WORD>(::GetDlgCtrlID(child)), static_cast<WORD>(c.id));
      // Window class names are not case sensitive, so neither is the comparison.
      EXPECT_EQ(::lstrcmpiW(className(child).c_str(), controlClass(c.kind)), 0) << toUtf8(className(child));
      EXPECT_EQ(windowText(child), toWide(c.caption.in(lang)));
      const LONG style = ::GetWindowLongW(child, GWL_STYLE);
      // This want is the style and hides the client rectangle of the same name outside the loop.
      // Of the upper half just the disabled, tab stop and group bits are compared; 0xFFFF takes
      // the whole lower half, where each control class keeps its own style bits.
      const DWORD want = controlStyle(c);
      // Type and state bits as the data says (the dialog manager turns WS_BORDER into a client edge).
      for (DWORD bits : {DWORD{WS_DISABLED}, DWORD{WS_TABSTOP}, DWORD{WS_GROUP}, DWORD{0xFFFF}}) {
        EXPECT_EQ(style & bits, want & bits) << std::hex << bits;
      }
      const RECT r = rectInParent(child);
      const RECT du = dialogUnits(dialog, c.rect);
      EXPECT_EQ(r.left, du.left);
      EXPECT_EQ(r.top, du.top);
      EXPECT_EQ(r.right, du.right);
      // A closed combo box is one line high; the template's height is the open list's.
      if (c.kind != ControlKind::ComboBox && c.kind != ControlKind::DropDownList) {
        EXPECT_EQ(r.bottom, du.bottom);
      }
      child = ::GetWindow(child, GW_HWNDNEXT);
    }
    // Null here means that the window had no more children than the template has controls.
    EXPECT_EQ(child, nullptr);
    // The value read stays live while the automatic read runs: read only, not greyed out.
    const HWND readData = ::GetDlgItem(dialog, kIdReadData);
    EXPECT_TRUE(::IsWindowEnabled(readData));
    EXPECT_TRUE(::GetWindowLongW(readData, GWL_STYLE) & ES_READONLY);
    ::DestroyWindow(dialog);
  }
}

TEST(Win32Template, TheOptionMenuHasThePopupsOfTheThreeButtons) {
  for (const Language lang : {Language::English, Language::German}) {
    HMENU menu = buildOptionMenu(lang);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(::GetMenuItemCount(menu), kOptionPopupCount);
    for (int index = 0; index < kOptionPopupCount; ++index) {
      SCOPED_TRACE(index);
      HMENU popup = ::GetSubMenu(menu, index);
      ASSERT_NE(popup, nullptr);
      const OptionPopupDesc desc = optionPopup(index);
      ASSERT_EQ(::GetMenuItemCount(popup), static_cast<int>(desc.items.size()));
      // The third popup has one entry less than the other two.
      EXPECT_EQ(desc.items.size(), index == 2 ? 7u : 8u);
      for (int n = 0; n < ::GetMenuItemCount(popup); ++n) {
        // Ids start at 16 again in each popup, so an id alone doesn't tell which popup it came
        // from. The second item of any of them is 17, the value that popupMenu returns for it
        // further down.
        EXPECT_EQ(::GetMenuItemID(popup, n), static_cast<UINT>(16 + n));
        std::array<wchar_t, 128> text{};
        ::GetMenuStringW(popup, static_cast<UINT>(n), text.data(), static_cast<int>(text.size()), MF_BYPOSITION);
        EXPECT_EQ(text.data(), toWide(optionItemText(desc.items[static_cast<std::size_t>(n)], lang)));
        // Zero means a plain item that can be chosen: no separator, no submenu, not greyed. For an
        // item that doesn't exist GetMenuState returns all bits set, which fails here too.
        EXPECT_EQ(::GetMenuState(popup, static_cast<UINT>(n), MF_BYPOSITION) & (MF_SEPARATOR | MF_POPUP | MF_GRAYED),
                  0u);
      }
    }
    ::DestroyMenu(menu);
  }
}

// ---- the dialog and its gate ----

TEST(Win32Dialog, PostedCommandsRunAfterTheInitialisationAndEndTheDialog) {
  Session r;
  // Both commands are posted from within the initialisation and must wait until it is over: "init"
  // comes first, then 9 and 2 in the order of posting. The value given to endDialog comes back
  // from run, and window() is null again afterwards.
  r.script.init = [&] {
    EXPECT_EQ(r.port.text(kIdDialog), "Velmo");
    EXPECT_NE(r.port.window(), nullptr);
    // Controls that do not exist read as nothing.
    EXPECT_EQ(r.port.text(999), "");
    EXPECT_FALSE(r.port.isChecked(999));
    EXPECT_EQ(r.port.comboSelection(999), -1);
    // The spin controls are not part of the template; until createControl has made one, reading it
    // reports an error.
    EXPECT_TRUE(r.port.spinPosition(kIdAddressSpin).error);
    EXPECT_FALSE(r.port.createControl(999));
    r.port.postCommand(kIdProgram);
    r.port.postCommand(kIdClose);
  };
  r.script.command = [&](const Command& c) {
    if (c.id == kIdClose) r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  EXPECT_EQ(r.script.log, (std::vector<std::string>{"init", "command 9/0", "command 2/0"}));
  EXPECT_EQ(r.port.window(), nullptr);
}

// Command 6 ends the dialog while the second posted command and timer 1 are still outstanding.
// Neither may reach the log, and a timer started after endDialog must not run.
TEST(Win32Dialog, EndingDropsWhatIsStillQueued) {
  Session r;
  r.script.init = [&] {
    r.port.postCommand(kIdInfo);
    r.port.postCommand(kIdVerify);
    r.port.startTimer(1, 10);
  };
  r.script.command = [&](const Command&) {
    r.port.endDialog(2);
    r.port.startTimer(2, 10);
    EXPECT_FALSE(r.port.timerRunning(1));
    EXPECT_FALSE(r.port.timerRunning(2));
  };
  EXPECT_EQ(r.run(), 2);
  EXPECT_EQ(r.script.log, (std::vector<std::string>{"init", "command 6/0"}));
}

TEST(Win32Dialog, CloseBoxAndEscapeAskTheLogicToClose) {
  Session r;
  int requests = 0;
  // Posted, not sent, so that it arrives from the message loop after the initialisation.
  r.script.init = [&] { ::PostMessageW(r.port.window(), WM_CLOSE, 0, 0); };
  r.script.closeRequest = [&] {
    // Neither way closes the window by itself: the first request leads to the Escape key, the
    // second to the command that ends the dialog. A request that the logic ignored would leave the
    // dialog open.
    if (++requests == 1) {
      // Escape in the focused control, as the keyboard sends it.
      ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      r.port.postCommand(kIdClose);
    }
  };
  r.script.command = [&](const Command& c) {
    if (c.id == kIdClose) r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  // Escape makes the dialog manager send IDCANCEL, whose value 2 is also the id of the close
  // command. The second "close request" shows that Escape reaches the logic as a request and not
  // as command 2.
  EXPECT_EQ(r.script.log, (std::vector<std::string>{"init", "close request", "close request", "command 2/0"}));
}

// While the work runs, each block's progress is painted before showProgress
// returns (the bar has nothing left to paint) with the busy cursor up; the
// click made meanwhile is dropped and the timer that fell due waits, then
// comes once.
TEST(Win32Dialog, ProgressIsPaintedAtOnceAndNothingElseIsDispatched) {
  Session r;
  std::vector<int> positions;
  bool paintedAtOnce = true;
  bool busy = true;
  r.script.init = [&] {
    r.port.enable(kIdProgram, true);
    r.port.postCommand(kIdProgram);
  };
  r.script.command = [&](const Command& c) {
    if (c.id != kIdProgram) return;
    const HWND bar = r.port.control(kIdProgressBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(::IsWindowVisible(bar));
    r.port.beginOperation();
    // Due after 10 ms, while the loop below sleeps for at least 21 times 5 ms. The timer therefore
    // falls due in the middle of the work, yet "timer 1" may appear in the log once and only after
    // the command.
    r.port.startTimer(1, 10);
    const HWND info = r.port.control(kIdInfo);
    ::PostMessageW(info, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ::PostMessageW(info, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // Both ends count: 0 to 20 are 21 calls, matching the 21 positions expected at the end.
    for (int done = 0; done <= 20; ++done) {
      ::Sleep(5);
      r.port.showProgress(done, 20);
      // With FALSE as its first argument PBM_GETRANGE returns the upper limit, here the total of
      // 20. A hidden bar or a wrong range is noted as -1, which no expected position equals.
      const bool shown = ::IsWindowVisible(bar) && ::SendMessageW(bar, PBM_GETRANGE, FALSE, 0) == 20;
      positions.push_back(shown ? static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0)) : -1);
      RECT dirty;
      // GetUpdateRect returns zero when no part of the window waits for painting. It doesn't paint
      // or validate anything itself, so asking leaves the state as it was.
      paintedAtOnce = paintedAtOnce && !::GetUpdateRect(bar, &dirty, FALSE);
      busy = busy && r.port.busy();
    }
    r.port.endProgress();
    EXPECT_FALSE(::IsWindowVisible(bar));
    EXPECT_FALSE(r.port.busy());
    r.port.endOperation();
  };
  // Ending the dialog from the timer proves that timers are delivered again after endOperation;
  // otherwise the watchdog would have to end the case.
  r.script.timer = [&](int id) {
    r.port.stopTimer(id);
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  std::vector<int> want;
  for (int i = 0; i <= 20; ++i) want.push_back(i);
  EXPECT_EQ(positions, want);
  EXPECT_TRUE(paintedAtOnce);
  EXPECT_TRUE(busy);
  // Wine's own device broadcasts may come at any time; they are not the point here.
  std::vector<std::string> log = r.script.log;
  std::erase(log, "device change");
  EXPECT_EQ(log, (std::vector<std::string>{"init", "command 9/0", "timer 1"}));
}

// While a message box is open nothing reaches the logic; afterwards the
// posted command comes first, then the rest in arrival order, the timer once.
TEST(Win32Dialog, AMessageBoxHoldsEveryOtherEvent) {
  Session r;
  std::wstring boxTitle;
  std::wstring boxText;
  // Written by the helper thread and read by the event hooks on the dialog thread, hence atomic.
  // The two strings above are plain, as they are read after the helper thread has been joined.
  std::atomic<bool> boxOpen{false};
  std::unique_ptr<Later> answer;
  r.script.init = [&] { r.port.postCommand(50); };
  r.script.command = [&](const Command& c) {
    if (c.id != 50) return;
    // The timer and command 51 are set going before the box opens, so both are outstanding for the
    // 400 ms until the helper thread acts.
    r.port.startTimer(1, 10);
    r.port.postCommand(51);
    const HWND dialog = r.port.window();
    const DWORD thread = ::GetCurrentThreadId();
    // dialog and thread are copied because they are locals of this hook, and the helper thread may
    // still run when the hook has returned. The rest belongs to the test body and outlives the
    // thread.
    answer = std::make_unique<Later>(400ms, [&, dialog, thread] {
      const HWND box = findThreadWindow(thread, L"#32770", dialog);
      if (box == nullptr) return;
      boxTitle = windowText(box);
      // The static text of a system message box has the id 0xFFFF.
      boxText = windowText(::GetDlgItem(box, 0xFFFF));
      boxOpen = true;
      ::SendMessageW(dialog, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
      ::PostMessageW(dialog, WM_CLOSE, 0, 0);
      // The device change was sent and is through by now; WM_CLOSE was merely posted. The pause
      // gives the loop of the box time to fetch it while boxOpen is still true, so that a close
      // request let through too early would be marked in the log.
      std::this_thread::sleep_for(50ms);
      // Cleared before the box is told to close: what was held back is delivered right after that
      // and must not be marked as having come during the box.
      boxOpen = false;
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    r.script.log.push_back("box");
    r.port.messageBox(MessageBoxType::Warning, "Velmo", "Cannot open COM port");
    r.script.log.push_back("box closed");
  };
  r.script.timer = [&](int id) {
    if (boxOpen) r.script.log.push_back("(while the box was open)");
    r.port.stopTimer(id);
  };
  r.script.deviceChange = [&] {
    if (boxOpen) r.script.log.push_back("(while the box was open)");
  };
  r.script.closeRequest = [&] {
    if (boxOpen) r.script.log.push_back("(while the box was open)");
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  // Joins the helper thread, after which boxTitle and boxText can be read here.
  answer.reset();
  EXPECT_EQ(boxTitle, L"Velmo");
  EXPECT_EQ(boxText, L"Cannot open COM port");
  // Command 51 overtakes the held events. These follow as they came: the tick, due 10 ms after the
  // start, then the device change and the close request that the helper thread made. The many
  // periods that passed while the box was open leave a single "timer 1".
  EXPECT_EQ(r.script.log, (std::vector<std::string>{"init", "command 50/0", "box", "box closed", "command 51/0",
                                                    "timer 1", "device change", "close request"}));
}

TEST(Win32Dialog, AStoppedOrRestartedTimerLosesTheTickThatWaited) {
  Session r;
  std::unique_ptr<Later> answer;
  int ticks = 0;
  r.script.init = [&] {
    // Both periods are far shorter than the 200 ms that the box stays open, so each timer has a
    // tick waiting when the box closes.
    r.port.startTimer(1, 10);
    r.port.startTimer(2, 10);
    r.port.postCommand(50);
  };
  r.script.command = [&](const Command& c) {
    if (c.id == 50) {
      const HWND dialog = r.port.window();
      const DWORD thread = ::GetCurrentThreadId();
      answer = std::make_unique<Later>(200ms, [dialog, thread] {
        if (const HWND box = findThreadWindow(thread, L"#32770", dialog)) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      });
      r.port.messageBox(MessageBoxType::Plain, "Velmo", "Successful");
      // Both ticks fell due while the box was open.
      r.port.stopTimer(1);
      r.port.startTimer(2, 300);
      r.port.postCommand(51);
    } else if (c.id == 51) {
      // The restart with 300 ms holds: timer 2 is running although its earlier tick was waiting
      // when it was started again.
      EXPECT_TRUE(r.port.timerRunning(2));
    }
  };
  r.script.timer = [&](int id) {
    ++ticks;
    // A tick of timer 1 that outlived stopTimer would show up here, and in the log as "timer 1".
    EXPECT_EQ(id, 2);
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(r.script.log, (std::vector<std::string>{"init", "command 50/0", "command 51/0", "timer 2"}));
}

TEST(Win32Dialog, EditFieldsReportEveryChangeTheComboBoxOnlyTheUsers) {
  Session r;
  r.script.init = [&] {
    Script& s = r.script;
    // The change is reported from within setText, before it returns, even during the
    // initialisation. That is why the log can be looked at directly after the call.
    r.port.setText(kIdWriteData, "12");
    EXPECT_EQ(s.log.back(), edited(kIdWriteData));
    r.port.setText(kIdWriteData, "12");  // the same text again
    // One entry for the initialisation and two for the two writes; the second write counts
    // although it changes nothing.
    EXPECT_EQ(s.log.size(), 3u);
    EXPECT_EQ(r.port.text(kIdWriteData), "12");

    // From here to the key presses the program itself changes the combo boxes, and the log must
    // stay at three entries.
    r.port.setText(kIdAddressBox, "0x8200v");
    EXPECT_EQ(r.port.text(kIdAddressBox), "0x8200v");
    EXPECT_EQ(r.port.comboAdd(kIdAddressBox, "INDF0"), 0);
    EXPECT_EQ(r.port.comboAdd(kIdAddressBox, "INDF1"), 1);
    r.port.comboSetItemData(kIdAddressBox, 1, 0x0F0001);
    EXPECT_EQ(r.port.comboItemData(kIdAddressBox, 1), 0x0F0001);
    // An index without an item gives -1, as does any index once the list has been reset.
    EXPECT_EQ(r.port.comboItemData(kIdAddressBox, 5), -1);
    r.port.comboSetSelection(kIdAddressBox, 1);
    EXPECT_EQ(r.port.text(kIdAddressBox), "INDF1");
    EXPECT_EQ(r.port.comboSelection(kIdAddressBox), 1);
    // An index past the end doesn't keep the old choice: it clears both the selection and the
    // text.
    r.port.comboSetSelection(kIdAddressBox, 7);
    EXPECT_EQ(r.port.comboSelection(kIdAddressBox), -1);
    EXPECT_EQ(r.port.text(kIdAddressBox), "");
    r.port.comboSetSelection(kIdAddressBox, 0);
    r.port.comboReset(kIdAddressBox);
    EXPECT_EQ(r.port.comboSelection(kIdAddressBox), -1);
    EXPECT_EQ(r.port.text(kIdAddressBox), "");
    EXPECT_EQ(r.port.comboItemData(kIdAddressBox, 0), -1);

    EXPECT_EQ(r.port.comboAdd(kIdPortList, "COM5"), 0);
    EXPECT_EQ(r.port.comboAdd(kIdPortList, "COM7"), 1);
    r.port.comboSetItemData(kIdPortList, 1, 6);
    r.port.comboSetSelection(kIdPortList, 0);
    EXPECT_EQ(r.port.text(kIdPortList), "COM5");
    // The port list is a drop-down list without an edit field. Its text follows the selection, so
    // writing "COM9" has no effect and "COM5" stays.
    r.port.setText(kIdPortList, "COM9");
    EXPECT_EQ(r.port.text(kIdPortList), "COM5");
    EXPECT_EQ(s.log.size(), 3u);  // nothing came of any of it

    // Now the user: a key typed into the combo box's edit field, the down key in the port list.
    const HWND comboEdit = ::FindWindowExW(r.port.control(kIdAddressBox), nullptr, WC_EDITW, nullptr);
    ASSERT_NE(comboEdit, nullptr);
    ::PostMessageW(comboEdit, WM_CHAR, L'7', 1);
    ::PostMessageW(r.port.control(kIdPortList), WM_KEYDOWN, VK_DOWN, 1);
    r.port.postCommand(60);
  };
  r.script.command = [&](const Command& c) {
    if (c.id == kIdPortList) {
      // The down key moves the choice from COM5 at index 0 to COM7 at index 1, whose data was set
      // to 6. The new selection is thus already in place when the command arrives.
      EXPECT_EQ(r.port.comboItemData(kIdPortList, r.port.comboSelection(kIdPortList)), 6);
    }
    if (c.id == 60) r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  // The code after the slash is the notification: 5 is CBN_EDITCHANGE from the typed character, 1
  // is CBN_SELCHANGE from the down key.
  EXPECT_EQ(r.script.log, (std::vector<std::string>{"init", edited(kIdWriteData), edited(kIdWriteData),
                                                    "command 102/5 control", "command 101/1 control",
                                                    "command 60/0"}));
}

// Control 84 as ui/spin_control.h describes it, on the native up-down control.
TEST(Win32Dialog, TheWriteDataSpinControlBehavesAsTheSharedOne) {
  Session r;
  r.script.init = [&] {
    Script& s = r.script;
    r.port.setText(kIdWriteData, "keep");
    // A control with UDS_SETBUDDYINT may write its number into its buddy. Creating it here must
    // leave the text "keep" alone and add nothing to the log.
    const std::size_t before = s.log.size();
    // A failed ASSERT leaves just this hook, not the test. Command 61 would then never be posted,
    // and the dialog would stay open until the watchdog ends it.
    ASSERT_TRUE(r.port.createControl(kIdWriteDataSpin));
    EXPECT_FALSE(r.port.createControl(kIdWriteDataSpin));
    EXPECT_EQ(r.port.text(kIdWriteData), "keep");
    EXPECT_EQ(s.log.size(), before);

    const HWND spin = r.port.control(kIdWriteDataSpin);
    EXPECT_EQ(className(spin), UPDOWN_CLASSW);
    EXPECT_EQ(reinterpret_cast<HWND>(::SendMessageW(spin, UDM_GETBUDDY, 0, 0)), r.port.control(kIdWriteData));
    const LONG style = ::GetWindowLongW(spin, GWL_STYLE);
    for (LONG bit : {UDS_WRAP, UDS_SETBUDDYINT, UDS_ALIGNRIGHT, UDS_ARROWKEYS, UDS_NOTHOUSANDS}) {
      EXPECT_TRUE(style & bit) << bit;
    }
    // Right-aligned inside the edit field's former right edge.
    EXPECT_EQ(rectInParent(spin).top, rectInParent(r.port.control(kIdWriteData)).top);

    r.port.spinSetRange(kIdWriteDataSpin, 0, 0xFF);
    r.port.spinSetBase(kIdWriteDataSpin, 16);
    // Setting the base alone rewrites the field: the position 0 appears in hexadecimal form with
    // four digits, and "keep" is gone.
    EXPECT_EQ(r.port.text(kIdWriteData), "0x0000");
    // Every position written is reported, also one the field already shows.
    for (int round = 0; round < 2; ++round) {
      const std::size_t n = s.log.size();
      r.port.spinSetPosition(kIdWriteDataSpin, 0xA4);
      EXPECT_EQ(r.port.text(kIdWriteData), "0x00A4");
      // Exactly one entry for each write: neither none for an unchanged text nor two for one
      // position.
      EXPECT_EQ(s.log.size(), n + 1);
      EXPECT_EQ(s.log.back(), edited(kIdWriteData));
    }
    r.port.spinSetPosition(kIdWriteDataSpin, 0x1234);
    EXPECT_EQ(r.port.text(kIdWriteData), "0x00FF");  // into the range

    struct Case {
      const char* text;
      int position;
      bool error;
    };
    // The range is still 0 to 0xFF and the base 16. An empty field reads as 0, leading blanks and
    // the prefix 0x are accepted. "1FF" is 511 and too large, "-1" too small, "A,4" has a
    // separator, and "0x" has no digits. With an error the position means nothing and is not
    // compared.
    for (const Case& c : {Case{"A4", 0xA4, false}, Case{"0x1F", 0x1F, false}, Case{"", 0, false},
                          Case{" 7", 7, false}, Case{"1FF", 0, true}, Case{"zz", 0, true}, Case{"A,4", 0, true},
                          Case{"-1", 0, true}, Case{"0x", 0, true}}) {
      SCOPED_TRACE(c.text);
      r.port.setText(kIdWriteData, c.text);
      const SpinReading got = r.port.spinPosition(kIdWriteDataSpin);
      EXPECT_EQ(got.error, c.error);
      if (!c.error) {
        EXPECT_EQ(got.position, c.position);
      }
    }

    // Up and down keys in the field step it, asking the logic first.
    r.port.setText(kIdWriteData, "FE");
    const HWND field = r.port.control(kIdWriteData);
    ::PostMessageW(field, WM_KEYDOWN, VK_UP, 1);
    ::PostMessageW(field, WM_KEYDOWN, VK_UP, 1);
    r.port.postCommand(61);
    // Drops the entry for the initialisation and those of all the writes above. The key presses
    // are merely posted, so their entries are still to come.
    s.log.clear();
  };
  r.script.command = [&](const Command& c) {
    if (c.id == 61) r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  // The notification carries the position before the step, and the field is written after it. FE
  // is 254, so the first key proposes 254+1. The second proposes 255+1, past the range, and the
  // field is still written because the control has UDS_WRAP.
  EXPECT_EQ(r.script.log, (std::vector<std::string>{"notify 84/-722 254+1", edited(kIdWriteData),
                                                    "notify 84/-722 255+1", edited(kIdWriteData),
                                                    "command 61/0"}));
}

// Control 82 never writes its buddy; only the step it proposes counts, and the logic may refuse it.
TEST(Win32Dialog, TheAddressSpinControlOnlyProposesSteps) {
  Session r;
  int steps = 0;
  r.script.init = [&] {
    r.port.setText(kIdAddressBox, "INDF0");
    ASSERT_TRUE(r.port.createControl(kIdAddressSpin));
    const HWND spin = r.port.control(kIdAddressSpin);
    EXPECT_EQ(reinterpret_cast<HWND>(::SendMessageW(spin, UDM_GETBUDDY, 0, 0)), r.port.control(kIdAddressBox));
    // Without UDS_SETBUDDYINT the control keeps its number to itself, so position and base can be
    // set while the box goes on showing a register name.
    EXPECT_FALSE(::GetWindowLongW(spin, GWL_STYLE) & UDS_SETBUDDYINT);
    r.port.spinSetRange(kIdAddressSpin, 0, 0x0FFF);
    r.port.spinSetPosition(kIdAddressSpin, 5);
    r.port.spinSetBase(kIdAddressSpin, 16);
    EXPECT_EQ(r.port.text(kIdAddressBox), "INDF0");
    EXPECT_TRUE(r.port.spinPosition(kIdAddressSpin).error);
    EXPECT_EQ(r.script.log.size(), 1u);

    // Clicks on the upper arrow, in the control's own coordinates.
    RECT rc;
    ::GetClientRect(spin, &rc);
    // Two pixels below the top and in the middle lies the upper arrow, which counts up.
    const LPARAM up = MAKELPARAM(rc.right / 2, 2);
    for (int i = 0; i < 2; ++i) {
      ::PostMessageW(spin, WM_LBUTTONDOWN, MK_LBUTTON, up);
      ::PostMessageW(spin, WM_LBUTTONUP, 0, up);
    }
    r.port.postCommand(62);
  };
  // Returning 1 leaves the position at 5, which is why both clicks log "5+1". The second step is
  // let through, and the control then stands at 6.
  r.script.notify = [&](const Notification&) { return ++steps == 1 ? 1 : 0; };  // the first is refused
  r.script.command = [&](const Command& c) {
    if (c.id != 62) return;
    BOOL error = FALSE;
    EXPECT_EQ(::SendMessageW(r.port.control(kIdAddressSpin), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 6);
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  EXPECT_EQ(r.script.log,
            (std::vector<std::string>{"init", "notify 82/-722 5+1", "notify 82/-722 5+1", "command 62/0"}));
}

TEST(Win32Dialog, BitBoxesAreCopiesOfBox23InTheirOwnOrder) {
  Session r;
  r.script.init = [&] {
    // Created from 22 down to 16. The loop below follows the window order from box 23 and expects
    // the same sequence, so the tab order runs from the high bit to the low one.
    for (int id = kIdBitBox7 - 1; id >= kIdBitBox0; --id) ASSERT_TRUE(r.port.createControl(id));
    const HWND box7 = r.port.control(kIdBitBox7);
    const RECT r7 = rectInParent(box7);
    const LONG style7 = ::GetWindowLongW(box7, GWL_STYLE);
    const auto font = ::SendMessageW(r.port.window(), WM_GETFONT, 0, 0);
    HWND next = box7;
    for (int id = kIdBitBox7 - 1; id >= kIdBitBox0; --id) {
      SCOPED_TRACE(id);
      const HWND box = r.port.control(id);
      next = ::GetWindow(next, GW_HWNDNEXT);
      EXPECT_EQ(next, box);
      EXPECT_EQ(::lstrcmpiW(className(box).c_str(), WC_BUTTONW), 0);
      // The same style as the model, but without WS_GROUP: that bit would begin a new group at
      // each box and break the row apart for the arrow keys.
      EXPECT_EQ(::GetWindowLongW(box, GWL_STYLE), (style7 & ~WS_GROUP) | WS_VISIBLE);
      // The dialog manager gives its font to the controls of the template. A control made later
      // has to be given it explicitly.
      EXPECT_EQ(::SendMessageW(box, WM_GETFONT, 0, 0), font);
      const RECT rb = rectInParent(box);
      // The boxes stand side by side without gaps: box 20 begins (23 - 20) = 3 widths to the right
      // of box 23.
      EXPECT_EQ(rb.left, r7.left + (kIdBitBox7 - id) * (r7.right - r7.left));
      EXPECT_EQ(rb.top, r7.top);
      EXPECT_EQ(rb.right - rb.left, r7.right - r7.left);
      EXPECT_EQ(rb.bottom - rb.top, r7.bottom - r7.top);
      EXPECT_EQ(windowText(box), L"");
    }
    // Behind box 16 the template goes on with the frame of the flash functions.
    EXPECT_EQ(windowText(::GetWindow(next, GW_HWNDNEXT)), L"Flash function");

    r.port.setText(20, "T0IF");
    EXPECT_EQ(r.port.text(20), "T0IF");
    r.port.setChecked(20, true);
    EXPECT_TRUE(r.port.isChecked(20));
    r.port.setChecked(kIdWrite, true);  // not a check box
    EXPECT_FALSE(r.port.isChecked(kIdWrite));
    r.port.show(21, false);
    EXPECT_FALSE(::IsWindowVisible(r.port.control(21)));
    r.port.enable(19, false);
    EXPECT_FALSE(::IsWindowEnabled(r.port.control(19)));
    // A click toggles the box before it is reported; hidden and disabled boxes take none.
    for (int id : {20, 21, 19}) ::PostMessageW(r.port.control(id), BM_CLICK, 0, 0);
    r.port.postCommand(63);
  };
  r.script.command = [&](const Command& c) {
    if (c.id == 20) {
      // The box was checked during the initialisation, so the click has turned it off by the time
      // its command arrives.
      EXPECT_FALSE(r.port.isChecked(20));
    }
    if (c.id == 63) r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  EXPECT_EQ(r.script.log, (std::vector<std::string>{"init", "command 20/0 control", "command 63/0"}));
}

// What is wrong with how bit box id shows its caption; empty when nothing is.
// Measured with the font it draws in (GetTextExtentPoint32W), then on the
// box as drawn (WM_PRINTCLIENT): no ink on its left, right or bottom edge,
// where a clipped caption would leave it.
std::string bitCaptionProblems(Win32Dialog& port, int id) {
  const HWND box = port.control(id);
  const std::wstring caption = windowText(box);
  const std::optional<Win32Dialog::BitCaptionDrawing> d = port.bitCaptionDrawing(id);
  if (!d) return "no drawing";
  std::string problems;
  const auto note = [&](const std::string& what) { problems += what + "; "; };
  std::wstring joined;
  // The pieces joined must give back the caption exactly: no character lost, none added at the
  // break.
  for (const std::wstring& l : d->lines) joined += l;
  if (joined != caption) note("lines do not make up the caption");
  if (d->lines.size() > 2) note("more than two lines");
  // A break is allowed just behind a slash, so "GGO/!DONE" may become "GGO/" and "!DONE", while a
  // name such as "TRIGSEL0" has to stay in one piece.
  if (d->lines.size() == 2 && !d->lines[0].ends_with(L'/')) note("broken inside a name");

  RECT client;
  ::GetClientRect(box, &client);
  const HDC dc = ::GetDC(box);
  // The rule's gap to the neighbouring captions, in the box's own font.
  TEXTMETRICW own{};
  ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0)));
  ::GetTextMetricsW(dc, &own);
  // The gap comes from the average character width of the box's own font, even when the caption is
  // drawn in a smaller one. A smaller font therefore doesn't narrow the space between neighbours.
  const int room = client.right - captionGap(own.tmAveCharWidth);
  const HGDIOBJ previous = ::SelectObject(dc, d->font);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  for (const std::wstring& l : d->lines) {
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, l.c_str(), static_cast<int>(l.size()), &extent);
    // Room to both sides, so that neighbouring captions keep apart.
    if (extent.cx > room) {
      note(toUtf8(l) + " is " + std::to_string(extent.cx) + " px wide where the rule leaves " + std::to_string(room));
    }
  }
  ::SelectObject(dc, previous);
  ::ReleaseDC(box, dc);
  // The lower end of the text block: its top plus one full line height per line. With a top of 2
  // and two lines of 9 pixels it ends at 20.
  const int bottom = d->top + static_cast<int>(d->lines.size()) * tm.tmHeight;
  if (bottom > client.bottom) {
    note("lines end at " + std::to_string(bottom) + " in a box " + std::to_string(client.bottom) + " high");
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  // With a negative height row 0 is the top one, so the pixel at x, y is px[y * w + x]. At 32 bits
  // each pixel fills one uint32_t and the rows need no padding.
  info.bmiHeader.biHeight = -client.bottom;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (memory == nullptr || bitmap == nullptr || bits == nullptr) {
    note("no bitmap to draw into");
  } else {
    const HGDIOBJ kept = ::SelectObject(memory, bitmap);
    ::SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
    ::GdiFlush();
    // GDI may collect drawing calls and carry them out later. The flush above makes sure that the
    // drawing has reached the bitmap before its memory is read directly.
    const auto* px = static_cast<const std::uint32_t*>(bits);
    const LONG w = client.right;
    const LONG h = client.bottom;
    // The top left pixel serves as the background colour, and any other value on the edges looked
    // at below counts as ink.
    const std::uint32_t background = px[0];
    for (LONG y = 0; y < h; ++y) {
      if (px[y * w] != background || px[y * w + w - 1] != background) {
        note("ink on a side edge at y=" + std::to_string(y));
        break;
      }
    }
    for (LONG x = 0; x < w; ++x) {
      if (px[(h - 1) * w + x] != background) {
        note("ink on the bottom edge at x=" + std::to_string(x));
        break;
      }
    }
    ::SelectObject(memory, kept);
  }
  // The bitmap had to be selected out of the memory DC first, as GDI doesn't delete a bitmap that
  // a DC still holds. Either handle can be null when its creation failed.
  if (bitmap != nullptr) ::DeleteObject(bitmap);
  if (memory != nullptr) ::DeleteDC(memory);
  return problems;
}

// Every bit layout of the catalogue, and the digits of a register without
// one, on the eight boxes in the dialog's own font.
TEST(Win32Dialog, EveryBitCaptionOfTheCatalogueFitsItsBox) {
  for (const Language lang : {Language::English, Language::German}) {
    Session r(lang);
    int checked = 0;
    r.script.init = [&] {
      for (int id = kIdBitBox7 - 1; id >= kIdBitBox0; --id) ASSERT_TRUE(r.port.createControl(id));
      // The leading nullptr stands for a register without a layout, whose boxes show plain digits.
      std::vector<const BitLayout*> layouts{nullptr};
      for (const BitLayout& l : bitLayoutTable()) layouts.push_back(&l);
      for (const BitLayout* layout : layouts) {
        const BitCaptions captions = bitCaptions(layout);
        for (int bit = 0; bit < 8; ++bit) {
          // Bit number and index agree: captions[0] goes to kIdBitBox0, the box at the right end
          // of the row, and captions[7] to the one at the left end.
          r.port.setText(kIdBitBox0 + bit, captions[static_cast<std::size_t>(bit)].text);
          r.port.enable(kIdBitBox0 + bit, captions[static_cast<std::size_t>(bit)].enabled);
        }
        for (int bit = 0; bit < 8; ++bit) {
          const std::string problems = bitCaptionProblems(r.port, kIdBitBox0 + bit);
          EXPECT_EQ(problems, "") << std::hex << (layout != nullptr ? layout->address : 0) << " bit " << bit << " "
                                  << captions[static_cast<std::size_t>(bit)].text;
          ++checked;
        }
      }
      r.port.endDialog(2);
    };
    EXPECT_EQ(r.run(), 2);
    // Eight boxes for each layout, plus eight for the case without one. The count fails if the
    // hook was left early or the table was not walked to its end.
    EXPECT_EQ(checked, 8 * static_cast<int>(kBitLayoutCount + 1));
  }
}

// A caption that the box's own font holds keeps it; a long name gets a smaller one, not a break.
TEST(Win32Dialog, BitCaptionsKeepTheirNamesWholeAndGetSmallerToFit) {
  Session r;
  r.script.init = [&] {
    const HWND box = r.port.control(kIdBitBox7);
    const auto dialogFont = reinterpret_cast<HFONT>(::SendMessageW(r.port.window(), WM_GETFONT, 0, 0));
    // ownFont says whether the caption is drawn with the very font handle of the dialog. "C" and
    // "7" fit as they are; the longer ones need another font, and the one with a slash also needs
    // a second line.
    const struct {
      const char* caption;
      std::vector<std::wstring> lines;
      bool ownFont;
    } cases[] = {
        {"C", {L"C"}, true},
        {"7", {L"7"}, true},
        {"STKOVF", {L"STKOVF"}, false},
        {"PLLMULT", {L"PLLMULT"}, false},
        {"TRIGSEL0", {L"TRIGSEL0"}, false},
        {"GGO/!DONE", {L"GGO/", L"!DONE"}, false},
    };
    for (const auto& c : cases) {
      r.port.setText(kIdBitBox7, c.caption);
      const auto d = r.port.bitCaptionDrawing(kIdBitBox7);
      ASSERT_TRUE(d.has_value());
      EXPECT_EQ(d->lines, c.lines) << c.caption;
      EXPECT_EQ(d->font == dialogFont, c.ownFont) << c.caption;
      EXPECT_EQ(bitCaptionProblems(r.port, kIdBitBox7), "") << c.caption;
    }
    // Not a bit box: nothing to tell.
    EXPECT_FALSE(r.port.bitCaptionDrawing(kIdWrite).has_value());
    EXPECT_NE(box, nullptr);
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
}

TEST(Win32Dialog, OptionButtonsAskForTheirMenuWhileEnabled) {
  Session r;
  r.script.init = [&] {
    for (int id : {kIdSaveFlash, kIdProgram}) r.port.makeOptionButton(id);
    r.port.enable(kIdProgram, true);
    const HWND program = r.port.control(kIdProgram);
    const HWND save = r.port.control(kIdSaveFlash);
    // The low byte of the low word is the major version. BS_SPLITBUTTON exists from version 6 on,
    // so the style is not asked for below that.
    if (LOBYTE(LOWORD(::GetVersion())) >= 6) {
      EXPECT_EQ(::GetWindowLongW(program, GWL_STYLE) & BS_TYPEMASK, BS_SPLITBUTTON);
    }
    EXPECT_EQ(::GetWindowLongW(r.port.control(kIdVerify), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    // The context menu (from the keyboard, as -1, -1) of the enabled and of the disabled button.
    ::PostMessageW(program, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(program), MAKELPARAM(-1, -1));
    ::PostMessageW(save, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(save), MAKELPARAM(-1, -1));
    // A click on the split arrow at the right edge, then one on the caption.
    RECT rc;
    ::GetClientRect(program, &rc);
    // Four pixels from the right edge lies the arrow part, six from the left the caption. The
    // arrow must ask for the menu, the caption must act as a normal click.
    for (const LPARAM at : {MAKELPARAM(rc.right - 4, rc.bottom / 2), MAKELPARAM(6, rc.bottom / 2)}) {
      ::PostMessageW(program, WM_LBUTTONDOWN, MK_LBUTTON, at);
      ::PostMessageW(program, WM_LBUTTONUP, 0, at);
    }
    r.port.postCommand(64);
  };
  r.script.command = [&](const Command& c) {
    if (c.id == 64) r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  // -1248 is BCN_DROPDOWN. One comes from the context menu of the enabled button and one from the
  // arrow, then the click on the caption gives an ordinary command. The disabled button adds
  // nothing.
  EXPECT_EQ(r.script.log, (std::vector<std::string>{"init", "notify 9/-1248", "notify 9/-1248",
                                                    "command 9/0 control", "command 64/0"}));
}

// The drop-down arrow is drawn as a shape, from an image: as a character of
// the symbol font the button would use, it shows as "6" where that font is missing.
TEST(Win32Dialog, OptionButtonsDrawTheirArrowAsAShape) {
  if (LOBYTE(LOWORD(::GetVersion())) < 6) GTEST_SKIP() << "no split buttons before version 6";
  Session r;
  std::vector<int> inkPerRow;
  r.script.init = [&] {
    r.port.makeOptionButton(kIdProgram);
    r.port.enable(kIdProgram, true);
    // The drawing is examined in a posted command, after the initialisation is over.
    r.port.postCommand(64);
  };
  r.script.command = [&](const Command& c) {
    if (c.id != 64) return;
    const HWND program = r.port.control(kIdProgram);
    BUTTON_SPLITINFO info{};
    // The mask names the fields that the button is to fill in; the style is among them, as it is
    // read below.
    info.mask = BCSIF_GLYPH | BCSIF_STYLE;
    EXPECT_TRUE(::SendMessageW(program, BCM_GETSPLITINFO, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_TRUE(info.uSplitStyle & BCSS_IMAGE);
    RECT rc;
    ::GetClientRect(program, &rc);
    const HDC screen = ::GetDC(program);
    const HDC dc = ::CreateCompatibleDC(screen);
    // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one made to match
    // it would lose the colours that are compared below.
    const HBITMAP image = ::CreateCompatibleBitmap(screen, rc.right, rc.bottom);
    const HGDIOBJ before = ::SelectObject(dc, image);
    ::SendMessageW(program, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    // The text colour in the right end of the button, row by row: the arrow alone is drawn there in it.
    const COLORREF ink = ::GetSysColor(COLOR_BTNTEXT);
    for (int y = 0; y < rc.bottom; ++y) {
      int n = 0;
      // Looks at a square at the right end, as wide as the button is high, so that the caption
      // further left is not counted. Rows without ink are left out, and what remains is the arrow
      // from top to bottom, for example 5, 3, 1.
      for (int x = rc.right - rc.bottom; x < rc.right; ++x) n += ::GetPixel(dc, x, y) == ink ? 1 : 0;
      if (n > 0) inkPerRow.push_back(n);
    }
    ::SelectObject(dc, before);
    ::DeleteObject(image);
    ::DeleteDC(dc);
    ::ReleaseDC(program, screen);
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  // A triangle with its tip down: each row two pixels narrower, down to one.
  ASSERT_GE(inkPerRow.size(), 3u) << ::testing::PrintToString(inkPerRow);
  for (std::size_t i = 1; i < inkPerRow.size(); ++i) EXPECT_EQ(inkPerRow[i], inkPerRow[i - 1] - 2) << i;
  EXPECT_EQ(inkPerRow.back(), 1);
}

// The popup shows the bits as check marks at the mouse position and returns the item chosen.
TEST(Win32Dialog, PopupMenusShowTheOptionBits) {
  for (const Language lang : {Language::English, Language::German}) {
    Session r(lang);
    std::vector<bool> marks;
    std::vector<std::wstring> texts;
    int chosen = -1;
    int dismissed = -1;
    std::unique_ptr<Later> answer;
    r.script.init = [&] { r.port.postCommand(65); };
    r.script.command = [&](const Command& c) {
      if (c.id != 65) return;
      const HWND dialog = r.port.window();
      // Has to be started before popupMenu, which doesn't return until the menu is closed. The 300
      // ms let the menu open first.
      answer = std::make_unique<Later>(300ms, [&, dialog] {
        // #32768 is the system's window class for menus. The thread id is taken from the dialog
        // because this code runs on the helper thread.
        const HWND menuWindow = findThreadWindow(::GetWindowThreadProcessId(dialog, nullptr), L"#32768", nullptr);
        if (menuWindow == nullptr) return;
        const auto menu = reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
        for (int n = 0; n < ::GetMenuItemCount(menu); ++n) {
          marks.push_back((::GetMenuState(menu, static_cast<UINT>(n), MF_BYPOSITION) & MF_CHECKED) != 0);
          std::array<wchar_t, 128> text{};
          ::GetMenuStringW(menu, static_cast<UINT>(n), text.data(), static_cast<int>(text.size()), MF_BYPOSITION);
          texts.push_back(text.data());
        }
        // Down twice and Enter: the second item.
        for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
          ::PostMessageW(dialog, WM_KEYDOWN, key, 1);
          ::PostMessageW(dialog, WM_KEYUP, key, 0xC0000001);
        }
      });
      // 0xA5 is 10100101 in binary, so bits 0, 2, 5 and 7 are set. Item n shows bit n, which gives
      // the marks expected below: on, off, on, off, off, on, off, on.
      chosen = r.port.popupMenu(1, 0xA5);
      // The new helper is built before the old one is destroyed, and that destruction joins the
      // old thread. marks and texts are complete by then, and this second helper doesn't touch
      // them.
      answer = std::make_unique<Later>(300ms, [dialog] {
        if (findThreadWindow(::GetWindowThreadProcessId(dialog, nullptr), L"#32768", nullptr) == nullptr) return;
        ::PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 1);
      });
      dismissed = r.port.popupMenu(2, 0x7D);
      answer.reset();
      r.port.endDialog(2);
    };
    EXPECT_EQ(r.run(), 2);
    // Items count from 16, so the second one is 17. A menu left with Escape returns 0, which is
    // not the id of any item.
    EXPECT_EQ(chosen, 17);
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(marks, (std::vector<bool>{true, false, true, false, false, true, false, true}));
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], toWide(optionItemText(optionPopup(1).items[0], lang)));
  }
}

TEST(Win32Dialog, FileDialogsTakeTheFiltersThePathAndTheDefaultExtension) {
  Session r;
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring existing = std::wstring(temp) + L"velmo dialog test.hex";
  {
    const HANDLE h = ::CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
  }
  FileDialogRequest request;
  request.filters = {{"Hex files", "*.hex"}, {"All files", "*"}};
  request.defaultExtension = "hex";
  request.hideReadOnly = true;
  std::vector<std::wstring> filterNames;
  std::optional<std::string> opened;
  // Starts with a text so that the empty result at the end must come from the cancelled dialog and
  // not from a call that never happened.
  std::optional<std::string> cancelled = "not asked";
  std::optional<std::string> saved;
  std::unique_ptr<Later> answer;
  // Answers the next file dialog: its file types are noted, then OK or Cancel.
  const auto answerWith = [&](HWND dialog, WPARAM button, const std::wstring& name) {
    // The parameters are copied, as answerWith has returned long before the thread wakes up;
    // filterNames belongs to the test body and can be used by reference.
    answer = std::make_unique<Later>(300ms, [&, dialog, button, name] {
      const HWND fileDialog = findThreadWindow(::GetWindowThreadProcessId(dialog, nullptr), L"#32770", dialog);
      if (fileDialog == nullptr) return;
      filterNames.clear();
      // cmb1 is the id of the list of file types in the common file dialog, and cmb13 further down
      // that of the box for the file name.
      const HWND types = ::GetDlgItem(fileDialog, cmb1);
      for (LRESULT i = 0; i < ::SendMessageW(types, CB_GETCOUNT, 0, 0); ++i) {
        std::array<wchar_t, 128> text{};
        ::SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        filterNames.push_back(text.data());
      }
      // An empty name leaves the field alone, so the dialog answers with the initial path it was
      // given.
      if (!name.empty()) ::SetDlgItemTextW(fileDialog, cmb13, name.c_str());
      ::PostMessageW(fileDialog, WM_COMMAND, button, 0);
    });
  };
  r.script.init = [&] { r.port.postCommand(66); };
  r.script.command = [&](const Command& c) {
    if (c.id != 66) return;
    const HWND dialog = r.port.window();
    request.initialPath = toUtf8(existing);
    request.mustExist = true;
    // The helper has to be under way before the file dialog opens, as that call blocks until
    // someone answers it.
    answerWith(dialog, IDOK, L"");
    opened = r.port.openFileDialog(request);
    answerWith(dialog, IDCANCEL, L"");
    cancelled = r.port.openFileDialog(request);
    request.mustExist = false;
    request.overwritePrompt = true;
    request.initialPath.clear();
    // The name has no extension. The dialog adds the default one, so "velmo saved" comes back as
    // "velmo saved.hex".
    answerWith(dialog, IDOK, std::wstring(temp) + L"velmo saved");
    saved = r.port.saveFileDialog(request);
    // Waits for the last helper thread, which has written filterNames, before the list is read.
    answer.reset();
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
  ::DeleteFileW(existing.c_str());
  EXPECT_EQ(opened, toUtf8(existing));
  EXPECT_EQ(cancelled, std::nullopt);
  EXPECT_EQ(saved, toUtf8(std::wstring(temp) + L"velmo saved.hex"));
  // The list is cleared for each dialog, so this is what the save dialog offered last. The name is
  // searched for within the entry, as a dialog may show the pattern along with it.
  ASSERT_EQ(filterNames.size(), 2u);
  EXPECT_NE(filterNames[0].find(L"Hex files"), std::wstring::npos);
}

TEST(Win32Dialog, WindowPlacementTakesCoordinatesAsTheyAre) {
  Session r;
  r.script.init = [&] {
    // A negative x puts part of the window off the left of the primary screen. It must be read
    // back unchanged and not be moved into view, both before and after the window is shown.
    EXPECT_TRUE(r.port.setWindowPosition({-120, 40}));
    EXPECT_EQ(r.port.windowPosition(), (ScreenPoint{-120, 40}));
    EXPECT_FALSE(::IsWindowVisible(r.port.window()));  // shown when the queue first runs empty
    // The 100 ms leave the queue time to run empty, so the window is visible when the timer comes.
    r.port.startTimer(1, 100);
  };
  r.script.timer = [&](int) {
    EXPECT_TRUE(::IsWindowVisible(r.port.window()));
    EXPECT_EQ(r.port.windowPosition(), (ScreenPoint{-120, 40}));
    EXPECT_TRUE(r.port.setWindowPosition({30, 20}));
    EXPECT_EQ(r.port.windowPosition(), (ScreenPoint{30, 20}));
    RECT wr;
    ::GetWindowRect(r.port.window(), &wr);
    EXPECT_EQ(wr.left, 30);
    EXPECT_EQ(wr.top, 20);
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
}

// A fixed-size dialog: a size asked for from outside is not taken, a move is.
TEST(Win32Dialog, TheWindowKeepsItsSize) {
  Session r;
  r.script.init = [&] { r.port.startTimer(1, 50); };
  r.script.timer = [&](int) {
    RECT before;
    ::GetWindowRect(r.port.window(), &before);
    ::SetWindowPos(r.port.window(), nullptr, 10, 15, 600, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    // The call above asked for 600 by 600 together with the new place 10, 15. Size and place are
    // compared separately, since just the place may change.
    RECT after;
    ::GetWindowRect(r.port.window(), &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(after.left, 10);
    EXPECT_EQ(after.top, 15);
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
}

// A label keeps its rectangle; a text too wide for it in the dialog font is drawn smaller.
TEST(Win32Dialog, LabelsShrinkTheirFontRatherThanCutTheText) {
  Session r;
  r.script.init = [&] {
    const HWND label = r.port.control(kIdChipLabel);
    const auto dialogFont = reinterpret_cast<HFONT>(::SendMessageW(r.port.window(), WM_GETFONT, 0, 0));
    r.port.setText(kIdChipLabel, "Detected: PIC16LF1459 and then some more");
    const auto smaller = reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0));
    EXPECT_NE(smaller, dialogFont);
    LOGFONTW full{};
    LOGFONTW small{};
    ::GetObjectW(dialogFont, sizeof full, &full);
    ::GetObjectW(smaller, sizeof small, &small);
    // Heights in a LOGFONT are often negative, meaning character height, so the absolute values
    // are compared.
    EXPECT_LT(std::abs(small.lfHeight), std::abs(full.lfHeight));
    // The font may shrink to three quarters of the full height at the least, written without a
    // division. With a full height of 11 a height of 9 passes (36 against 33) and 8 doesn't (32).
    EXPECT_GE(std::abs(small.lfHeight) * 4, std::abs(full.lfHeight) * 3);
    r.port.setText(kIdChipLabel, "");
    // Shrinking is not permanent: a text that fits brings back the very font handle of the dialog.
    EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)), dialogFont);
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
}

// The longest texts the dialog's logic puts into the status line, in either
// language: each fits the three lines of the label in the font it chooses,
// none runs on into a line that the window cuts off.
TEST(Win32Dialog, TheStatusLineHoldsTheLongestTextsOfTheDialog) {
  constexpr int kProgrammedAndStarted = 47;
  constexpr int kApplicationStarted = 52;
  constexpr int kApplicationHasChip = 57;
  for (const Language lang : {Language::English, Language::German}) {
    const std::string back(dialog_text::kBackToBootLoader.in(lang));
    const std::string deviceId(dialog_text::kDeviceIdWord.in(lang));
    const std::string texts[] = {
        messageText(kProgrammedAndStarted, lang) + "\n" + back,
        messageText(kApplicationStarted, lang) + "\n" + back,
        messageText(kApplicationHasChip, lang) + "\n" + back,
        formatMessage(dialog_text::kCancelledAfterBlocks.in(lang), {479LL, 480LL, 0x1FE0LL}) + "; " +
            messageText(kWrittenNotComparedText, lang),
        resultMessage(rc::kUnmatchedDeviceId, lang, {99999LL}).text + "\n" +
            formatMessage(dialog_text::kMismatchValues.in(lang),
                          {deviceId, std::string("0x3024 (PIC16LF1454)"), std::string("0x3025 (PIC16LF1455)")}),
    };
    Session r(lang);
    r.script.init = [&] {
      const HWND label = r.port.control(kIdStatus);
      RECT client;
      ::GetClientRect(label, &client);
      for (const std::string& text : texts) {
        r.port.setText(kIdStatus, text);
        const HDC dc = ::GetDC(label);
        // The font is asked for anew after each setText, as the label may have changed it for this
        // text.
        const HGDIOBJ previous =
            ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(label, WM_GETFONT, 0, 0)));
        // DrawTextW with DT_CALCRECT draws nothing. It wraps at the given width and sets bottom to
        // the height needed. A single word wider than the label widens right instead, which is why
        // both edges are compared. DT_NOPREFIX keeps an ampersand as a character of its own.
        RECT needed{0, 0, client.right, 0};
        ::DrawTextW(dc, windowText(label).c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        ::SelectObject(dc, previous);
        ::ReleaseDC(label, dc);
        EXPECT_LE(needed.bottom, client.bottom) << text;
        EXPECT_LE(needed.right, client.right) << text;
      }
      r.port.endDialog(2);
    };
    EXPECT_EQ(r.run(), 2);
  }
}

// The tooltip window that the dialog owns, if it has made one.
HWND ownedToolTips(HWND dialog) {
  struct Search {
    HWND dialog;
    HWND found;
  } s{dialog, nullptr};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        // Visibility is not asked for, as a tooltip window stays hidden until it has something to
        // show. The owner tells the tooltip of this dialog from others on the same thread.
        if (className(h) == TOOLTIPS_CLASSW && ::GetWindow(h, GW_OWNER) == s->dialog) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

TEST(Win32Dialog, ThePortListOpensWideEnoughAndShowsItsTooltip) {
  Session r;
  r.script.init = [&] {
    const HWND list = r.port.control(kIdPortList);
    RECT box{};
    ::GetWindowRect(list, &box);
    r.port.comboAdd(kIdPortList, "COM3");
    const std::wstring longest = L"COM12 (Programmable Interface Controller, S/N 0123456789ABCDEF)";
    r.port.comboAdd(kIdPortList, toUtf8(longest));
    const HDC dc = ::GetDC(list);
    const HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(list, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, longest.c_str(), static_cast<int>(longest.size()), &extent);
    ::SelectObject(dc, previous);
    ::ReleaseDC(list, dc);
    // Without this the next check would prove nothing, since an item narrower than the closed box
    // fits any list.
    EXPECT_GT(extent.cx, box.right - box.left) << "the item is wider than the closed box";
    EXPECT_GE(::SendMessageW(list, CB_GETDROPPEDWIDTH, 0, 0), extent.cx);

    EXPECT_EQ(ownedToolTips(r.port.window()), nullptr) << "no tooltip window before there is a tip";
    r.port.setToolTip(kIdPortList, "\\\\.\\COM12\nUSB 04d8:000b");
    const HWND tips = ownedToolTips(r.port.window());
    ASSERT_NE(tips, nullptr);
    // The window appears with the first tip, holding one tool for the port list.
    EXPECT_EQ(::SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
    auto tipText = [&] {
      std::array<wchar_t, 256> buf{};
      TTTOOLINFOW tool{};
      // The size of the structure without its newest member, which common controls of an older
      // version accept too.
      tool.cbSize = TTTOOLINFOW_V2_SIZE;
      tool.hwnd = r.port.window();
      // Window and id together name the tool. The id is the handle of the control that carries the
      // tip, so it must be the same value that setToolTip registered.
      tool.uId = reinterpret_cast<UINT_PTR>(list);
      tool.lpszText = buf.data();
      ::SendMessageW(tips, TTM_GETTEXTW, buf.size(), reinterpret_cast<LPARAM>(&tool));
      return std::wstring(buf.data());
    };
    EXPECT_EQ(tipText(), L"\\\\.\\COM12\nUSB 04d8:000b");
    r.port.setToolTip(kIdPortList, "COM3");
    // A second text replaces the first on the same tool, and an empty text removes the tool, so
    // the count goes 1, 1, 0.
    EXPECT_EQ(::SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(tipText(), L"COM3");
    r.port.setToolTip(kIdPortList, "");
    EXPECT_EQ(::SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 0);
    r.port.endDialog(2);
  };
  EXPECT_EQ(r.run(), 2);
}

}  // namespace
}  // namespace velmo::ui::win32

