// Tests of the chip read-back: all 257 blocks into the image, failures part-way, and the saved file.
#include "firmware/read_back.h"

#include <gtest/gtest.h>

#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"
#include "firmware_test_support.h"
#include "sim_bench.h"

namespace velmo {
namespace {

// Fills the simulated chip, reads it through the session and compares both word arrays of the
// image with the chip's memory. The marked words sit at the far end, 0x1FFF being the last word of
// the last program block, so a read that stops early shows up.
TEST(ReadBack, WholeChipIntoTheImage) {
  test::SimBench bench;
  bench.chip->memory.program[0x1FFF] = 0x0123;
  bench.chip->memory.config[1] = 0x0042;
  ASSERT_EQ(readChip(bench.session), rc::kOk);
  EXPECT_TRUE(std::equal(bench.image.programWords.begin(), bench.image.programWords.end(),
                         bench.chip->memory.program.begin()));
  EXPECT_TRUE(std::equal(bench.image.configWords.begin(), bench.image.configWords.end(),
                         bench.chip->memory.config.begin()));
  const auto reads = bench.traffic().reads;
  // 256 program blocks of 32 words plus the configuration block. Block 255 starts at 255 * 32 =
  // 0x1FE0, and the configuration block comes last.
  ASSERT_EQ(reads.size(), 257u);
  EXPECT_EQ(reads.front(), 0x0000);
  EXPECT_EQ(reads[255], 0x1FE0);
  EXPECT_EQ(reads.back(), kConfigBlock);
  EXPECT_EQ(bench.progress.front(), std::make_pair(0, 257));
  EXPECT_EQ(bench.progress.back(), std::make_pair(257, 257));
  EXPECT_TRUE(linkIsOpen(bench.link));
}

TEST(ReadBack, FailuresKeepTheBlocksReadSoFar) {
  struct Case {
    const char* name;
    void (*setup)(test::SimBench&);
    ResultCode code;
  };
  const Case cases[] = {
      {"no port", [](test::SimBench& b) { b.port->refuseOpen = true; }, rc::kCannotOpenPort},
      {"short reply of block 0x0040", [](test::SimBench& b) { b.chip->faults.shortBlockAt = 3; }, rc::kNoReadData},
      {"no reply from block 0x0040 on", [](test::SimBench& b) { b.chip->faults.noReplyFrom = 3; }, rc::kNoReadData},
  };
  for (const auto& c : cases) {
    test::SimBench bench;
    // Zero marks a word as untouched: the chip's blank words are 0x3FFF, so a block that was
    // stored overwrites the mark.
    bench.image.programWords[0x0000] = 0x0000;
    bench.image.programWords[0x0040] = 0x0000;
    c.setup(bench);
    EXPECT_EQ(readChip(bench.session), c.code) << c.name;
    // A failed read leaves the link closed, unlike a cancel, which keeps it open.
    EXPECT_FALSE(linkIsOpen(bench.link)) << c.name;
    const bool readFirstBlocks = c.code != rc::kCannotOpenPort;
    EXPECT_EQ(bench.image.programWords[0x0000], readFirstBlocks ? bench.chip->memory.program[0] : 0) << c.name;
    EXPECT_EQ(bench.image.programWords[0x0040], 0x0000) << c.name << ": the failing block is not stored";
  }
}

// A cancel stops the read before its next block; the blocks read stay in the image, the link stays open.
TEST(ReadBack, CancelStopsBetweenTwoBlocks) {
  test::SimBench bench;
  bench.chip->memory.program[0x0020] = 0x0123;
  bench.image.programWords[0x0040] = 0x0000;
  bool asked = false;
  // Asks for the cancel once two blocks are done, so 0x0020 is the last block read and 0x0040 is
  // never requested.
  bench.session.progress = [&](int done, int) { asked = done == 2; };
  bench.session.cancelled = [&] { return asked; };
  EXPECT_EQ(readChip(bench.session), rc::kCancelled);
  EXPECT_EQ(bench.session.lastBlock, 0x0020);
  EXPECT_EQ(bench.traffic().reads, (std::vector<std::uint16_t>{0x0000, 0x0020}));
  EXPECT_EQ(bench.image.programWords[0x0020], 0x0123);
  EXPECT_EQ(bench.image.programWords[0x0040], 0x0000) << "not read";
  EXPECT_TRUE(linkIsOpen(bench.link));
}

TEST(ReadBack, SavedChipLoadsBack) {
  test::SimBench bench;
  // 40 words run past one 32-word block into the next, ending at 0x200 + 39 = 0x227 with the value
  // 0x27.
  for (std::uint16_t i = 0; i < 40; ++i) bench.chip->memory.program[0x200 + i] = i;
  bench.chip->memory.config[0] = 0x0005;
  ASSERT_EQ(readChip(bench.session), rc::kOk);
  test::TempDir dir;
  const std::string path = dir.file("chip.hex");
  ASSERT_EQ(saveHexFile(path, bench.image, 0x3C), rc::kOk);

  FlashImage loaded;
  // The load compares the file's device ID and configuration with the words already in the image,
  // so these must be the chip's before the call.
  loaded.configWords = bench.image.configWords;
  int line = 0;
  // As Program reads it: no boot loader in the file, device ID and configuration as the chip's.
  ASSERT_EQ(loadHexFile(path, 0x60, 9, loaded, line), 0);
  EXPECT_EQ(loaded.programWords[0x227], 0x27);
  EXPECT_TRUE(isBlankWord(loaded.programWords[0x000]));
  EXPECT_TRUE(loaded.userIdFromFile);
  EXPECT_EQ(loaded.configWords[0], 0x0005);
}

}  // namespace
}  // namespace velmo
