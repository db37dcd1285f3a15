// The chip label, the address description and the bit tooltips as the user reads them, in English and German.
#include "app/register_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo {
namespace {

// Pins the finished wording shown to the user, built from the results that other tests check as
// plain data. A small helper makes identification results without a link, and describeAddress
// supplies the structured lines for the address texts. Each table compares complete strings, so
// line breaks, digit counts and letter case are part of what is fixed. Both languages go through
// the same functions, with the language passed as an argument.
ChipIdentification identified(std::uint16_t id) {
  ChipIdentification c;
  c.readOk = true;
  c.readResult = 1;
  c.deviceId = id;
  // For an unknown ID the read still counts as successful, but identified, variant and name keep
  // their defaults. The label tells the two outcomes apart by this.
  if (auto chip = decodeDeviceId(id)) {
    c.identified = true;
    c.variant = chip->variant;
    c.name = chip->name;
  }
  return c;
}

TEST(ChipLabelText, PerDeviceId) {
  struct Row {
    std::uint16_t id;
    const char* english;
    const char* german;
  };
  // The unknown ID is printed in upper-case hex without padding, so 0x0000 appears as a single 0.
  const Row rows[] = {
      {0x3020, "Detected: PIC16F1454", "Erkannt: PIC16F1454"},
      {0x3027, "Detected: PIC16LF1459", "Erkannt: PIC16LF1459"},
      {0x3026, "Detected: PIC16LF1458", "Erkannt: PIC16LF1458"},
      {0x3028, "Detected: unknown, ID=3028", "Erkannt: unbekannt, ID=3028"},
      {0x2020, "Detected: unknown, ID=2020", "Erkannt: unbekannt, ID=2020"},
      {0x0000, "Detected: unknown, ID=0", "Erkannt: unbekannt, ID=0"},
      {0x3FFF, "Detected: unknown, ID=3FFF", "Erkannt: unbekannt, ID=3FFF"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(chipLabelText(identified(r.id), Language::English), r.english);
    EXPECT_EQ(chipLabelText(identified(r.id), Language::German), r.german);
  }
  // A failed read gives an empty label, not the text for an unknown ID.
  ChipIdentification failed;
  failed.readResult = -18;
  EXPECT_EQ(chipLabelText(failed, Language::English), "");
}

TEST(AddressDescriptionText, Table) {
  struct Row {
    std::uint16_t address;
    RegisterFlags flags;
    ChipVariant variant;
    Language lang;
    const char* want;
  };
  constexpr Language en = Language::English;
  constexpr Language de = Language::German;
  // The order is name, memory kind, bank, each part left out when absent; the kind line keeps its
  // line break even when no bank follows, as for 0x1000. Linear addresses are turned back into
  // banked ones: 0x2100 is 256 = 3 * 80 + 16 bytes in, so bank 3, 0x20 + 0x10 = 0x30. Descriptors
  // take four bytes each, so 0x207F is byte 127 = 4 * 31 + 3, BD31ADRH, and 0x2080 has no name.
  // Flash shows the low 13 bits, so 0xFFFF becomes 0x1FFF.
  const Row rows[] = {
      {0x003, 0x07, 0, en, "Any bank Addr. 0x03"},
      {0x08C, 0x07, 0, en, "Bank 1 Addr. 0x0C"},
      {0xE8E, 0x07, 0, en, "Bank 29 Addr. 0x0E"},
      {0xFEE, 0x27, 0, en, "Bank 31 Addr. 0x6E"},
      {0x003, 0x80, 0, en, "STATUS\nAny bank Addr. 0x03"},
      {0x083, 0x80, 0, en, "STATUS\nAny bank Addr. 0x03"},
      {0x004, 0x80, 0, en, "FSR0L\nAny bank Addr. 0x04"},
      {0x005, 0x80, 0, en, "FSR0H\nAny bank Addr. 0x05"},
      {0x004, 0xA0, 0, en, "FSR0\nAny bank Addr. 0x04"},
      {0x004, 0x90, 0, en, "Any bank Addr. 0x04"},
      {0xE94, 0x80, 0, en, "UFRMH\nBank 29 Addr. 0x14"},
      {0xE95, 0x80, 0, en, "UFRML\nBank 29 Addr. 0x15"},
      {0xFE4, 0x80, 0, en, "STATUS_SHAD\nBank 31 Addr. 0x64"},
      {0x020, 0x80, 0, en, "BD0STAT\nDual-Port RAM 0x2000\nBank 0 Addr. 0x20"},
      {0x0A0, 0x80, 0, en, "BD20STAT\nDual-Port RAM 0x2050\nBank 1 Addr. 0x20"},
      {0x022, 0xA0, 0, en, "BD0ADR\nDual-Port RAM 0x2002\nBank 0 Addr. 0x22"},
      {0x023, 0xA0, 0, en, "Dual-Port RAM 0x2003\nBank 0 Addr. 0x23"},
      {0x021, 0x80, 0, en, "BD0BC\nDual-Port RAM 0x2001\nBank 0 Addr. 0x21"},
      {0x022, 0x90, 0, en, "Dual-Port RAM 0x2002\nBank 0 Addr. 0x22"},
      {0x207F, 0x80, 0, en, "BD31ADRH\nDual-Port RAM 0x207F\nBank 1 Addr. 0x4F"},
      {0x2080, 0x80, 0, en, "Dual-Port RAM 0x2080\nBank 1 Addr. 0x50"},
      {0x2100, 0x80, 0, en, "Dual-Port RAM 0x2100\nBank 3 Addr. 0x30"},
      {0x21F0, 0x80, 0, en, "Single-Port RAM 0x21F0\nBank 6 Addr. 0x30"},
      {0x650, 0x80, 0, en, "Unimplemented 0x23F0\nBank 12 Addr. 0x50"},
      {0x29AF, 0x80, 0, en, "Unimplemented 0x29AF\nBank 30 Addr. 0x6F"},
      {0x070, 0x80, 0, en, "Any bank Addr. 0x70"},
      {0x0F0, 0x80, 0, en, "Any bank Addr. 0x70"},
      {0xFA0, 0x80, 0, en, "Bank 31 Addr. 0x20"},
      {0x1000, 0x80, 0, en, "Undefined 0x1000\n"},
      {0x29B0, 0x80, 0, en, "Undefined 0x29B0\n"},
      {0x7000, 0x80, 0, en, "Undefined 0x7000\n"},
      {0x8200, 0x80, 0, en, "Flash ROM 0x0200\n"},
      {0xFFFF, 0x80, 0, en, "Flash ROM 0x1FFF\n"},
      {0x00D, 0x80, 5, en, "Bank 0 Addr. 0x0D"},  // PORTB is not on the 1455
      {0x003, 0x80, 8, en, "Any bank Addr. 0x03"},
      {0x020, 0x80, 0, de, "BD0STAT\nDual-Port-RAM 0x2000\nBank 0 Adr. 0x20"},
      {0x003, 0x80, 0, de, "STATUS\nJede Bank Adr. 0x03"},
      {0x21F0, 0x80, 0, de, "Linearer RAM 0x21F0\nBank 6 Adr. 0x30"},
      {0x650, 0x80, 0, de, "Unimplementiert 0x23F0\nBank 12 Adr. 0x50"},
      {0x1000, 0x80, 0, de, "Undefiniert 0x1000\n"},
      {0x8200, 0x80, 0, de, "Flash-ROM 0x0200\n"},
  };
  // Runs the description and its wording together, so a failing row may stem from either; the
  // structured parts are also checked by the tests of describeAddress.
  for (const Row& r : rows)
    EXPECT_EQ(addressDescriptionText(describeAddress(r.address, r.flags, r.variant), r.lang), r.want)
        << std::hex << r.address << " F=" << int{r.flags} << (r.lang == de ? " de" : " en");
}

// The caption is added only when it says more than the bit number: 5 on bit 5 is dropped, 10 on
// bit 2 stays, and an empty caption leaves the number alone. For bit 5 the enabled mark makes no
// difference to the text.
TEST(BitToolTipText, NumberAndWholeName) {
  const struct {
    unsigned bit;
    BitCaption caption;
    const char* want;
  } cases[] = {
      {7, {"STKOVF", true}, "Bit 7: STKOVF"},
      {3, {"GGO/!DONE", true}, "Bit 3: GGO/!DONE"},
      {4, {"CKPS0", true}, "Bit 4: CKPS0"},
      {5, {"5", false}, "Bit 5"},
      {5, {"5", true}, "Bit 5"},
      // UFRM's high byte: bit 2 is the register pair's bit 10.
      {2, {"10", true}, "Bit 2: 10"},
      {0, {"", true}, "Bit 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(bitToolTipText(c.bit, c.caption), c.want) << c.caption.text;
}

}  // namespace
}  // namespace velmo
