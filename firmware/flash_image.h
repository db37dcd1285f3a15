// FlashImage: the one in-memory copy of a chip's program memory and configuration block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/words.h"
#include "link/block_layout.h"

namespace velmo {

// The blocks, the boot loader's words, the configuration block and the
// blank word are the boot loader's: link/block_layout.h.
inline constexpr std::size_t kProgramWords = 8192;
inline constexpr std::size_t kConfigWords = kBlockWords;
inline constexpr std::size_t kProgramBlocks = kProgramWords / kBlockWords;

// HEX byte addresses: word w lies at 2w (low byte) and 2w + 1; the
// configuration space starts at 0x10000.
inline constexpr std::uint32_t kHexConfigBase = 0x10000;
inline constexpr std::uint32_t kHexBootLoaderEnd = 2 * kBootLoaderWords;  // 0x400
inline constexpr std::uint32_t kHexProgramEnd = 2 * kProgramWords;        // 0x4000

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
    return blockAddress == kConfigBlock ? configWords.data() : programWords.data() + blockAddress;
  }
  const std::uint16_t* blockWords(std::uint16_t blockAddress) const {
    return blockAddress == kConfigBlock ? configWords.data() : programWords.data() + blockAddress;
  }
};

// Block data on the wire: 32 words, each low byte first.
inline void wordsToBlockBytes(const std::uint16_t* words, std::uint8_t* bytes) {
  wordsToLittleEndian(words, kBlockWords, bytes);
}
inline void blockBytesToWords(const std::uint8_t* bytes, std::uint16_t* words) {
  wordsFromLittleEndian(bytes, kBlockWords, words);
}

}  // namespace velmo
