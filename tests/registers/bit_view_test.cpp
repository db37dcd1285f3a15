// Bit view: the row per register width and the byte composed from the check marks.
#include "registers/bit_view.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(BitView, PairsHideTheRowAndWidenTheSpin) {
  struct Row {
    std::uint16_t address;
    RegisterFlags flags;
    bool shown;
    std::uint16_t spinMaximum;
  };
  for (Row r : {Row{0x004, 0x27, false, 0xFFFF}, Row{0xE94, 0x17, false, 0xFFFF}, Row{0x1C, 0xA0, false, 0xFFFF},
                Row{0x1C, 0x90, false, 0xFFFF}, Row{0x00C, 0x07, true, 0xFF}, Row{0xE94, 0x80, true, 0xFF},
                Row{0x000, 0x0F, true, 0xFF}, Row{0x8200, 0x88, true, 0xFF}}) {
    BitViewState s = bitViewFor(r.address, r.flags, 0);
    EXPECT_EQ(s.rowShown, r.shown) << std::hex << r.address;
    EXPECT_EQ(s.captions.has_value(), r.shown) << std::hex << r.address;
    EXPECT_EQ(s.spinMaximum, r.spinMaximum) << std::hex << r.address;
  }
  BitViewState ufrmHigh = bitViewFor(0xE94, 0x80, 0);
  ASSERT_TRUE(ufrmHigh.captions);
  EXPECT_EQ((*ufrmHigh.captions)[2].text, "10");
  EXPECT_FALSE((*ufrmHigh.captions)[3].enabled);
}

TEST(BitView, ComposeByteCountsDisabledBoxes) {
  // PORTA last read 0xA5; the user clears bit 0. Bits 2, 6, 7 are disabled
  // boxes and still contribute their marks.
  BitMarks marks = bitMarksOf(0xA5);
  EXPECT_EQ(marks, (BitMarks{true, false, true, false, false, true, false, true}));
  marks[0] = false;
  EXPECT_EQ(composeBitByte(marks), 0xA4);
  for (unsigned v : {0x00u, 0xFFu, 0x05u, 0x80u}) EXPECT_EQ(composeBitByte(bitMarksOf(static_cast<std::uint8_t>(v))), v);
}

}  // namespace
}  // namespace velmo
