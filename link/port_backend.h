// The port backend seam: how one platform opens, talks to and closes a serial device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

// A process that has a port open.
struct PortHolder {
  int pid = 0;
  std::string program;  // the process's command name
};

// Why the last open() of a backend failed, as far as the system told.
struct OpenFailure {
  enum class Kind {
    None,         // the last open succeeded, or none has failed yet
    Missing,      // no such device
    NotTerminal,  // it exists but is no serial port (a file, a folder, a pipe)
    Busy,         // another program (or another Velmo) holds it
    Permission,   // this user may not open it
    Settings,     // it opened, but the raw line settings did not take
    Other,
  };
  Kind kind = Kind::None;
  int systemError = 0;  // errno on POSIX, GetLastError() on Windows; 0 when the system gave none
  std::string device;   // the name open() was given
  std::vector<PortHolder> holders{};  // Busy: the programs that have it open, where the system tells
};

// How long discardInput listens before it lets the rest go.
struct DrainTimes {
  int firstByteMs;  // for a reply that is still on its way
  int settleMs;     // quiet after the last byte that ends the drain
  int limitMs;      // never longer in all, for a device that keeps talking
};

// One serial device at a time. Every transfer carries its own deadline; a
// backend never sleeps in a loop and never retries on its own.
class PortBackend {
 public:
  virtual ~PortBackend() = default;

  // Opens the named device for exclusive reading and writing, and throws
  // away anything already waiting in its input. False when it is missing,
  // not a terminal, already in use, or not permitted; lastOpenFailure() says which.
  virtual bool open(const std::string& device) = 0;

  // Releases the device. False when the system reports a failure; the port is
  // then still held (isOpen() stays true).
  virtual bool close() = 0;

  virtual bool isOpen() const = 0;

  // Sends n bytes, gathering partial writes until all are out or timeoutMs has
  // passed; returns the number written before the deadline (0 on failure).
  virtual std::size_t write(const std::uint8_t* data, std::size_t n, int timeoutMs) = 0;

  // Receives n bytes, gathering partial reads until all are in or timeoutMs has
  // passed; returns the number read before the deadline (0 on failure).
  virtual std::size_t read(std::uint8_t* data, std::size_t n, int timeoutMs) = 0;

  // After a failed transfer: reads and throws away whatever the device still
  // sends (waiting up to firstByteMs for a first byte, then until the input has
  // been quiet for settleMs, at most limitMs in all), then discards what the
  // system holds unread. Returns the number of bytes read and thrown away;
  // 0 when the port is closed. Stops early when the device fails.
  virtual std::size_t discardInput(const DrainTimes& times) = 0;

  // Why the last open() failed; Kind::None after one that succeeded.
  virtual OpenFailure lastOpenFailure() const { return {}; }
};

// The backend of the platform this program was built for (termios or Win32).
std::unique_ptr<PortBackend> makeSystemPort();

// The device name of port number portIndex + 1: /dev/ttyACM<portIndex> on
// Linux, \\.\COM<portIndex + 1> on Windows.
std::string portDeviceName(unsigned portIndex);

}  // namespace velmo
