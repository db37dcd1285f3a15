// The built-in register catalogue and bit layouts of the PIC16F145x, and the queries over them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmo {

// 0 while no chip is identified, else 4, 5, 8 or 9: the last digit of the part number.
using ChipVariant = std::uint8_t;

// One byte, stored in the settings as addressFlags, so the bit values are fixed.
using RegisterFlags = std::uint8_t;
namespace regflag {
inline constexpr RegisterFlags kOn1454 = 0x01;
inline constexpr RegisterFlags kOn1455 = 0x02;
inline constexpr RegisterFlags kOn1459 = 0x04;
inline constexpr RegisterFlags kReadOnRequest = 0x08;  // suffix "v": read only when Read is pressed
inline constexpr RegisterFlags kPairHighFirst = 0x10;  // suffix "W": high byte at A, low at A + 1
inline constexpr RegisterFlags kPairLowFirst = 0x20;   // suffix "w": low byte at A, high at A + 1
inline constexpr RegisterFlags kPairBits = kPairHighFirst | kPairLowFirst;
inline constexpr RegisterFlags kTypedAddress = 0x80;   // typed or stepped, not picked from the list
}  // namespace regflag

constexpr bool isPair(RegisterFlags flags) { return (flags & regflag::kPairBits) != 0; }

struct CatalogueEntry {
  std::string_view name;   // as the address list shows it
  std::uint16_t address;   // banked DeviceAddress, bank * 128 + offset
  RegisterFlags flags;     // presence, readOnRequest and pair bits only
};

inline constexpr std::size_t kCatalogueSize = 115;
using RegisterCatalogue = std::array<CatalogueEntry, kCatalogueSize>;

// In ascending address order, which is also the order of the address list.
// Core registers are listed in bank 0 only; a pair is named once, at its lower byte.
const RegisterCatalogue& registerCatalogue();

// A field of a bit layout; an empty name covers bits without a name.
struct BitField {
  std::string_view name;
  std::uint8_t width;  // 1 to 7
  // The chips that have the field (presence bits); on the others its bits carry no name.
  RegisterFlags chips = regflag::kOn1454 | regflag::kOn1455 | regflag::kOn1459;
};

// The bits of one 8-bit register: a mask of the bits present, or fields from bit 0 upwards.
struct BitLayout {
  std::uint16_t address = 0;
  bool isMask = false;
  std::uint8_t mask = 0;
  std::array<BitField, 8> fields{};
  std::uint8_t fieldCount = 0;

  std::span<const BitField> fieldList() const { return {fields.data(), fieldCount}; }
};

inline constexpr std::size_t kBitLayoutCount = 85;
using BitLayoutTable = std::array<BitLayout, kBitLayoutCount>;

// In ascending address order; every address is also in the catalogue.
const BitLayoutTable& bitLayoutTable();

bool presentOnChip(RegisterFlags flags, ChipVariant variant);

// A name found for an address: the entry, and for a single byte of a pair "H" or "L".
struct NameMatch {
  const CatalogueEntry* entry = nullptr;
  char suffix = '\0';  // '\0', 'H' or 'L'

  std::string text() const;  // the name with its suffix, "FSR0L"
};

// pairBits is 0, 0x10 or 0x20. No bank folding: the caller folds core registers.
std::optional<NameMatch> lookupName(std::uint16_t address, RegisterFlags pairBits, ChipVariant variant);

// Exact address, no bank folding; nullptr when the register has no layout.
const BitLayout* lookupBitLayout(std::uint16_t address);

struct BitCaption {
  std::string text;  // at most 15 characters
  bool enabled;
};
using BitCaptions = std::array<BitCaption, 8>;  // bit 0 first

// No layout (nullptr) gives "0" to "7", all enabled. A field the chip lacks
// is captioned and disabled as bits without a name; with no chip identified
// (variant 0) every field counts.
BitCaptions bitCaptions(const BitLayout* layout, ChipVariant variant = 0);

// The entry with this name, ignoring case ("fsr0", "PortA"), whatever the chip.
const CatalogueEntry* findRegisterByName(std::string_view name);

}  // namespace velmo
