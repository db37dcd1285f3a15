// The simulated chip: memory model, boot-loader request engine, chip names and a small HEX loader.
#include "sim/chip.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "base/text.h"
#include "base/words.h"

namespace velmo::sim {

namespace {

// Plays the part of a PIC with a boot loader, answering a host's bytes from a memory model.
// Chip::receive gathers incoming chunks, handleRequest numbers each request, applies the
// configured faults and logs it, and execute does the work on ChipMemory. A block write takes two
// steps that share pending state: the header erases the block and announces a data phase, then the
// data is checked against the header's checksum and stored. advanceTo separately changes timer,
// converter and port registers with time, and preloadHex fills the memory from a HEX file.
constexpr std::uint16_t kWordMask = 0x3FFF;
constexpr std::uint16_t kErased = 0x3FFF;
constexpr std::uint16_t kBootLoaderWords = 0x200;
constexpr std::uint16_t kConfigBlock = 0x8000;
constexpr std::size_t kBlockWords = 32;
constexpr std::size_t kUserIdWords = 4;
constexpr std::uint8_t kRun = 'R';
constexpr std::uint8_t kErase = 'E';

constexpr std::uint16_t kLinearBase = 0x2000;
constexpr std::uint16_t kLinearEnd = 0x29B0;   // 31 banks of 80 bytes
constexpr std::uint16_t kLinearBankBytes = 80;
constexpr std::uint16_t kProgramBase = 0x8000;

// Core registers and common RAM are the same cells in every bank; they live in bank 0.
constexpr std::size_t dataCell(std::uint16_t address) {
  // The low 7 bits are the offset within a bank. 0x18B has offset 0x0B and becomes cell 0x0B,
  // while 0x18C keeps its own cell.
  const std::uint16_t offset = address & 0x7F;
  if (offset < 0x0C || offset >= 0x70) return offset;
  return address;
}

// A byte address of the data space, or npos when it reaches no data cell.
constexpr std::size_t kNoCell = static_cast<std::size_t>(-1);
constexpr std::size_t dataCellOf(std::uint16_t address) {
  // 32 banks of 128 bytes make up the banked range.
  if (address < 0x1000) return dataCell(address);
  if (address >= kLinearBase && address < kLinearEnd) {
    const unsigned index = address - kLinearBase;
    const unsigned bank = index / kLinearBankBytes;
    // Linear addresses join the 80 bytes at offsets 0x20 to 0x6F of each bank. 0x2050 has index
    // 80, so it is the first byte of bank 1, cell 0xA0.
    return bank * 128 + 0x20 + index % kLinearBankBytes;
  }
  return kNoCell;
}

// Blocks start at multiples of 32 words; the last one, 0x1FE0, ends just below 0x2000.
bool isProgramBlock(std::uint16_t block) { return block % kBlockWords == 0 && block <= 0x1FE0; }
bool isValidBlock(std::uint16_t block) { return isProgramBlock(block) || block == kConfigBlock; }

// Requests whose reply is a status byte (everything except the two reads).
bool answersWithStatus(const std::uint8_t* data, std::size_t n, bool dataPhase) {
  if (dataPhase) return true;
  // Two bytes are a byte read, whose reply is the value itself, so a forced status would be taken
  // for data.
  if (n == 2) return false;
  if (n == 4 && data[3] == kRun && data[2] == 0) return false;
  return true;
}

// Data bytes must be ruled out first, as they can hold any values.
bool isBlockRead(const std::uint8_t* data, std::size_t n, bool dataPhase) {
  return !dataPhase && n == 4 && data[3] == kRun && data[2] == 0;
}

}  // namespace

void ChipMemory::reset(std::uint16_t deviceId) {
  // Any fixed, non-blank pattern stands in for the boot loader's code; bits 9
  // to 11 are always clear, so no word of it reads as erased.
  for (std::size_t w = 0; w < program.size(); ++w)
    program[w] = w < kBootLoaderWords ? static_cast<std::uint16_t>(0x3000 | ((w ^ 0x0A5) & 0x1FF)) : kErased;
  config.fill(kErased);
  config[5] = kRevisionId;
  config[6] = deviceId & kWordMask;
  config[7] = kConfigWord1;
  config[8] = kConfigWord2;
  data.fill(0);
}

// From 0x8000 on, the address selects a program word and only its low byte is visible: 0x8010
// reads the low byte of word 0x10. Addresses without a cell read as 0.
std::uint8_t ChipMemory::readByte(std::uint16_t address) const {
  if (address >= kProgramBase) {
    const std::size_t word = address - kProgramBase;
    return word < program.size() ? lowByte(program[word]) : 0;
  }
  const std::size_t cell = dataCellOf(address);
  return cell == kNoCell ? 0 : data[cell];
}

void ChipMemory::writeByte(std::uint16_t address, std::uint8_t value) {
  // Writes to program memory or to an address without a cell are dropped silently; execute still
  // answers kStatusDone.
  const std::size_t cell = address >= kProgramBase ? kNoCell : dataCellOf(address);
  if (cell != kNoCell) data[cell] = value;
}

Chip::Chip(std::uint16_t deviceId) { memory.reset(deviceId); }

// A sine wave around 512 with amplitude 448, so samples run from 64 to 960 and stay within 10
// bits.
std::uint16_t adcSampleAt(std::chrono::microseconds sinceStart) {
  constexpr double kTwoPi = 6.283185307179586;
  const auto period = std::chrono::duration_cast<std::chrono::microseconds>(kAdcWavePeriod).count();
  const double phase = static_cast<double>(sinceStart.count() % period) / static_cast<double>(period);
  return static_cast<std::uint16_t>(std::lround(512.0 + 448.0 * std::sin(kTwoPi * phase)));
}

void Chip::advanceTo(std::chrono::microseconds sinceStart) {
  // Time never runs backwards here; an earlier time would make the tick difference below negative.
  if (!moving || sinceStart < movedTo_) return;
  movedTo_ = sinceStart;

  // Counted on from the register's own value, so that a write to TMR0 sticks.
  const long long ticks = sinceStart / kTimer0Tick;
  // The register has 8 bits, so only the count modulo 256 matters. A value of 250 and 10 new ticks
  // give 260, stored as 4.
  const auto counted = static_cast<unsigned>((ticks - timer0Ticks_) & 0xFF);
  timer0Ticks_ = ticks;
  memory.writeByte(kTmr0Address, static_cast<std::uint8_t>(memory.readByte(kTmr0Address) + counted));

  // The device ID without the low-voltage bit: 0x3020 is the PIC16(L)F1454.
  const bool hasConverter = (memory.config[6] & 0x3FFB) != 0x3020;
  if (hasConverter) {
    const std::uint16_t sample = adcSampleAt(sinceStart);
    const bool rightJustified = (memory.readByte(kAdcon1Address) & 0x80) != 0;
    // Left-justified, the 10 bits move to the top of the 16-bit pair: 960 becomes 0xF000, so the
    // high register reads 0xF0.
    const auto result = static_cast<std::uint16_t>(rightJustified ? sample : sample << 6);
    memory.writeByte(kAdresLowAddress, lowByte(result));
    memory.writeByte(kAdresHighAddress, highByte(result));
  }

  const bool high = sinceStart % kBlinkPeriod < kBlinkPeriod / 2;
  const std::uint8_t port = memory.readByte(kPortAAddress);
  // Only the blink bit changes; the other port bits keep what was last written.
  memory.writeByte(kPortAAddress, static_cast<std::uint8_t>(high ? port | kBlinkBit : port & ~kBlinkBit));
}

// Appends to reply and reports the longest delay among the requests handled. Outside a data phase
// the whole chunk is one request, told apart by its length, so a request must not be split over
// chunks. Data bytes may arrive in pieces of any size.
void Chip::receive(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& reply, int& delayMs) {
  delayMs = 0;
  while (n > 0) {
    // A short chunk before any data bytes is the next request: the host sent
    // no data phase because the block was blank.
    if (dataPhaseExpected_ && partialSize_ == 0 && n <= 4) dataPhaseExpected_ = dataPhaseLost_ = false;
    if (!dataPhaseExpected_) {
      handleRequest(data, n, false, reply, delayMs);
      return;
    }
    const std::size_t take = std::min(n, partial_.size() - partialSize_);
    std::copy_n(data, take, partial_.begin() + static_cast<std::ptrdiff_t>(partialSize_));
    partialSize_ += take;
    data += take;
    n -= take;
    // The block is incomplete; its bytes wait in partial_ for the next chunk.
    if (partialSize_ < partial_.size()) return;
    dataPhaseExpected_ = false;
    partialSize_ = 0;
    if (dataPhaseLost_) {
      dataPhaseLost_ = false;
      // Data whose header came before a reset is logged under number 0 and gets no reply. It does
      // not advance the request count, so the numbers used by the faults stay in step.
      log.push_back(Exchange{0, std::vector<std::uint8_t>(partial_.begin(), partial_.end()), {}, 0});
      continue;
    }
    handleRequest(partial_.data(), partial_.size(), true, reply, delayMs);
    // Bytes beyond the 64 data bytes are the start of whatever follows.
  }
}

void Chip::resetIntoBootLoader() {
  running = true;
  // The host may still be sending data for a header accepted before the reset. Those bytes have to
  // be swallowed, or receive would take them for requests.
  dataPhaseLost_ = dataPhaseExpected_;
}

void Chip::handleRequest(const std::uint8_t* data, std::size_t n, bool dataPhase, std::vector<std::uint8_t>& reply,
                         int& delayMs) {
  // Counted and logged even when the chip is not running or hangs, so fault numbers refer to
  // requests sent, not to requests answered.
  const long number = ++requests_;
  Exchange exchange{number, std::vector<std::uint8_t>(data, data + n), {}, 0};
  const bool hung = faults.noReplyFrom > 0 && number >= faults.noReplyFrom;
  if (running && !hung) {
    if (number == faults.statusAt && answersWithStatus(data, n, dataPhase)) {
      // The chip refuses the request; a forced status 1 is an ordinary success.
      if (faults.status == kStatusDone) execute(data, n, dataPhase, exchange.reply);
      exchange.reply.assign(1, faults.status);
    } else {
      execute(data, n, dataPhase, exchange.reply);
    }
    // The size test ensures that resize only ever shortens the reply and never pads it with zeros.
    if (number == faults.shortBlockAt && isBlockRead(data, n, dataPhase) &&
        exchange.reply.size() > faults.shortBlockBytes)
      exchange.reply.resize(faults.shortBlockBytes);
    if (number == faults.lateReplyAt) exchange.delayMs = faults.lateMs;
  }
  reply.insert(reply.end(), exchange.reply.begin(), exchange.reply.end());
  // One chunk can finish a data phase and also carry the next request, hence the maximum.
  delayMs = std::max(delayMs, exchange.delayMs);
  log.push_back(std::move(exchange));
}

void Chip::execute(const std::uint8_t* data, std::size_t n, bool dataPhase, std::vector<std::uint8_t>& reply) {
  if (dataPhase) {
    reply.push_back(writeBlockData(data));
    return;
  }
  switch (n) {
    case 1:
      if (data[0] != kRun) break;
      reply.push_back(kStatusDone);
      // The status is queued first; after this the chip stays silent until resetIntoBootLoader.
      running = false;
      return;
    case 2:
      reply.push_back(memory.readByte(loadLittleEndian(data)));
      return;
    case 3:
      memory.writeByte(loadLittleEndian(data), data[2]);
      reply.push_back(kStatusDone);
      return;
    case 4:
      // Bytes 0x20, 0x02, 0, 'R' read block 0x0220. Both four-byte requests carry the block number
      // low byte first.
      if (data[3] == kRun && data[2] == 0) {
        readBlockReply(loadLittleEndian(data), reply);
        return;
      }
      if (data[3] == kErase) {
        reply.push_back(writeBlockHeader(loadLittleEndian(data), data[2]));
        return;
      }
      break;
    default:
      break;
  }
  // Reached by unknown lengths and by a wrong command letter.
  reply.push_back(kStatusUnknown);
}

void Chip::readBlockReply(std::uint16_t block, std::vector<std::uint8_t>& reply) const {
  if (!isValidBlock(block)) {
    reply.push_back(kStatusUnknown);
    return;
  }
  const std::uint16_t* words = block == kConfigBlock ? memory.config.data() : memory.program.data() + block;
  // The words go after whatever reply already holds, two bytes each, so a full block adds 64
  // bytes.
  const std::size_t at = reply.size();
  reply.resize(at + 2 * kBlockWords);
  wordsToLittleEndian(words, kBlockWords, reply.data() + at);
}

std::uint8_t Chip::writeBlockHeader(std::uint16_t block, std::uint8_t checksum) {
  // A refused header leaves dataPhaseExpected_ unset, so the following bytes are read as a new
  // request.
  if (!isValidBlock(block)) return kStatusUnknown;
  if (block < kBootLoaderWords) return kStatusVerify;  // the boot loader never overwrites itself
  if (block == kConfigBlock)
    std::fill_n(memory.config.begin(), kUserIdWords, kErased);
  else
    std::fill_n(memory.program.begin() + block, kBlockWords, kErased);
  keepStuckWord();
  pendingBlock_ = block;
  pendingChecksum_ = checksum;
  // The block is already erased at this point. A host that wants it blank can stop here, and
  // receive then drops the expectation.
  dataPhaseExpected_ = true;
  partialSize_ = 0;
  return kStatusDone;
}

std::uint8_t Chip::writeBlockData(const std::uint8_t* data) {
  // Only the user IDs of the configuration block are writable, and only they
  // are covered by the checksum.
  const bool config = pendingBlock_ == kConfigBlock;
  const std::size_t words = config ? kUserIdWords : kBlockWords;
  std::uint8_t sum = pendingChecksum_;
  // The header's checksum makes the 8-bit total zero: if the data bytes add up to 0x1234, the
  // checksum is 0xCC, since 0x34 + 0xCC = 0x100.
  for (std::size_t i = 0; i < 2 * words; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  // Returns before anything is stored, so the block stays erased as the header left it.
  if (sum != 0) return kStatusChecksum;
  std::uint16_t* target = config ? memory.config.data() : memory.program.data() + pendingBlock_;
  for (std::size_t i = 0; i < words; ++i) target[i] = loadLittleEndian(data + 2 * i) & kWordMask;
  keepStuckWord();
  return kStatusDone;
}

void Chip::keepStuckWord() {
  // Called after both erasing and writing, so the faulty word keeps its value through either step.
  // A negative number turns the fault off.
  if (faults.stuckWord >= 0 && static_cast<std::size_t>(faults.stuckWord) < memory.program.size())
    memory.program[static_cast<std::size_t>(faults.stuckWord)] = faults.stuckValue & kWordMask;
}

// Accepts the bare digits or an "LF" prefix in either case: "1455" gives 0x3021 and "LF1455" gives
// 0x3025. Other names give 0.
std::uint16_t deviceIdForChipName(const std::string& name) {
  std::string digits = name;
  std::uint16_t lowVoltage = 0;
  if (digits.size() > 2 && equalsIgnoringAsciiCase(std::string_view(digits).substr(0, 2), "LF")) {
    digits.erase(0, 2);
    lowVoltage = 4;
  }
  static constexpr struct {
    const char* digits;
    std::uint16_t id;
  } kChips[] = {{"1454", 0x3020}, {"1455", 0x3021}, {"1458", 0x3022}, {"1459", 0x3023}};
  for (const auto& chip : kChips)
    if (digits == chip.digits) return static_cast<std::uint16_t>(chip.id + lowVoltage);
  return 0;
}

namespace {

constexpr std::size_t kMaxHexFileBytes = 4 << 20;

std::string lineError(long line, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "line %ld: %s", line, what);
  return text;
}

// Puts one HEX byte into the word it belongs to; false when the address lies
// outside program memory and the configuration block.
bool storeHexByte(ChipMemory& memory, std::uint32_t address, std::uint8_t value) {
  // HEX addresses count bytes, two per word with the low byte first. 0x0400 belongs to program
  // word 0x200, and 0x1000E to configuration word 7.
  std::uint16_t* word = nullptr;
  if (address < 2 * memory.program.size())
    word = &memory.program[address / 2];
  else if (address >= 0x10000 && address < 0x10000 + 2 * memory.config.size())
    word = &memory.config[(address - 0x10000) / 2];
  else
    return false;
  // Replaces one half and keeps the other, so the two bytes of a word may come in any order or
  // from different records.
  const std::uint16_t merged = address % 2 == 0 ? static_cast<std::uint16_t>((*word & 0xFF00) | value)
                                                : static_cast<std::uint16_t>((*word & 0x00FF) | (value << 8));
  *word = merged & kWordMask;
  return true;
}

// Parses one record (without its line end) into memory; "" or the error text.
std::string parseRecord(ChipMemory& memory, const std::string& text, long line, std::uint32_t& base, bool& end) {
  // The text must not be empty; preloadHex skips blank lines before calling.
  if (text[0] != ':') return lineError(line, "record does not start with ':'");
  // The shortest record is ':' plus five bytes as ten digits: count, two address bytes, type and
  // checksum.
  if (text.size() < 11 || (text.size() - 1) % 2 != 0) return lineError(line, "record has a wrong length");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 1; i + 1 < text.size(); i += 2) {
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return lineError(line, "record holds a character that is not a hex digit");
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  const std::size_t count = bytes[0];
  if (bytes.size() != count + 5) return lineError(line, "byte count does not match the record length");
  std::uint8_t sum = 0;
  // The sum includes the record's own checksum byte, so a correct record adds up to 0 modulo 256.
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  if (sum != 0) return lineError(line, "checksum mismatch");
  const std::uint32_t offset = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
  const std::uint8_t* payload = bytes.data() + 4;
  switch (bytes[3]) {
    case 0:
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t address = base + offset + static_cast<std::uint32_t>(i);
        if (!storeHexByte(memory, address, payload[i])) {
          char what[96];
          std::snprintf(what, sizeof what, "address 0x%X is outside program memory and the configuration block",
                        static_cast<unsigned>(address));
          return lineError(line, what);
        }
      }
      return {};
    case 1:
      end = true;
      return {};
    case 2:
    case 4:
      if (count != 2) return lineError(line, "extended address record must hold 2 bytes");
      // Applies to the data records that follow. Payload 00 01 gives 0x10 for type 2 and 0x10000,
      // the configuration block, for type 4.
      base = static_cast<std::uint32_t>(payload[0] << 8 | payload[1]) << (bytes[3] == 2 ? 4 : 16);
      return {};
    default: {
      char what[64];
      std::snprintf(what, sizeof what, "record type %02X is not supported", bytes[3]);
      return lineError(line, what);
    }
  }
}

}  // namespace

bool preloadHex(ChipMemory& memory, const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot open the file";
    return false;
  }
  std::string content;
  char buffer[4096];
  // The last read usually fails for want of a full buffer but still delivers bytes, which gcount
  // reveals.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(file.gcount()));
    if (content.size() > kMaxHexFileBytes) {
      error = path + ": file is too large for a HEX file of this chip";
      return false;
    }
  }
  if (file.bad()) {
    error = path + ": cannot read the file";
    return false;
  }

  ChipMemory loaded = memory;  // committed only when the whole file is sound
  std::uint32_t base = 0;
  bool end = false;
  long line = 0;
  std::size_t pos = 0;
  // Stops at the end-of-file record; whatever follows it is ignored.
  while (!end && pos < content.size()) {
    ++line;
    std::size_t next = content.find('\n', pos);
    // A last line without a newline is still parsed; pos then passes the end and finishes the
    // loop.
    if (next == std::string::npos) next = content.size();
    std::string text = content.substr(pos, next - pos);
    pos = next + 1;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.empty()) continue;
    const std::string problem = parseRecord(loaded, text, line, base, end);
    if (!problem.empty()) {
      error = path + ": " + problem;
      return false;
    }
  }
  // A missing end record suggests a truncated file, so nothing is committed.
  if (!end) {
    error = path + ": no end-of-file record";
    return false;
  }
  memory = loaded;
  return true;
}

}  // namespace velmo::sim
