// Bit view logic: captions and enabled states per address, the row's visibility, the byte of the marks.
#include "registers/bit_view.h"

namespace velmo {

BitViewState bitViewFor(std::uint16_t address, RegisterFlags flags, ChipVariant variant) {
  BitViewState s;
  if (isPair(flags)) {
    s.spinMaximum = 0xFFFF;
    s.rowShown = false;
    return s;
  }
  s.captions = bitCaptions(lookupBitLayout(address), variant);
  return s;
}

std::uint8_t composeBitByte(const BitMarks& marks) {
  unsigned byte = 0;
  for (unsigned i = 0; i < 8; ++i)
    if (marks[i]) byte |= 1u << i;
  return static_cast<std::uint8_t>(byte);
}

BitMarks bitMarksOf(std::uint8_t value) {
  BitMarks m{};
  for (unsigned i = 0; i < 8; ++i) m[i] = ((value >> i) & 1u) != 0;
  return m;
}

}  // namespace velmo
