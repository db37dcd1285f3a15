// Intel HEX reader: upper-case records of types 0, 1, 2 and 4, at most 32 data bytes each.
#include "firmware/hex_reader.h"

#include <array>

#include "firmware/file_io.h"
#include "firmware/option_bits.h"

namespace velmo {

namespace {

constexpr unsigned kMaxRecordData = 32;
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

// The data of a record that lies wholly in the program memory it may fill,
// stored as storeDataByte would store them one by one, but a word at a time
// where the record holds both its bytes.
void storeProgramBytes(std::uint16_t* words, std::uint32_t a, const std::uint8_t* data, unsigned count) {
  unsigned i = 0;
  if ((a & 1) && count > 0) {
    storeByte(words, a, static_cast<std::uint8_t>(data[0] & 0x3F));
    i = 1;
  }
  std::uint16_t* w = words + (a + i) / 2;
  const std::uint8_t* d = data + i;
  const std::uint8_t* const end = data + count;
  for (; end - d >= 2; d += 2) *w++ = static_cast<std::uint16_t>(d[0] | (d[1] & 0x3F) << 8);
  if (d != end) *w = static_cast<std::uint16_t>((*w & 0xFF00) | *d);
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
    image.deviceIdFromFile = true;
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

// The value of every byte as a HEX digit: 0 to 15 for "0"-"9" and "A"-"F",
// kNotDigit for any other byte, lower case included. kNotDigit is above
// 0xFF, also shifted into the high digit's place: t[high] << 4 | t[low] is
// at most 0xFF exactly when both bytes are digits.
constexpr std::uint16_t kNotDigit = 0x100;
constexpr std::array<std::uint16_t, 256> kDigitValue = [] {
  std::array<std::uint16_t, 256> t{};
  t.fill(kNotDigit);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(c - 'A' + 10);
  return t;
}();

// The byte two HEX digits give, for every pair of bytes as they stand in the
// file (the first digit in the low byte of the index): above 0xFF when either
// is not a digit.
#ifdef __EMSCRIPTEN__
// The web page looks both digits up: a table of every pair would be 128 KiB
// more of the program the browser downloads.
inline unsigned digitPairValue(unsigned first, unsigned second) {
  return static_cast<unsigned>(kDigitValue[first] << 4 | kDigitValue[second]);
}
#else
// One look-up per byte where kDigitValue takes two; built by the compiler, so
// that a program that reads one file pays nothing for it (the pairs of real
// digits lie in three pages of the table).
constexpr std::array<std::uint16_t, 65536> kDigitPairValue = [] {
  std::array<std::uint16_t, 65536> t{};
  t.fill(kNotDigit);
  for (unsigned high = 0; high < 256; ++high) {
    if (kDigitValue[high] == kNotDigit) continue;
    for (unsigned low = 0; low < 256; ++low)
      if (kDigitValue[low] != kNotDigit)
        t[high | low << 8] = static_cast<std::uint16_t>(kDigitValue[high] << 4 | kDigitValue[low]);
  }
  return t;
}();
inline unsigned digitPairValue(unsigned first, unsigned second) { return kDigitPairValue[first | second << 8]; }
#endif

// Where a record that is not all digits, or not all there, fails: at the
// first byte from p that is not a digit (-8, a line feed counted), or at the
// end of the input (-9), as digit-by-digit reading would find it.
ResultCode firstFailure(const std::uint8_t* p, const std::uint8_t* end, int& hexLine) {
  while (p != end && kDigitValue[*p] != kNotDigit) ++p;
  if (p == end) return rc::kHexNoData;
  if (*p == '\n') ++hexLine;
  return rc::kHexBadDigit;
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
  const int d = kDigitValue[c];
  return d == kNotDigit ? rc::kHexBadDigit : d;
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
  image.deviceIdFromFile = false;
  std::uint32_t base = 0;
  // Where program data may start: the boot-loader area only when accepted.
  const std::uint32_t programStart = (hexOptions & opt::kHexAcceptBootLoader) ? 0 : kHexBootLoaderEnd;

  // count, address high, address low, type, data, checksum
  std::uint8_t record[4 + kMaxRecordData + 1];
  for (;;) {
    for (;;) {
      if (in.next == in.end) return rc::kHexNoData;
      const std::uint8_t c = *in.next++;
      if (c == ':') break;
      if (c == '\n') ++hexLine;
    }

    // The usual record is all there and all digits: decoded in one go and
    // checked once at its end. Only a record that fails is read again for
    // the place of its first bad digit.
    const std::uint8_t* p = in.next;
    if (in.end - p < 2) return firstFailure(p, in.end, hexLine);
    const unsigned count = static_cast<unsigned>(kDigitValue[p[0]] << 4 | kDigitValue[p[1]]);
    if (count > 0xFF) return firstFailure(p, in.end, hexLine);  // not two digits
    if (count > kMaxRecordData) return rc::kHexLineTooLong;
    p += 2;
    const unsigned n = count + 4;  // address, type, data, checksum
    if (static_cast<std::size_t>(in.end - p) < 2 * n) return firstFailure(p, in.end, hexLine);
    unsigned all = 0;  // every decoded value ORed: above 0xFF when a digit is not one
    unsigned sum = count;
    record[0] = static_cast<std::uint8_t>(count);
    const std::uint8_t* digits = p;
    for (std::uint8_t* out = record + 1; out != record + 1 + n; ++out, digits += 2) {
      const unsigned b = digitPairValue(digits[0], digits[1]);
      all |= b;
      sum += b;
      *out = static_cast<std::uint8_t>(b);
    }
    if (all > 0xFF) return firstFailure(p, in.end, hexLine);
    in.next = p + 2 * n;
    if ((sum & 0xFF) != 0) return rc::kHexChecksum;

    const std::uint32_t address = (static_cast<std::uint32_t>(record[1]) << 8 | record[2]) + base;
    const std::uint8_t type = record[3];
    const std::uint8_t* data = record + 4;
    switch (type) {
      case kRecordData:
        if (address >= programStart && address <= kHexProgramEnd - count) {
          storeProgramBytes(image.programWords.data(), address, data, count);
          break;
        }
        for (unsigned i = 0; i < count; ++i) {
          const std::uint32_t a = address + i;
          const ResultCode r = storeDataByte(image, hexOptions, a, data[i]);
          if ((r == rc::kUnmatchedDeviceId || r == rc::kUnmatchedConfig) && mismatch != nullptr)
            *mismatch = mismatchAt(image, a, address, data, static_cast<int>(count));
          if (r != 0) return r;
        }
        break;
      case kRecordEnd:
        return 0;
      case kRecordSegment:
      case kRecordLinear:
        // The value is the first two data bytes; any after them are ignored.
        // A record too short to hold a value is malformed.
        if (count < 2) return rc::kHexMalformedRecord;
        base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << (type == kRecordSegment ? 4 : 16);
        break;
      default:
        break;
    }
  }
}

ResultCode loadHexFile(const std::string& path, std::uint8_t hexOptions, std::uint8_t chipVariant,
                       FlashImage& image, int& hexLine, HexMismatch* mismatch, FileFailure* fileFailure) {
  FileContent content;
  const bool opened = content.open(path);
  if (fileFailure != nullptr) *fileFailure = content.failure();
  if (!opened) return rc::kCannotLoadFile;
  hexLine = 1;
  return parseHex(HexCursor{content.begin(), content.end()}, hexOptions, chipVariant, image, hexLine, mismatch);
}

}  // namespace velmo
