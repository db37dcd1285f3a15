// Windows waits for watch: Ctrl+C and Ctrl+Break set an event that the wait sleeps on, a timer that keeps
// a 10 ms period; the console checks and its UTF-8 output.
#include "cli/terminal.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace velmo::cli {

namespace {

// Made once and never closed: the system runs control handlers on a thread of
// its own, which may still be setting the event while the wait goes away.
HANDLE interruptEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Read by every board's thread; the system calls the control handler on a thread of its own.
std::atomic<int> cancelSeen{0};

BOOL WINAPI onCancel(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  int none = 0;
  // The second one goes on to the default handler, which ends the process.
  return cancelSeen.compare_exchange_strong(none, SIGINT) ? TRUE : FALSE;
}

BOOL WINAPI onInterrupt(DWORD type) {
  // Closing the console, logging off and shutting down keep their default.
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  ::SetEvent(interruptEvent());
  return TRUE;
}

// Windows 10 1803 on; the SDK of this build may not name it yet.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A plain wait ends on the system's timer tick, 15.6 ms by default, which
// would stretch a watch's 10 ms period to 15.6 and make every other row
// late. A high-resolution waitable timer ends the wait at its due time
// instead; made once, like the event. Null where the system has none: the
// wait then raises the timer resolution to 1 ms while it lives.
HANDLE highResolutionTimer() {
  static const HANDLE timer =
      ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  return timer;
}

bool raisedTimerResolution = false;

UINT savedOutputCodePage = 0;

// Ctrl+C outside watch ends the program at once; the console gets its code page back first.
BOOL WINAPI restoreCodePageOnExit(DWORD) {
  if (savedOutputCodePage != 0) ::SetConsoleOutputCP(savedOutputCodePage);
  return FALSE;
}

}  // namespace

CancelOnInterrupt::CancelOnInterrupt() {
  cancelSeen = 0;
  ::SetConsoleCtrlHandler(onCancel, TRUE);
}

CancelOnInterrupt::~CancelOnInterrupt() { ::SetConsoleCtrlHandler(onCancel, FALSE); }

int cancelSignal() { return cancelSeen.load(); }

int cancelExitStatus() { return 128 + SIGINT; }

InterruptibleWait::InterruptibleWait() {
  // A cancel asked for before the wait began ends it at once.
  if (interruptEvent() != nullptr) {
    if (cancelSeen.load() != 0)
      ::SetEvent(interruptEvent());
    else
      ::ResetEvent(interruptEvent());
  }
  ::SetConsoleCtrlHandler(onInterrupt, TRUE);
  if (highResolutionTimer() == nullptr) raisedTimerResolution = ::timeBeginPeriod(1) == TIMERR_NOERROR;
}

InterruptibleWait::~InterruptibleWait() {
  if (raisedTimerResolution) ::timeEndPeriod(1);
  raisedTimerResolution = false;
  ::SetConsoleCtrlHandler(onInterrupt, FALSE);
}

bool InterruptibleWait::sleepUntil(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (interrupted()) return false;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    const HANDLE timer = highResolutionTimer();
    // Due in 100 ns units, negative for "from now"; rounded up, so that a wait
    // that ends early only goes round once more.
    LARGE_INTEGER due{};
    due.QuadPart = -std::chrono::ceil<std::chrono::duration<long long, std::ratio<1, 10000000>>>(left).count();
    if (timer != nullptr && ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      const HANDLE both[2] = {timer, interruptEvent()};
      ::WaitForMultipleObjects(interruptEvent() != nullptr ? 2 : 1, both, FALSE, INFINITE);
      continue;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    const DWORD timeout = ms < INFINITE ? static_cast<DWORD>(ms) : INFINITE - 1;
    if (interruptEvent() != nullptr)
      ::WaitForSingleObject(interruptEvent(), timeout);
    else
      ::Sleep(timeout);  // no event to wake on: the period still holds
  }
}

bool InterruptibleWait::interrupted() const {
  return interruptEvent() != nullptr && ::WaitForSingleObject(interruptEvent(), 0) == WAIT_OBJECT_0;
}

// _isatty would also say yes for NUL and for a serial port; only a console has a console mode.
bool stderrIsTerminal() {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return err != nullptr && err != INVALID_HANDLE_VALUE && ::GetConsoleMode(err, &mode) != 0;
}

int stderrTerminalColumns() {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err == nullptr || err == INVALID_HANDLE_VALUE || !::GetConsoleMode(err, &mode)) return 0;
  // Left on afterwards: it only lets the console act on escape sequences.
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
      !::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(err, &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

Utf8Console::Utf8Console() {
  // 0 when there is no console: output goes to a pipe or file as UTF-8 anyway.
  const UINT before = ::GetConsoleOutputCP();
  if (before == 0 || !::SetConsoleOutputCP(CP_UTF8)) return;
  if (before != CP_UTF8) {
    savedOutputCodePage = before;
    ::SetConsoleCtrlHandler(restoreCodePageOnExit, TRUE);
  }
  // On a console the runtime would write byte by byte (which splits a
  // character in two) and, in text mode, may convert from the ANSI code page
  // on the way. Whole lines of raw bytes instead: every line is flushed, and
  // the console starts a new line at a bare line feed.
  for (std::FILE* stream : {stdout, stderr}) {
    const int fd = _fileno(stream);
    DWORD mode = 0;
    if (!::GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode)) continue;
    _setmode(fd, _O_BINARY);
    std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
  }
}

Utf8Console::~Utf8Console() {
  // What is still buffered goes out while the console reads UTF-8.
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOutputCodePage == 0) return;
  ::SetConsoleCtrlHandler(restoreCodePageOnExit, FALSE);
  ::SetConsoleOutputCP(savedOutputCodePage);
  savedOutputCodePage = 0;
}

}  // namespace velmo::cli
