// The bit view: a caption and a mark for each of a byte register's eight bits; a pair has none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "registers/register_catalogue.h"

namespace velmo {

// What showBitLayout sets after an address change.
struct BitViewState {
  std::uint16_t spinMaximum = 0xFF;     // the register's largest value: 0xFF, or 0xFFFF for a pair
  bool rowShown = true;                 // the bits are shown for a byte register only
  std::optional<BitCaptions> captions;  // only when shown; hidden bits keep theirs
};

// The captions are those of the chip (variant 0: none identified, every bit that any of them has).
BitViewState bitViewFor(std::uint16_t address, RegisterFlags flags, ChipVariant variant);

using BitMarks = std::array<bool, 8>;  // bit 0 first

// Bit i is set when mark i is; the marks of disabled bits count too.
std::uint8_t composeBitByte(const BitMarks& marks);

// The marks a byte read leaves on the bits.
BitMarks bitMarksOf(std::uint8_t value);

}  // namespace velmo
