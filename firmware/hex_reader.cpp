// Intel HEX reader: upper-case records of types 0, 1, 2 and 4, at most 32 data bytes each.
#include "firmware/hex_reader.h"

#include "firmware/file_io.h"
#include "firmware/option_bits.h"

namespace velmo {

namespace {

constexpr int kMaxRecordData = 32;
constexpr std::uint8_t kRecordData = 0;
constexpr std::uint8_t kRecordEnd = 1;
constexpr std::uint8_t kRecordSegment = 2;
constexpr std::uint8_t kRecordLinear = 4;

// Byte b at HEX byte address a of a word array: low byte when a is even.
void storeByte(std::uint16_t* words, std::uint32_t a, std::uint8_t b) {
  std::uint16_t& w = words[a / 2];
  w = (a & 1) ? static_cast<std::uint16_t>((w & 0x00FF) | (b << 8)) : static_cast<std::uint16_t>((w & 0xFF00) | b);
}

std::uint8_t loadByte(const std::uint16_t* words, std::uint32_t a) {
  return static_cast<std::uint8_t>((a & 1) ? words[a / 2] >> 8 : words[a / 2] & 0xFF);
}

// One data byte into the image; 0 or the failure code.
ResultCode storeDataByte(FlashImage& image, std::uint8_t hexOptions, std::uint32_t a, std::uint8_t b) {
  if (a & 1) b &= 0x3F;  // the high byte of a 14-bit word
  if (a < kHexConfigBase) {
    if (!(hexOptions & opt::kHexAcceptBootLoader) && a < kHexBootLoaderEnd) return -rc::kBootLoaderArea;
    if (a >= kHexProgramEnd) return rc::kTooMuchFlash;
    storeByte(image.programWords.data(), a, b);
    return 0;
  }
  const std::uint32_t offset = a - kHexConfigBase;
  const std::uint32_t k = offset / 2;
  if (k < kUserIdWords) {
    storeByte(image.configWords.data(), offset, b);
    image.userIdFromFile = true;
    return 0;
  }
  if (k == kRevisionIdWord) return 0;
  if (k == kDeviceIdWord) {
    if ((hexOptions & opt::kHexCheckDeviceId) && b != loadByte(image.configWords.data(), offset))
      return rc::kUnmatchedDeviceId;
    return 0;
  }
  if (k == kConfig1Word || k == kConfig2Word) {
    if ((hexOptions & opt::kHexCheckConfig) && b != loadByte(image.configWords.data(), offset))
      return rc::kUnmatchedConfig;
    return 0;
  }
  return rc::kUnexpectedConfig;
}

// The word of a mismatch at HEX byte address a, whose record holds count
// bytes from recordAddress: the file's bytes as the record has them.
HexMismatch mismatchAt(const FlashImage& image, std::uint32_t a, std::uint32_t recordAddress, const std::uint8_t* data,
                       int count) {
  HexMismatch m;
  const std::uint32_t low = a & ~1u;
  m.word = (low - kHexConfigBase) / 2;
  m.chipValue = image.configWords[m.word];
  m.fileMask = 0;
  for (std::uint32_t b = low; b <= low + 1; ++b) {
    if (b < recordAddress || b >= recordAddress + static_cast<std::uint32_t>(count)) continue;
    std::uint8_t v = data[b - recordAddress];
    if (b & 1) v &= 0x3F;  // as it was compared
    const int shift = (b & 1) ? 8 : 0;
    m.fileValue = static_cast<std::uint16_t>(m.fileValue | (v << shift));
    m.fileMask = static_cast<std::uint16_t>(m.fileMask | (0xFF << shift));
  }
  return m;
}

}  // namespace

int nextHexDigit(HexCursor& in, int& hexLine) {
  if (in.next == in.end) return rc::kHexNoData;
  const std::uint8_t c = *in.next++;
  if (c == '\n') ++hexLine;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return rc::kHexBadDigit;
}

int nextHexByte(HexCursor& in, int& hexLine) {
  const int high = nextHexDigit(in, hexLine);
  if (high < 0) return high;
  const int low = nextHexDigit(in, hexLine);
  if (low < 0) return low;
  return high * 16 + low;
}

ResultCode parseHex(HexCursor in, std::uint8_t hexOptions, std::uint8_t chipVariant, FlashImage& image,
                    int& hexLine, HexMismatch* mismatch) {
  image.programWords.fill(kErasedWord);
  if (chipVariant == 0) hexOptions &= static_cast<std::uint8_t>(~(opt::kHexCheckDeviceId | opt::kHexCheckConfig));
  image.userIdFromFile = false;
  std::uint32_t base = 0;

  // count, address high, address low, type, data, checksum
  std::uint8_t record[4 + kMaxRecordData + 1];
  for (;;) {
    for (;;) {
      if (in.next == in.end) return rc::kHexNoData;
      const std::uint8_t c = *in.next++;
      if (c == ':') break;
      if (c == '\n') ++hexLine;
    }

    const int count = nextHexByte(in, hexLine);
    if (count < 0) return count;
    if (count > kMaxRecordData) return rc::kHexLineTooLong;
    record[0] = static_cast<std::uint8_t>(count);
    std::uint8_t sum = record[0];
    for (int i = 1; i < count + 5; ++i) {
      const int b = nextHexByte(in, hexLine);
      if (b < 0) return b;
      record[i] = static_cast<std::uint8_t>(b);
      sum = static_cast<std::uint8_t>(sum + b);
    }
    if (sum != 0) return rc::kHexChecksum;

    const std::uint32_t address = (static_cast<std::uint32_t>(record[1]) << 8 | record[2]) + base;
    const std::uint8_t type = record[3];
    const std::uint8_t* data = record + 4;
    switch (type) {
      case kRecordData:
        for (int i = 0; i < count; ++i) {
          const std::uint32_t a = address + static_cast<std::uint32_t>(i);
          const ResultCode r = storeDataByte(image, hexOptions, a, data[i]);
          if ((r == rc::kUnmatchedDeviceId || r == rc::kUnmatchedConfig) && mismatch != nullptr)
            *mismatch = mismatchAt(image, a, address, data, count);
          if (r != 0) return r;
        }
        break;
      case kRecordEnd:
        return 0;
      case kRecordSegment:
      case kRecordLinear:
        // The value is the first two data bytes; any after them are ignored.
        // A record too short to hold a value ends before its data does.
        if (count < 2) return rc::kHexNoData;
        base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << (type == kRecordSegment ? 4 : 16);
        break;
      default:
        break;
    }
  }
}

ResultCode loadHexFile(const std::string& path, std::uint8_t hexOptions, std::uint8_t chipVariant,
                       FlashImage& image, int& hexLine, HexMismatch* mismatch) {
  FileContent content;
  if (!content.open(path)) return rc::kCannotLoadFile;
  hexLine = 1;
  return parseHex(HexCursor{content.begin(), content.end()}, hexOptions, chipVariant, image, hexLine, mismatch);
}

}  // namespace velmo
