// POSIX signals of the front end: watch's wait (signals blocked outside it, pselect unblocks them while sleeping), SIGPIPE ignored.
#include "cli/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>

namespace velmo::cli {

namespace {

volatile sig_atomic_t interruptSeen = 0;

extern "C" void onInterrupt(int) { interruptSeen = 1; }

struct SavedSignals {
  sigset_t mask;
  struct sigaction intAction;
  struct sigaction termAction;
};
SavedSignals saved;

}  // namespace

InterruptibleWait::InterruptibleWait() {
  interruptSeen = 0;
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &saved.mask);

  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait must return
  sigaction(SIGINT, &action, &saved.intAction);
  sigaction(SIGTERM, &action, &saved.termAction);
}

InterruptibleWait::~InterruptibleWait() {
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
