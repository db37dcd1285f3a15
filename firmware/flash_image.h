// FlashImage: the one in-memory copy of a chip's program memory and configuration block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/words.h"

namespace velmo {

inline constexpr std::uint16_t kErasedWord = 0x3FFF;
inline constexpr std::size_t kProgramWords = 8192;
inline constexpr std::size_t kConfigWords = 32;
inline constexpr std::uint16_t kBootLoaderWords = 0x200;

// Blocks of 32 words: 256 in program memory (the first 16 hold the boot
// loader), and the configuration block at word address 0x8000.
inline constexpr std::size_t kWordsPerBlock = 32;
inline constexpr std::size_t kProgramBlocks = kProgramWords / kWordsPerBlock;
inline constexpr std::uint16_t kConfigBlockAddress = 0x8000;
inline constexpr std::size_t kUserIdWords = 4;

// HEX byte addresses: word w lies at 2w (low byte) and 2w + 1; the
// configuration space starts at 0x10000.
inline constexpr std::uint32_t kHexConfigBase = 0x10000;
inline constexpr std::uint32_t kHexBootLoaderEnd = 2 * kBootLoaderWords;  // 0x400
inline constexpr std::uint32_t kHexProgramEnd = 2 * kProgramWords;        // 0x4000

// A word is blank when its 14 low bits are all set; bits 14 and 15 do not count.
constexpr bool isBlankWord(std::uint16_t w) { return (w & 0x3FFF) == 0x3FFF; }

struct FlashImage {
  std::array<std::uint16_t, kProgramWords> programWords;  // index = word address
  std::array<std::uint16_t, kConfigWords> configWords;    // index = word address - 0x8000
  bool userIdFromFile = false;  // the HEX file read last supplied a user-ID byte
  bool deviceIdFromFile = false;  // it named a chip: it had a byte of the device-ID word

  FlashImage() { erase(); }
  void erase() {
    programWords.fill(kErasedWord);
    configWords.fill(kErasedWord);
    userIdFromFile = false;
    deviceIdFromFile = false;
  }

  // The 32 image words of the block at a word address (program block or 0x8000).
  std::uint16_t* blockWords(std::uint16_t blockAddress) {
    return blockAddress == kConfigBlockAddress ? configWords.data() : programWords.data() + blockAddress;
  }
  const std::uint16_t* blockWords(std::uint16_t blockAddress) const {
    return blockAddress == kConfigBlockAddress ? configWords.data() : programWords.data() + blockAddress;
  }
};

// Configuration block word indices.
inline constexpr std::size_t kRevisionIdWord = 5;
inline constexpr std::size_t kDeviceIdWord = 6;
inline constexpr std::size_t kConfig1Word = 7;
inline constexpr std::size_t kConfig2Word = 8;

// Block data on the wire: 32 words, each low byte first.
inline void wordsToBlockBytes(const std::uint16_t* words, std::uint8_t* bytes) {
  wordsToLittleEndian(words, kWordsPerBlock, bytes);
}
inline void blockBytesToWords(const std::uint8_t* bytes, std::uint16_t* words) {
  wordsFromLittleEndian(bytes, kWordsPerBlock, words);
}

}  // namespace velmo
