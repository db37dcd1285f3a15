// The inspector's address: typed address text with suffix letters, its formatting, stepping and the address list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registers/register_catalogue.h"

namespace velmo {

// currentAddress and addressFlags together.
struct AddressChoice {
  std::uint16_t address = 0;
  RegisterFlags flags = 0;

  friend bool operator==(const AddressChoice&, const AddressChoice&) = default;
};

// Only the first 61 characters of the edit field are read.
inline constexpr std::size_t kAddressTextLimit = 61;

// Reads typed address text: suffix letters "v", "W", "w" stripped from the end
// (each once, "W" and "w" excluding each other), then hexadecimal digits after
// an optional "0x" (lower-case x) up to the first other character. The result
// has typedAddress set; nothing when no digit follows (the caller beeps).
// *ignoredTail (when given) tells whether characters before the suffix
// letters were left unread after the digits ("BSR" reads 0x00B).
std::optional<AddressChoice> parseAddressText(std::string_view text, bool* ignoredTail = nullptr);

// What the user's text in the address field stands for.
struct TypedAddress {
  // A name of the list, in any case: that entry, as if it had been picked.
  std::optional<std::size_t> listed;
  // Otherwise the hexadecimal reading (nothing: unreadable) ...
  std::optional<AddressChoice> choice;
  // ... which left characters unread that are no suffix letters.
  bool ignoredTail = false;
  // The text is the beginning of a listed name (the user may be typing it).
  bool beginsName = false;
};
TypedAddress readTypedAddress(std::string_view text, const std::vector<const CatalogueEntry*>& listed);

// "0x%03X" of the address, then "v" for readOnRequest, then "W" or "w" for the pair bit.
std::string formatAddressText(std::uint16_t address, RegisterFlags flags);

// Item data of an address-list entry: flags in bits 16 to 23, address in bits 0 to 15.
constexpr std::uint32_t listItemData(const CatalogueEntry& e) {
  return (std::uint32_t{e.flags} << 16) | e.address;
}
constexpr AddressChoice choiceFromItemData(std::uint32_t data) {
  return {static_cast<std::uint16_t>(data & 0xFFFF), static_cast<RegisterFlags>((data >> 16) & 0xFF)};
}

// An entry is the selection when it has the current address, the choice was
// not typed and the pair bits agree ((flags XOR addressFlags) AND 0xB0 is 0).
bool listEntryMatches(const CatalogueEntry& entry, AddressChoice current);

// What fillAddressList puts in the list for a chip: the entries present on it,
// in catalogue order, and the one to select (nothing: show the address text).
struct AddressList {
  std::vector<const CatalogueEntry*> entries;
  std::optional<std::size_t> selected;
};
AddressList addressListFor(ChipVariant variant, AddressChoice current);

// An address argument of the command line: a catalogue name, any case (the
// entry's address and flags, as a list pick); a pair's byte name such as
// "FSR0L" or "UFRMH" (that byte, as typed); otherwise typed address text.
struct AddressArgument {
  AddressChoice choice;
  const CatalogueEntry* entry = nullptr;  // when a name was given
};
std::optional<AddressArgument> parseAddressArgument(std::string_view text);

}  // namespace velmo
