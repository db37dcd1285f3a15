// A fresh simulated PIC16F1459 behind a SerialLink, and a summary of the traffic it saw.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "firmware/firmware_session.h"
#include "sim/chip.h"
#include "sim/sim_port.h"

namespace velmo::test {

struct Traffic {
  std::vector<std::uint16_t> headers;  // block addresses of write headers, in order
  std::vector<std::uint16_t> reads;    // block addresses of block reads, in order
  int dataPhases = 0;
  int runs = 0;  // "R" requests
};

class SimBench {
 public:
  SimBench() {
    auto p = std::make_unique<sim::SimPort>(chip);
    port = p.get();
    link.port = std::move(p);
    link.deviceName = [] { return std::string("/dev/sim-chip"); };
  }

  // What the probe leaves in the image: the chip's configuration block.
  void probe() {
    std::copy(chip->memory.config.begin(), chip->memory.config.end(), image.configWords.begin());
  }

  Traffic traffic() const {
    Traffic t;
    for (const auto& e : chip->log) {
      const auto& r = e.request;
      const auto address = [&] { return static_cast<std::uint16_t>(r[0] | (r[1] << 8)); };
      if (r.size() == 64) ++t.dataPhases;
      else if (r.size() == 4 && r[3] == 'E') t.headers.push_back(address());
      else if (r.size() == 4 && r[3] == 'R' && r[2] == 0) t.reads.push_back(address());
      else if (r.size() == 1 && r[0] == 'R') ++t.runs;
    }
    return t;
  }

  std::shared_ptr<sim::Chip> chip = std::make_shared<sim::Chip>(0x3023);
  sim::SimPort* port = nullptr;
  SerialLink link;
  FlashImage image;
  std::uint8_t chipVariant = 9;
  int hexLine = 0;
  std::vector<std::pair<int, int>> progress;
  FirmwareSession session{link, image, chipVariant, hexLine,
                          [this](int done, int total) { progress.emplace_back(done, total); }};
};

}  // namespace velmo::test
