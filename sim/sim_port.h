// A port backend that talks to an in-process simulated chip, for tests without a pty.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/port_backend.h"
#include "sim/chip.h"

namespace velmo::sim {

// Every write is one packet to the chip; the reply waits in a queue for the
// reads, and a read returns at once with what is there (up to n). A reply the
// chip sends later than the read's time-out is missed by that read and is what
// the next read finds first, as a stale byte on a real port would be; it stays
// pending across close and open, since it is still on its way from the device.
// Replies already received are dropped on open and close. Nothing here sleeps.
//
// Time passes only in the reads that come back short (their whole time-out)
// and in discardInput: a late reply that a drain outlasts is thrown away with
// everything received; one later still arrives after it.
//
// open() fails for the device names in `missingDevices` and while `unplugged`
// is set (both as a missing device), and when `refuseOpen` is set (as
// `refusedAs` says); an unplugged device also fails every write and read
// (0 bytes). open() on an open port keeps it and succeeds. close() fails (the
// port stays held) while `refuseClose` is set.
class SimPort : public PortBackend {
 public:
  explicit SimPort(std::shared_ptr<Chip> chip);

  bool open(const std::string& device) override;
  bool close() override;
  bool isOpen() const override { return open_; }
  std::size_t write(const std::uint8_t* data, std::size_t n, int timeoutMs) override;
  std::size_t read(std::uint8_t* data, std::size_t n, int timeoutMs) override;
  std::size_t discardInput(const DrainTimes& times) override;
  OpenFailure lastOpenFailure() const override { return failure_; }

  std::shared_ptr<Chip> chip;
  std::vector<std::string> missingDevices;
  bool refuseOpen = false;
  OpenFailure::Kind refusedAs = OpenFailure::Kind::Busy;
  bool refuseClose = false;
  bool unplugged = false;
  int opens = 0;               // successful opens so far
  std::string lastDevice;      // device name of the last open
  int discards = 0;            // discardInput calls on an open port

 private:
  bool open_ = false;
  std::deque<std::uint8_t> ready_;  // reply bytes that are available now
  std::deque<std::uint8_t> late_;   // a late reply, not yet arrived
  int lateMs_ = 0;                  // how late it is, from the write that caused it
  bool lateMissed_ = false;         // a read has already timed out before it arrived
  int waitedMs_ = 0;                // time spent waiting since the write that caused it
  OpenFailure failure_;
};

}  // namespace velmo::sim
