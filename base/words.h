// Program words and their bytes: 16-bit values low byte first, as the boot loader and the stored settings keep them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo {

constexpr std::uint8_t lowByte(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
constexpr std::uint8_t highByte(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

constexpr std::uint16_t loadLittleEndian(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

constexpr void storeLittleEndian(std::uint8_t* at, std::uint16_t v) {
  at[0] = lowByte(v);
  at[1] = highByte(v);
}

// count words into 2 * count bytes, and back.
constexpr void wordsToLittleEndian(const std::uint16_t* words, std::size_t count, std::uint8_t* bytes) {
  for (std::size_t i = 0; i < count; ++i) storeLittleEndian(bytes + 2 * i, words[i]);
}

constexpr void wordsFromLittleEndian(const std::uint8_t* bytes, std::size_t count, std::uint16_t* words) {
  for (std::size_t i = 0; i < count; ++i) words[i] = loadLittleEndian(bytes + 2 * i);
}

}  // namespace velmo
