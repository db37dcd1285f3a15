// Tests of the simulated chip: request replies, block writes, memory mapping and injected faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/chip.h"

namespace velmo::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t R = 'R';
constexpr std::uint8_t E = 'E';

// An empty reply means the chip stayed silent, which several tests tell apart from a status byte.
// The delay is only a number the chip reports, so no test here waits in real time.
struct Sent {
  Bytes reply;
  int delayMs = 0;
};

// Hands the chip one chunk of bytes and starts from an empty reply and zero delay, so nothing from
// an earlier exchange can leak into the result. A chunk need not be a whole request, because a
// data phase may be passed in several calls.
Sent send(Chip& chip, const Bytes& request) {
  Sent sent;
  chip.receive(request.data(), request.size(), sent.reply, sent.delayMs);
  return sent;
}

// The block number is a word address, sent low byte first, and the third byte must be 0 or the
// chip answers 2. Block 0x0420 becomes 0x20, 0x04, 0x00, 'R'.
Bytes readBlockRequest(std::uint16_t block) {
  return {static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(block >> 8), 0, R};
}

// The header's checksum: covered bytes plus checksum add up to 0.
Bytes headerFor(std::uint16_t block, const Bytes& data, std::size_t covered) {
  // The sum wraps at 256 and its negation is the checksum. For 64 bytes of 0xFF the total is
  // 16320, or 0x3FC0, so the sum is 0xC0 and the checksum 0x40. The caller must keep covered
  // within the size of data.
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < covered; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  return {static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(block >> 8),
          static_cast<std::uint8_t>(-sum), E};
}

// Makes 32 distinct words, so a word stored in the wrong place shows up. From 0x0101 they run
// 0x0101, 0x0212, 0x0323 and so on to 0x2210. The largest start used here, 0x0300, ends at 0x240F,
// so each word fits in 14 bits and reads back unmasked.
Bytes blockOfWords(std::uint16_t first) {
  Bytes data;
  for (std::uint16_t i = 0; i < 32; ++i) {
    const std::uint16_t w = static_cast<std::uint16_t>(first + i * 0x0111);
    data.push_back(static_cast<std::uint8_t>(w));
    data.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return data;
}

// Word i lies in bytes 2i and 2i + 1, low byte first. There is no bounds check, so the read tests
// assert a size of 64 before they index a reply.
std::uint16_t wordAt(const Bytes& data, std::size_t i) {
  return static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
}

TEST(ChipRequests, EachRequestFormGetsItsReply) {
  struct Case {
    const char* what;
    Bytes request;
    Bytes want;
  };
  // The length and the last byte select the form of a request, and addresses go low byte first.
  // 0x8200 is program word 0x0200, the first one after the boot loader, and 0x29B0 is one past the
  // last linear byte. Block 0x01E0 is the boot loader's last block, so its header gets 4, while
  // malformed or out-of-range requests get 2.
  const Case cases[] = {
      {"read byte of an erased program word", {0x00, 0x82}, {0xFF}},
      {"read byte of unmapped data space", {0x00, 0x10}, {0x00}},
      {"read byte past the linear view", {0xB0, 0x29}, {0x00}},
      {"write byte", {0x20, 0x00, 0x55}, {1}},
      {"write byte into program memory is accepted", {0x00, 0x82, 0x55}, {1}},
      {"start application", {R}, {1}},
      {"one byte other than R", {'X'}, {2}},
      {"four bytes ending in neither R nor E", {0x00, 0x02, 0x00, 'Q'}, {2}},
      {"block read with a non-zero third byte", {0x00, 0x02, 0x01, R}, {2}},
      {"block read of an unaligned address", readBlockRequest(0x0210), {2}},
      {"block read past program memory", readBlockRequest(0x2000), {2}},
      {"header inside the boot loader", {0xE0, 0x01, 0x00, E}, {4}},
      {"header of an unaligned address", {0x10, 0x02, 0x00, E}, {2}},
      {"header of a block past program memory", {0x00, 0x20, 0x00, E}, {2}},
      {"data phase without a header", Bytes(64, 0xFF), {2}},
      {"five bytes", {1, 2, 3, 4, 5}, {2}},
  };
  for (const Case& c : cases) {
    // A new chip for each case keeps state from spreading: the case that starts the application
    // would silence all the cases after it.
    Chip chip;
    EXPECT_EQ(send(chip, c.request).reply, c.want) << c.what;
    // This must stop the test on failure, because the next lines index log[0].
    ASSERT_EQ(chip.log.size(), 1u) << c.what;
    EXPECT_EQ(chip.log[0].request, c.request) << c.what;
    EXPECT_EQ(chip.log[0].reply, c.want) << c.what;
  }
}

TEST(ChipRequests, BlockReadsReturnWordsLowByteFirst) {
  // The device ID passed here turns up as configuration word 6, which is bytes 12 and 13 of the
  // block read from 0x8000.
  Chip chip(0x3025);
  chip.memory.program[0x0420] = 0x1234;
  // 0x043F is 0x0420 + 31, the last word of the block, so both ends of the range are checked.
  chip.memory.program[0x043F] = 0x0ABC;
  const Bytes program = send(chip, readBlockRequest(0x0420)).reply;
  ASSERT_EQ(program.size(), 64u);
  EXPECT_EQ(wordAt(program, 0), 0x1234);
  EXPECT_EQ(wordAt(program, 1), 0x3FFF);
  EXPECT_EQ(wordAt(program, 31), 0x0ABC);

  const Bytes config = send(chip, readBlockRequest(0x8000)).reply;
  ASSERT_EQ(config.size(), 64u);
  EXPECT_EQ(wordAt(config, 0), 0x3FFF);  // user ID
  EXPECT_EQ(wordAt(config, 5), kRevisionId);
  EXPECT_EQ(config[12], 0x25);  // device ID, low byte first
  EXPECT_EQ(config[13], 0x30);
  EXPECT_EQ(wordAt(config, 7), kConfigWord1);
  EXPECT_EQ(wordAt(config, 8), kConfigWord2);

  // The boot loader's own words may be read, although a write header for the same area is refused
  // with status 4.
  const Bytes bootLoader = send(chip, readBlockRequest(0x0000)).reply;
  ASSERT_EQ(bootLoader.size(), 64u);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(wordAt(bootLoader, i), chip.memory.program[i]);
}

TEST(ChipMemoryModel, FreshChipHoldsBootLoaderThenErasedFlash) {
  ChipMemory memory;
  memory.reset(0x3023);
  for (std::size_t w = 0; w < memory.program.size(); ++w) {
    // The first 0x200 words must differ from the erased value and still fit in 14 bits. A test
    // that reads or erases the wrong area could otherwise not tell the boot loader from blank
    // flash.
    if (w < 0x200) {
      ASSERT_NE(memory.program[w] & 0x3FFF, 0x3FFF) << "boot-loader word " << w;
      ASSERT_EQ(memory.program[w] & ~0x3FFF, 0) << "boot-loader word " << w;
    } else {
      ASSERT_EQ(memory.program[w], 0x3FFF) << "word " << w;
    }
  }
  EXPECT_EQ(memory.config[6], 0x3023);
}

TEST(ChipMemoryModel, ByteReadsOfProgramMemoryGiveTheLowByte) {
  Chip chip;
  chip.memory.program[0x0300] = 0x2A5C;
  chip.memory.program[0x1FFF] = 0x0107;
  // Program word w is seen at byte address 0x8000 + w, one address for each word, so the upper six
  // bits cannot be reached this way. Address 0x8300 gives word 0x0300, whose 0x2A5C reads as 0x5C.
  const struct {
    std::uint16_t address;
    std::uint8_t want;
  } cases[] = {
      {0x8000, static_cast<std::uint8_t>(chip.memory.program[0])},
      {0x81FF, static_cast<std::uint8_t>(chip.memory.program[0x1FF])},
      {0x8300, 0x5C},
      {0x9FFF, 0x07},
      {0xA000, 0x00},  // beyond the 8192 words
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send(chip, {static_cast<std::uint8_t>(c.address), static_cast<std::uint8_t>(c.address >> 8)}).reply,
              Bytes{c.want})
        << std::hex << c.address;
  }
  // The chip answers such a write with 1, as the request table shows, so the status alone does not
  // prove that anything was stored.
  send(chip, {0x00, 0x83, 0x11});
  EXPECT_EQ(chip.memory.program[0x0300], 0x2A5C) << "a byte write must not reach program memory";
}

TEST(ChipMemoryModel, BanksShareCoreRegistersAndCommonRamAndTheLinearViewMapsGpr) {
  struct Case {
    std::uint16_t written;
    std::uint16_t readBack;
    bool sameCell;
  };
  // A bank spans 0x80 addresses, and its bytes 0x20 to 0x6F make up 80 bytes of the linear view,
  // which starts at 0x2000. Address 0x0120 is bank 2, offset 0x20, so it maps to 0x2000 + 2 * 80 =
  // 0x20A0. Address 0x0F6F is bank 30, offset 0x6F, giving 0x2000 + 2400 + 79 = 0x29AF.
  const Case cases[] = {
      {0x0004, 0x0084, true},   // core register in bank 1
      {0x0F8B, 0x000B, true},   // last core register, bank 31
      {0x0070, 0x0FF0, true},   // common RAM, first and last bank
      {0x00FF, 0x007F, true},
      {0x000C, 0x008C, false},  // first special-function register is banked
      {0x006F, 0x00EF, false},
      {0x0020, 0x2000, true},   // bank 0 GPR in the linear view
      {0x0120, 0x20A0, true},   // bank 2
      {0x0F6F, 0x29AF, true},   // bank 30, last linear byte
      {0x2050, 0x00A0, true},   // writes through the linear view land in the bank
      {0x0FA0, 0x29B0, false},  // bank 31 is not in the linear view
      {0x1000, 0x1000, false},  // unmapped
      {0x29B0, 0x29B0, false},
  };
  for (const Case& c : cases) {
    // Cases that expect separate cells look for 0, so they depend on fresh data memory that no
    // earlier case has written.
    Chip chip;
    const std::uint8_t value = 0xA7;
    EXPECT_EQ(send(chip, {static_cast<std::uint8_t>(c.written), static_cast<std::uint8_t>(c.written >> 8), value})
                  .reply,
              Bytes{1});
    const Bytes got =
        send(chip, {static_cast<std::uint8_t>(c.readBack), static_cast<std::uint8_t>(c.readBack >> 8)}).reply;
    EXPECT_EQ(got, Bytes{c.sameCell ? value : std::uint8_t{0}}) << std::hex << c.written << " -> " << c.readBack;
  }
}

TEST(ChipBlockWrite, HeaderErasesAndDataPhaseWritesFourteenBitWords) {
  Chip chip;
  // Filling with a value that is neither erased nor part of the data makes the erase visible and
  // shows whether the words on either side of the block were touched.
  chip.memory.program.fill(0x1234);
  Bytes data = blockOfWords(0x0101);
  data[0] = 0xFF;  // word 0x3FFF with bits 14 and 15 set: kept to 14 bits
  data[1] = 0xFF;
  // The checksum is formed after the two bytes were set to 0xFF, so it covers the bytes as sent,
  // not the 14-bit words that end up in memory.
  EXPECT_EQ(send(chip, headerFor(0x0400, data, 64)).reply, Bytes{1});
  for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(chip.memory.program[0x0400 + i], 0x3FFF);
  EXPECT_EQ(chip.memory.program[0x03FF], 0x1234);
  EXPECT_EQ(chip.memory.program[0x0420], 0x1234);

  EXPECT_EQ(send(chip, data).reply, Bytes{1});
  EXPECT_EQ(chip.memory.program[0x0400], 0x3FFF);
  for (std::size_t i = 1; i < 32; ++i) EXPECT_EQ(chip.memory.program[0x0400 + i], wordAt(data, i) & 0x3FFF);
  EXPECT_FALSE(chip.dataPhaseExpected());
}

TEST(ChipBlockWrite, ChecksumDecidesTheDataPhaseStatus) {
  struct Case {
    const char* what;
    std::uint16_t block;
    std::size_t covered;     // bytes the header's checksum is formed over
    std::uint8_t corrupt;    // added to this data byte after the checksum was formed (0xFF = none)
    std::uint8_t wantStatus;
  };
  // For a program block the checksum covers all 64 bytes, for the configuration block only the
  // first 8, which hold the four user ID words. Changing byte 7 there gives status 3, while
  // changing byte 8 goes unnoticed.
  const Case cases[] = {
      {"program block, good checksum", 0x1FE0, 64, 0xFF, 1},
      {"program block, last byte changed", 0x1FE0, 64, 63, 3},
      {"program block, checksum over 8 bytes only", 0x0200, 8, 0xFF, 3},
      {"configuration block, good checksum", 0x8000, 8, 0xFF, 1},
      {"configuration block, uncovered byte changed", 0x8000, 8, 8, 1},
      {"configuration block, user ID byte changed", 0x8000, 8, 7, 3},
      {"configuration block, checksum over all 64 bytes", 0x8000, 64, 0xFF, 3},
  };
  for (const Case& c : cases) {
    Chip chip;
    // A copy taken before the header, since the header already erases. It lets the end of the loop
    // show that configuration words 4 to 31 keep their values.
    const ChipMemory before = chip.memory;
    Bytes data = blockOfWords(0x0001);
    const Bytes header = headerFor(c.block, data, c.covered);
    // The change must come after the header is built, or the checksum would match the altered
    // data. The value 0xFF can mean "none" because the largest index is 63.
    if (c.corrupt != 0xFF) ++data[c.corrupt];
    ASSERT_EQ(send(chip, header).reply, Bytes{1}) << c.what;
    EXPECT_EQ(send(chip, data).reply, Bytes{c.wantStatus}) << c.what;
    const std::uint16_t* words = c.block == 0x8000 ? chip.memory.config.data() : chip.memory.program.data() + c.block;
    const std::size_t written = c.block == 0x8000 ? 4 : 32;
    // With a bad checksum the words stay at 0x3FFF, not at their old values: the header had erased
    // them before the data came.
    for (std::size_t i = 0; i < written; ++i)
      EXPECT_EQ(words[i], c.wantStatus == 1 ? wordAt(data, i) & 0x3FFF : 0x3FFF) << c.what << " word " << i;
    if (c.block == 0x8000) {
      for (std::size_t i = 4; i < 32; ++i) EXPECT_EQ(chip.memory.config[i], before.config[i]) << c.what << " word " << i;
    }
  }
}

TEST(ChipBlockWrite, BlankBlockIsHeaderOnlyAndTheNextShortChunkIsARequest) {
  Chip chip;
  chip.memory.program[0x0500] = 0x0000;
  EXPECT_EQ(send(chip, headerFor(0x0500, Bytes(64, 0xFF), 64)).reply, Bytes{1});
  EXPECT_EQ(chip.memory.program[0x0500], 0x3FFF);
  // This header names block 0x0520. While a data phase is still awaited, chunks of four and two
  // bytes are taken as requests, whereas the five-byte chunk in the next test counts as data.
  EXPECT_EQ(send(chip, {0x20, 0x05, 0x00, E}).reply, Bytes{1}) << "the next header must not be taken as data";
  EXPECT_EQ(send(chip, {0x00, 0x85}).reply, Bytes{0xFF}) << "nor a byte read";
  EXPECT_EQ(chip.requestCount(), 3);
}

TEST(ChipBlockWrite, DataPhaseMayArriveInPieces) {
  Chip chip;
  const Bytes data = blockOfWords(0x0222);
  send(chip, headerFor(0x0600, data, 64));
  // The running totals are 5, 45 and 64. Only the piece that completes the 64 bytes draws a
  // status, and the log then holds one entry with all of the data.
  const std::size_t pieces[] = {5, 40, 19};
  std::size_t at = 0;
  for (std::size_t size : pieces) {
    const Sent sent = send(chip, Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                       data.begin() + static_cast<std::ptrdiff_t>(at + size)));
    at += size;
    EXPECT_EQ(sent.reply, at == 64 ? Bytes{1} : Bytes{}) << "after " << at << " bytes";
  }
  EXPECT_EQ(chip.memory.program[0x061F], wordAt(data, 31));
  ASSERT_EQ(chip.log.size(), 2u);
  EXPECT_EQ(chip.log[1].request, data);
}

TEST(ChipRequests, StartApplicationThenSilence) {
  Chip chip;
  EXPECT_EQ(send(chip, {R}).reply, Bytes{1});
  EXPECT_FALSE(chip.running);
  // One request of each kind is tried, including a second start. All of them are still logged, so
  // the log reaches five entries although just one was answered.
  for (const Bytes& request : {Bytes{0x00, 0x80}, Bytes{0x20, 0x00, 0x01}, readBlockRequest(0x8000), Bytes{R}})
    EXPECT_TRUE(send(chip, request).reply.empty());
  EXPECT_EQ(chip.memory.data[0x20], 0) << "a stopped boot loader carries nothing out";
  EXPECT_EQ(chip.log.size(), 5u);
}

// The board's reset brings the boot loader back, with the memory as the application left it.
TEST(ChipRequests, AResetIntoTheBootLoaderAnswersAgain) {
  Chip chip;
  // Set directly in memory, so that the read after the reset shows that data memory was not
  // cleared.
  chip.memory.data[0x20] = 0x42;
  EXPECT_EQ(send(chip, {R}).reply, Bytes{1});
  EXPECT_TRUE(send(chip, {0x20, 0x00}).reply.empty());
  chip.resetIntoBootLoader();
  EXPECT_TRUE(chip.running);
  EXPECT_EQ(send(chip, {0x20, 0x00}).reply, Bytes{0x42});
}

// A reset between a block write's header and its data phase cuts the request:
// the data that follows is taken in and lost, never answered (and never taken
// for a request of its own), whether it came in part before the reset or not.
TEST(ChipRequests, AResetLosesTheDataPhaseOfTheBlockWriteItCut) {
  const Bytes data = blockOfWords(0x0111);
  // The two values leave 64 and 44 bytes to arrive after the reset, so the chip must remember how
  // much of the data phase it has already taken.
  for (const std::size_t before : {std::size_t{0}, std::size_t{20}}) {
    SCOPED_TRACE(testing::Message() << before << " data bytes before the reset");
    Chip chip;
    EXPECT_EQ(send(chip, headerFor(0x0700, data, 64)).reply, Bytes{1});
    if (before > 0) {
      EXPECT_TRUE(send(chip, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(before))).reply.empty());
    }
    chip.resetIntoBootLoader();
    EXPECT_TRUE(send(chip, Bytes(data.begin() + static_cast<std::ptrdiff_t>(before), data.end())).reply.empty());
    EXPECT_EQ(chip.memory.program[0x0700], 0x3FFF) << "erased by the header, not written";
    EXPECT_EQ(send(chip, {0x00, 0x87}).reply, Bytes{0xFF}) << "the next request is answered";
    // The header and the byte read are counted; the lost data phase is not.
    EXPECT_EQ(chip.requestCount(), 2);
  }
  // A short request after the reset is a request: the cut data phase never came.
  Chip chip;
  send(chip, headerFor(0x0700, data, 64));
  chip.resetIntoBootLoader();
  EXPECT_EQ(send(chip, {0x00, 0x87}).reply, Bytes{0xFF});
  EXPECT_EQ(send(chip, headerFor(0x0720, data, 64)).reply, Bytes{1});
  // If the chip were still waiting to drop the cut data phase, it would swallow these 64 bytes and
  // the reply would be empty.
  EXPECT_EQ(send(chip, data).reply, Bytes{1}) << "a data phase after a new header is carried out";
  EXPECT_EQ(chip.memory.program[0x0720], wordAt(data, 0));
}

TEST(ChipFaults, NoReplyFromHangsTheChipAndCountsTheDataPhase) {
  Chip chip;
  // Requests are numbered from 1 and a data phase has a number of its own, so 3 is the byte write.
  // From then on nothing is answered, and the write is not carried out either.
  chip.faults.noReplyFrom = 3;
  const Bytes data = blockOfWords(0x0100);
  EXPECT_EQ(send(chip, headerFor(0x0200, data, 64)).reply, Bytes{1});  // request 1
  EXPECT_EQ(send(chip, data).reply, Bytes{1});                          // request 2: the data phase
  EXPECT_TRUE(send(chip, {0x20, 0x00, 0x77}).reply.empty());            // request 3
  EXPECT_TRUE(send(chip, {0x20, 0x00}).reply.empty());
  EXPECT_EQ(chip.memory.data[0x20], 0);
  EXPECT_EQ(chip.log[2].number, 3);
}

TEST(ChipFaults, LateReplyIsCarriedOutAndMarkedLate) {
  Chip chip;
  // The fault applies to this one request, so the reads before and after it report no delay. The
  // write takes effect at once; just the reply is marked 300 ms late.
  chip.faults.lateReplyAt = 2;
  chip.faults.lateMs = 300;
  EXPECT_EQ(send(chip, {0x20, 0x00}).delayMs, 0);
  const Sent late = send(chip, {0x20, 0x00, 0x42});
  EXPECT_EQ(late.reply, Bytes{1});
  EXPECT_EQ(late.delayMs, 300);
  EXPECT_EQ(chip.log[1].delayMs, 300);
  EXPECT_EQ(chip.memory.data[0x20], 0x42);
  EXPECT_EQ(send(chip, {0x20, 0x00}).delayMs, 0);
}

TEST(ChipFaults, ShortBlockCutsOnlyABlockRead) {
  Chip chip;
  chip.faults.shortBlockAt = 1;
  chip.faults.shortBlockBytes = 40;
  const Bytes cut = send(chip, readBlockRequest(0)).reply;
  ASSERT_EQ(cut.size(), 40u);
  EXPECT_EQ(cut[0], static_cast<std::uint8_t>(chip.memory.program[0]));
  EXPECT_EQ(send(chip, readBlockRequest(0)).reply.size(), 64u);

  Chip other;
  other.faults.shortBlockAt = 1;
  // With 0 bytes allowed, the reply would be empty if the fault applied to byte reads too.
  other.faults.shortBlockBytes = 0;
  EXPECT_EQ(send(other, {0x00, 0x82}).reply, Bytes{0xFF}) << "a byte read is no block read";
}

TEST(ChipFaults, ChosenStatusRefusesTheRequest) {
  struct Case {
    const char* what;
    std::vector<Bytes> requests;  // the last one is request `statusAt`
    std::uint8_t status;
    Bytes wantLastReply;
  };
  const Bytes data = blockOfWords(0x0300);
  // A forced status other than 1 replaces the action as well as the reply, so nothing is written
  // or started. A byte read has no status in its reply, so it returns its data unchanged.
  const Case cases[] = {
      {"write byte", {{0x20, 0x00, 0x99}}, 3, {3}},
      {"header", {headerFor(0x0200, data, 64)}, 3, {3}},
      {"data phase", {headerFor(0x0200, data, 64), data}, 4, {4}},
      {"start application", {{R}}, 2, {2}},
      {"read byte keeps its data", {{0x00, 0x83}}, 3, {0xFF}},
      {"forced status 1 still writes", {{0x20, 0x00, 0x99}}, 1, {1}},
  };
  for (const Case& c : cases) {
    Chip chip;
    chip.memory.program[0x0200] = 0x0000;
    // Aims the fault at the last request of the case, so a header sent before a data phase is
    // still accepted normally.
    chip.faults.statusAt = static_cast<long>(c.requests.size());
    chip.faults.status = c.status;
    Bytes last;
    for (const Bytes& request : c.requests) last = send(chip, request).reply;
    EXPECT_EQ(last, c.wantLastReply) << c.what;
    EXPECT_TRUE(chip.running) << c.what;
    EXPECT_FALSE(chip.dataPhaseExpected()) << c.what;
    EXPECT_EQ(chip.memory.data[0x20], c.status == 1 ? 0x99 : 0) << c.what;
  }

  Chip refusedHeader;
  refusedHeader.memory.program[0x0200] = 0x0000;
  refusedHeader.faults.statusAt = 1;
  send(refusedHeader, headerFor(0x0200, data, 64));
  EXPECT_EQ(refusedHeader.memory.program[0x0200], 0x0000) << "a refused header erases nothing";
  EXPECT_EQ(send(refusedHeader, data).reply, Bytes{2}) << "and no data phase follows it";
}

TEST(ChipFaults, StuckWordKeepsItsValueThroughEraseAndWrite) {
  Chip chip;
  // This is word 5 of the block, where the data holds 0x0101 + 5 * 0x0111 = 0x0656. As that
  // differs from both 0x0123 and 0x3FFF, neither the write nor the erase can pass for the stuck
  // value.
  chip.faults.stuckWord = 0x0405;
  chip.faults.stuckValue = 0x0123;
  const Bytes data = blockOfWords(0x0101);
  EXPECT_EQ(send(chip, headerFor(0x0400, data, 64)).reply, Bytes{1});
  EXPECT_EQ(chip.memory.program[0x0405], 0x0123) << "the erase does not take";
  EXPECT_EQ(chip.memory.program[0x0404], 0x3FFF);
  EXPECT_EQ(send(chip, data).reply, Bytes{1}) << "the boot loader does not notice";
  EXPECT_EQ(chip.memory.program[0x0405], 0x0123);
  EXPECT_EQ(chip.memory.program[0x0404], wordAt(data, 4));
  EXPECT_EQ(chip.memory.program[0x0406], wordAt(data, 6));
  EXPECT_EQ(wordAt(send(chip, readBlockRequest(0x0400)).reply, 5), 0x0123);
}

TEST(ChipNames, DeviceIdForChipName) {
  // The LF parts have the ID of the plain part plus 4, and the prefix may be in lower case. A name
  // that is not known, including a bare prefix or an empty one, gives 0.
  const struct {
    const char* name;
    std::uint16_t want;
  } cases[] = {
      {"1454", 0x3020},   {"1455", 0x3021},   {"1458", 0x3022},   {"1459", 0x3023},
      {"LF1454", 0x3024}, {"LF1455", 0x3025}, {"lf1458", 0x3026}, {"LF1459", 0x3027},
      {"1456", 0},        {"LF", 0},          {"", 0},            {"F1459", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(deviceIdForChipName(c.name), c.want) << c.name;
}

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Reads through a normal request, so the chip must still be answering. Any reply that is not
// exactly one byte becomes 0xEE, a value no step expects, so a silent chip fails the comparison
// instead of causing an out-of-range access.
std::uint8_t readAt(Chip& chip, std::uint16_t address) {
  const Sent sent = send(chip, {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)});
  return sent.reply.size() == 1 ? sent.reply[0] : 0xEE;
}

TEST(ChipMoving, Timer0CountsEveryTickWrapsAndGoesOnFromAWrite) {
  Chip chip;
  chip.moving = true;
  // One tick lasts 10 ms and the counter has 8 bits: 2550 ms gives 255, and 2560 ms gives 256,
  // which wraps to 0. The steps share one chip, so their order matters, and the last one goes back
  // in time on purpose.
  const struct {
    microseconds at;
    std::uint8_t want;
  } steps[] = {
      {microseconds{0}, 0},          {microseconds{9999}, 0},   {milliseconds{10}, 1},
      {milliseconds{2550}, 255},     {milliseconds{2560}, 0},   {milliseconds{2570}, 1},
      {milliseconds{2565}, 1},  // an earlier time changes nothing
  };
  for (const auto& s : steps) {
    chip.advanceTo(s.at);
    EXPECT_EQ(readAt(chip, kTmr0Address), s.want) << s.at.count() << " us";
  }
  // The chip's time is still 2570 ms here, so moving on to 2610 ms adds four ticks to the written
  // 0x80.
  send(chip, {0x15, 0x00, 0x80});
  chip.advanceTo(milliseconds{2610});
  EXPECT_EQ(readAt(chip, kTmr0Address), 0x84) << "four ticks after the write of 0x80";

  Chip still;
  still.advanceTo(milliseconds{1234});
  EXPECT_EQ(readAt(still, kTmr0Address), 0) << "nothing moves unless asked";
  EXPECT_EQ(readAt(still, kPortAAddress), 0);
}

// The sine swings 448 either side of 512 with a period of 5 s. Left-justified, the ten bits fill
// the high byte and the top two bits of the low byte; right-justified, 960 is 0x03C0 and splits
// into 0x03 and 0xC0.
TEST(ChipMoving, AdcResultFollowsTheSineInTheJustificationAdcon1AsksFor) {
  const struct {
    const char* what;
    std::uint16_t deviceId;
    std::uint8_t adcon1;
    microseconds at;
    std::uint8_t wantHigh;
    std::uint8_t wantLow;
  } cases[] = {
      {"mid-scale at the start", 0x3023, 0x00, microseconds{0}, 0x80, 0x00},      // 512 << 6
      {"top at a quarter", 0x3023, 0x00, milliseconds{1250}, 0xF0, 0x00},        // 960 << 6
      {"bottom at three quarters", 0x3021, 0x00, milliseconds{3750}, 0x10, 0x00},  // 64 << 6
      {"one period later", 0x3023, 0x00, milliseconds{6250}, 0xF0, 0x00},
      {"right-justified", 0x3023, 0x80, milliseconds{1250}, 0x03, 0xC0},         // 960
      {"no converter on the 1454", 0x3020, 0x00, milliseconds{1250}, 0x00, 0x00},
      {"nor on the LF1454", 0x3024, 0x00, milliseconds{1250}, 0x00, 0x00},
  };
  for (const auto& c : cases) {
    Chip chip(c.deviceId);
    chip.moving = true;
    // The justification is set before time moves on, as advanceTo stores the sample in that form.
    // Advancing to 0 must already store one, or the first case would read 0.
    chip.memory.writeByte(kAdcon1Address, c.adcon1);
    chip.advanceTo(c.at);
    EXPECT_EQ(readAt(chip, kAdresHighAddress), c.wantHigh) << c.what;
    EXPECT_EQ(readAt(chip, kAdresLowAddress), c.wantLow) << c.what;
  }
  // A step of 37 ms does not divide the period, so the samples fall at uneven points of the curve
  // and not just at its peaks and zero crossings.
  for (long ms = 0; ms < 5000; ms += 37) {
    const std::uint16_t v = adcSampleAt(milliseconds{ms});
    EXPECT_GE(v, 64) << ms;
    EXPECT_LE(v, 960) << ms;
  }
}

TEST(ChipMoving, PortABit5BlinksAndTheOtherBitsStay) {
  Chip chip(0x3020);
  chip.moving = true;
  // Sets bits 0 and 1 of port A, which must survive each blink. Bit 5 adds 0x20, giving 0x23 when
  // lit and 0x03 when dark.
  send(chip, {0x0C, 0x00, 0x03});
  // The bit is lit in even half-seconds and dark in odd ones. At 1700 ms three whole halves have
  // passed, so it is dark, even though the step at 1500 ms was skipped over.
  const struct {
    microseconds at;
    std::uint8_t want;
  } steps[] = {
      {microseconds{0}, 0x23}, {milliseconds{499}, 0x23}, {milliseconds{500}, 0x03},
      {milliseconds{999}, 0x03}, {milliseconds{1000}, 0x23}, {milliseconds{1700}, 0x03},
  };
  for (const auto& s : steps) {
    chip.advanceTo(s.at);
    EXPECT_EQ(readAt(chip, kPortAAddress), s.want) << s.at.count() << " us";
  }
}

}  // namespace
}  // namespace velmo::sim
