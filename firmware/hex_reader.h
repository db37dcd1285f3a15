// Intel HEX reader: loads a firmware file into the FlashImage, checking it against the chip.
#pragma once

#include <cstdint>
#include <string>

#include "base/file_failure.h"
#include "firmware/flash_image.h"
#include "base/result_code.h"

namespace velmo {

// The unread part of a file's content: the reader advances `next` towards `end`.
struct HexCursor {
  const std::uint8_t* next;
  const std::uint8_t* end;
};

// One hexadecimal digit, upper case only: 0 to 15, -8 for any other byte
// (lower case included), -9 at the end of input. Every line feed it consumes
// adds 1 to hexLine, also one that is refused.
int nextHexDigit(HexCursor& in, int& hexLine);

// Two digits: 0 to 255, or the first negative result of nextHexDigit.
int nextHexByte(HexCursor& in, int& hexLine);

// Which word a device-ID or configuration-word mismatch (-23, -24) is
// about, with the file's value and the chip's. The file's bytes come from the
// record that failed; a byte of the word that record does not hold is left
// out of fileMask (its bits in fileValue are 0).
struct HexMismatch {
  std::size_t word = 0;            // configuration word index: kDeviceIdWord, kConfig1Word or kConfig2Word
  std::uint16_t fileValue = 0;
  std::uint16_t fileMask = 0xFFFF;  // 0x00FF or 0xFF00 when the record holds only one byte of the word
  std::uint16_t chipValue = 0;      // configWords[word], as the probe read it
};

// Erases the program words, then reads records into the image until the end
// record: 0 on success, or -4, -5, -8, -9, -17, -20, -21, -23, -24, with
// hexLine at the line where reading stopped. hexLine counts on from the value
// it has (loadHexFile starts it at 1). hexOptions bits (opt::kHex*): 0 accepts
// boot-loader data, 5 and 6 compare the file's device ID and configuration
// words with configWords; bits 5 and 6 act only while a chip is identified
// (chipVariant not 0). configWords 0 to 3 take the file's user IDs. On -23
// and -24 *mismatch (when given) says which word and both values.
ResultCode parseHex(HexCursor in, std::uint8_t hexOptions, std::uint8_t chipVariant, FlashImage& image,
                    int& hexLine, HexMismatch* mismatch = nullptr);

// Maps the file at path and runs parseHex over it with hexLine starting at 1:
// its result, or -6 when the file cannot be opened or mapped, or is empty;
// *fileFailure (when given) then says why, and is Kind::None otherwise.
// The file is released on every path.
ResultCode loadHexFile(const std::string& path, std::uint8_t hexOptions, std::uint8_t chipVariant,
                       FlashImage& image, int& hexLine, HexMismatch* mismatch = nullptr,
                       FileFailure* fileFailure = nullptr);

}  // namespace velmo
