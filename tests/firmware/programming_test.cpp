// Tests of Program against the simulated chip: traffic per option, failures, read-back, the blink example.
#include "firmware/programming.h"

#include <gtest/gtest.h>

#include "firmware/option_bits.h"
#include "firmware/verify.h"
#include "firmware_test_support.h"
#include "tests/support/hex_record.h"
#include "sim_bench.h"

namespace velmo {
namespace {

using namespace opt;

// Application code in the blocks 0x0200 and 0x1000, user ID word 0 from the file.
void fillImage(FlashImage& image, bool userIds) {
  // Two blocks of 0x20 words are in use, 0x0200 and 0x1000; the rest of the program memory stays
  // blank. The user ID value is always set, but it counts as present only when userIds is true.
  image.programWords[0x200] = 0x2A05;
  for (std::uint16_t i = 0; i < 4; ++i) image.programWords[0x1000 + i] = static_cast<std::uint16_t>(i + 1);
  image.configWords[0] = 0x0001;
  image.userIdFromFile = userIds;
}

TEST(Programming, TrafficPerOption) {
  constexpr std::uint8_t E = kProgramEraseUnused, W = kProgramWriteFlash, U = kProgramWriteUserId,
                         V = kProgramVerifyAfterWrite, A = kProgramStartApplication;
  struct Case {
    std::uint8_t options;
    bool userIds;
    std::size_t headers;
    int dataPhases;
    std::size_t reads;
    bool erasesUnused;  // the chip's old word in an unused block is gone
    int erased;         // blocks sent as their header alone
  };
  const Case cases[] = {
      {E | W | U, true, 241, 3, 0, true, 238},
      {E | W | U, false, 240, 2, 0, true, 238},
      {W | U, true, 3, 3, 0, false, 0},
      {E | U, true, 1, 1, 0, false, 0},
      {E | W, true, 240, 2, 0, true, 238},
      {E | W | U | V, true, 241, 3, 241, true, 238},
      {W | U | V, true, 3, 3, 3, false, 0},
      {0, true, 0, 0, 0, false, 0},
      {E | W | U | A, true, 241, 3, 0, true, 238},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "options 0x" << std::hex << int(c.options) << " userIds " << c.userIds);
    test::SimBench bench;
    bench.chip->memory.program[0x300] = 0x1111;
    fillImage(bench.image, c.userIds);

    const FirmwareOutcome out = programChip(bench.session, c.options, "");
    ASSERT_EQ(out.code, rc::kOk);
    const test::Traffic t = bench.traffic();
    EXPECT_EQ(out.blocksWritten, c.dataPhases);
    EXPECT_EQ(out.blocksErased, c.erased);
    EXPECT_EQ(out.blocksSkipped, 0);
    EXPECT_EQ(t.headers.size(), c.headers);
    EXPECT_EQ(t.dataPhases, c.dataPhases);
    EXPECT_EQ(t.reads.size(), c.reads);
    EXPECT_EQ(t.runs, (c.options & A) ? 1 : 0);
    EXPECT_EQ(linkIsOpen(bench.link), !(c.options & A));
    EXPECT_EQ(bench.port->opens, 1);
    EXPECT_TRUE(std::is_sorted(t.headers.begin(), t.headers.end()));
    if (!t.headers.empty()) { EXPECT_GE(t.headers.front(), kBootLoaderWords); }
    EXPECT_EQ(!t.headers.empty() && t.headers.back() == kConfigBlock, c.userIds && (c.options & U));

    const auto& chip = bench.chip->memory;
    EXPECT_EQ(chip.program[0x200], (c.options & W) ? 0x2A05 : 0x3FFF);
    EXPECT_EQ(chip.program[0x1003], (c.options & W) ? 4 : 0x3FFF);
    EXPECT_EQ(chip.program[0x300], c.erasesUnused ? 0x3FFF : 0x1111);
    EXPECT_EQ(chip.config[0], (c.userIds && (c.options & U)) ? 1 : 0x3FFF);

    const int total = static_cast<int>(c.headers + c.reads);
    ASSERT_FALSE(bench.progress.empty());
    EXPECT_EQ(bench.progress.front(), std::make_pair(0, total));
    EXPECT_EQ(bench.progress.back(), std::make_pair(total, total));
  }
}

// With skipUnchanged every block that would go out is read first; only those
// whose words the chip does not hold yet are sent, and only those are read back.
TEST(Programming, SkipUnchangedSendsOnlyTheBlocksThatDiffer) {
  constexpr std::uint8_t E = kProgramEraseUnused, W = kProgramWriteFlash, U = kProgramWriteUserId,
                         V = kProgramVerifyAfterWrite;
  struct Case {
    const char* what;
    std::uint8_t options;
    void (*change)(sim::ChipMemory& chip, FlashImage& image);  // after the first run, before the second
    std::vector<std::uint16_t> headers;  // of the second run
    int dataPhases;
    std::size_t reads;  // first reads, then the read-back of what was sent
    int written, erased, skipped;
  };
  const Case cases[] = {
      {"the chip holds the image", E | W | U | V, [](sim::ChipMemory&, FlashImage&) {}, {}, 0, 241, 0, 0, 241},
      {"one word differs", E | W | U | V, [](sim::ChipMemory& chip, FlashImage&) { chip.program[0x1003] = 0; },
       {0x1000}, 1, 242, 1, 0, 240},
      {"a block the image leaves blank holds data", E | W | U | V,
       [](sim::ChipMemory& chip, FlashImage&) { chip.program[0x300] = 0x1111; }, {0x0300}, 0, 242, 0, 1, 240},
      {"blank blocks are not sent: only the used ones are read", W | U | V,
       [](sim::ChipMemory& chip, FlashImage&) { chip.program[0x300] = 0x1111; }, {}, 0, 3, 0, 0, 3},
      {"bits 14 and 15 of the image do not count", E | W | U,
       [](sim::ChipMemory&, FlashImage& image) {
         for (auto& w : image.programWords) w |= 0xC000;
       },
       {}, 0, 241, 0, 0, 241},
      {"other user IDs", E | W | U, [](sim::ChipMemory&, FlashImage& image) { image.configWords[1] = 0x0005; },
       {kConfigBlock}, 1, 241, 1, 0, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::SimBench bench;
    fillImage(bench.image, true);
    ASSERT_EQ(programChip(bench.session, c.options, "").code, rc::kOk);
    c.change(bench.chip->memory, bench.image);
    bench.chip->log.clear();
    bench.progress.clear();

    const FirmwareOutcome out = programChip(bench.session, c.options, "", ProgramChoices{true});
    ASSERT_EQ(out.code, rc::kOk);
    const test::Traffic t = bench.traffic();
    EXPECT_EQ(t.headers, c.headers);
    EXPECT_EQ(t.dataPhases, c.dataPhases);
    EXPECT_EQ(t.reads.size(), c.reads);
    EXPECT_EQ(out.blocksWritten, c.written);
    EXPECT_EQ(out.blocksErased, c.erased);
    EXPECT_EQ(out.blocksSkipped, c.skipped);
    EXPECT_EQ(bench.chip->memory.program[0x1003], 4);
    EXPECT_EQ(bench.chip->memory.program[0x300], (c.options & E) ? 0x3FFF : 0x1111);
    ASSERT_FALSE(bench.progress.empty());
    EXPECT_EQ(bench.progress.back().first, bench.progress.back().second) << "progress ends at its total";
    EXPECT_EQ(bench.progress.back().first, static_cast<int>(t.headers.size() + t.reads.size()));
  }
}

TEST(Programming, SkipUnchangedStopsAtAFailedReadBeforeWriting) {
  test::SimBench bench;
  fillImage(bench.image, false);
  bench.chip->faults.shortBlockAt = 3;
  const FirmwareOutcome out = programChip(bench.session, 0x7E, "", ProgramChoices{true});
  EXPECT_EQ(out.code, rc::kNoReadData);
  // All comparison reads come before the first write, so a read that fails leaves the chip exactly
  // as it was.
  EXPECT_TRUE(bench.traffic().headers.empty());
  EXPECT_EQ(bench.chip->memory.program[0x200], 0x3FFF);
}

TEST(Programming, PhasesInTheOrderTheBlocksGo) {
  using P = FirmwarePhase;
  const struct {
    bool skipUnchanged;
    std::vector<P> want;
  } cases[] = {
      // 0x0200 written, 0x0220 to 0x0FE0 erased, 0x1000 written, the rest erased, then the read-back.
      {false, {P::Write, P::Erase, P::Write, P::Erase, P::Verify}},
      // On a blank chip the blank blocks stay out.
      {true, {P::Read, P::Write, P::Verify}},
  };
  for (const auto& c : cases) {
    test::SimBench bench;
    fillImage(bench.image, false);
    std::vector<P> phases;
    bool progressBeforePhase = false;
    // A phase is reported when it changes, not for each block: the 111 blocks from 0x0220 to
    // 0x0FE0 give a single Erase, and so do the 127 after 0x1000.
    bench.session.phaseChanged = [&](P p) { phases.push_back(p); };
    // The flag stays true once set, so a single progress call ahead of the first phase is enough
    // to fail the test.
    bench.session.progress = [&](int, int) { progressBeforePhase = progressBeforePhase || phases.empty(); };
    ASSERT_EQ(programChip(bench.session, 0x5E, "", ProgramChoices{c.skipUnchanged}).code, rc::kOk);
    EXPECT_EQ(phases, c.want) << "skipUnchanged " << c.skipUnchanged;
    EXPECT_FALSE(progressBeforePhase) << "the first progress already has its phase";
  }
}

TEST(Programming, HexErrorBeforeAnyTraffic) {
  test::TempDir dir;
  const std::string path = dir.write("bad.hex", ":02040000052ACB\r\n:02040200052AC9\r\n");
  test::SimBench bench;
  const FirmwareOutcome out = programChip(bench.session, 0xFF, path);
  EXPECT_EQ(out.code, rc::kHexNoData);
  EXPECT_EQ(out.hexLine, 3);
  EXPECT_EQ(out.messageArgument(), 3);
  // The file is read completely before the port is opened, so a bad file cannot leave a chip half
  // programmed.
  EXPECT_EQ(bench.port->opens, 0);
  EXPECT_TRUE(bench.chip->log.empty());
}

TEST(Programming, BootLoaderDataInTheFileIsRefused) {
  test::TempDir dir;
  // Byte address 0x03F0 is word 0x1F8, just below the first application word 0x200.
  const std::string path = dir.write("boot.hex", test::record(0, 0x03F0, {0, 0}) + "\n" + test::kEnd + "\n");
  test::SimBench bench;
  EXPECT_EQ(programChip(bench.session, 0xFF, path).code, -rc::kBootLoaderArea);
  EXPECT_TRUE(bench.chip->log.empty());
}

TEST(Programming, RefusedHeaderStopsTheRun) {
  test::SimBench bench;
  // A blank image: one header per block, so block 0x0400 is request 17.
  bench.chip->faults.statusAt = 17;
  bench.chip->faults.status = 3;
  const FirmwareOutcome out = programChip(bench.session, 0xFE, "");
  EXPECT_EQ(out.code, rc::kStatusBase + 3);
  const test::Traffic t = bench.traffic();
  ASSERT_EQ(t.headers.size(), 17u);
  EXPECT_EQ(t.headers.back(), 0x0400);
  EXPECT_EQ(t.dataPhases, 0);
  // The chip did answer, though with a refusal, so the link is still usable and stays open. When
  // no answer comes at all, the link is closed.
  EXPECT_TRUE(linkIsOpen(bench.link));
}

TEST(Programming, StartApplicationRefused) {
  test::SimBench bench;
  // Request 241 is the start request only because options 0xBE do no read-back; reads would
  // otherwise come in between.
  bench.chip->faults.statusAt = 241;  // the "R" after 240 blank headers
  bench.chip->faults.status = 0;
  const FirmwareOutcome out = programChip(bench.session, 0xBE, "");
  // A status of 0 is reported relative to kUnknownReplyBase, while the 3 in the test above is
  // relative to kStatusBase. The start counts as one run in the traffic even though it was
  // refused.
  EXPECT_EQ(out.code, rc::kUnknownReplyBase + 0);
  EXPECT_EQ(bench.traffic().runs, 1);
  EXPECT_TRUE(linkIsOpen(bench.link));
}

TEST(Programming, NoPort) {
  test::SimBench bench;
  bench.port->refuseOpen = true;
  EXPECT_EQ(programChip(bench.session, 0xFE, "").code, rc::kCannotOpenPort);
}

TEST(Programming, NoAnswerClosesTheLink) {
  test::SimBench bench;
  bench.chip->faults.noReplyFrom = 5;
  EXPECT_EQ(programChip(bench.session, 0xFE, "").code, rc::kNoAnswer);
  EXPECT_FALSE(linkIsOpen(bench.link));
}

TEST(Programming, ReadBackFindsAWordThatDidNotTake) {
  test::SimBench bench;
  fillImage(bench.image, true);
  // Once everything is written, a cell of block 0x1000 loses its value.
  bench.session.progress = [&](int done, int total) {
    // The total is 241 writes plus 241 reads, so half of it is reached after the last write and
    // before the first read. The flipped bit turns the 3 in this word into 0x0103.
    if (done == total / 2) bench.chip->memory.program[0x1002] ^= 0x0100;
  };
  const FirmwareOutcome out = programChip(bench.session, 0xFE, "");
  EXPECT_EQ(out.code, rc::kVerifyDifference);
  // The address reported is that of the word itself, not of its block 0x1000.
  EXPECT_EQ(out.differenceAddress, 0x1002);
  EXPECT_EQ(out.messageArgument(), 0x1002);
  EXPECT_EQ(bench.traffic().runs, 0) << "the application is not started after a difference";
}

TEST(Programming, ReadBackIgnoresBits14And15OfTheImage) {
  test::SimBench bench;
  fillImage(bench.image, false);
  for (auto& w : bench.image.programWords) w |= 0xC000;  // as left by a Save flash that set them
  EXPECT_EQ(programChip(bench.session, 0x7E, "").code, rc::kOk);
  EXPECT_EQ(bench.chip->memory.program[0x200], 0x2A05);
}

// A cancel asked for at some block stops Program before the next one: the
// link open, the boot loader waiting, nothing started, and the outcome says
// what the chip holds. One block always goes out first.
TEST(Programming, CancelStopsBetweenTwoBlocks) {
  struct Case {
    const char* name;
    // The count includes the blocks written and, after them, those read back. 0 is the call made
    // before any block has gone out.
    int askedAt;  // the progress count at which the cancel is asked for
    std::uint16_t lastBlock;
    ChipWrites writes;
    std::size_t headers;
    std::size_t reads;
  };
  // Every block, the user IDs, read-back and start: 241 writes, then 241 reads.
  const Case cases[] = {
      {"before the first block", 0, 0x0200, ChipWrites::Some, 1, 0},
      {"after block 0x0400", 17, 0x0400, ChipWrites::Some, 17, 0},
      {"after the user IDs", 241, 0x8000, ChipWrites::All, 241, 0},
      {"in the read-back", 250, 0x0300, ChipWrites::All, 241, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimBench bench;
    // This old word lies in a block that the early cancels never reach, so it tells a partly
    // written chip from a complete one, where it becomes 2.
    bench.chip->memory.program[0x1001] = 0x1111;
    fillImage(bench.image, true);
    bool asked = false;
    bench.session.progress = [&](int done, int total) {
      // This callback replaces the bench's own, so it has to keep recording progress for the check
      // below.
      bench.progress.emplace_back(done, total);
      if (done == c.askedAt) asked = true;
    };
    bench.session.cancelled = [&] { return asked; };

    const FirmwareOutcome out = programChip(bench.session, 0xFE, "");
    EXPECT_EQ(out.code, rc::kCancelled);
    EXPECT_EQ(out.lastBlock, c.lastBlock);
    EXPECT_EQ(out.messageArgument(), c.lastBlock);
    EXPECT_EQ(out.writes, c.writes);
    const test::Traffic t = bench.traffic();
    EXPECT_EQ(t.headers.size(), c.headers);
    EXPECT_EQ(t.reads.size(), c.reads);
    EXPECT_EQ(t.runs, 0);
    EXPECT_EQ(bench.progress.back().first, static_cast<int>(c.headers + c.reads));
    EXPECT_EQ(bench.chip->memory.program[0x200], 0x2A05);
    EXPECT_EQ(bench.chip->memory.program[0x1001], c.writes == ChipWrites::All ? 2 : 0x1111);

    // The boot loader waits on the open link: a second run goes through on it.
    EXPECT_TRUE(linkIsOpen(bench.link));
    asked = false;
    // The progress callback is still installed and will set the flag again in the second run.
    // Removing the cancel callback is what keeps that from stopping it.
    bench.session.cancelled = {};
    EXPECT_EQ(programChip(bench.session, 0x7E, "").code, rc::kOk);
    // One open for both runs shows that the second run used the link the cancelled one had left.
    EXPECT_EQ(bench.port->opens, 1);
    EXPECT_EQ(bench.chip->memory.program[0x1001], 2);
  }
}

// A cancel that comes after the last block changes nothing.
TEST(Programming, CancelAfterTheLastBlockIsTooLate) {
  test::SimBench bench;
  fillImage(bench.image, false);
  bool asked = false;
  // True only at the final count, so no check between two blocks can see the request. The
  // application is started all the same.
  bench.session.progress = [&](int done, int total) { asked = done == total; };
  bench.session.cancelled = [&] { return asked; };
  const FirmwareOutcome out = programChip(bench.session, 0xDE, "");
  EXPECT_EQ(out.code, rc::kOk);
  EXPECT_EQ(out.writes, ChipWrites::All);
  EXPECT_EQ(bench.traffic().runs, 1);
}

// A file whose four user IDs are 0x3FFF supplies user IDs that are blank:
// the configuration block goes out as its header alone, which erases them on
// the chip, and counts as erased, not written. One user ID that is not blank
// sends the block with its data.
TEST(Programming, BlankUserIdsFromTheFileEraseTheConfigurationBlock) {
  using test::record;
  const struct {
    const char* what;
    std::uint16_t userId0;
    int written, erased;  // of 240 application blocks (one holds code) and the configuration block
    std::uint16_t onChip;
  } cases[] = {
      {"all four 0x3FFF", 0x3FFF, 1, 240, 0x3FFF},
      {"the first 0x0001", 0x0001, 2, 239, 0x0001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string hex = record(4, 0, {0x00, 0x00}) + "\n" + record(0, 0x0400, {0x05, 0x2A}) + "\n" +
                            record(4, 0, {0x00, 0x01}) + "\n" +
                            record(0, 0x0000,
                                   {lowByte(c.userId0), highByte(c.userId0), 0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F}) +
                            "\n" + record(1, 0, {}) + "\n";
    const std::string path = dir.write("user-ids.hex", hex);
    test::SimBench bench;
    bench.chip->memory.config[0] = 0x1234;
    bench.chip->memory.config[3] = 0x1234;
    // The probe reads the configuration block into the image: its device ID
    // and configuration words are not blank, and are no user IDs.
    bench.probe();
    bench.chip->log.clear();

    const FirmwareOutcome out =
        programChip(bench.session, kProgramReadHex | kProgramEraseUnused | kProgramWriteFlash | kProgramWriteUserId, path);
    ASSERT_EQ(out.code, rc::kOk);
    EXPECT_TRUE(bench.image.userIdFromFile);
    EXPECT_EQ(out.blocksWritten, c.written);
    EXPECT_EQ(out.blocksErased, c.erased);
    const test::Traffic t = bench.traffic();
    EXPECT_EQ(t.headers.size(), 241u);
    EXPECT_EQ(t.headers.back(), kConfigBlock);
    EXPECT_EQ(t.dataPhases, c.written);
    EXPECT_EQ(bench.chip->memory.config[0], c.onChip);
    EXPECT_EQ(bench.chip->memory.config[3], 0x3FFF);
  }
}

TEST(Programming, BlinkExampleProgramsAndVerifies) {
  test::SimBench bench;
  bench.probe();
  // The macro must expand to a string literal, since it is joined to the file name at compile
  // time.
  const std::string path = VELMO_EXAMPLES_DIR "/blink.hex";
  const FirmwareOutcome out = programChip(bench.session, 0x7F, path);
  ASSERT_EQ(out.code, rc::kOk);
  EXPECT_EQ(bench.chip->memory.program[0x200], 0x2A05);
  EXPECT_EQ(bench.chip->memory.program[0x205], bench.image.programWords[0x205]);
  EXPECT_EQ(bench.traffic().headers.size(), 240u) << "blink.hex has no user IDs";

  // Verify reads the same file and compares it with what Program left on the chip. Its success
  // code is kSuccessful, not the kOk that Program returns.
  const FirmwareOutcome verified = verifyChip(bench.session, 0x7D, path);
  EXPECT_EQ(verified.code, rc::kSuccessful);
}

}  // namespace
}  // namespace velmo
