// The simulated chip: memory model and the boot loader's request/reply engine.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmo::sim {

// Faults injected by request number (1 = the first request the chip sees; a
// block write's data phase counts as a request of its own). 0 = off.
struct Faults {
  long noReplyFrom = 0;        // from this request on the chip has hung: nothing is carried out or answered
  long lateReplyAt = 0;        // this request is carried out, but its reply comes lateMs late
  int lateMs = 250;
  long shortBlockAt = 0;       // this block read answers only its first shortBlockBytes bytes
  std::size_t shortBlockBytes = 40;
  long statusAt = 0;           // this status-answering request answers `status`; unless that
  std::uint8_t status = 3;     // is 1 the request is refused and changes nothing
  int stuckWord = -1;          // a program-memory cell that does not take what is written: this
  std::uint16_t stuckValue = 0x3FFF;  // word keeps stuckValue through every erase and write (-1: none)
};

inline constexpr std::uint16_t kRevisionId = 0x2003;
inline constexpr std::uint16_t kConfigWord1 = 0x3FE4;
inline constexpr std::uint16_t kConfigWord2 = 0x1FFF;

// Program memory, configuration block and banked data memory of one chip.
struct ChipMemory {
  std::array<std::uint16_t, 8192> program{};  // 14-bit words
  std::array<std::uint16_t, 32> config{};     // words 0x8000..0x801F
  std::array<std::uint8_t, 32 * 128> data{};  // banked data memory, bank*128 + offset

  // A fresh chip: boot-loader pattern in words 0..0x1FF, the rest erased,
  // configuration block with the given device ID, kRevisionId and the two
  // configuration words; data memory all zero.
  void reset(std::uint16_t deviceId);

  // Data space as the byte requests see it (banked 0x000-0xFFF with shared
  // core registers and common RAM, linear 0x2000-0x29AF, program 0x8000+).
  // Unmapped addresses read as 0 and ignore writes; program memory is read-only.
  std::uint8_t readByte(std::uint16_t address) const;
  void writeByte(std::uint16_t address, std::uint8_t value);
};

// Registers that move with time as on a running chip, for watching and
// auto-reading something that changes:
//   TMR0 (0x015) counts up once per kTimer0Tick and wraps at 256, going on
//     from whatever was written to it;
//   ADRESH:ADRESL (0x09C:0x09B) hold a 10-bit conversion that follows a sine
//     of kAdcWavePeriod between 64 and 960, left-justified unless ADCON1's FM
//     bit (0x09E bit 7) asks for right-justified; not on the PIC16(L)F1454,
//     which has no converter;
//   PORTA bit 5 (RA5, on every chip) is high for the first half of each
//     kBlinkPeriod and low for the second; the other bits keep what they hold.
inline constexpr std::chrono::milliseconds kTimer0Tick{10};
inline constexpr std::chrono::milliseconds kAdcWavePeriod{5000};
inline constexpr std::chrono::milliseconds kBlinkPeriod{1000};
inline constexpr std::uint16_t kTmr0Address = 0x015;
inline constexpr std::uint16_t kAdresLowAddress = 0x09B;
inline constexpr std::uint16_t kAdresHighAddress = 0x09C;
inline constexpr std::uint16_t kAdcon1Address = 0x09E;
inline constexpr std::uint16_t kPortAAddress = 0x00C;
inline constexpr std::uint8_t kBlinkBit = 0x20;

// The conversion result at a time since the start, 64 to 960.
std::uint16_t adcSampleAt(std::chrono::microseconds sinceStart);

// One exchange as the chip saw it, for logs and tests.
struct Exchange {
  long number = 0;                   // request number, as the faults count them; 0 for what a reset cut off
  std::vector<std::uint8_t> request;
  std::vector<std::uint8_t> reply;   // empty when nothing was answered
  int delayMs = 0;                   // how late the reply was sent
};

// Boot-loader status bytes.
inline constexpr std::uint8_t kStatusDone = 1;
inline constexpr std::uint8_t kStatusUnknown = 2;
inline constexpr std::uint8_t kStatusChecksum = 3;
inline constexpr std::uint8_t kStatusVerify = 4;

// The boot loader: takes requests chunk by chunk (one USB packet each) and
// produces replies. A chunk is one request, told apart by its length:
//   1 "R"              start the application: status 1, then the chip answers nothing more
//   2 lo hi            read a byte of the data space: the byte
//   3 lo hi value      write a byte of the data space: status 1
//   4 lo hi 00 "R"     read a block: 64 bytes (status 2 alone for a bad block address)
//   4 lo hi sum "E"    write-block header: erases the block, status 1; status 4 for a
//                      boot-loader block (below 0x200), 2 for a bad block address
//   64 data            data phase after an accepted header: status 3 when the checksum
//                      does not match, else the words are written and status 1
// Anything else answers status 2. After a header the data phase may arrive in
// pieces; a chunk of 1 to 4 bytes arriving before any of it is a new request
// (the host sends no data for a blank block, which the header already erased).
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

  // With `moving` set, brings the moving registers to this time since the
  // chip started; a time before the last one changes nothing.
  bool moving = false;
  void advanceTo(std::chrono::microseconds sinceStart);

  long requestCount() const { return requests_; }
  bool dataPhaseExpected() const { return dataPhaseExpected_; }

  // The board's reset with the boot loader asked for: the boot loader runs
  // again and waits for a request; memory stays as it is. A request the reset
  // cut is lost, never half answered: the data phase of a block write whose
  // header was accepted before the reset is taken in and goes unanswered.
  void resetIntoBootLoader();

 private:
  void handleRequest(const std::uint8_t* data, std::size_t n, bool dataPhase, std::vector<std::uint8_t>& reply,
                     int& delayMs);
  void execute(const std::uint8_t* data, std::size_t n, bool dataPhase, std::vector<std::uint8_t>& reply);
  void readBlockReply(std::uint16_t block, std::vector<std::uint8_t>& reply) const;
  std::uint8_t writeBlockHeader(std::uint16_t block, std::uint8_t checksum);
  std::uint8_t writeBlockData(const std::uint8_t* data);
  void keepStuckWord();

  long requests_ = 0;
  long long timer0Ticks_ = 0;  // TMR0 counts the chip has made so far
  std::chrono::microseconds movedTo_{0};
  bool dataPhaseExpected_ = false;
  bool dataPhaseLost_ = false;  // the expected data phase belongs to a request a reset cut
  std::uint16_t pendingBlock_ = 0;
  std::uint8_t pendingChecksum_ = 0;
  std::array<std::uint8_t, 64> partial_{};  // data-phase bytes gathered so far
  std::size_t partialSize_ = 0;
};

// Parses "1454", "LF1459", ... into a device ID; 0 when unknown.
std::uint16_t deviceIdForChipName(const std::string& name);

// Loads an Intel HEX file (record types 0, 1, 2, 4) into the chip's memory:
// byte addresses 0x0000-0x3FFF into program words, 0x10000-0x1003F into the
// configuration block, each word low byte first and kept to 14 bits. False
// with a message naming the line on a malformed file; memory is then unchanged.
// Its own reader, not the program's, so that a fault in the program's reader cannot pass the tests comparing the two.
bool preloadHex(ChipMemory& memory, const std::string& path, std::string& error);

}  // namespace velmo::sim
