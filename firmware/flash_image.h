// FlashImage: the one in-memory copy of a chip's program memory and configuration block.
#pragma once

#include <array>
#include <cstdint>

namespace velmo {

inline constexpr std::uint16_t kErasedWord = 0x3FFF;
inline constexpr std::size_t kProgramWords = 8192;
inline constexpr std::size_t kConfigWords = 32;
inline constexpr std::uint16_t kBootLoaderWords = 0x200;

// A word is blank when its 14 low bits are all set; bits 14 and 15 do not count.
constexpr bool isBlankWord(std::uint16_t w) { return (w & 0x3FFF) == 0x3FFF; }

struct FlashImage {
  std::array<std::uint16_t, kProgramWords> programWords;  // index = word address
  std::array<std::uint16_t, kConfigWords> configWords;    // index = word address - 0x8000
  bool userIdFromFile = false;  // the HEX file read last supplied a user-ID byte

  FlashImage() { erase(); }
  void erase() {
    programWords.fill(kErasedWord);
    configWords.fill(kErasedWord);
    userIdFromFile = false;
  }
};

// Configuration block word indices.
inline constexpr std::size_t kRevisionIdWord = 5;
inline constexpr std::size_t kDeviceIdWord = 6;
inline constexpr std::size_t kConfig1Word = 7;
inline constexpr std::size_t kConfig2Word = 8;

}  // namespace velmo
