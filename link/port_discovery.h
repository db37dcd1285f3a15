// Port discovery: the serial ports a board may answer on, with their USB identity, why one cannot be opened, and who holds it.
//
// Principles of operation: a candidate is a port as the system presents it.
// On Linux these are the /dev/ttyACM* entries (a link to a tty counts as the
// node it points to; several names of one node are one candidate, the others
// are its aliases, /dev/serial/by-id names among them), their USB identity
// read from sysfs: the tty's device is the USB interface, the USB device above
// it holds idVendor, idProduct, serial, manufacturer and product. On Windows
// they are the present devices of the Ports class (hardware ID for VID:PID,
// the device instance ID for the serial number, the friendly name), followed
// by the COM ports of HARDWARE\DEVICEMAP\SERIALCOMM that the class did not
// list. Nothing here talks to a boot loader; probing is the caller's.
//
// The POSIX functions take the folder in which they find sys/, dev/ and
// proc/: "/" for the system itself, a folder of their own in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/language.h"
#include "link/port_backend.h"

namespace velmo {

struct UsbIdentity {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;  // empty when the device reports none
  std::string manufacturer;
  std::string product;
};

struct PortCandidate {
  std::string device;                // what openLink opens: /dev/ttyACM0, \\.\COM3
  std::string name;                  // ttyACM0, COM3
  // The portIndex that names this port: n of a ttyACM<n> (-1 for any other
  // name), the COM number - 1 on Windows (-1 for a name without number).
  int portIndex = -1;
  std::vector<std::string> aliases;  // other paths of the same node, /dev/serial/by-id names among them
  std::optional<UsbIdentity> usb;
  std::string friendlyName;          // Windows: as the device manager names the port
};

// How a port is named to the user, in every list and line: its path on
// Linux, on Windows COMn without the "\\.\" that opens it; both work with
// --port. Control characters are left out.
std::string shownPortName(std::string_view device);
// The same for a discovered port (its name on Windows, its device elsewhere).
std::string shownPortName(const PortCandidate& c);

// "04d8:000b", as lsusb and the udev attributes write it.
std::string usbIdText(std::uint16_t vendorId, std::uint16_t productId);

// "VID:PID" with four hexadecimal digits or fewer each, any case.
bool parseUsbId(std::string_view text, std::uint16_t& vendorId, std::uint16_t& productId);

// What --port usb:VID:PID or serial:SERIAL asks for; an empty filter takes every candidate.
struct UsbFilter {
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
  std::optional<std::string> serial;  // compared without regard to ASCII case
};
bool matchesFilter(const PortCandidate& candidate, const UsbFilter& filter);

// Why a port cannot be opened for exclusive reading and writing.
enum class PortAccess { Ok, Missing, NotTerminal, Busy, PermissionDenied, Failed };

struct AccessCheck {
  PortAccess access = PortAccess::Ok;
  int systemError = 0;  // errno, or GetLastError on Windows; 0 when the system gave none
};

// Opens the device the way the port backend does and lets go of it at once.
// For explaining an open that failed; Ok when it would succeed now.
AccessCheck checkPortAccess(const std::string& device);

// The system's own words for an error number (strerror, FormatMessage),
// without a closing full stop or line break; "" for 0.
std::string systemErrorText(int systemError);
// The same in the language where the system has its texts in it (a German
// locale installed, a German Windows); English otherwise.
std::string systemErrorText(int systemError, Language lang);

// Windows hardware and instance IDs, exposed for their tests.
// "USB\VID_04D8&PID_000B&REV_0100" gives 04d8 and 000b; false without both.
bool parseHardwareId(std::string_view hardwareId, std::uint16_t& vendorId, std::uint16_t& productId);
// The serial number in a USB device instance ID "USB\VID_04D8&PID_000B\0001A3";
// empty when the last part was made up by the system (it then holds '&').
std::string serialFromInstanceId(std::string_view instanceId);

// The system itself; tests name a folder of their own. Windows has no such
// folder: it always asks the system, whatever root says.
inline constexpr char kSystemRoot[] = "/";

// The candidates present now: on Linux the /dev/ttyACM* ones under root,
// ordered by port index, then name; on Windows in the system's order.
std::vector<PortCandidate> findPortCandidates(const std::string& root = kSystemRoot);

// For each device, the processes other than this one that have it open
// (Linux: the descriptors in proc/<pid>/fd). Only processes whose descriptors
// this user may read are seen; a holder of another user stays unknown, and
// on Windows every list is empty.
std::vector<std::vector<PortHolder>> findPortHolders(const std::vector<std::string>& devices,
                                                     const std::string& root = kSystemRoot);

}  // namespace velmo
