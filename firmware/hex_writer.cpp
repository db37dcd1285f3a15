// Intel HEX writer: program data, configuration records and the end record, line by line into the output file's buffer.
#include "firmware/hex_writer.h"

#include "base/words.h"
#include "firmware/file_io.h"
#include "firmware/option_bits.h"

namespace velmo {

namespace {

// Turns the image into Intel HEX text one finished line at a time. writeHexFile picks the address
// ranges from saveOptions, writeDataRecord trims and serialises the words of one record, and
// writeHexRecord adds framing and checksum before handing the line to a HexOutput. The saveHexFile
// functions connect that output to an OutputFile, which is closed only after the end record and
// discarded on failure. A false result from any line travels straight up and stops the writing.
constexpr char kDigits[] = "0123456789ABCDEF";
constexpr std::size_t kMaxRecordBytes = 32;

// The record types written: no other, in particular no start address.
constexpr std::uint8_t kRecordData = 0;
constexpr std::uint8_t kRecordEnd = 1;
constexpr std::uint8_t kRecordLinear = 4;  // extended linear address

class FileLines : public HexOutput {
 public:
  explicit FileLines(OutputFile& file) : file_(file) {}
  bool writeLine(const char* line, std::size_t n) override { return file_.write(line, n); }

 private:
  OutputFile& file_;
};

}  // namespace

bool writeHexRecord(HexOutput& out, std::uint8_t type, std::uint16_t address, std::size_t length,
                    const std::uint8_t* data) {
  // Keeps the line within kMaxHexLine: 1 + 2 * (5 + 32) + 2 = 77 characters.
  if (length > kMaxRecordBytes) length = kMaxRecordBytes;
  char line[kMaxHexLine];
  std::size_t n = 0;
  std::uint8_t sum = 0;
  auto put = [&](std::uint8_t b) {
    line[n++] = kDigits[b >> 4];
    line[n++] = kDigits[b & 0x0F];
    sum = static_cast<std::uint8_t>(sum + b);
  };
  line[n++] = ':';
  put(static_cast<std::uint8_t>(length));
  put(highByte(address));
  put(lowByte(address));
  put(type);
  for (std::size_t i = 0; i < length; ++i) put(data[i]);
  // Makes all bytes of the record add up to 0 modulo 256: 02 00 00 04 00 01 sums to 0x07, giving
  // F9. A sum of 0 gives 0x100, which the cast turns into 00.
  put(static_cast<std::uint8_t>(0x100 - sum));
  line[n++] = '\r';
  line[n++] = '\n';
  return out.writeLine(line, n);
}

bool writeDataRecord(HexOutput& out, std::uint8_t saveOptions, std::uint16_t address, std::size_t byteLength,
                     const std::uint16_t* words) {
  std::size_t count = (byteLength > kMaxRecordBytes ? kMaxRecordBytes : byteLength) / 2;
  // Only trailing blanks go, so the record's address still fits its first word; blank words before
  // a non-blank one stay.
  if (!(saveOptions & opt::kSaveGaps))
    while (count > 0 && isBlankWord(words[count - 1])) --count;
  if (count == 0) return true;
  std::uint8_t bytes[kMaxRecordBytes];
  wordsToLittleEndian(words, count, bytes);
  return writeHexRecord(out, kRecordData, address, 2 * count, bytes);
}

bool writeHexFile(HexOutput& out, std::uint8_t saveOptions, FlashImage& image) {
  if (saveOptions & opt::kSaveSetBits14And15) {
    // Changes the caller's image, and does so before the blank-word tests below, which therefore
    // see the altered words.
    for (auto& w : image.programWords) w |= 0xC000;
    for (auto& w : image.configWords) w |= 0xC000;
  }

  const std::uint32_t start = (saveOptions & opt::kSaveIncludeBootLoader) ? 0 : kHexBootLoaderEnd;
  std::uint32_t end = kHexProgramEnd;
  if (!(saveOptions & opt::kSaveEntireFlash)) {
    // Stays 0 when every word is blank, so the loop below writes no program data. If word 0x3FF is
    // the last non-blank one, end is 0x800.
    end = 0;
    for (std::size_t w = kProgramWords; w-- > 0;) {
      if (!isBlankWord(image.programWords[w])) {
        end = static_cast<std::uint32_t>(2 * w + 2);
        break;
      }
    }
  }
  const std::uint32_t recordLength = (saveOptions & opt::kSaveLongLines) ? 32 : 16;
  for (std::uint32_t a = start; a < end; a += recordLength) {
    // The last record is cut at end, so it may be shorter than the others.
    const std::uint32_t length = end - a < recordLength ? end - a : recordLength;
    if (!writeDataRecord(out, saveOptions, static_cast<std::uint16_t>(a), length, image.programWords.data() + a / 2))
      return false;
  }

  if (saveOptions & (opt::kSaveUserId | opt::kSaveChipId | opt::kSaveConfigSpace)) {
    // Upper address half 0x0001 moves the following records to kHexConfigBase, so their addresses
    // are byte offsets from there.
    static constexpr std::uint8_t kConfigSpace[2] = {0x00, 0x01};
    if (!writeHexRecord(out, kRecordLinear, 0, 2, kConfigSpace)) return false;
    const std::uint16_t* config = image.configWords.data();
    if ((saveOptions & opt::kSaveUserId) && !writeDataRecord(out, saveOptions, 0x0000, 8, config)) return false;
    if ((saveOptions & opt::kSaveChipId) &&
        !writeDataRecord(out, saveOptions, 2 * kRevisionIdWord, 4, config + kRevisionIdWord))
      return false;
    if ((saveOptions & opt::kSaveConfigSpace) &&
        !writeDataRecord(out, saveOptions, 2 * kConfig1Word, 4, config + kConfig1Word))
      return false;
  }
  return writeHexRecord(out, kRecordEnd, 0, 0, nullptr);
}

ResultCode saveHexFile(const std::string& path, FlashImage& image, std::uint8_t saveOptions,
                       FileFailure* fileFailure) {
  OutputFile file;
  if (!file.create(path)) {
    if (fileFailure != nullptr) *fileFailure = file.failure();
    return rc::kCannotCreateFile;
  }
  return saveHexFile(file, image, saveOptions, fileFailure);
}

ResultCode saveHexFile(OutputFile& file, FlashImage& image, std::uint8_t saveOptions, FileFailure* fileFailure) {
  FileLines lines(file);
  // The order matters: close runs only once every line was written.
  const bool saved = file.isOpen() && writeHexFile(lines, saveOptions, image) && file.close();
  // Taken before discard, so it reports the step that failed.
  if (fileFailure != nullptr) *fileFailure = file.failure();
  if (saved) return rc::kOk;
  file.discard();
  return rc::kCannotCreateFile;
}

}  // namespace velmo
