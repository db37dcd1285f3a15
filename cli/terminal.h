// The front end and its terminal: waits that an interrupt (SIGINT, SIGTERM; Ctrl+C, Ctrl+Break) cuts short, and terminal checks.
#pragma once

#include <chrono>

namespace velmo::cli {

// While it lives, SIGINT and SIGTERM are held back and noticed only inside
// sleepUntil, so a signal that comes during a transfer ends the wait that
// follows at once instead of being lost. The destructor restores the signal
// mask and handlers. On Windows a console control handler catches Ctrl+C
// and Ctrl+Break the same way while it lives. One at a time.
class InterruptibleWait {
 public:
  InterruptibleWait();
  ~InterruptibleWait();
  InterruptibleWait(const InterruptibleWait&) = delete;
  InterruptibleWait& operator=(const InterruptibleWait&) = delete;

  // Sleeps until the deadline: true when it came, false when interrupted
  // (also when the interrupt came before the call).
  bool sleepUntil(std::chrono::steady_clock::time_point deadline);

  bool interrupted() const;
};

// While it lives, the first SIGINT or SIGTERM (on Windows Ctrl+C or
// Ctrl+Break) does not end the process: it is only recorded, and the running
// command stops before its next block, says what it did, and exits with
// cancelExitStatus(). A second one ends the process at once, as if nothing
// had caught it. The handler does nothing but store the signal in an atomic.
// An InterruptibleWait made while it lives takes the signals over, and one
// made after a cancel was asked for is interrupted from the start. One for
// the whole process.
class CancelOnInterrupt {
 public:
  CancelOnInterrupt();
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
};

// The signal that asked the command to stop (SIGINT, also for Ctrl+C and
// Ctrl+Break on Windows, or SIGTERM); 0 while none has.
int cancelSignal();

// 130 after SIGINT, 143 after SIGTERM (128 + the signal, as a shell shows a
// process that the signal ended).
int cancelExitStatus();

#ifndef _WIN32
// A write to a pipe or FIFO whose reader has gone then fails with an error
// that the command reports, instead of SIGPIPE ending the process without a
// word. For the whole process.
void ignoreBrokenPipe();
#endif

// True when standard error is a terminal (the progress bar is drawn only there).
bool stderrIsTerminal();

// The width of the terminal on standard error when it takes the ANSI cursor
// movements (on Windows they are switched on for the console here), so that
// lines can be redrawn above the cursor; 0 otherwise.
int stderrTerminalColumns();

#ifdef _WIN32
// While it lives, the console shows the UTF-8 that the program writes (the
// German texts); the code page from before comes back at the end, also when
// Ctrl+C ends the program.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;
};
#endif

}  // namespace velmo::cli
