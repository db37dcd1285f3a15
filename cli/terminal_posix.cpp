// POSIX signals of the front end: the cancel of a long command, watch's wait (signals blocked outside it, unblocked only while sleeping), SIGPIPE ignored.
//
// On Linux the wait sleeps on a timer descriptor set to the absolute deadline
// on the monotonic clock (ppoll lets the signals in while it sleeps): how long
// the thread took to get there does not move the wake-up, and the timer fires
// without the thread's timer slack. Elsewhere, and should the descriptor not
// be had, pselect sleeps for the time left.
#include "cli/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#ifdef __linux__
#include <poll.h>
#include <sys/timerfd.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/unique_fd.h"

namespace velmo::cli {

namespace {

volatile sig_atomic_t interruptSeen = 0;

extern "C" void onInterrupt(int) { interruptSeen = 1; }

// Lock-free, so the handler may store into it; read by every board's thread.
std::atomic<int> cancelSeen{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction cancelIntAction;
struct sigaction cancelTermAction;

extern "C" void onCancel(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (!cancelSeen.compare_exchange_strong(none, signal)) {
    // The second one: its default action, once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
  }
  errno = savedErrno;
}

struct SavedSignals {
  sigset_t mask;
  struct sigaction intAction;
  struct sigaction termAction;
};
SavedSignals saved;

// A signal that whoever started us set to be ignored (a shell does so for
// SIGINT of a command it runs in the background) stays ignored.
bool ignoredByOurCaller(int signal) {
  struct sigaction now {};
  return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void takeUnlessIgnored(int signal, const struct sigaction& action, struct sigaction* before) {
  if (ignoredByOurCaller(signal)) {
    sigaction(signal, nullptr, before);
    return;
  }
  sigaction(signal, &action, before);
}

#ifdef __linux__
velmo::UniqueFd deadlineTimer;  // while an InterruptibleWait lives

// Sleeps on the timer until the deadline or a signal; false when the timer cannot be set.
bool sleepOnTimer(std::chrono::steady_clock::time_point deadline, const sigset_t& whileWaiting) {
  if (!deadlineTimer) return false;
  // The steady clock is CLOCK_MONOTONIC, so its time points are the timer's.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  if (::timerfd_settime(deadlineTimer.get(), TFD_TIMER_ABSTIME, &when, nullptr) != 0) return false;
  pollfd p{deadlineTimer.get(), POLLIN, 0};
  // Returns when the timer fired, or with EINTR once the handler has run.
  ::ppoll(&p, 1, nullptr, &whileWaiting);
  std::uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t r = ::read(deadlineTimer.get(), &expirations, sizeof expirations);
  return true;
}
#endif

}  // namespace

CancelOnInterrupt::CancelOnInterrupt() {
  cancelSeen = 0;
  struct sigaction action {};
  action.sa_handler = onCancel;
  sigemptyset(&action.sa_mask);
  // The transfers wait in poll(), which an interrupt ends all the same; they retry it.
  action.sa_flags = SA_RESTART;
  takeUnlessIgnored(SIGINT, action, &cancelIntAction);
  takeUnlessIgnored(SIGTERM, action, &cancelTermAction);
}

CancelOnInterrupt::~CancelOnInterrupt() {
  sigaction(SIGINT, &cancelIntAction, nullptr);
  sigaction(SIGTERM, &cancelTermAction, nullptr);
}

int cancelSignal() { return cancelSeen.load(); }

int cancelExitStatus() { return 128 + (cancelSeen.load() == SIGTERM ? SIGTERM : SIGINT); }

InterruptibleWait::InterruptibleWait() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &saved.mask);
  // A cancel asked for before the wait began ends it at once. Read once the
  // signals are held back: one that comes from here on waits for the wait.
  interruptSeen = cancelSeen.load() != 0 ? 1 : 0;

  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait must return
  takeUnlessIgnored(SIGINT, action, &saved.intAction);
  takeUnlessIgnored(SIGTERM, action, &saved.termAction);
#ifdef __linux__
  deadlineTimer = velmo::UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
#endif
}

InterruptibleWait::~InterruptibleWait() {
#ifdef __linux__
  deadlineTimer.reset();
#endif
  // Unblock first, so a pending signal still reaches our handler and not the default one.
  sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
  sigaction(SIGINT, &saved.intAction, nullptr);
  sigaction(SIGTERM, &saved.termAction, nullptr);
}

bool InterruptibleWait::sleepUntil(std::chrono::steady_clock::time_point deadline) {
  sigset_t whileWaiting = saved.mask;
  sigdelset(&whileWaiting, SIGINT);
  sigdelset(&whileWaiting, SIGTERM);
  for (;;) {
    if (interruptSeen) return false;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      // A deadline already passed still lets a pending signal in, so that a
      // loop whose rounds never wait ends on Ctrl+C too.
      timespec none{};
      pselect(0, nullptr, nullptr, nullptr, &none, &whileWaiting);
      return interruptSeen == 0;
    }
#ifdef __linux__
    if (sleepOnTimer(deadline, whileWaiting)) continue;
#endif
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    // Returns at the deadline, or with EINTR once the handler has run.
    pselect(0, nullptr, nullptr, nullptr, &ts, &whileWaiting);
  }
}

bool InterruptibleWait::interrupted() const { return interruptSeen != 0; }

void ignoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int stderrTerminalColumns() {
  if (!stderrIsTerminal()) return 0;
  winsize size{};
  // A terminal that does not say its width is taken as the usual 80 columns.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace velmo::cli
