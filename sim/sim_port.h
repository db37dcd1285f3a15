// A port backend that talks to an in-process simulated chip, for tests without a pty.
#pragma once

#include <deque>
#include <memory>

#include "link/port_backend.h"
#include "sim/chip.h"

namespace velmo::sim {

// Every write is one packet to the chip; the reply waits in a queue for the
// reads. A reply that the chip sends late (or never) is not there within the
// deadline: a late reply stays queued and is what the next read finds, as on
// a real port. open() fails for the device names in `missingDevices` or when
// `refuseOpen` is set; nothing here sleeps.
class SimPort : public PortBackend {
 public:
  explicit SimPort(std::shared_ptr<Chip> chip);

  bool open(const std::string& device) override;
  bool close() override;
  bool isOpen() const override { return open_; }
  std::size_t write(const std::uint8_t* data, std::size_t n, int timeoutMs) override;
  std::size_t read(std::uint8_t* data, std::size_t n, int timeoutMs) override;

  std::shared_ptr<Chip> chip;
  bool refuseOpen = false;
  int opens = 0;               // successful opens so far
  std::string lastDevice;      // device name of the last open

 private:
  bool open_ = false;
  std::deque<std::uint8_t> ready_;     // reply bytes that are available now
  std::deque<std::uint8_t> late_;      // reply bytes that arrive after the current read's deadline
};

}  // namespace velmo::sim
