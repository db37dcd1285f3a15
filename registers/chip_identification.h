// Which chip is attached: the device ID of the configuration block decoded into ChipVariant and name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result_code.h"
#include "link/block_layout.h"
#include "link/serial_link.h"
#include "registers/register_catalogue.h"

namespace velmo {

struct ChipIdentity {
  ChipVariant variant = 0;  // 4, 5, 8 or 9
  bool lowVoltage = false;  // the PIC16LF145x twin
  std::string name;         // "PIC16F1459", "PIC16LF1454", ...
};

// High byte 0x30, low byte AND 0xFB 0x20 to 0x23; bit 2 marks the LF part. Nothing otherwise.
std::optional<ChipIdentity> decodeDeviceId(std::uint16_t deviceId);

// "PIC16" + ("L" for the low-voltage part) + "F145" + the variant digit.
std::string chipName(ChipVariant variant, bool lowVoltage);

struct ChipIdentification {
  ResultCode readResult = 0;  // of the configuration block read
  bool readOk = false;        // false: nothing else happened
  bool identified = false;    // a known device ID: `variant` is the new chip's
  std::uint16_t deviceId = 0;  // configWords[6] after a good read
  ChipVariant variant = 0;     // the ChipVariant afterwards
  std::string name;            // when identified
};

// Reads the configuration block 0x8000 (opening the link if needed) into
// configWords and decodes the device ID. An identified chip sets
// `variant`; an unknown ID leaves it unchanged. A failed read changes
// neither the image nor `variant` (the failed transfer has closed the link).
ChipIdentification identifyChip(SerialLink& link, std::array<std::uint16_t, kBlockWords>& configWords,
                                ChipVariant& variant);

}  // namespace velmo
