// Verify: reads the selected blocks back and reports the first word that differs from the image.
#include "firmware/verify.h"

#include "firmware/hex_reader.h"
#include "firmware/option_bits.h"
#include "link/bootloader.h"

namespace velmo {

namespace {

constexpr std::uint32_t kUserIdMask = 0x0000000F;
constexpr std::uint32_t kDeviceIdMask = 1u << kDeviceIdWord;
constexpr std::uint32_t kConfigWordsMask = (1u << kConfig1Word) | (1u << kConfig2Word);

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
  for (std::size_t i = 0; i < kWordsPerBlock; ++i)
    if (!isBlankWord(imageWords[i])) m |= 1u << i;
  return m;
}

}  // namespace

int compareChipBlock(SerialLink& link, std::uint16_t blockAddress, const std::uint16_t* imageWords,
                     std::uint32_t wordsToCompare, std::uint16_t bitsCompared) {
  std::uint8_t bytes[kBlockBytes];
  const ResultCode r = readBlock(link, blockAddress, bytes);
  if (r != rc::kOk) return r;
  std::uint16_t chipWords[kWordsPerBlock];
  blockBytesToWords(bytes, chipWords);
  for (std::size_t i = 0; i < kWordsPerBlock; ++i) {
    if (!(wordsToCompare & (1u << i))) continue;
    if ((chipWords[i] ^ imageWords[i]) & bitsCompared) return static_cast<int>(2 * i);
  }
  return kBlockMatches;
}

int verifyBlock(SerialLink& link, std::uint8_t verifyOptions, std::uint16_t blockAddress,
                const std::uint16_t* imageWords) {
  if (!openLink(link)) return rc::kCannotOpenPort;
  std::uint32_t compared;
  if (blockAddress == kConfigBlockAddress) {
    compared = configWordsCompared(verifyOptions);
    if (compared == 0) return kBlockMatches;
  } else {
    if (!(verifyOptions & opt::kVerifyFlash)) return kBlockMatches;
    compared = programWordsCompared(verifyOptions, imageWords);
    // Blank image words left out and nothing else in the block: no read.
    if (compared == 0) return kBlockMatches;
  }
  return compareChipBlock(link, blockAddress, imageWords, compared, 0xFFFF);
}

FirmwareOutcome verifyChip(FirmwareSession& session, std::uint8_t verifyOptions, const std::string& hexPath) {

  if (verifyOptions & opt::kVerifyReadHex) {
    const ResultCode r =
        loadHexFile(hexPath, verifyHexOptions(verifyOptions), session.chipVariant, session.image, session.hexLine);
    if (r < 0) return endedWith(session, r);
  }

  const std::uint16_t first = (verifyOptions & opt::kVerifyBootLoader) ? 0 : kBootLoaderWords;
  const int programBlocks =
      (verifyOptions & opt::kVerifyFlash) ? static_cast<int>((kProgramWords - first) / kWordsPerBlock) : 0;
  const int total = programBlocks + 1;
  int done = 0;
  session.lastBlock = 0;
  if (session.progress) session.progress(done, total);

  for (int i = 0; i < programBlocks; ++i) {
    if (done > 0 && stopRequested(session)) return endedWith(session, rc::kCancelled);
    const auto address = static_cast<std::uint16_t>(first + i * kWordsPerBlock);
    const int d = verifyBlock(session.link, verifyOptions, address, session.image.blockWords(address));
    if (d < 0) return endedWith(session, d);
    if (d != kBlockMatches) return endedWith(session, rc::kVerifyDifference, static_cast<std::uint16_t>(address + d / 2));
    session.lastBlock = address;
    if (session.progress) session.progress(++done, total);
  }

  if (done > 0 && stopRequested(session)) return endedWith(session, rc::kCancelled);
  const int d = verifyBlock(session.link, verifyOptions, kConfigBlockAddress, session.image.configWords.data());
  if (d < 0) return endedWith(session, d);
  if (d != kBlockMatches) return endedWith(session, rc::kVerifyDifference, static_cast<std::uint16_t>(kConfigBlockAddress + d / 2));
  session.lastBlock = kConfigBlockAddress;
  if (session.progress) session.progress(++done, total);
  return endedWith(session, rc::kSuccessful);
}

}  // namespace velmo
