// Chip identification: device ID decoding and the effects of identifyChip against the simulated chip.
#include "registers/chip_identification.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "sim/chip.h"
#include "sim/sim_port.h"

namespace velmo {
namespace {

TEST(DecodeDeviceId, Table) {
  struct Row {
    std::uint16_t id;
    const char* name;  // nullptr: not identified
    ChipVariant variant;
  };
  // The variant is the last digit of the part number, so the F and LF forms share one: 0x3021 and
  // 0x3025 both give 5. 0x3028 is one past the last known ID, and 0x2020, 0x30A0 and 0x3120 differ
  // from 0x3020 in a single higher bit, so a decoder that masks off upper bits fails here.
  const Row rows[] = {
      {0x3020, "PIC16F1454", 4},  {0x3021, "PIC16F1455", 5},  {0x3022, "PIC16F1458", 8},
      {0x3023, "PIC16F1459", 9},  {0x3024, "PIC16LF1454", 4}, {0x3025, "PIC16LF1455", 5},
      {0x3026, "PIC16LF1458", 8}, {0x3027, "PIC16LF1459", 9}, {0x3028, nullptr, 0},
      {0x2020, nullptr, 0},       {0x0000, nullptr, 0},       {0x3FFF, nullptr, 0},
      {0x30A0, nullptr, 0},       {0x3120, nullptr, 0},
  };
  for (const Row& r : rows) {
    auto id = decodeDeviceId(r.id);
    if (r.name == nullptr) {
      EXPECT_FALSE(id.has_value()) << std::hex << r.id;
      continue;
    }
    ASSERT_TRUE(id.has_value()) << std::hex << r.id;
    EXPECT_EQ(id->name, r.name);
    EXPECT_EQ(id->variant, r.variant);
  }
}

// The state of the configuration words before a read; the failed reads below must leave exactly
// this.
std::array<std::uint16_t, kBlockWords> erasedBlock() {
  std::array<std::uint16_t, kBlockWords> words;
  words.fill(kErasedWord);
  return words;
}

// The link owns the SimPort, and port is only a borrowed pointer for setting faults after the
// move. onClosed captures this, so a Probe has to stay where it was constructed.
struct Probe {
  std::shared_ptr<sim::Chip> chip;
  sim::SimPort* port = nullptr;
  SerialLink link;
  std::array<std::uint16_t, kBlockWords> configWords = erasedBlock();
  ChipVariant variant = 0;

  explicit Probe(std::uint16_t deviceId) : chip(std::make_shared<sim::Chip>(deviceId)) {
    auto p = std::make_unique<sim::SimPort>(chip);
    port = p.get();
    link.port = std::move(p);
    link.deviceName = [] { return std::string("sim"); };
    // The dialog's link-closed reset.
    link.onClosed = [this] { variant = 0; };
  }
};

TEST(IdentifyChip, EffectsPerDeviceId) {
  struct Row {
    std::uint16_t id;
    bool identified;
    ChipVariant variant;
    const char* name;
  };
  for (Row r : {Row{0x3020, true, 4, "PIC16F1454"}, Row{0x3027, true, 9, "PIC16LF1459"},
                Row{0x3026, true, 8, "PIC16LF1458"}, Row{0x3028, false, 0, ""}, Row{0x2020, false, 0, ""},
                Row{0x0000, false, 0, ""}}) {
    // The link is still closed here, since identifyChip opens it itself.
    Probe p(r.id);
    ChipIdentification got = identifyChip(p.link, p.configWords, p.variant);
    SCOPED_TRACE(testing::Message() << std::hex << r.id);
    // Reading and identifying are separate results: an unknown ID still counts as a good read and
    // still fills configWords.
    EXPECT_TRUE(got.readOk);
    EXPECT_EQ(got.deviceId, r.id);
    EXPECT_EQ(p.configWords[kDeviceIdWord], r.id);
    EXPECT_EQ(p.configWords, p.chip->memory.config);
    EXPECT_EQ(got.identified, r.identified);
    EXPECT_EQ(got.variant, r.variant);
    EXPECT_EQ(p.variant, r.variant);
    EXPECT_EQ(got.name, r.name);
  }
}

TEST(IdentifyChip, UnknownIdLeavesTheVariant) {
  Probe p(0x3028);
  p.variant = 5;  // the link is open, so the earlier chip still stands
  // Opened by hand so that the call meets a link already in use, with the variant of an earlier
  // identification in place.
  ASSERT_TRUE(openLink(p.link));
  ChipIdentification got = identifyChip(p.link, p.configWords, p.variant);
  EXPECT_FALSE(got.identified);
  EXPECT_EQ(p.variant, 5);
  // The result repeats the variant that was kept, 5, and not 0 for the unknown ID.
  EXPECT_EQ(got.variant, 5);
}

TEST(IdentifyChip, FailedReadChangesNothing) {
  struct Fault {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing and get the Probe as
    // their argument.
    void (*arm)(Probe&);
    ResultCode want;
  };
  const Fault faults[] = {
      {"no answer", [](Probe& p) { p.chip->faults.noReplyFrom = 1; }, rc::kNoReadData},
      {"short block", [](Probe& p) { p.chip->faults.shortBlockAt = 1; }, rc::kNoReadData},
      {"port refused", [](Probe& p) { p.port->refuseOpen = true; }, rc::kCannotOpenPort},
  };
  for (const Fault& f : faults) {
    // A new Probe per row, so that a fault armed for one row cannot reach the next.
    Probe p(0x3023);
    f.arm(p);
    ChipIdentification got = identifyChip(p.link, p.configWords, p.variant);
    SCOPED_TRACE(f.what);
    EXPECT_EQ(got.readResult, f.want);
    EXPECT_FALSE(got.readOk);
    EXPECT_FALSE(got.identified);
    EXPECT_EQ(p.variant, 0);
    // A failed read also leaves the link closed, whether the port never opened or the reply was
    // missing or short.
    EXPECT_FALSE(linkIsOpen(p.link));
    // A short reply does not leave half a block behind.
    for (std::uint16_t w : p.configWords) EXPECT_EQ(w, kErasedWord);
  }
}

}  // namespace
}  // namespace velmo
