// The self-pipe that turns SIGTERM and SIGHUP into a call in the event loop.
#include "ui/qt/end_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace velmo::ui::qt {

namespace {

// The pipe the handlers write to; -1 while no EndSignals is installed.
std::atomic<int> signalPipe{-1};

extern "C" void noteEndSignal(int signo) {
  // write() may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a request to end; this one adds nothing.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

bool nonBlockingCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

EndSignals::EndSignals() {
  int fds[2];
  if (signalPipe.load() >= 0 || ::pipe(fds) != 0) return;
  readEnd_ = fds[0];
  writeEnd_ = fds[1];
  // A full pipe must not block the handler, nor an empty one drain(); close-on-exec keeps both
  // ends out of programs started later.
  if (!nonBlockingCloseOnExec(readEnd_) || !nonBlockingCloseOnExec(writeEnd_)) return;
  // Set before the handlers go in, so that the first signal already finds the pipe.
  signalPipe.store(writeEnd_);
  struct sigaction action {};
  action.sa_handler = noteEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, &previousTerm_) != 0) return;
  if (::sigaction(SIGHUP, &action, &previousHup_) != 0) {
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    return;
  }
  installed_ = true;
}

EndSignals::~EndSignals() {
  if (installed_) {
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGHUP, &previousHup_, nullptr);
  }
  // An instance that found another one alive has writeEnd_ -1 and leaves the other's pipe in
  // place.
  if (signalPipe.load() == writeEnd_) signalPipe.store(-1);
  // The QPointer is null if the application has already deleted the notifier.
  delete notifier_.data();
  if (readEnd_ >= 0) ::close(readEnd_);
  if (writeEnd_ >= 0) ::close(writeEnd_);
}

void EndSignals::watch(std::function<void()> onEnd) {
  onEnd_ = std::move(onEnd);
  // A second call only replaces onEnd_; the notifier stays.
  if (!installed_ || notifier_) return;
  notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier_.data(), &QSocketNotifier::activated, notifier_.data(), [this] { drain(); });
}

void EndSignals::drain() {
  unsigned char buf[64];
  bool any = false;
  // Reads until the pipe is empty, so three waiting signals give one read of 3 bytes, then a
  // failing read that ends the loop, and a single onEnd_ call.
  for (;;) {
    const ssize_t n = ::read(readEnd_, buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (any && onEnd_) onEnd_();
}

}  // namespace velmo::ui::qt
