// The probe: connect to the chosen port, ask the boot loader for one byte, then identify the chip.
#pragma once

#include <cstdint>

#include "firmware/flash_image.h"
#include "base/result_code.h"
#include "link/serial_link.h"
#include "registers/chip_identification.h"

namespace velmo {

// The program word the probe reads: the first word after the boot loader.
inline constexpr std::uint16_t kProbeAddress = 0x8200;

struct ProbeOutcome {
  bool opened = false;                          // openLink succeeded
  ResultCode readResult = rc::kCannotOpenPort;  // of the byte read: 1, or -7, -2, -3
  bool answered = false;                        // the boot loader answered the byte read
  std::uint8_t value = 0;                       // the byte read, when answered
  bool applicationPresent = false;              // answered, and not 0xFF (the low byte of an erased word)
  ChipIdentification chip;                      // identifyChip, run whatever the byte read gave
};

// Sets all configWords to 0x3FFF, opens the link and reads the byte at
// 0x8200; then, whatever that gave, identifyChip (which opens the link again
// when the byte read closed it). Shows nothing: the caller decides what the
// outcome enables or prints.
ProbeOutcome probe(SerialLink& link, FlashImage& image, ChipVariant& variant);

}  // namespace velmo
