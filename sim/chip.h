// The simulated chip: memory model and the boot loader's request/reply engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmo::sim {

// Faults injected by request number (1 = the first request the chip sees; a
// block write's data phase counts as a request of its own). 0 = off.
struct Faults {
  long noReplyFrom = 0;        // from this request on nothing is answered
  long lateReplyAt = 0;        // this request's reply comes lateMs late
  int lateMs = 250;
  long shortBlockAt = 0;       // this block read answers only shortBlockBytes bytes
  std::size_t shortBlockBytes = 40;
  long statusAt = 0;           // this write request answers `status` instead of its own
  std::uint8_t status = 3;
};

// Program memory, configuration block and banked data memory of one chip.
struct ChipMemory {
  std::array<std::uint16_t, 8192> program{};  // 14-bit words
  std::array<std::uint16_t, 32> config{};     // words 0x8000..0x801F
  std::array<std::uint8_t, 32 * 128> data{};  // banked data memory, bank*128 + offset

  // A fresh chip: boot-loader pattern in words 0..0x1FF, the rest erased,
  // configuration block with the given device ID, revision and two config words.
  void reset(std::uint16_t deviceId);

  // Data space as the byte requests see it (banked 0x000-0xFFF with shared
  // core registers and common RAM, linear 0x2000-0x29AF, program 0x8000+).
  std::uint8_t readByte(std::uint16_t address) const;
  void writeByte(std::uint16_t address, std::uint8_t value);
};

// One exchange as the chip saw it, for logs and tests.
struct Exchange {
  std::vector<std::uint8_t> request;
  std::vector<std::uint8_t> reply;
};

// The boot loader: takes requests chunk by chunk (one USB packet each) and
// produces replies.
class Chip {
 public:
  explicit Chip(std::uint16_t deviceId = 0x3023);

  ChipMemory memory;
  Faults faults;
  std::vector<Exchange> log;  // every request and its reply, in order
  bool running = true;        // false once "R" was accepted: the chip stops answering

  // Handles one received chunk; the reply bytes are appended to `reply`.
  // `delayMs` is set to how late the reply is (0 for on time); a reply that
  // must never come leaves `reply` unchanged.
  void receive(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& reply, int& delayMs);

  long requestCount() const { return requests_; }

 private:
  long requests_ = 0;
  bool dataPhaseExpected_ = false;
  std::uint16_t pendingBlock_ = 0;
  std::uint8_t pendingChecksum_ = 0;
  std::vector<std::uint8_t> partial_;
};

// Parses "1454", "LF1459", ... into a device ID; 0 when unknown.
std::uint16_t deviceIdForChipName(const std::string& name);

// Loads an Intel HEX file into the chip's memory (program words, user IDs);
// false with a message on a malformed file.
bool preloadHex(ChipMemory& memory, const std::string& path, std::string& error);

}  // namespace velmo::sim
