// Verify: reads the selected blocks back and reports the first word that differs from the image.
#include "firmware/verify.h"

#include <optional>
#include <utility>

#include "firmware/hex_reader.h"
#include "firmware/option_bits.h"
#include "link/bootloader.h"

namespace velmo {

namespace {

// Turns the verify options into a 32-bit mask for each block, bit i for word i; the mask decides
// both whether the block is read and which of its words count. A whole run and the single-block
// call share the mask and the read-and-compare step, but a run takes its words from the session's
// image, which it can first load from a HEX file. Differences come back as a second mask, from
// which either the first differing word or the full list is drawn.
constexpr std::uint32_t kUserIdMask = coveredWordsMask(kConfigBlock);
constexpr std::uint32_t kDeviceIdMask = 1u << kDeviceIdWord;
constexpr std::uint32_t kConfigWordsMask = (1u << kConfig1Word) | (1u << kConfig2Word);

// User IDs are bits 0 to 3, the device ID bit 6 and the configuration words bits 7 and 8, so all
// three options together give 0x1CF. The revision ID, word 5, is in none of them.
std::uint32_t configWordsCompared(std::uint8_t verifyOptions) {
  std::uint32_t m = 0;
  if (verifyOptions & opt::kVerifyUserId) m |= kUserIdMask;
  if (verifyOptions & opt::kVerifyChipId) m |= kDeviceIdMask;
  if (verifyOptions & opt::kVerifyConfigSpace) m |= kConfigWordsMask;
  return m;
}

std::uint32_t programWordsCompared(std::uint8_t verifyOptions, const std::uint16_t* imageWords) {
  if (verifyOptions & opt::kVerifyBlankWords) return 0xFFFFFFFF;
  std::uint32_t m = 0;
  // Blankness is judged on the image alone. An image block with data only in words 0 and 3 gives
  // 0x9, and the chip's other 30 words are not looked at.
  for (std::size_t i = 0; i < kBlockWords; ++i)
    if (!isBlankWord(imageWords[i])) m |= 1u << i;
  return m;
}

// Which words of the block Verify compares; 0 when none (the block is not read).
std::uint32_t wordsCompared(std::uint8_t verifyOptions, std::uint16_t blockAddress, const std::uint16_t* imageWords) {
  // Tested before kVerifyFlash, because that option governs program blocks only.
  if (blockAddress == kConfigBlock) return configWordsCompared(verifyOptions);
  if (!(verifyOptions & opt::kVerifyFlash)) return 0;
  // Blank image words left out and nothing else in the block: no read.
  return programWordsCompared(verifyOptions, imageWords);
}

// Reads the block and sets bit i of differing for every compared word i that
// differs on bitsCompared: 1, or -3 / -18 from the block request.
ResultCode readDifferences(SerialLink& link, std::uint16_t blockAddress, const std::uint16_t* imageWords,
                           std::uint32_t wordsToCompare, std::uint16_t bitsCompared, std::uint32_t& differing,
                           std::uint16_t (&chipWords)[kBlockWords]) {
  std::uint8_t bytes[kBlockBytes];
  const ResultCode r = readBlock(link, blockAddress, bytes);
  if (r != rc::kOk) return r;
  blockBytesToWords(bytes, chipWords);
  differing = 0;
  // XOR leaves a 1 for each unequal bit. With bitsCompared 0x3FFF a chip word 0xFFFF equals an
  // image word 0x3FFF; with 0xFFFF the two differ.
  for (std::size_t i = 0; i < kBlockWords; ++i)
    if ((wordsToCompare & (1u << i)) && ((chipWords[i] ^ imageWords[i]) & bitsCompared)) differing |= 1u << i;
  return rc::kOk;
}

// Two bytes to a word: 0x28 has bits 3 and 5 set and gives 6. The largest offset is 62, so
// kBlockMatches cannot be taken for one.
int firstDifference(std::uint32_t differing) {
  for (int i = 0; i < static_cast<int>(kBlockWords); ++i)
    if (differing & (1u << i)) return 2 * i;
  return kBlockMatches;
}

// Verify to the first difference, or with `all` through every block,
// collecting each differing word.
FirmwareOutcome runVerify(FirmwareSession& session, std::uint8_t verifyOptions, const std::string& hexPath,
                          std::vector<WordDifference>* all) {
  if (verifyOptions & opt::kVerifyReadHex) {
    FileFailure file;
    HexMismatch mismatch;
    const ResultCode r = loadHexFile(hexPath, verifyHexOptions(verifyOptions), session.chipVariant, session.image,
                                     session.hexLine, &mismatch, &file);
    if (r < 0) {
      FirmwareOutcome o = endedWith(session, r);
      o.file = std::move(file);
      o.mismatch = mismatch;
      return o;
    }
  }

  // Starting at word 0 gives 256 program blocks; starting at 0x200 leaves out 16 of them and gives
  // 240.
  const std::uint16_t first = (verifyOptions & opt::kVerifyBootLoader) ? 0 : kBootLoaderWords;
  const int programBlocks =
      (verifyOptions & opt::kVerifyFlash) ? static_cast<int>((kProgramWords - first) / kBlockWords) : 0;
  // The configuration block is counted even when no option selects a word of it, as skipped blocks
  // advance the progress too.
  const int total = programBlocks + 1;
  int done = 0;
  if (session.phaseChanged) session.phaseChanged(FirmwarePhase::Verify);
  session.lastBlock = 0;
  if (session.progress) session.progress(done, total);

  // Optional, since 0 is itself a valid word address.
  std::optional<std::uint16_t> firstDifferent;
  for (int i = 0; i <= programBlocks; ++i) {
    if (done > 0 && stopRequested(session)) return endedWith(session, rc::kCancelled);
    const auto address =
        i < programBlocks ? static_cast<std::uint16_t>(first + i * kBlockWords) : kConfigBlock;
    const std::uint16_t* imageWords = session.image.blockWords(address);
    // Comes before the mask is looked at, so a run with nothing to compare still reports a port
    // that cannot be opened.
    if (!openLink(session.link)) return endedWith(session, rc::kCannotOpenPort);
    const std::uint32_t compared = wordsCompared(verifyOptions, address, imageWords);
    if (compared != 0) {
      std::uint32_t differing = 0;
      std::uint16_t chipWords[kBlockWords];
      const ResultCode r = readDifferences(session.link, address, imageWords, compared, 0xFFFF, differing, chipWords);
      if (r != rc::kOk) return endedWith(session, r);
      const int d = firstDifference(differing);
      // Halving the byte offset gives back the word index: 6 in block 0x0400 becomes 0x0403.
      // Blocks ascend, so the value set first is the lowest address.
      if (d != kBlockMatches && !firstDifferent) firstDifferent = static_cast<std::uint16_t>(address + d / 2);
      if (all) {
        for (std::size_t w = 0; w < kBlockWords; ++w)
          if (differing & (1u << w))
            all->push_back({static_cast<std::uint16_t>(address + w), imageWords[w], chipWords[w]});
      } else if (firstDifferent) {
        // Leaves before lastBlock and the progress move on, so both still stand at the blocks
        // before this one.
        return endedWith(session, rc::kVerifyDifference, *firstDifferent);
      }
    }
    session.lastBlock = address;
    if (session.progress) session.progress(++done, total);
  }
  // Reached with an address only when a list is collected; otherwise the loop has already
  // returned.
  if (firstDifferent) return endedWith(session, rc::kVerifyDifference, *firstDifferent);
  return endedWith(session, rc::kSuccessful);
}

}  // namespace

int compareChipBlock(SerialLink& link, std::uint16_t blockAddress, const std::uint16_t* imageWords,
                     std::uint32_t wordsToCompare, std::uint16_t bitsCompared) {
  std::uint32_t differing = 0;
  std::uint16_t chipWords[kBlockWords];
  const ResultCode r = readDifferences(link, blockAddress, imageWords, wordsToCompare, bitsCompared, differing, chipWords);
  // kOk is not passed on: success shows as an even offset or kBlockMatches, failure as a negative
  // code.
  if (r != rc::kOk) return r;
  return firstDifference(differing);
}

int verifyBlock(SerialLink& link, std::uint8_t verifyOptions, std::uint16_t blockAddress,
                const std::uint16_t* imageWords) {
  if (!openLink(link)) return rc::kCannotOpenPort;
  const std::uint32_t compared = wordsCompared(verifyOptions, blockAddress, imageWords);
  if (compared == 0) return kBlockMatches;
  return compareChipBlock(link, blockAddress, imageWords, compared, 0xFFFF);
}

FirmwareOutcome verifyChip(FirmwareSession& session, std::uint8_t verifyOptions, const std::string& hexPath) {
  return runVerify(session, verifyOptions, hexPath, nullptr);
}

FirmwareOutcome verifyChipAll(FirmwareSession& session, std::uint8_t verifyOptions, const std::string& hexPath,
                              std::vector<WordDifference>& differences) {
  // Emptied before the HEX file is loaded, so a failed load leaves no entries from an earlier run.
  differences.clear();
  return runVerify(session, verifyOptions, hexPath, &differences);
}

}  // namespace velmo
