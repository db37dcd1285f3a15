// velmo-cli on many boards at once: a thread, a link, a context and a reporter per board, the HEX file read once, the summary, and --repeat.
//
// Principles of operation: the ports are the --port entries in the order
// given. A device is taken as it is; all, usb:VID:PID and serial:SERIAL take
// every board of theirs whose boot loader answers, in the order the system
// lists the ports (one look, every candidate probed at once). Each board runs
// the command on a thread of its own with a CliContext and a SerialLink of its
// own; nothing is shared but the HEX file, read once before any board is
// touched and parsed by each port against its own chip. Each board reports
// through a reporter of its own, tagged with its port (cli/reporter.h): each
// text line it says starts with the port, each JSON object names it, and on
// a terminal its progress is a line of the block at the bottom. Then the
// summary: port, chip, result and time of each board, and which failed (as
// JSON one object, "command":"summary"). The exit status is 0 when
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
#include <functional>
#include <memory>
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
};

// Runs base's command on the boards of the selectors, each with a context
// made like base (options, language, option bytes) and its own link, and
// reports what is said above. Returns the exit status.
int runGang(CliContext& base, const std::vector<PortSelector>& selectors, const GangEnvironment& env = {});

}  // namespace velmo::cli
