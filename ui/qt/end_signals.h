// SIGTERM and SIGHUP as a request to end the program, delivered in Qt's event loop.
//
// A logout, a closed terminal or `kill` should end the program the way its
// close box does, settings and window position saved. The handlers only
// write the signal's number into a pipe; a QSocketNotifier on the pipe's
// other end calls onEnd in the event loop, where closing is safe. Made
// before the QApplication, so that a signal during start-up waits in the
// pipe until watch() is called. One at a time: the handlers know one pipe.
#pragma once

#include <QPointer>

#include <csignal>
#include <functional>

class QSocketNotifier;

namespace velmo::ui::qt {

class EndSignals {
 public:
  // Installs the handlers; without a pipe (or with another EndSignals
  // alive) the signals keep their default action.
  EndSignals();
  // Puts the previous handlers back and closes the pipe.
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  bool installed() const { return installed_; }
  // Needs the QApplication. onEnd runs once for the signals that arrived
  // together, also for those that came before this call.
  void watch(std::function<void()> onEnd);

 private:
  void drain();

  int readEnd_ = -1;
  int writeEnd_ = -1;
  bool installed_ = false;
  struct sigaction previousTerm_ {};
  struct sigaction previousHup_ {};
  QPointer<QSocketNotifier> notifier_;  // owned by the application
  std::function<void()> onEnd_;
};

}  // namespace velmo::ui::qt
