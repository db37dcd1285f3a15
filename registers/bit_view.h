// The bit view: eight captioned check boxes for a byte register, hidden for a pair.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "registers/register_catalogue.h"

namespace velmo {

// The box of bit i has control id 16 + i; bit 7 is at the left.
inline constexpr int kFirstBitBoxId = 16;
constexpr int bitBoxId(unsigned bit) { return kFirstBitBoxId + static_cast<int>(bit); }

// What showBitLayout sets after an address change.
struct BitViewState {
  std::uint16_t spinMaximum = 0xFF;     // write-data spin range 0 to this: 0xFF, or 0xFFFF for a pair
  bool rowShown = true;                 // hidden for a pair
  std::optional<BitCaptions> captions;  // only when shown; hidden boxes keep theirs
};

BitViewState bitViewFor(std::uint16_t address, RegisterFlags flags);

using BitMarks = std::array<bool, 8>;  // bit 0 first

// Bit i is set when box 16 + i is checked; disabled boxes count too.
std::uint8_t composeBitByte(const BitMarks& marks);

// The check marks a byte read leaves on the boxes.
BitMarks bitMarksOf(std::uint8_t value);

}  // namespace velmo
