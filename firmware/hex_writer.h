// Intel HEX writer: the image as records of 16 or 32 bytes, and saving it to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file_failure.h"
#include "firmware/file_io.h"
#include "firmware/flash_image.h"
#include "base/result_code.h"
#include "firmware/option_bits.h"

namespace velmo {

// Where the writer's lines go: one call per complete line, CR LF included.
class HexOutput {
 public:
  virtual ~HexOutput() = default;
  // False when the line was not written whole; the writer then stops.
  virtual bool writeLine(const char* line, std::size_t n) = 0;
};

inline constexpr std::size_t kMaxHexLine = 77;  // ":" + 37 bytes as digits + CR LF

// One record: ":", length, address, type, data, checksum as upper-case digits,
// CR LF. length 0 to 32. The result of the output's write.
bool writeHexRecord(HexOutput& out, std::uint8_t type, std::uint16_t address, std::size_t length,
                    const std::uint8_t* data);

// A data record of byteLength (even, at most 32) bytes from words, low byte
// first. Unless saveOptions has opt::kSaveGaps, blank words are dropped from
// its end, and nothing is written when none is left (true).
bool writeDataRecord(HexOutput& out, std::uint8_t saveOptions, std::uint16_t address, std::size_t byteLength,
                     const std::uint16_t* words);

// The whole file under saveOptions (opt::kSave*): program data, the
// configuration records after ":020000040001F9", the end record. With
// opt::kSaveSetBits14And15 it first ORs 0xC000 into every word of the image
// itself. False at the first failed line; nothing is written after it.
bool writeHexFile(HexOutput& out, std::uint8_t saveOptions, FlashImage& image);

// The program words that a file written under saveOptions stands for: all
// 8192 with opt::kSaveIncludeBootLoader, else the 7680 from word 0x200 on,
// up to the last word, 0x1FFF. Blank words the file leaves out read back as
// blank, so they count; the configuration words are not program words.
constexpr std::uint16_t firstProgramWordSaved(std::uint8_t saveOptions) {
  return (saveOptions & opt::kSaveIncludeBootLoader) != 0 ? 0 : kBootLoaderWords;
}
constexpr std::size_t programWordsSaved(std::uint8_t saveOptions) {
  return kProgramWords - firstProgramWordSaved(saveOptions);
}

// Writes the image to the file at path: 1, or -10 when it cannot be created,
// a line cannot be written or completing the file fails. A regular file
// (also one a symbolic link names) is replaced only by the complete new
// content: after a failure the file that was there is unchanged, a file that
// was not there does not appear, and no temporary file is left. A device or
// FIFO is written directly, so a failure there can leave part of the text.
// A link in a shared folder is followed only as the kernel's
// protected_symlinks rule would (base/output_file.h).
// On -10 *fileFailure (when given) says which step failed and why; it is
// Kind::None after a save that succeeded.
ResultCode saveHexFile(const std::string& path, FlashImage& image, std::uint8_t saveOptions,
                       FileFailure* fileFailure = nullptr);

// The same into a file already created (OutputFile::create succeeded), so
// that a caller can find out that the file cannot be written before it reads
// a whole chip for it. The file is completed or discarded either way.
ResultCode saveHexFile(OutputFile& file, FlashImage& image, std::uint8_t saveOptions,
                       FileFailure* fileFailure = nullptr);

}  // namespace velmo
