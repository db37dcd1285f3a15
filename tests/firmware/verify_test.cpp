// Tests of Verify against the simulated chip: what is compared under each option, failures, the reads made.
#include "firmware/verify.h"

#include <functional>

#include <gtest/gtest.h>

#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"
#include "firmware/option_bits.h"
#include "firmware_test_support.h"
#include "sim_bench.h"

namespace velmo {
namespace {

// The chip and the image hold the same application words and user IDs; the
// image holds the chip's configuration block as a probe reads it, and no
// boot loader.
void sameContent(test::SimBench& bench) {
  // The chip is filled first and then copied to the image, so the two also agree on the words that
  // are not set here.
  auto& chip = bench.chip->memory;
  // Words 0x0200 to 0x020F get 0x0100 to 0x010F, half of one 32-word block. The other half stays
  // blank, which gives the tests blank words inside a block that also holds used ones.
  for (std::uint16_t i = 0; i < 16; ++i) chip.program[0x200 + i] = static_cast<std::uint16_t>(0x100 + i);
  // Lies in the block at 0x1220 (0x1220 to 0x123F), so the used words fall in two blocks far
  // apart.
  chip.program[0x1234] = 0x0777;
  // Index k here is the word at address 0x8000 + k: a change to index 2 is reported below as
  // 0x8002.
  chip.config[0] = 0x0011;
  chip.config[2] = 0x0033;
  // Starts at 0x0200 on both sides. The image stays blank below that whatever the chip holds
  // there, and the boot-loader rows count on this difference.
  std::copy(chip.program.begin() + 0x200, chip.program.end(), bench.image.programWords.begin() + 0x200);
  std::copy(chip.config.begin(), chip.config.end(), bench.image.configWords.begin());
}

// The rows show what the option bits select: bit 1 the boot-loader area, bit 2 flash, bit 3 blank
// image words, bit 4 user IDs, bit 5 the device ID, bit 6 the configuration words. For example,
// 0x7C with bit 4 cleared is 0x6C, and a changed user ID then goes unnoticed.
TEST(Verify, WhatIsCompared) {
  using Chip = sim::ChipMemory;
  struct Case {
    const char* name;
    std::uint8_t options;
    // Alters the chip after both sides were made equal, so a reported difference comes from here,
    // except in the boot-loader rows, which change nothing.
    std::function<void(Chip&)> change;
    ResultCode code;
    // Checked in rows that expect a difference; the 0 in the others is a filler.
    std::uint16_t address;
  };
  // In the "first difference wins" row both changed words are compared under 0x7C. Flash comes
  // before the configuration block, so 0x0345 is reported and 0x8002 is not.
  const Case cases[] = {
      {"same content", 0x7C, [](Chip&) {}, 0, 0},
      {"blank image word differs", 0x7C, [](Chip& c) { c.program[0x345] = 0; }, 25, 0x0345},
      {"blank image word not compared", 0x74, [](Chip& c) { c.program[0x345] = 0; }, 0, 0},
      {"non-blank word differs", 0x74, [](Chip& c) { c.program[0x1234] = 0x0776; }, 25, 0x1234},
      {"flash not compared", 0x78, [](Chip& c) { c.program[0x1234] = 0x0776; }, 0, 0},
      {"boot loader against a file without it", 0x7E, [](Chip&) {}, 25, 0x0000},
      {"boot loader, blank image words skipped", 0x76, [](Chip&) {}, 0, 0},
      {"first difference wins", 0x7C, [](Chip& c) { c.program[0x345] = 0; c.config[2] = 5; }, 25, 0x0345},
      {"user ID 2", 0x7C, [](Chip& c) { c.config[2] = 5; }, 25, 0x8002},
      {"user ID not compared", 0x6C, [](Chip& c) { c.config[2] = 5; }, 0, 0},
      {"device ID", 0x7C, [](Chip& c) { c.config[6] = 0x3020; }, 25, 0x8006},
      {"device ID not compared", 0x5C, [](Chip& c) { c.config[6] = 0x3020; }, 0, 0},
      {"configuration word 2", 0x7C, [](Chip& c) { c.config[8] = 0; }, 25, 0x8008},
      {"configuration not compared", 0x3C, [](Chip& c) { c.config[8] = 0; }, 0, 0},
      {"words never compared",
       0x7C, [](Chip& c) { c.config[4] = c.config[5] = c.config[9] = c.config[31] = 0; }, 0, 0},
      {"bit 7 means nothing", 0xFC, [](Chip& c) { c.config[31] = 0; }, 0, 0},
  };
  for (const auto& c : cases) {
    // A new chip for each row, because change() alters its memory and the alteration would carry
    // over into the next row.
    test::SimBench bench;
    sameContent(bench);
    c.change(bench.chip->memory);
    const FirmwareOutcome out = verifyChip(bench.session, c.options, "");
    EXPECT_EQ(out.code, c.code) << c.name;
    if (c.code == rc::kVerifyDifference) { EXPECT_EQ(out.differenceAddress, c.address) << c.name; }
  }
}

TEST(Verify, ImageBits14And15Count) {
  test::SimBench bench;
  sameContent(bench);
  // Word 0x0200 becomes 0xC100 in the image against 0x0100 on the chip. The low 14 bits agree, so
  // a compare that masked the image word would find nothing.
  bench.image.programWords[0x200] |= 0xC000;
  const FirmwareOutcome out = verifyChip(bench.session, 0x74, "");
  EXPECT_EQ(out.code, rc::kVerifyDifference);
  EXPECT_EQ(out.differenceAddress, 0x0200);
}

TEST(Verify, ReadsOnlyWhatIsCompared) {
  // The image holds words in the blocks at 0x0200 and 0x1220 only.
  using Reads = std::vector<std::uint16_t>;
  struct Case {
    std::uint8_t options;
    // Block reads in total. 241 is the 240 blocks from 0x0200 to 0x1FFF (0x1E00 words / 0x20) plus
    // the configuration block.
    std::size_t reads;
    std::uint16_t firstRead;
    Reads exact;  // the whole list where it is short
  };
  // 0x04 has none of bits 4 to 6, so the configuration block drops out; 0x78 lacks bit 2, so that
  // block is the one left.
  const Case cases[] = {
      {0x7C, 241, 0x0200, {}},
      {0x76, 3, 0x0200, Reads{0x0200, 0x1220, 0x8000}},  // blank blocks, boot-loader area included, not read
      {0x74, 3, 0x0200, Reads{0x0200, 0x1220, 0x8000}},
      {0x04, 2, 0x0200, Reads{0x0200, 0x1220}},
      {0x78, 1, 0x8000, Reads{0x8000}},
      {0x00, 0, 0, Reads{}},
  };
  for (const auto& c : cases) {
    test::SimBench bench;
    sameContent(bench);
    // Fatal, since a Verify that ended early would make the counts below meaningless.
    ASSERT_EQ(verifyChip(bench.session, c.options, "").code, rc::kSuccessful) << int(c.options);
    const auto reads = bench.traffic().reads;
    ASSERT_EQ(reads.size(), c.reads) << int(c.options);
    EXPECT_EQ(bench.chip->log.size(), c.reads) << "nothing but block reads";
    // front() on an empty vector is undefined, and the 0x00 row reads nothing.
    if (!reads.empty()) { EXPECT_EQ(reads.front(), c.firstRead); }
    if (!c.exact.empty()) { EXPECT_EQ(reads, c.exact) << int(c.options); }
    EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end()));
    EXPECT_TRUE(bench.traffic().headers.empty()) << "Verify never writes";
    EXPECT_EQ(bench.port->opens, 1) << "the link is opened even when nothing is read";
    // The last report must have done equal to total. back() also needs at least one report, so
    // progress has to be reported even when no block is selected.
    EXPECT_EQ(bench.progress.back().first, bench.progress.back().second);
  }
}

// The example program fills part of one block: without blank words compared
// only that block and the configuration block are read; with them, all 240
// application blocks.
TEST(Verify, ExampleProgramReadsOnlyTheBlocksItFills) {
  struct Case {
    std::uint8_t options;
    // A prefix of the reads: the whole list for 0x75, the first three of 241 for 0x7D.
    std::vector<std::uint16_t> firstReads;
    std::size_t reads;
  };
  // Both values have bit 0 set, which makes Verify load the file itself first. They differ in bit
  // 3: 0x75 + 0x08 = 0x7D.
  const Case cases[] = {
      {0x75, {0x0200, 0x8000}, 2},
      {0x7D, {0x0200, 0x0220, 0x0240}, 241},
  };
  for (const auto& c : cases) {
    test::SimBench bench;
    // sameContent is not used here, so this is what makes the configuration words of the image
    // agree with the chip.
    bench.probe();
    // A separate image: this load prepares the chip, while Verify has to fill bench.image from the
    // file on its own.
    FlashImage program;
    int line = 0;
    ASSERT_EQ(loadHexFile(VELMO_EXAMPLES_DIR "/blink.hex", programHexOptions(0xFF), 9, program, line), 0);
    // Copies the whole array, the area below 0x0200 included, so the chip's program memory equals
    // the loaded image word for word.
    std::copy(program.programWords.begin(), program.programWords.end(), bench.chip->memory.program.begin());

    const FirmwareOutcome out = verifyChip(bench.session, c.options, VELMO_EXAMPLES_DIR "/blink.hex");
    EXPECT_EQ(out.code, rc::kSuccessful) << int(c.options);
    const auto reads = bench.traffic().reads;
    EXPECT_EQ(bench.chip->requestCount(), static_cast<long>(c.reads)) << int(c.options);
    ASSERT_EQ(reads.size(), c.reads) << int(c.options);
    // Compares as many entries as firstReads has; the fatal size check above guarantees that reads
    // is at least that long.
    EXPECT_TRUE(std::equal(c.firstReads.begin(), c.firstReads.end(), reads.begin())) << int(c.options);
    EXPECT_EQ(reads.back(), kConfigBlock);
  }
}

TEST(Verify, WithTheFileAsSaveFlashWroteIt) {
  test::SimBench bench;
  sameContent(bench);
  test::TempDir dir;
  // The copy goes to the writer and also keeps the configuration words for use after the erase.
  FlashImage copy = bench.image;
  const std::string path = dir.file("chip.hex");
  ASSERT_EQ(saveHexFile(path, copy, 0x3C), rc::kOk);
  bench.image.erase();  // the load brings the content back
  // Put back by hand, as a probe would leave them, because 0x7D compares the device ID and the
  // configuration words too.
  bench.image.configWords = copy.configWords;
  // Bit 3 is set as well, so a value that turned up in a blank word on the way through the file
  // would show as a difference, just like a lost one.
  const FirmwareOutcome out = verifyChip(bench.session, 0x7D, path);
  EXPECT_EQ(out.code, rc::kSuccessful);
  EXPECT_EQ(bench.traffic().reads.front(), 0x0200) << "the boot-loader area is not read by default";
}

TEST(Verify, Failures) {
  test::TempDir dir;
  const std::string badHex = dir.write("bad.hex", "\n\n:02040000052aCB\n");
  struct Case {
    const char* name;
    std::function<void(test::SimBench&)> setup;
    std::uint8_t options;
    std::string path;
    ResultCode code;
    int hexLine;  // -1: not looked at
    // False in every row: a file error leaves the link closed, and a short block reply closes it.
    bool linkOpen;
    // Tells a failure before any block request from one in the middle of the reads.
    bool anyRead;
  };
  // The file rows use 0x7D, whose bit 0 asks for the load; the others have it clear. The 0x00 row
  // shows that a port that does not open is an error even with nothing to read.
  const Case cases[] = {
      {"HEX error", [](test::SimBench&) {}, 0x7D, badHex, rc::kHexBadDigit, 3, false, false},
      {"no file", [](test::SimBench&) {}, 0x7D, dir.file("none.hex"), rc::kCannotLoadFile, -1, false, false},
      {"no port", [](test::SimBench& b) { b.port->refuseOpen = true; }, 0x7C, "", rc::kCannotOpenPort, -1, false,
       false},
      {"no port, nothing to compare", [](test::SimBench& b) { b.port->refuseOpen = true; }, 0x00, "",
       rc::kCannotOpenPort, -1, false, false},
      {"short block reply", [](test::SimBench& b) { b.chip->faults.shortBlockAt = 3; }, 0x7C, "", rc::kNoReadData,
       -1, false, true},
  };
  for (const auto& c : cases) {
    test::SimBench bench;
    sameContent(bench);
    c.setup(bench);
    const FirmwareOutcome out = verifyChip(bench.session, c.options, c.path);
    EXPECT_EQ(out.code, c.code) << c.name;
    if (c.hexLine >= 0) { EXPECT_EQ(out.hexLine, c.hexLine) << c.name; }
    EXPECT_EQ(linkIsOpen(bench.link), c.linkOpen) << c.name;
    EXPECT_EQ(!bench.traffic().reads.empty(), c.anyRead) << c.name;
  }
}

// verifyChipAll goes on past the first difference: every compared word that
// differs, in ascending order, and the reads of every block compared.
TEST(Verify, AllListsEveryDifferenceToTheEnd) {
  const struct {
    const char* what;
    std::uint8_t options;
    std::function<void(sim::ChipMemory&)> change;
    // An entry is address, image word, chip word: {0x0205, 0x0105, 0x0000} means the image holds
    // 0x0105 where the chip holds 0.
    std::vector<WordDifference> want;
    ResultCode code;
  } cases[] = {
      {"none", 0x7C, [](sim::ChipMemory&) {}, {}, rc::kSuccessful},
      {"three blocks and a user ID", 0x7C,
       [](sim::ChipMemory& chip) {
         chip.program[0x205] = 0;
         chip.program[0x20F] = 0x0001;
         chip.program[0x1234] = 0x0778;
         chip.config[2] = 0x0034;
       },
       {{0x0205, 0x0105, 0x0000}, {0x020F, 0x010F, 0x0001}, {0x1234, 0x0777, 0x0778}, {0x8002, 0x0033, 0x0034}},
       rc::kVerifyDifference},
      // Blank image words are compared only under bit 3.
      {"a used word where the image is blank", 0x74, [](sim::ChipMemory& chip) { chip.program[0x1FFF] = 0; }, {},
       rc::kSuccessful},
      {"... under bit 3", 0x74 | opt::kVerifyBlankWords, [](sim::ChipMemory& chip) { chip.program[0x1FFF] = 0; },
       {{0x1FFF, 0x3FFF, 0x0000}}, rc::kVerifyDifference},
  };
  for (const auto& c : cases) {
    test::SimBench bench;
    sameContent(bench);
    c.change(bench.chip->memory);
    // Starts with a junk entry. verifyChipAll has to empty the list first, or the entry would show
    // up in the result, even in rows that want no difference.
    std::vector<WordDifference> got{{1, 2, 3}};
    const FirmwareOutcome out = verifyChipAll(bench.session, c.options, "", got);
    EXPECT_EQ(out.code, c.code) << c.what;
    EXPECT_EQ(got, c.want) << c.what;
    // The outcome carries the first address, as with verifyChip, although the list holds them all.
    if (!c.want.empty()) { EXPECT_EQ(out.differenceAddress, c.want.front().address) << c.what; }
    // The same blocks are read as by a Verify that finds nothing.
    test::SimBench same;
    // This chip is left unchanged, because verifyChip does not go on past a difference and would
    // then read fewer blocks.
    sameContent(same);
    verifyChip(same.session, c.options, "");
    EXPECT_EQ(bench.traffic().reads, same.traffic().reads) << c.what;
  }
}

TEST(Verify, AllKeepsWhatItFoundBeforeAFailure) {
  test::SimBench bench;
  sameContent(bench);
  // A difference in the first block read, so it is already in the list when the short reply ends
  // the run.
  bench.chip->memory.program[0x200] = 0;
  bench.chip->faults.shortBlockAt = 3;
  std::vector<WordDifference> got;
  // The transfer failure decides the result code, not the difference; the list is where the caller
  // still finds the latter.
  EXPECT_EQ(verifyChipAll(bench.session, 0x7C, "", got).code, rc::kNoReadData);
  EXPECT_EQ(got, (std::vector<WordDifference>{{0x0200, 0x0100, 0x0000}}));
}

TEST(Verify, BlockResults) {
  test::SimBench bench;
  sameContent(bench);
  // The last word of the block, index 31, where the image is blank.
  bench.chip->memory.program[0x21F] = 0;
  const std::uint16_t* words = bench.image.blockWords(0x200);
  // The result is a byte offset into the block, not a word index: word 31 starts at byte 62.
  EXPECT_EQ(verifyBlock(bench.link, 0x7C, 0x200, words), 62);
  EXPECT_EQ(verifyBlock(bench.link, 0x74, 0x200, words), kBlockMatches);
  // 0x78 lacks bit 2 and 0x0C lacks bits 4 to 6, so these two calls have nothing to compare and
  // send no request. That is why four calls make two reads.
  EXPECT_EQ(verifyBlock(bench.link, 0x78, 0x200, words), kBlockMatches);
  EXPECT_EQ(verifyBlock(bench.link, 0x0C, kConfigBlock, bench.image.configWords.data()), kBlockMatches);
  EXPECT_EQ(bench.traffic().reads.size(), 2u);
}

// A cancel stops Verify before its next block; nothing was written, the link stays open.
TEST(Verify, CancelStopsBetweenTwoBlocks) {
  // Asking at done = 0 still costs one read, as the request takes effect between blocks and not
  // before the first. Asking at 240 keeps the configuration block from being read.
  struct Case {
    int askedAt;
    // The last block read, 0x0200 + (reads - 1) * 0x20: for 240 reads, 0x0200 + 0x1DE0 = 0x1FE0.
    std::uint16_t lastBlock;
    std::size_t reads;
  };
  // 0x7C: all program blocks from 0x0200 (blank ones too), then the configuration block.
  const Case cases[] = {{0, 0x0200, 1}, {3, 0x0240, 3}, {240, 0x1FE0, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.askedAt);
    test::SimBench bench;
    sameContent(bench);
    bool asked = false;
    // Once set, asked stays true while done moves on. This replaces the bench's own callback, so
    // bench.progress records nothing here.
    bench.session.progress = [&](int done, int) { asked = asked || done == c.askedAt; };
    bench.session.cancelled = [&] { return asked; };
    const FirmwareOutcome out = verifyChip(bench.session, 0x7C, "");
    EXPECT_EQ(out.code, rc::kCancelled);
    EXPECT_EQ(out.messageArgument(), c.lastBlock);
    EXPECT_EQ(out.writes, ChipWrites::None);
    EXPECT_EQ(bench.traffic().reads.size(), c.reads);
    EXPECT_TRUE(bench.traffic().headers.empty());
    EXPECT_TRUE(linkIsOpen(bench.link));
  }
}

}  // namespace
}  // namespace velmo
