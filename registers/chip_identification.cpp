// Chip identification: read the configuration block and decode its device ID word.
#include "registers/chip_identification.h"

#include <array>

#include "base/text.h"
#include "base/words.h"
#include "link/bootloader.h"

namespace velmo {

std::optional<ChipIdentity> decodeDeviceId(std::uint16_t deviceId) {
  if ((deviceId >> 8) != 0x30) return std::nullopt;
  ChipVariant variant = 0;
  switch (deviceId & 0xFB) {
    case 0x20: variant = 4; break;
    case 0x21: variant = 5; break;
    case 0x22: variant = 8; break;
    case 0x23: variant = 9; break;
    default: return std::nullopt;
  }
  const bool lowVoltage = (deviceId & 0x04) != 0;
  return ChipIdentity{variant, lowVoltage, chipName(variant, lowVoltage)};
}

std::string chipName(ChipVariant variant, bool lowVoltage) {
  return std::string("PIC16") + (lowVoltage ? "L" : "") + "F145" + decimalDigits(variant);
}

ChipIdentification identifyChip(SerialLink& link, std::array<std::uint16_t, kBlockWords>& configWords,
                                ChipVariant& variant) {
  ChipIdentification out;
  // Read into a buffer of our own so that a short reply leaves configWords as they were.
  std::array<std::uint8_t, kBlockBytes> block{};
  out.readResult = readBlock(link, kConfigBlock, block.data());
  out.readOk = out.readResult == rc::kOk;
  if (!out.readOk) {
    out.variant = variant;
    return out;
  }
  wordsFromLittleEndian(block.data(), kBlockWords, configWords.data());

  out.deviceId = configWords[kDeviceIdWord];
  if (auto id = decodeDeviceId(out.deviceId)) {
    variant = id->variant;
    out.identified = true;
    out.name = id->name;
  }
  out.variant = variant;
  return out;
}

}  // namespace velmo
