// SimPort: the in-process port backend in front of a simulated chip.
#include "sim/sim_port.h"

#include <algorithm>
#include <utility>

namespace velmo::sim {

SimPort::SimPort(std::shared_ptr<Chip> chip) : chip(std::move(chip)) {}

bool SimPort::open(const std::string& device) {
  if (open_) return true;  // as the system ports do: an open port stays as it is
  // A simulated refusal has no system error behind it.
  const bool missing =
      unplugged || std::find(missingDevices.begin(), missingDevices.end(), device) != missingDevices.end();
  if (missing || refuseOpen) {
    failure_ = OpenFailure{missing ? OpenFailure::Kind::Missing : refusedAs, 0, device};
    return false;
  }
  failure_ = OpenFailure{OpenFailure::Kind::None, 0, device};
  ready_.clear();
  open_ = true;
  ++opens;
  lastDevice = device;
  return true;
}

bool SimPort::close() {
  if (!open_) return true;
  if (refuseClose) return false;
  open_ = false;
  ready_.clear();
  return true;
}

std::size_t SimPort::write(const std::uint8_t* data, std::size_t n, int /*timeoutMs*/) {
  if (!open_ || unplugged || !chip) return 0;
  std::vector<std::uint8_t> reply;
  int delayMs = 0;
  chip->receive(data, n, reply, delayMs);
  if (reply.empty()) return n;
  // Replies still in ready_ came before the late one; whatever the chip sends
  // after a late reply arrives behind it.
  if (delayMs > 0 || !late_.empty()) {
    if (late_.empty()) {
      lateMs_ = delayMs;
      lateMissed_ = false;
      waitedMs_ = 0;
    }
    late_.insert(late_.end(), reply.begin(), reply.end());
  } else {
    ready_.insert(ready_.end(), reply.begin(), reply.end());
  }
  return n;
}

std::size_t SimPort::read(std::uint8_t* data, std::size_t n, int timeoutMs) {
  if (!open_ || unplugged) return 0;
  if (!late_.empty() && (lateMissed_ || lateMs_ <= timeoutMs)) {
    ready_.insert(ready_.end(), late_.begin(), late_.end());
    late_.clear();
  }
  const std::size_t count = std::min(n, ready_.size());
  std::copy_n(ready_.begin(), count, data);
  ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(count));
  // A read that came back short waited out its whole time-out; the late
  // reply arrives after it.
  if (!late_.empty() && count < n) {
    lateMissed_ = true;
    waitedMs_ += timeoutMs;
  }
  return count;
}

std::size_t SimPort::discardInput(const DrainTimes& times) {
  if (!open_) return 0;
  ++discards;
  if (unplugged) return 0;
  std::size_t dropped = ready_.size();
  ready_.clear();
  // The drain listens firstByteMs for the late reply; what comes after it
  // arrives with it, and the drain waits on past it.
  if (!late_.empty() && lateMs_ <= waitedMs_ + std::min(times.firstByteMs, times.limitMs)) {
    dropped += late_.size();
    late_.clear();
  } else if (!late_.empty()) {
    waitedMs_ += std::min(times.firstByteMs, times.limitMs);
  }
  return dropped;
}

}  // namespace velmo::sim
