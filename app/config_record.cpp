// The 14-byte stored form of ConfigRecord: little-endian fields in order, no gaps.
#include "app/config_record.h"

#include <algorithm>

#include "base/words.h"

namespace velmo {

std::array<std::uint8_t, kConfigRecordBytes> encodeConfigRecord(const ConfigRecord& r) {
  std::array<std::uint8_t, kConfigRecordBytes> b{};
  // The cast keeps the bit pattern of a negative coordinate: -2 becomes 0xFFFE and is stored as FE
  // FF.
  storeLittleEndian(&b[0], static_cast<std::uint16_t>(r.windowLeft));
  storeLittleEndian(&b[2], static_cast<std::uint16_t>(r.windowTop));
  b[4] = r.portIndex;
  b[5] = r.addressFlags;
  storeLittleEndian(&b[6], r.currentAddress);
  storeLittleEndian(&b[8], r.writeValue);
  b[10] = r.saveOptions;
  b[11] = r.programOptions;
  b[12] = r.verifyOptions;
  b[13] = r.autoReadTicks;
  return b;
}

void overlayConfigRecord(ConfigRecord& r, const std::uint8_t* bytes, std::size_t n) {
  // A longer value is not this record: take none of it.
  if (bytes == nullptr || n > kConfigRecordBytes) return;
  // Starting from the record's own encoding is what lets a short value leave the rest alone. With
  // n = 3, windowLeft and the low byte of windowTop are replaced, while the high byte of windowTop
  // and all later fields decode back to what they were.
  std::array<std::uint8_t, kConfigRecordBytes> b = encodeConfigRecord(r);
  std::copy_n(bytes, n, b.begin());
  // Casting back to signed undoes the cast made when encoding, so 0xFFFE reads as -2 again.
  r.windowLeft = static_cast<std::int16_t>(loadLittleEndian(&b[0]));
  r.windowTop = static_cast<std::int16_t>(loadLittleEndian(&b[2]));
  r.portIndex = b[4];
  r.addressFlags = b[5];
  r.currentAddress = loadLittleEndian(&b[6]);
  r.writeValue = loadLittleEndian(&b[8]);
  r.saveOptions = b[10];
  r.programOptions = b[11];
  r.verifyOptions = b[12];
  r.autoReadTicks = b[13];
}

}  // namespace velmo
