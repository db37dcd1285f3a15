// The option bytes of Save flash, Program and Verify, bit by bit.
#pragma once

#include <cstdint>

namespace velmo {

namespace opt {

// saveOptions (default 0x3C)
inline constexpr std::uint8_t kSaveIncludeBootLoader = 0x01;  // program data from word 0 instead of 0x200
inline constexpr std::uint8_t kSaveEntireFlash = 0x02;        // program data up to word 0x1FFF, not just the last non-blank word
inline constexpr std::uint8_t kSaveUserId = 0x04;             // write configuration words 0 to 3
inline constexpr std::uint8_t kSaveChipId = 0x08;             // write configuration words 5 and 6
inline constexpr std::uint8_t kSaveConfigSpace = 0x10;        // write configuration words 7 and 8
inline constexpr std::uint8_t kSaveGaps = 0x20;               // keep trailing blank words of each record
inline constexpr std::uint8_t kSaveSetBits14And15 = 0x40;     // OR 0xC000 into every image word before writing
inline constexpr std::uint8_t kSaveLongLines = 0x80;          // 32 data bytes per record instead of 16

// programOptions (default 0xFF)
inline constexpr std::uint8_t kProgramReadHex = 0x01;           // load the HEX file into the image first
inline constexpr std::uint8_t kProgramCheckChipId = 0x02;       // the file's device ID must match the chip's
inline constexpr std::uint8_t kProgramCheckConfig = 0x04;       // the file's configuration words must match the chip's
inline constexpr std::uint8_t kProgramEraseUnused = 0x08;       // send blank blocks too (header only: erases them)
inline constexpr std::uint8_t kProgramWriteFlash = 0x10;        // write the application blocks
inline constexpr std::uint8_t kProgramWriteUserId = 0x20;       // write the configuration block when the file had user IDs
inline constexpr std::uint8_t kProgramVerifyAfterWrite = 0x40;  // read back every block sent and compare it
inline constexpr std::uint8_t kProgramStartApplication = 0x80;  // send "R" at the end

// verifyOptions (default 0x7D); bit 7 has no meaning
inline constexpr std::uint8_t kVerifyReadHex = 0x01;       // load the HEX file first (boot-loader data accepted)
inline constexpr std::uint8_t kVerifyBootLoader = 0x02;    // compare program memory from word 0 instead of 0x200
inline constexpr std::uint8_t kVerifyFlash = 0x04;         // compare program memory
inline constexpr std::uint8_t kVerifyBlankWords = 0x08;    // also compare the words that are blank in the image
inline constexpr std::uint8_t kVerifyUserId = 0x10;        // compare configuration words 0 to 3
inline constexpr std::uint8_t kVerifyChipId = 0x20;        // check the file's device ID and compare word 6
inline constexpr std::uint8_t kVerifyConfigSpace = 0x40;   // check the file's configuration words and compare words 7, 8

// hexOptions, the HEX reader's own byte; the other bits do nothing
inline constexpr std::uint8_t kHexAcceptBootLoader = 0x01;  // data below HEX byte address 0x400 are accepted
inline constexpr std::uint8_t kHexCheckDeviceId = 0x20;     // device ID in the file must equal the chip's
inline constexpr std::uint8_t kHexCheckConfig = 0x40;       // configuration words in the file must equal the chip's

}  // namespace opt

// What Program passes to the HEX reader: its bits 1 and 2 become bits 5 and 6.
constexpr std::uint8_t programHexOptions(std::uint8_t programOptions) {
  return static_cast<std::uint8_t>(programOptions << 4);
}
// Verify passes its byte unchanged (bit 0 is set whenever it reads a file).
constexpr std::uint8_t verifyHexOptions(std::uint8_t verifyOptions) { return verifyOptions; }

}  // namespace velmo
