// The boards of a gang: which ports the --port entries take at one look, whether every entry has its board, and --repeat's next set.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/port_probe.h"
#include "cli/cli_options.h"
#include "cli/port_finding.h"

namespace velmo::cli {

// A board to run, or an entry that found none.
struct Target {
  std::string device;                     // what the link opens
  std::string shown;                      // as the lines name it
  std::string identity;                   // the port, and the USB serial number where known
  const PortSelector* missing = nullptr;  // all, usb: or serial: that no board answered for
  PortSearch search;                      // what that entry found instead
};

// One look at the ports: those present, and the probes of those an entry may take.
struct Look {
  std::vector<PortCandidate> present;
  std::vector<PortProbe> probes;
};

// The candidates of the filters, and with probeDevices the named devices
// too, probed all at once.
Look look(const std::vector<PortSelector>& selectors, bool probeDevices, const FindEnvironment& env);

// The boards of the entries in order, each once. answeringOnly leaves out a
// device whose boot loader did not answer and an entry that found nothing.
std::vector<Target> targets(const std::vector<PortSelector>& selectors, const Look& l, bool answeringOnly);

// Whether every entry has a board that answers: what --wait waits for.
bool complete(const std::vector<PortSelector>& selectors, const Look& l);

// Whether an exit status says that the chip stopped answering, as a reset does to it.
bool stoppedAnswering(int status);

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

}  // namespace velmo::cli
