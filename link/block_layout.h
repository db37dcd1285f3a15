// The chip's memory as the boot loader's block requests see it: 32-word blocks, its own 512 words, the configuration block, and which words of a block count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo {

// Program memory is 256 blocks of 32 words; the first 16 (word addresses
// 0x0000 to 0x01FF) hold the boot loader, so the first block it lets a host
// write starts at kBootLoaderWords. The configuration block (user IDs, device
// ID, configuration words) is the block at word address 0x8000.
inline constexpr std::size_t kBlockWords = 32;
inline constexpr std::size_t kBlockBytes = 2 * kBlockWords;  // each word low byte first
inline constexpr std::uint16_t kBootLoaderWords = 0x200;
inline constexpr std::uint16_t kConfigBlock = 0x8000;
inline constexpr std::size_t kUserIdWords = 4;  // the first words of the configuration block

// Configuration block word indices.
inline constexpr std::size_t kRevisionIdWord = 5;
inline constexpr std::size_t kDeviceIdWord = 6;
inline constexpr std::size_t kConfig1Word = 7;
inline constexpr std::size_t kConfig2Word = 8;

inline constexpr std::uint16_t kErasedWord = 0x3FFF;

// A word is blank when its 14 low bits are all set; bits 14 and 15 do not count.
constexpr bool isBlankWord(std::uint16_t w) { return (w & 0x3FFF) == 0x3FFF; }

// The words of a block that count: all 32 of a program block, the user IDs
// of the configuration block (the boot loader writes only those). They are
// what the checksum covers, what makes a block blank (then the header alone
// is sent, which erases them), and what a write leaves on the chip.
constexpr std::size_t coveredWords(std::uint16_t blockAddress) {
  return blockAddress == kConfigBlock ? kUserIdWords : kBlockWords;
}

// The covered words as bits: bit i for word i.
constexpr std::uint32_t coveredWordsMask(std::uint16_t blockAddress) {
  return coveredWords(blockAddress) == 32 ? 0xFFFFFFFFu : (1u << coveredWords(blockAddress)) - 1;
}

// Whether every covered word of the block's 32 words is blank.
constexpr bool coveredWordsBlank(std::uint16_t blockAddress, const std::uint16_t* words) {
  for (std::size_t i = 0; i < coveredWords(blockAddress); ++i)
    if (!isBlankWord(words[i])) return false;
  return true;
}

}  // namespace velmo
