// Program: the application blocks, then the user-ID block, an optional read-back and the start of the application.
#include "firmware/programming.h"

#include <array>
#include <optional>
#include <utility>

#include "firmware/hex_reader.h"
#include "firmware/option_bits.h"
#include "firmware/verify.h"
#include "link/bootloader.h"

namespace velmo {

namespace {

constexpr std::size_t kAppBlocks = (kProgramWords - kBootLoaderWords) / kBlockWords;  // 240
constexpr std::size_t kPlanSlots = kAppBlocks + 1;                                      // + configuration block

std::uint16_t slotAddress(std::size_t slot) {
  return slot < kAppBlocks ? static_cast<std::uint16_t>(kBootLoaderWords + slot * kBlockWords)
                           : kConfigBlock;
}

// Whether writeBlock would send the block as its header alone.
bool sentAsHeader(const FlashImage& image, std::uint16_t address) {
  return coveredWordsBlank(address, image.blockWords(address));
}

// Whether the chip's block, as read, already holds the words that writing
// the image's block would leave there: the covered words in their 14 bits
// (a blank image word leaves an erased word).
bool chipHolds(const std::uint16_t* chipWords, const std::uint16_t* imageWords, std::uint16_t address) {
  for (std::size_t i = 0; i < coveredWords(address); ++i)
    if ((chipWords[i] ^ imageWords[i]) & 0x3FFF) return false;
  return true;
}

}  // namespace

FirmwareOutcome programChip(FirmwareSession& session, std::uint8_t programOptions, const std::string& hexPath,
                            const ProgramChoices& choices) {
  FlashImage& image = session.image;
  FirmwareOutcome counts;
  int toSend = 0;  // the blocks the plan sends, less those found unchanged
  // How far the run got, and what the chip holds of the image when Program stops here.
  auto ended = [&](ResultCode code, std::uint16_t differenceAddress = 0) {
    FirmwareOutcome o = endedWith(session, code, differenceAddress);
    o.blocksWritten = counts.blocksWritten;
    o.blocksErased = counts.blocksErased;
    o.blocksSkipped = counts.blocksSkipped;
    o.blocksToSend = toSend;
    o.blocksCompared = counts.blocksCompared;
    const int sent = o.blocksSent();
    o.writes = sent == 0 ? ChipWrites::None : sent < toSend ? ChipWrites::Some : ChipWrites::All;
    return o;
  };
  std::optional<FirmwarePhase> phase;
  auto enter = [&](FirmwarePhase p) {
    if (phase == p) return;
    phase = p;
    if (session.phaseChanged) session.phaseChanged(p);
  };

  if (programOptions & opt::kProgramReadHex) {
    FileFailure file;
    HexMismatch mismatch;
    const ResultCode r = loadHexFile(hexPath, programHexOptions(programOptions), session.chipVariant, image,
                                     session.hexLine, &mismatch, &file);
    if (r < 0) {
      FirmwareOutcome o = ended(r);
      o.file = std::move(file);
      o.mismatch = mismatch;
      return o;
    }
  }
  if (!openLink(session.link)) return ended(rc::kCannotOpenPort);

  // Which blocks go out, decided once so that progress knows its total.
  std::array<bool, kPlanSlots> sent{};
  int sends = 0;
  for (std::size_t slot = 0; slot < kPlanSlots; ++slot) {
    const std::uint16_t address = slotAddress(slot);
    const bool wanted = address == kConfigBlock
                            ? (programOptions & opt::kProgramWriteUserId) && image.userIdFromFile
                            : (programOptions & opt::kProgramWriteFlash) != 0;
    sent[slot] = wanted && ((programOptions & opt::kProgramEraseUnused) || !sentAsHeader(image, address));
    sends += sent[slot];
  }
  const bool readBack = (programOptions & opt::kProgramVerifyAfterWrite) != 0;
  const int perSend = readBack ? 2 : 1;
  int total = (choices.skipUnchanged ? sends : 0) + perSend * sends;
  int done = 0;
  // The phase of the first block goes ahead of the first progress.
  if (choices.skipUnchanged) {
    enter(FirmwarePhase::Read);
  } else {
    for (std::size_t slot = 0; slot < kPlanSlots && !phase; ++slot)
      if (sent[slot]) enter(sentAsHeader(image, slotAddress(slot)) ? FirmwarePhase::Erase : FirmwarePhase::Write);
  }
  session.lastBlock = 0;
  toSend = sends;
  if (session.progress) session.progress(done, total);

  std::uint8_t bytes[kBlockBytes];
  if (choices.skipUnchanged) {
    for (std::size_t slot = 0; slot < kPlanSlots; ++slot) {
      if (!sent[slot]) continue;
      if (done > 0 && stopRequested(session)) return ended(rc::kCancelled);
      const std::uint16_t address = slotAddress(slot);
      const ResultCode r = readBlock(session.link, address, bytes);
      if (r != rc::kOk) return ended(r);
      std::uint16_t chipWords[kBlockWords];
      blockBytesToWords(bytes, chipWords);
      if (chipHolds(chipWords, image.blockWords(address), address)) {
        sent[slot] = false;
        ++counts.blocksSkipped;
        --toSend;
        total -= perSend;
      }
      if (session.progress) session.progress(++done, total);
    }
  }

  for (std::size_t slot = 0; slot < kPlanSlots; ++slot) {
    if (!sent[slot]) continue;
    if (done > 0 && stopRequested(session)) return ended(rc::kCancelled);
    const std::uint16_t address = slotAddress(slot);
    const bool blank = sentAsHeader(image, address);
    enter(blank ? FirmwarePhase::Erase : FirmwarePhase::Write);
    wordsToBlockBytes(image.blockWords(address), bytes);
    const ResultCode r = writeBlock(session.link, address, bytes);
    if (r != rc::kOk) return ended(r);
    ++(blank ? counts.blocksErased : counts.blocksWritten);
    session.lastBlock = address;
    if (session.progress) session.progress(++done, total);
  }

  if (readBack) {
    // The chip keeps 14 bits per word: bits 14 and 15 of the image (set by a
    // Save flash with its option) are not what was written.
    for (std::size_t slot = 0; slot < kPlanSlots; ++slot) {
      if (!sent[slot]) continue;
      enter(FirmwarePhase::Verify);
      if (stopRequested(session)) return ended(rc::kCancelled);
      const std::uint16_t address = slotAddress(slot);
      const int d = compareChipBlock(session.link, address, image.blockWords(address), coveredWordsMask(address), 0x3FFF);
      if (d < 0) return ended(d);
      if (d != kBlockMatches) return ended(rc::kVerifyDifference, static_cast<std::uint16_t>(address + d / 2));
      session.lastBlock = address;
      ++counts.blocksCompared;
      if (session.progress) session.progress(++done, total);
    }
  }

  if (programOptions & opt::kProgramStartApplication) {
    const ResultCode r = runApplication(session.link);
    if (r != rc::kOk) return ended(r);
    closeLink(session.link);
  }
  return ended(rc::kOk);
}

}  // namespace velmo
