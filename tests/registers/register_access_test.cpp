// Register read and write against the simulated chip: bytes, both pair orders, failures.
#include "registers/register_access.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/chip.h"
#include "sim/sim_port.h"

namespace velmo {
namespace {

// Drives readRegister and writeRegister against a simulated chip and compares both the results and
// the exact request bytes. SimLink owns the link and keeps the chip reachable, so a test can
// preset memory, arm a fault before the call and look at the chip's log afterwards. A pair takes
// two requests, the byte at A before the one at A + 1, and the pair flag only decides which of
// them is the high half. The last two tests cover plain helpers that need no link: the auto-read
// state and the text for the write field.
struct SimLink {
  std::shared_ptr<sim::Chip> chip = std::make_shared<sim::Chip>(0x3023);
  sim::SimPort* port = nullptr;
  SerialLink link;

  SimLink() {
    auto p = std::make_unique<sim::SimPort>(chip);
    port = p.get();
    link.port = std::move(p);
    link.deviceName = [] { return std::string("sim"); };
  }

  // Strips the log down to the request bytes, in the order they were sent, so that a comparison
  // also pins the order and number of requests.
  std::vector<std::vector<std::uint8_t>> requests() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& e : chip->log) out.push_back(e.request);
    return out;
  }
};

using Bytes = std::vector<std::uint8_t>;

TEST(ReadRegister, BytesAndPairs) {
  struct Row {
    std::uint16_t address;
    RegisterFlags flags;
    std::uint8_t atA, atA1;
    std::uint16_t want;
    const char* text;
  };
  // Both bytes are preset in every row, so PORTA's neighbour 0x99 shows that a byte register
  // ignores A + 1. For FSR0, 0x34 at A and 0x12 at A + 1 give 0x1234; for UFRM, 0x07 at A is the
  // high half and gives 0x07FF. The text has two digits for a byte and four for a pair.
  const Row rows[] = {
      {0x004, 0x27, 0x34, 0x12, 0x1234, "1234"},  // FSR0, low byte first
      {0xE94, 0x17, 0x07, 0xFF, 0x07FF, "07FF"},  // UFRM, high byte first
      {0x00C, 0x07, 0x05, 0x99, 0x0005, "05"},    // PORTA, one byte
      {0x020, 0xA0, 0x00, 0x80, 0x8000, "8000"},  // typed 0x020w
  };
  for (const Row& r : rows) {
    SimLink s;
    s.chip->memory.writeByte(r.address, r.atA);
    s.chip->memory.writeByte(static_cast<std::uint16_t>(r.address + 1), r.atA1);
    RegisterValue v = readRegister(s.link, r.address, r.flags);
    EXPECT_EQ(v.result, rc::kOk);
    EXPECT_EQ(v.value, r.want) << std::hex << r.address;
    EXPECT_EQ(readValueText(v), r.text);
    // Always the byte at A first.
    const auto lo = static_cast<std::uint8_t>(r.address), hi = static_cast<std::uint8_t>(r.address >> 8);
    // A read request is the address alone, low byte first. The second one raises only the low
    // byte, which holds because no row's address ends in 0xFF; such a row would need the carry
    // into hi.
    std::vector<Bytes> want = {{lo, hi}};
    if (isPair(r.flags)) want.push_back({static_cast<std::uint8_t>(lo + 1), hi});
    EXPECT_EQ(s.requests(), want);
  }
}

TEST(ReadRegister, ProgramMemoryGivesTheLowByte) {
  SimLink s;
  // Addresses from 0x8000 up reach program memory, so 0x8200 is word 0x200. Only the low 8 bits of
  // the word come back.
  s.chip->memory.program[0x200] = 0x2A5C;
  RegisterValue v = readRegister(s.link, 0x8200, 0x80);
  EXPECT_EQ(v.result, rc::kOk);
  EXPECT_EQ(v.value, 0x5C);
}

TEST(ReadRegister, Failures) {
  {
    SimLink s;
    s.port->refuseOpen = true;
    EXPECT_EQ(readRegister(s.link, 0x00C, 0x07).result, rc::kCannotOpenPort);
    EXPECT_TRUE(s.chip->log.empty());
  }
  {
    SimLink s;
    s.chip->faults.noReplyFrom = 1;
    EXPECT_EQ(readRegister(s.link, 0x004, 0x27).result, rc::kNoAnswer);
    EXPECT_EQ(s.chip->log.size(), 1u);  // the second byte is not asked for
    EXPECT_FALSE(linkIsOpen(s.link));
  }
  {
    SimLink s;
    // The first byte has arrived by then, yet the read as a whole fails; half a pair is not
    // reported as success.
    s.chip->faults.noReplyFrom = 2;  // the pair's second byte
    EXPECT_EQ(readRegister(s.link, 0x004, 0x27).result, rc::kNoAnswer);
    EXPECT_FALSE(linkIsOpen(s.link));
  }
}

TEST(WriteRegister, BytesAndPairs) {
  struct Row {
    std::uint16_t address;
    RegisterFlags flags;
    std::uint16_t value;
    std::vector<Bytes> want;
  };
  // A write request is the address, low byte first, followed by one data byte. For UFRM the high
  // half 0x12 goes to 0xE94 before 0x34 goes to 0xE95. The carry runs through all 16 bits, so
  // 0xFFFF is followed by 0x0000.
  const Row rows[] = {
      {0x004, 0x27, 0x1234, {{0x04, 0x00, 0x34}, {0x05, 0x00, 0x12}}},  // FSR0
      {0xE94, 0x17, 0x1234, {{0x94, 0x0E, 0x12}, {0x95, 0x0E, 0x34}}},  // UFRM
      {0x00C, 0x07, 0x1234, {{0x0C, 0x00, 0x34}}},                      // a byte register sends the low byte
      {0xFFFF, 0x90, 0xABCD, {{0xFF, 0xFF, 0xAB}, {0x00, 0x00, 0xCD}}}, // A + 1 wraps
  };
  for (const Row& r : rows) {
    SimLink s;
    EXPECT_EQ(writeRegister(s.link, r.address, r.flags, r.value), rc::kOk);
    EXPECT_EQ(s.requests(), r.want) << std::hex << r.address;
  }
  SimLink s;
  ASSERT_EQ(writeRegister(s.link, 0x004, 0x27, 0x1234), rc::kOk);
  EXPECT_EQ(readRegister(s.link, 0x004, 0x27).value, 0x1234);
}

TEST(WriteRegister, FailureOnTheFirstByteSkipsTheSecond) {
  {
    SimLink s;
    s.chip->faults.statusAt = 1;
    s.chip->faults.status = 3;
    // A status reply turns into a result code of its own: 3 comes back as 13, whereas 9 below is
    // reported relative to kUnknownReplyBase.
    EXPECT_EQ(writeRegister(s.link, 0x004, 0x27, 0x1234), 13);
    EXPECT_EQ(s.chip->log.size(), 1u);
    EXPECT_TRUE(linkIsOpen(s.link));  // a status leaves the link open
  }
  {
    SimLink s;
    s.chip->faults.statusAt = 2;
    s.chip->faults.status = 9;
    // Here the first byte was accepted and the second refused, and the caller gets the second
    // byte's result.
    EXPECT_EQ(writeRegister(s.link, 0xE94, 0x17, 0x1234), rc::kUnknownReplyBase + 9);
  }
  {
    SimLink s;
    s.chip->faults.noReplyFrom = 1;
    EXPECT_EQ(writeRegister(s.link, 0xE94, 0x17, 0x1234), rc::kNoAnswer);
    EXPECT_EQ(s.chip->log.size(), 1u);
  }
  {
    SimLink s;
    s.port->refuseOpen = true;
    EXPECT_EQ(writeRegister(s.link, 0x00C, 0x07, 0x12), rc::kCannotOpenPort);
  }
}

TEST(ReadState, ReadOnRequestEnablesTheButtonAndStopsAutoRead) {
  struct Row {
    RegisterFlags flags;
    std::uint8_t ticks;
    ReadState want;
  };
  // Flag 0x08 alone switches between the button and auto-read; pair, presence and typed bits do
  // not matter. One tick is 10 ms, so 25 ticks give 250, and 0 ticks give a period of 0 with
  // autoRead still true.
  for (Row r : {Row{0x0F, 10, {true, false, 100}}, Row{0x88, 10, {true, false, 100}},
                Row{0x07, 10, {false, true, 100}}, Row{0xA0, 25, {false, true, 250}},
                Row{0x80, 0, {false, true, 0}}}) {
    ReadState s = readStateFor(r.flags, r.ticks);
    EXPECT_EQ(s.readButtonEnabled, r.want.readButtonEnabled);
    EXPECT_EQ(s.autoRead, r.want.autoRead);
    EXPECT_EQ(s.periodMs, r.want.periodMs);
  }
}

TEST(WriteData, SpinTextLosesItsPrefix) {
  struct Row {
    const char* text;
    bool pair;
    const char* want;  // nullptr: the text stays
  };
  // A byte loses four characters, 0x and the two leading digits, so 0x00A4 becomes A4 and the
  // shorter 0x1 becomes empty. A pair loses only 0x and keeps at most five characters. An
  // upper-case 0X is not taken as a prefix.
  for (Row r : {Row{"0x00A4", false, "A4"}, Row{"0x1234", true, "1234"}, Row{"0x", false, ""}, Row{"0x", true, ""},
                Row{"0x1", false, ""}, Row{"A4", false, nullptr}, Row{"0X12", false, nullptr},
                Row{"0x123456789", true, "12345"}}) {
    // No value means the text stays, while an empty string means it is replaced by nothing;
    // value_or keeps the two apart in the comparison.
    auto got = writeDataWithoutPrefix(r.text, r.pair);
    if (r.want == nullptr)
      EXPECT_FALSE(got.has_value()) << r.text;
    else
      EXPECT_EQ(got.value_or("(none)"), r.want) << r.text;
  }
}

}  // namespace
}  // namespace velmo
