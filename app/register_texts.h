// The register inspector's texts in the user's language: chip label, address description, bit box tooltips.
#pragma once

#include <string>

#include "base/language.h"
#include "registers/address_description.h"
#include "registers/chip_identification.h"
#include "registers/register_catalogue.h"

namespace velmo {

// Label 106 after identifyChip: "Detected: PIC16F1459", "Detected: unknown,
// ID=3028"; empty when the configuration block could not be read.
std::string chipLabelText(const ChipIdentification& id, Language lang);

// The text of a memory kind, "Dual-Port RAM" / "Dual-Port-RAM".
std::string memoryKindText(MemoryKind kind, Language lang);

// Label 107: up to three lines, each ending in a line break except the bank
// line, which comes last; at most 62 characters.
std::string addressDescriptionText(const AddressDescription& d, Language lang);

// The tooltip of the box of bit 0 to 7: its number and its whole name,
// "Bit 4: CKPS0"; "Bit 5" for a bit that is captioned by its number. German
// says "Bit" too.
std::string bitToolTipText(unsigned bit, const BitCaption& caption);

}  // namespace velmo
