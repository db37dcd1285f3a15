// ConfigRecord: the 14 stored setting bytes, which are also the live program state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmo {

inline constexpr std::uint8_t kDefaultSaveOptions = 0x3C;
inline constexpr std::uint8_t kDefaultProgramOptions = 0xFF;
inline constexpr std::uint8_t kDefaultVerifyOptions = 0x7D;
inline constexpr std::uint8_t kDefaultAutoReadTicks = 10;
inline constexpr std::size_t kConfigRecordBytes = 14;

struct ConfigRecord {
  std::int16_t windowLeft = 0;
  std::int16_t windowTop = 0;
  std::uint8_t portIndex = 0;       // port number - 1
  std::uint8_t addressFlags = 0;    // register flags of the inspector's address
  std::uint16_t currentAddress = 0;
  std::uint16_t writeValue = 0;
  std::uint8_t saveOptions = 0;
  std::uint8_t programOptions = 0;
  std::uint8_t verifyOptions = 0;
  std::uint8_t autoReadTicks = 0;

  void setOptionDefaults() {
    saveOptions = kDefaultSaveOptions;
    programOptions = kDefaultProgramOptions;
    verifyOptions = kDefaultVerifyOptions;
    autoReadTicks = kDefaultAutoReadTicks;
  }
};

// The stored byte layout: little-endian, in field order, no gaps.
std::array<std::uint8_t, kConfigRecordBytes> encodeConfigRecord(const ConfigRecord& r);
// Replaces the first n bytes of the stored layout (n <= 14), leaving the
// rest; a longer value changes nothing.
void overlayConfigRecord(ConfigRecord& r, const std::uint8_t* bytes, std::size_t n);

}  // namespace velmo
