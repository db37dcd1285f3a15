// Address description without texts: linear addresses, memory kinds and the structured lines.
#include "registers/address_description.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Pins how a banked RAM address turns into a linear one, how a linear address is classed by memory
// kind, and which parts of a description get filled in. linearAddress and memoryKind are probed at
// the ends of their ranges, then describeAddress is checked for typed addresses and for catalogue
// entries. The tests share no state.
TEST(LinearAddress, GeneralPurposeRamOfBanks0To30) {
  struct Row {
    std::uint16_t banked;
    int want;  // -1: none
  };
  // Offsets 0x20 to 0x6F of a 0x80-byte bank supply 80 linear bytes. 0x650 is bank 12, offset
  // 0x50, so 0x2000 + 12 * 80 + 0x30 = 0x23F0.
  for (Row r : {Row{0x020, 0x2000}, Row{0x06F, 0x204F}, Row{0x0A0, 0x2050}, Row{0x650, 0x23F0},
                Row{0xF6F, 0x29AF}, Row{0x01F, -1}, Row{0x070, -1}, Row{0x003, -1}, Row{0xFA0, -1},
                Row{0xFFF, -1}, Row{0x1000, -1}}) {
    auto l = linearAddress(r.banked);
    EXPECT_EQ(l ? int{*l} : -1, r.want) << std::hex << r.banked;
  }
}

TEST(MemoryKind, ByLinearAddress) {
  struct Row {
    std::uint16_t linear;
    MemoryKind want;
  };
  // Neighbouring rows straddle a border, such as 0x21EF and 0x21F0, so a limit that is off by one
  // fails here.
  for (Row r : {Row{0x1000, MemoryKind::Undefined}, Row{0x1FFF, MemoryKind::Undefined},
                Row{0x2000, MemoryKind::DualPortRam}, Row{0x21EF, MemoryKind::DualPortRam},
                Row{0x21F0, MemoryKind::SinglePortRam}, Row{0x23EF, MemoryKind::SinglePortRam},
                Row{0x23F0, MemoryKind::Unimplemented}, Row{0x29AF, MemoryKind::Unimplemented},
                Row{0x29B0, MemoryKind::Undefined}, Row{0x7FFF, MemoryKind::Undefined}})
    EXPECT_EQ(memoryKind(r.linear), r.want) << std::hex << r.linear;
}

TEST(DescribeAddress, AbsentRegisterHasNoNameLine) {
  // PORTB typed on a 1455, and anything on a 1458: the other lines stay.
  for (ChipVariant v : {ChipVariant{5}, ChipVariant{8}}) {
    AddressDescription d = describeAddress(0x00D, 0x80, v);
    EXPECT_FALSE(d.name.has_value());
    ASSERT_TRUE(d.bank.has_value());
    EXPECT_EQ(d.bank->bank, 0u);
    EXPECT_EQ(d.bank->offset, 0x0Du);
  }
  EXPECT_TRUE(describeAddress(0x00D, 0x80, 9).name.has_value());
}

// Entries go in with their own flags instead of the 0x80 that a typed text gets, and only the bank
// part is filled in.
TEST(DescribeAddress, ListPickHasNoNameDescriptorOrKind) {
  for (const CatalogueEntry& e : registerCatalogue()) {
    AddressDescription d = describeAddress(e.address, e.flags, 0);
    EXPECT_FALSE(d.name || d.bufferDescriptor || d.linear || d.flashWord) << e.name;
    EXPECT_TRUE(d.bank.has_value()) << e.name;
  }
}

}  // namespace
}  // namespace velmo
