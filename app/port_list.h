// The port list: the serial ports present now, as the port drop-down shows them.
#pragma once

#include <string>
#include <vector>

namespace velmo {

// One drop-down entry. itemData is what choosing it stores in portIndex (the
// port number - 1 on Windows, n of /dev/ttyACM<n> on Linux).
struct PortEntry {
  std::string displayName;
  int itemData = 0;
};

// The present ports of this system, silent on every failure (an empty list).
std::vector<PortEntry> listPorts();

// Linux: the ttyACM<n> devices under a sysfs tty folder (normally
// /sys/class/tty), sorted by n, named "ttyACM<n>" or "ttyACM<n> (<USB product>)"
// where the USB device has a product string. Only n 0 to 255 are listed, as
// portIndex is one byte.
std::vector<PortEntry> listAcmPorts(const std::string& sysfsTtyRoot);

// The index of the entry that the stored portIndex names; -1 when the port is
// not present (portIndex then keeps its value and the probe still tries it).
int selectedPortEntry(const std::vector<PortEntry>& entries, unsigned portIndex);

}  // namespace velmo
