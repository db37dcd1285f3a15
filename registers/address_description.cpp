// The address description: where an address lies in the chip's memory, from constant tables only.
#include "registers/address_description.h"

namespace velmo {

namespace {

constexpr std::uint16_t kLinearBase = 0x2000;
constexpr std::uint16_t kLinearEnd = 0x29AF;  // last byte of bank 30's RAM
constexpr unsigned kLinearBytesPerBank = 80;
// 32 descriptors times 4 bytes is 128 bytes, so the last one is 0x207F; bufferDescriptorField
// relies on its caller keeping to this range.
constexpr std::uint16_t kBufferDescriptorsEnd = 0x207F;

bool coreOrCommonOffset(unsigned offset) { return offset < 0x0C || offset >= 0x70; }

// 32 descriptors of four bytes: status, byte count, address low and high.
std::optional<BufferDescriptorField> bufferDescriptorField(std::uint16_t linear, RegisterFlags pairBits) {
  // 0x2006 gives n = 1 and remainder 2: BD1ADRL as a byte, BD1ADR as a low-first pair. A pair
  // starting elsewhere, or high first, gets no field.
  const unsigned n = (linear - kLinearBase) / 4u;
  switch (linear % 4u) {
    case 0:
      if (pairBits == 0) return BufferDescriptorField{n, "STAT", ""};
      break;
    case 1:
      if (pairBits == 0) return BufferDescriptorField{n, "BC", ""};
      break;
    case 2:
      if (pairBits == 0) return BufferDescriptorField{n, "ADR", "L"};
      if (pairBits == regflag::kPairLowFirst) return BufferDescriptorField{n, "ADR", ""};
      break;
    default:
      if (pairBits == 0) return BufferDescriptorField{n, "ADR", "H"};
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> linearAddress(std::uint16_t banked) {
  if (banked >= 0x1000) return std::nullopt;
  const unsigned bank = banked / 128u;
  const unsigned offset = banked % 128u;
  if (offset < 0x20 || offset > 0x6F || bank > 30) return std::nullopt;
  // 0x0A5 is bank 1, offset 0x25: 0x2000 + 80 + 5 = 0x2055.
  return static_cast<std::uint16_t>(kLinearBase + bank * kLinearBytesPerBank + (offset - 0x20));
}

MemoryKind memoryKind(std::uint16_t linear) {
  if (linear >= 0x2000 && linear <= 0x21EF) return MemoryKind::DualPortRam;
  if (linear >= 0x21F0 && linear <= 0x23EF) return MemoryKind::SinglePortRam;
  if (linear >= 0x23F0 && linear <= kLinearEnd) return MemoryKind::Unimplemented;
  return MemoryKind::Undefined;
}

AddressDescription describeAddress(std::uint16_t a, RegisterFlags flags, ChipVariant variant) {
  AddressDescription d;
  const bool typed = (flags & regflag::kTypedAddress) != 0;
  const auto pairBits = static_cast<RegisterFlags>(flags & regflag::kPairBits);

  // A list pick shows its name in the address field already.
  if (typed) {
    std::uint16_t nameAddress = a;
    // Core registers and common RAM of any bank are catalogued in bank 0.
    const unsigned inBank = a & 0xF07Fu;
    if (inBank < 0x0C || (inBank >= 0x70 && inBank <= 0x7F)) nameAddress = a & 0x7F;
    d.name = lookupName(nameAddress, pairBits, variant);
  }

  if (a >= 0x8000) {
    // Program memory has neither bank nor linear address, so `kind` keeps its default.
    d.flashWord = static_cast<std::uint16_t>(a & 0x1FFF);
    return d;
  }

  if (a < 0x1000) {
    d.bank = BankPosition{false, a / 128u, a % 128u};
    d.linear = linearAddress(a);
  } else {
    // Addresses outside the RAM range still count as linear; they get a kind but no bank.
    d.linear = a;
    if (a >= kLinearBase && a <= kLinearEnd) {
      const unsigned rel = a - kLinearBase;
      // Inverse of linearAddress: 0x2055 is 85 bytes in, so bank 1, offset 5 + 0x20 = 0x25.
      d.bank = BankPosition{false, rel / kLinearBytesPerBank, rel % kLinearBytesPerBank + 0x20};
    }
  }

  if (d.linear) {
    // Testing the linear address lets banked ones qualify too: 0x020 maps to 0x2000, BD0STAT.
    if (typed && *d.linear >= kLinearBase && *d.linear <= kBufferDescriptorsEnd)
      d.bufferDescriptor = bufferDescriptorField(*d.linear, pairBits);
    d.kind = memoryKind(*d.linear);
  }
  // Done last because either branch above may have set the bank.
  if (d.bank) d.bank->anyBank = coreOrCommonOffset(d.bank->offset);
  return d;
}

}  // namespace velmo
