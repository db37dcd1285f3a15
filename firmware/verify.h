// Verify: compares the chip's memory with the image, block by block, under verifyOptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/firmware_session.h"

namespace velmo {

// Result of a block comparison: the block matched, or was not to be compared.
inline constexpr int kBlockMatches = 64;

// Reads the block at blockAddress from the chip and compares the words that
// wordsToCompare selects (bit i for word i) with imageWords, on the bits in
// bitsCompared: kBlockMatches, the byte offset 2i (0 to 62) of the first word
// that differs, or -3 / -18 from the block request (link closed).
int compareChipBlock(SerialLink& link, std::uint16_t blockAddress, const std::uint16_t* imageWords,
                     std::uint32_t wordsToCompare, std::uint16_t bitsCompared);

// One block of Verify under verifyOptions (opt::kVerify*): opens the link
// (-7) and compares in all 16 bits the words the options select: non-blank
// image words of program blocks, blank ones too under
// opt::kVerifyBlankWords; user IDs, device ID and configuration words of the
// configuration block. A block with no word to compare (left out by the
// options, or all blank in the image without opt::kVerifyBlankWords) is not
// read. kBlockMatches, 0 to 62 or a negative ResultCode.
int verifyBlock(SerialLink& link, std::uint8_t verifyOptions, std::uint16_t blockAddress,
                const std::uint16_t* imageWords);

// Verify as a whole: with opt::kVerifyReadHex loads hexPath first (boot-loader
// data accepted; device ID and configuration words checked as the options
// say), then compares the program blocks in ascending order (from word 0
// under opt::kVerifyBootLoader, else 0x200; none without opt::kVerifyFlash)
// and the configuration block. Outcome: 0 "Successful", 25 with the word
// address of the first difference, or the failure code (HEX errors with
// their line). Never writes to the chip; progress counts the blocks, and
// between two of them a cancel stops Verify with rc::kCancelled.
FirmwareOutcome verifyChip(FirmwareSession& session, std::uint8_t verifyOptions, const std::string& hexPath);

// One compared word that differs: its word address (0x0000-0x1FFF, or
// 0x8000-0x8008), the image's value and the chip's.
struct WordDifference {
  std::uint16_t address = 0;
  std::uint16_t image = 0;
  std::uint16_t chip = 0;
  bool operator==(const WordDifference&) const = default;
};

// Verify as verifyChip, but through every block it compares: differences
// gets every differing word in ascending order. Outcome 0, 25 with the first
// difference's address, or the failure code (the differences found before a
// failure stay in the list). Progress counts the same blocks.
FirmwareOutcome verifyChipAll(FirmwareSession& session, std::uint8_t verifyOptions, const std::string& hexPath,
                              std::vector<WordDifference>& differences);

}  // namespace velmo
