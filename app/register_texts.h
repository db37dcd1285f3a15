// The register inspector's label texts in the user's language: chip label and address description.
#pragma once

#include <string>

#include "base/language.h"
#include "registers/address_description.h"
#include "registers/chip_identification.h"

namespace velmo {

// Label 106 after identifyChip: "Detected: PIC16F1459", "Detected: unknown,
// ID=3028"; empty when the configuration block could not be read.
std::string chipLabelText(const ChipIdentification& id, Language lang);

// The text of a memory kind, "Dual-Port RAM" / "Dual-Port-RAM".
std::string memoryKindText(MemoryKind kind, Language lang);

// Label 107: up to three lines, each ending in a line break except the bank
// line, which comes last; at most 62 characters.
std::string addressDescriptionText(const AddressDescription& d, Language lang);

}  // namespace velmo
