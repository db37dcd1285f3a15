// A bench of simulated boards by device name, and the port backend that opens whichever board its device names.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/port_backend.h"
#include "sim/chip.h"
#include "sim/sim_port.h"

namespace velmo::test {

// Shared by the probe threads: every look at it is under the lock.
struct Bench {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<sim::Chip>> boards;
  std::vector<std::string> opened;  // every device an open was tried on

  std::shared_ptr<sim::Chip> add(const std::string& device, std::uint16_t deviceId = 0x3023) {
    std::lock_guard<std::mutex> lock(mutex);
    auto chip = std::make_shared<sim::Chip>(deviceId);
    boards[device] = chip;
    return chip;
  }
  std::shared_ptr<sim::Chip> addSilent(const std::string& device) {
    auto chip = add(device);
    chip->faults.noReplyFrom = 1;
    return chip;
  }
};

class BenchPort : public PortBackend {
 public:
  explicit BenchPort(Bench& bench) : bench_(bench) {}
  bool open(const std::string& device) override {
    std::shared_ptr<sim::Chip> chip;
    {
      std::lock_guard<std::mutex> lock(bench_.mutex);
      bench_.opened.push_back(device);
      if (auto it = bench_.boards.find(device); it != bench_.boards.end()) chip = it->second;
    }
    if (!chip) return false;
    inner_ = std::make_unique<sim::SimPort>(chip);
    return inner_->open(device);
  }
  bool close() override { return !inner_ || inner_->close(); }
  bool isOpen() const override { return inner_ && inner_->isOpen(); }
  std::size_t write(const std::uint8_t* d, std::size_t n, int t) override { return inner_ ? inner_->write(d, n, t) : 0; }
  std::size_t read(std::uint8_t* d, std::size_t n, int t) override { return inner_ ? inner_->read(d, n, t) : 0; }
  std::size_t discardInput(const DrainTimes& times) override { return inner_ ? inner_->discardInput(times) : 0; }

 private:
  Bench& bench_;
  std::unique_ptr<sim::SimPort> inner_;
};

}  // namespace velmo::test
