// What an address is: register name, USB buffer-descriptor field, memory kind with linear address, bank and offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "registers/register_catalogue.h"

namespace velmo {

// The kind of a linear address.
enum class MemoryKind {
  Undefined,      // 0x1000 to 0x1FFF and 0x29B0 to 0x7FFF
  DualPortRam,    // 0x2000 to 0x21EF
  SinglePortRam,  // 0x21F0 to 0x23EF
  Unimplemented,  // 0x23F0 to 0x29AF
};

// For a banked address below 0x1000: the general-purpose RAM of banks 0 to 30
// (offsets 0x20 to 0x6F) in the linear view, 0x2000 + bank * 80 + offset - 0x20.
std::optional<std::uint16_t> linearAddress(std::uint16_t banked);

MemoryKind memoryKind(std::uint16_t linear);

// "BD" number field half, as in BD0STAT, BD31ADRH or BD0ADR for the 16-bit address.
struct BufferDescriptorField {
  unsigned number = 0;  // 0 to 31
  std::string_view field;
  std::string_view half;
};

struct BankPosition {
  bool anyBank = false;  // core register or common RAM, the same in every bank
  unsigned bank = 0;
  unsigned offset = 0;
};

// The lines of the description, top to bottom; each is there or not.
struct AddressDescription {
  std::optional<NameMatch> name;          // typed addresses only
  std::optional<std::uint16_t> flashWord; // program memory: the word address
  std::optional<BufferDescriptorField> bufferDescriptor;
  std::optional<std::uint16_t> linear;    // with `kind`
  MemoryKind kind = MemoryKind::Undefined;
  std::optional<BankPosition> bank;       // always the last line
};

AddressDescription describeAddress(std::uint16_t address, RegisterFlags flags, ChipVariant variant);

}  // namespace velmo
