// velmo-cli on many boards at once: a thread, a link and a context per port, the HEX file read once, each port's lines kept whole, the summary, and --repeat.
//
// Principles of operation: the ports are the --port entries in the order
// given. A device is taken as it is; all, usb:VID:PID and serial:SERIAL take
// every board of theirs whose boot loader answers, in the order the system
// lists the ports (one look, every candidate probed at once). Each board runs
// the command on a thread of its own with a CliContext and a SerialLink of its
// own; nothing is shared but the HEX file, read once before any board is
// touched and parsed by each port against its own chip. What a port prints
// goes into buffers of its own and comes out whole when the port ends, each
// line after the port's name; on a terminal a block of one progress line per
// running port is redrawn below it meanwhile. Then the summary: port, chip,
// result and time of each board, and which failed. The exit status is 0 when
// every board succeeded, else the first failing board's in the order of the
// ports. A board that fails never stops the others.
//
// --repeat: the ports are looked at every kRepeatPoll. A board (its port, and
// its USB serial number where the system tells it) is taken once, and taken
// again only after a look saw its port without a boot loader answering (the
// board was unplugged, or runs its application). A board that stopped
// answering while its command ran (no answer, a short block, a failed send
// or open: what a reset does to it) is not ready: it is not counted, and it
// is tried again in the next set. A set starts when new boards
// answer and the next look sees the same new boards, so that a tray of boards
// that come up one after another goes as one set. Ctrl+C ends the waiting; a
// set that has started is finished first.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/language.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/port_finding.h"
#include "link/port_backend.h"

namespace velmo::cli {

inline constexpr std::chrono::milliseconds kRepeatPoll{500};

// Whether the command line asks for many boards: --port more than once, all, or --repeat.
bool isGang(const CliOptions& options, const PortSelector& selector);

// What differs between the program and its tests; the defaults are the system's.
struct GangEnvironment {
  FindEnvironment find;
  // The port of each board's link; called once per board, on the caller's thread.
  std::function<std::unique_ptr<PortBackend>()> makePort = [] { return makeSystemPort(); };
  // Sleeps until then; false when the run is to end (Ctrl+C). Empty: an
  // InterruptibleWait, made only where something waits.
  std::function<bool(std::chrono::steady_clock::time_point)> sleepUntil;
  // Width of the block of progress lines on standard error; 0 for none
  // (not a terminal, or --quiet).
  int terminalColumns = 0;
};

// Runs base's command on the boards of the selectors, each with a context
// made like base (options, language, option bytes) and its own link, and
// prints what is said above. Returns the exit status.
int runGang(CliContext& base, const std::vector<PortSelector>& selectors, const GangEnvironment& env = {});

// How one board's command ended.
struct BoardResult {
  std::string port;     // as the lines name it
  std::string chip;     // "PIC16F1459"; empty when the command did not identify the chip
  int status = 0;       // the command's exit status
  std::string message;  // of a failure: the message shown
  double seconds = 0;
  bool notReady = false;  // --repeat: the chip stopped answering; tried again in the next set
};

// Whether an exit status says that the chip stopped answering, as a reset does to it.
bool stoppedAnswering(int status);

// 0 when every board succeeded, else the status of the first that failed.
int gangStatus(const std::vector<BoardResult>& results);

// The table of the boards and a closing line that names every failing port.
std::string summaryText(const std::vector<BoardResult>& results, Language lang);

// Every line of text after "PORT: "; a last line without its line feed gets one.
std::string prefixedLines(const std::string& port, const std::string& text);

// --repeat's rule for the next set, given the boards that answer at each look.
class NextSet {
 public:
  // The boards that answer now, in the order of the ports. Returns the set to
  // start now, which counts as taken from then on; empty while there is none.
  std::vector<std::string> poll(const std::vector<std::string>& answering);
  // A board of the set that is to be taken again by the next set it answers in.
  void release(const std::string& board) { taken_.erase(board); }

 private:
  std::set<std::string> taken_;       // taken, and answering at every look since
  std::vector<std::string> waiting_;  // the new boards the look before saw
};

// Lines at the bottom of a terminal, redrawn in place with ANSI cursor
// movements: one per running board. Each line is cut to fit the width, so
// that none wraps and moves the block.
class StatusBlock {
 public:
  StatusBlock(std::FILE* stream, int columns) : stream_(stream), columns_(columns) {}
  ~StatusBlock() { clear(); }
  StatusBlock(const StatusBlock&) = delete;
  StatusBlock& operator=(const StatusBlock&) = delete;

  // Replaces the block with these lines; the cursor stays below them.
  void draw(const std::vector<std::string>& lines);
  // Wipes the block; the cursor where its first line was, so that what is
  // printed next takes its place.
  void clear();

 private:
  std::FILE* stream_;
  int columns_;
  int shown_ = 0;  // lines drawn now
};

}  // namespace velmo::cli
