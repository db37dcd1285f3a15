// Address text, stepping and the address list of the register inspector.
#include "registers/address_selection.h"

#include "base/text.h"

namespace velmo {

std::optional<AddressChoice> parseAddressText(std::string_view text, bool* ignoredTail) {
  std::string_view t = firstUtf16Units(text, kAddressTextLimit);

  // Suffix letters are taken from the end in either order, so "20vW" and "20Wv" give the same
  // flags. A second "v", or a second pair letter of either case, ends the loop and stays in the
  // text, where it later stops the digit scan.
  RegisterFlags f = 0;
  while (!t.empty()) {
    const char c = t.back();
    if (c == 'v' && !(f & regflag::kReadOnRequest))
      f |= regflag::kReadOnRequest;
    else if (c == 'W' && !(f & regflag::kPairBits))
      f |= regflag::kPairHighFirst;
    else if (c == 'w' && !(f & regflag::kPairBits))
      f |= regflag::kPairLowFirst;
    else
      break;
    t.remove_suffix(1);
  }

  // Only a lower-case "0x" is a prefix; anything else gets one put in front, so
  // "0X12" reads as 0x0X12, which is 0.
  if (t.starts_with("0x")) t.remove_prefix(2);

  // Digits up to the first other character; the rest is ignored. Wrapping
  // arithmetic keeps the low bits of a number too long for 32 bits.
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (; digits < t.size(); ++digits) {
    const int d = hexDigitValue(t[digits]);
    if (d < 0) break;
    value = value * 16u + static_cast<std::uint32_t>(d);
  }
  // Text without a digit reports no ignored tail, since nothing was read at all.
  if (ignoredTail != nullptr) *ignoredTail = digits > 0 && digits < t.size();
  if (digits == 0) return std::nullopt;
  // Only the low 16 bits survive: "12345" becomes 0x2345.
  return AddressChoice{static_cast<std::uint16_t>(value & 0xFFFF),
                       static_cast<RegisterFlags>(f | regflag::kTypedAddress)};
}

// A listed name wins over the hexadecimal reading, so a name made up of hex digits picks its
// entry. On a match the function returns with choice empty, though beginsName may already be set
// by an earlier, longer name.
TypedAddress readTypedAddress(std::string_view text, const std::vector<const CatalogueEntry*>& listed) {
  TypedAddress t;
  const std::string_view typed = firstUtf16Units(text, kAddressTextLimit);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::string_view name = listed[i]->name;
    if (equalsIgnoringAsciiCase(typed, name)) {
      t.listed = i;
      return t;
    }
    if (!typed.empty() && typed.size() < name.size() && equalsIgnoringAsciiCase(typed, name.substr(0, typed.size())))
      t.beginsName = true;
  }
  t.choice = parseAddressText(text, &t.ignoredTail);
  return t;
}

std::string formatAddressText(std::uint16_t address, RegisterFlags flags) {
  // The suffix order is free for parseAddressText, which strips from the end and so reads this
  // text back to the same address and suffix flags.
  std::string s = "0x" + hexDigits(address, 3);
  if (flags & regflag::kReadOnRequest) s += 'v';
  if (flags & regflag::kPairHighFirst)
    s += 'W';
  else if (flags & regflag::kPairLowFirst)
    s += 'w';
  return s;
}

// A difference in kReadOnRequest alone does not prevent a match.
bool listEntryMatches(const CatalogueEntry& entry, AddressChoice current) {
  constexpr RegisterFlags kCompared = regflag::kTypedAddress | regflag::kPairBits;
  return entry.address == current.address && ((entry.flags ^ current.flags) & kCompared) == 0;
}

AddressList addressListFor(ChipVariant variant, AddressChoice current) {
  AddressList list;
  for (const CatalogueEntry& e : registerCatalogue()) {
    if (!presentOnChip(e.flags, variant)) continue;
    // The size before the push is the index this entry is about to get; should several entries
    // match, the last one is selected.
    if (listEntryMatches(e, current)) list.selected = list.entries.size();
    list.entries.push_back(&e);
  }
  return list;
}

// Whole names are tried first, so a register whose own name ends in H or L is not split into a
// byte of a pair.
std::optional<AddressArgument> parseAddressArgument(std::string_view text) {
  if (const CatalogueEntry* e = findRegisterByName(text)) return AddressArgument{{e->address, e->flags}, e};

  // One byte of a pair by the name the description gives it.
  if (text.size() > 1) {
    const char half = text.back();
    const bool high = equalsIgnoringAsciiCase(half, 'H');
    if (high || equalsIgnoringAsciiCase(half, 'L')) {
      const CatalogueEntry* e = findRegisterByName(text.substr(0, text.size() - 1));
      if (e != nullptr && isPair(e->flags)) {
        const bool highFirst = (e->flags & regflag::kPairHighFirst) != 0;
        // For a low-first pair at 0x020, L gives 0x020 and H gives 0x021; a high-first pair swaps
        // them.
        const auto address = static_cast<std::uint16_t>(e->address + (high == highFirst ? 0 : 1));
        // The pair bits are dropped because the result addresses a single byte.
        const auto flags =
            static_cast<RegisterFlags>(regflag::kTypedAddress | (e->flags & regflag::kReadOnRequest));
        return AddressArgument{{address, flags}, e};
      }
    }
  }

  if (auto typed = parseAddressText(text)) return AddressArgument{*typed, nullptr};
  return std::nullopt;
}

}  // namespace velmo
