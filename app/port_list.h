// The port list: the serial ports present now, as the port drop-down shows them, and the entry to select.
#pragma once

#include <string>
#include <vector>

#include "link/port_discovery.h"

namespace velmo {

// One drop-down entry. itemData is what choosing it stores in portIndex (the
// port number - 1 on Windows, n of /dev/ttyACM<n> on Linux).
struct PortEntry {
  std::string displayName;  // "ttyACM0 (Tamrin, S/N 0001A3)": long names and numbers end in "…"
  int itemData = 0;
  std::string serial = {};  // the USB serial number; empty when the port has none
  std::string details = {}; // everything known of the port, uncut, one item a line (the tooltip)
};

// The present ports of this system, silent on every failure (an empty list).
std::vector<PortEntry> listPorts();

// The entries for these candidates, in their order. Linux lists only the
// ttyACM<n> names that a portIndex can name (n 0 to 255).
std::vector<PortEntry> portEntries(const std::vector<PortCandidate>& candidates);

// The index of the entry that the stored portIndex names; -1 when the port is
// not present (portIndex then keeps its value and the probe still tries it).
int selectedPortEntry(const std::vector<PortEntry>& entries, unsigned portIndex);

// The entry of the board with this USB serial number, wherever it is now:
// the one at portIndex when several carry the number, else the first; -1
// when none does or serial is empty.
int boardEntry(const std::vector<PortEntry>& entries, const std::string& serial, unsigned portIndex);

}  // namespace velmo
