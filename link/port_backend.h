// The port backend seam: how one platform opens, talks to and closes a serial device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmo {

// One serial device at a time. Every transfer carries its own deadline; a
// backend never sleeps in a loop and never retries on its own.
class PortBackend {
 public:
  virtual ~PortBackend() = default;

  // Opens the named device for exclusive reading and writing. False when it is
  // missing, not a terminal, already in use, or not permitted.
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
};

// The backend of the platform this program was built for (termios or Win32).
std::unique_ptr<PortBackend> makeSystemPort();

// The device name of port number portIndex + 1: /dev/ttyACM<portIndex> on
// Linux, \\.\COM<portIndex + 1> on Windows.
std::string portDeviceName(unsigned portIndex);

}  // namespace velmo
