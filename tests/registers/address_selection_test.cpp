// Address text: typed texts with suffix letters, formatting, stepping, the address list and CLI arguments.
#include "registers/address_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace velmo {
namespace {

// Pins the conversions between the text of an address and the pair of address and flags that the
// register functions work on. Typed text is parsed into that pair, formatted back with its suffix
// letters, and matched against the catalogue to find the list entry to select. Command-line
// arguments try register names first and fall back to the same typed syntax. The flag byte ties
// these together: 0x01, 0x02 and 0x04 are chip presence, 0x08 is v, 0x10 is W, 0x20 is w and 0x80
// marks typed input.
TEST(ParseAddressText, TypedTexts) {
  struct Row {
    std::string text;
    std::uint16_t address;
    RegisterFlags flags;
  };
  // Hex digits run up to the first other character and keep their low 16 bits, so 12345 gives
  // 0x2345. After that only suffix letters count: BSR is 0x0B with S and R skipped, and 0X12 is 0
  // because X ends the digits. W and w exclude each other and the last one wins, so 1CWw ends as
  // 0x80 | 0x20 = 0xA0.
  const Row rows[] = {
      {"3", 0x0003, 0x80},     {"0x12", 0x0012, 0x80},   {"1Cvw", 0x001C, 0xA8},
      {"1Cwv", 0x001C, 0xA8},  {"1CW", 0x001C, 0x90},    {"1Cww", 0x001C, 0xA0},
      {"1Cvv", 0x001C, 0x88},  {"12zw", 0x0012, 0xA0},   {"0X12", 0x0000, 0x80},
      {"12345", 0x2345, 0x80}, {"BSR", 0x000B, 0x80},    {"fe4", 0x0FE4, 0x80},
      {"0x8200", 0x8200, 0x80}, {"0xFFFFw", 0xFFFF, 0xA0}, {"0x005w", 0x0005, 0xA0},
      {"1CWw", 0x001C, 0xA0},  {"1CvWv", 0x001C, 0x98},  {"123456789ABCDEF", 0xCDEF, 0x80},
      // Only the first 61 characters count: the suffix beyond them is not seen.
      {std::string(60, '0') + "1w", 0x0001, 0x80},
      {std::string(59, '0') + "1w", 0x0001, 0xA0},
  };
  for (const Row& r : rows) {
    auto got = parseAddressText(r.text);
    ASSERT_TRUE(got.has_value()) << r.text;
    EXPECT_EQ(got->address, r.address) << r.text;
    EXPECT_EQ(got->flags, r.flags) << r.text;
  }
}

// Whether the reading left characters unread: what the dialog's note tells.
TEST(ParseAddressText, TellsWhenCharactersWereLeftUnread) {
  const struct {
    const char* text;
    bool unread;
  } rows[] = {{"BSR", true}, {"12zw", true}, {"0X12", true}, {"12", false}, {"1Cvw", false},
              {"0x12", false}, {"1Cww", true}, {"zz", false}};
  for (const auto& r : rows) {
    bool unread = !r.unread;
    parseAddressText(r.text, &unread);
    EXPECT_EQ(unread, r.unread) << r.text;
  }
}

// A register name in the list means that entry; no name may be a text that
// reads whole as an address, or typing that address would change meaning.
TEST(ReadTypedAddress, NamesFirstAndNoNameIsAnAddress) {
  const AddressList list = addressListFor(0, {});
  for (const CatalogueEntry* e : list.entries) {
    bool unread = false;
    const bool reads = parseAddressText(e->name, &unread).has_value();
    EXPECT_TRUE(!reads || unread) << e->name;
  }
  const struct {
    const char* text;
    std::optional<std::string_view> listed;
    bool readable;
    bool beginsName;
  } rows[] = {
      {"BSR", "BSR", false, false},   {"porta", "PORTA", false, false}, {"FSR1", "FSR1", false, false},
      {"PORT", {}, false, true},      {"BS", {}, true, true},           {"B", {}, true, true},
      {"BSRX", {}, true, false},      {"zz", {}, false, false},         {"0x12", {}, true, false},
  };
  for (const auto& r : rows) {
    const TypedAddress t = readTypedAddress(r.text, list.entries);
    ASSERT_EQ(t.listed.has_value(), r.listed.has_value()) << r.text;
    if (t.listed) {
      EXPECT_EQ(list.entries[*t.listed]->name, *r.listed) << r.text;
    }
    EXPECT_EQ(t.choice.has_value(), r.readable) << r.text;
    EXPECT_EQ(t.beginsName, r.beginsName) << r.text;
  }
}

// What these share is that no hex digit stands where the number has to begin, after an optional
// 0x; suffix letters alone are not an address.
TEST(ParseAddressText, RejectedTexts) {
  for (const char* text : {"zz", "v", "Ww", "", "0x", "0xv", "wW", " 12", "-1", "0xg1", "\xC3\xA4"})
    EXPECT_FALSE(parseAddressText(text).has_value()) << text;
}

TEST(FormatAddressText, DigitsAndSuffixes) {
  struct Row {
    std::uint16_t address;
    RegisterFlags flags;
    const char* want;
  };
  // Presence bits and the typed bit leave no trace in the text: 0x2F prints v for 0x08 and w for
  // 0x20, and nothing for 0x07.
  for (Row r : {Row{0x003, 0x80, "0x003"}, Row{0xE8E, 0x07, "0xE8E"}, Row{0x8200, 0x80, "0x8200"},
                Row{0x000, 0x0F, "0x000v"}, Row{0x004, 0x27, "0x004w"}, Row{0xE94, 0x17, "0xE94W"},
                Row{0x193, 0x2F, "0x193vw"}, Row{0xFFFF, 0x98, "0xFFFFvW"}, Row{0x00D, 0x04, "0x00D"}})
    EXPECT_EQ(formatAddressText(r.address, r.flags), r.want);
}

TEST(AddressList, EntriesAndSelectionPerChip) {
  struct Row {
    ChipVariant variant;
    AddressChoice current;
    std::size_t entries;
    const char* selected;  // nullptr: nothing selected, the address text is shown
  };
  // A selection needs the same address, the same pair bits, no typed bit and an entry present on
  // the chip. The index points into the filtered list, not into the whole catalogue.
  const Row rows[] = {
      {0, {0x000, 0x00}, 115, "INDF0"},  // first start, no stored settings
      {0, {0x00C, 0x07}, 115, "PORTA"},
      {9, {0x00D, 0x04}, 115, "PORTB"},
      {5, {0x00D, 0x04}, 107, nullptr},  // PORTB is not on the 1455
      {4, {0x004, 0x27}, 91, "FSR0"},
      {0, {0x004, 0x0F}, 115, nullptr},  // pair bits differ
      {0, {0x004, 0xA0}, 115, nullptr},  // typed 0x004w
      {0, {0x003, 0x80}, 115, nullptr},  // typed STATUS is never a list pick
      {0, {0x003, 0x0F}, 115, "STATUS"}, // readOnRequest and presence bits do not count
      {8, {0x000, 0x0F}, 0, nullptr},
  };
  for (const Row& r : rows) {
    AddressList list = addressListFor(r.variant, r.current);
    SCOPED_TRACE(testing::Message() << "variant " << int{r.variant} << " address " << std::hex << r.current.address);
    EXPECT_EQ(list.entries.size(), r.entries);
    if (r.selected == nullptr) {
      EXPECT_FALSE(list.selected.has_value());
    } else {
      ASSERT_TRUE(list.selected.has_value());
      EXPECT_EQ(list.entries[*list.selected]->name, r.selected);
    }
  }
}

TEST(AddressList, ItemDataRoundTrip) {
  const CatalogueEntry& fsr0 = registerCatalogue()[4];
  ASSERT_EQ(fsr0.name, "FSR0");
  // The flags sit above the 16 address bits: 0x27 << 16 | 0x0004 = 0x270004.
  EXPECT_EQ(listItemData(fsr0), 0x270004u);
  EXPECT_EQ(choiceFromItemData(listItemData(fsr0)), (AddressChoice{0x004, 0x27}));
}

TEST(ParseAddressArgument, NamesBeforeText) {
  struct Row {
    const char* text;
    std::uint16_t address;
    RegisterFlags flags;
    bool named;
  };
  // BSR shows the precedence: as a name it is 0x008, while parseAddressText would read it as hex
  // 0x00B. One byte of a pair becomes a typed single-byte choice that still reports its entry, and
  // PMDATH keeps the read-on-request bit, hence 0x88.
  const Row rows[] = {
      {"FSR0", 0x004, 0x27, true},   {"porta", 0x00C, 0x07, true},  {"BSR", 0x008, 0x07, true},
      {"ADRES", 0x09B, 0x26, true},  {"FSR0L", 0x004, 0x80, true},  {"fsr0h", 0x005, 0x80, true},
      {"UFRMH", 0xE94, 0x80, true},  {"UFRML", 0xE95, 0x80, true},  {"PMDATH", 0x194, 0x88, true},
      {"PCLATH", 0x00A, 0x07, true}, {"1Cw", 0x01C, 0xA0, false},   {"0x004", 0x004, 0x80, false},
  };
  for (const Row& r : rows) {
    auto got = parseAddressArgument(r.text);
    ASSERT_TRUE(got.has_value()) << r.text;
    EXPECT_EQ(got->choice, (AddressChoice{r.address, r.flags})) << r.text;
    EXPECT_EQ(got->entry != nullptr, r.named) << r.text;
  }
  // Not a name, not a pair's byte (PORTA is a byte register), not hex.
  for (const char* text : {"zz", "PORTAL", "STATUSH", ""}) EXPECT_FALSE(parseAddressArgument(text).has_value()) << text;
}

}  // namespace
}  // namespace velmo
