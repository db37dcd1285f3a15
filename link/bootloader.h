// The boot loader's requests: byte read and write, 64-byte block read and write, start application.
#pragma once

#include <cstdint>

#include "base/result_code.h"
#include "link/block_layout.h"
#include "link/serial_link.h"

namespace velmo {

// Byte requests go over an open link; the caller runs openLink first.
// readByte: the value 0 to 255, or -2 / -3 (link closed). writeByte and
// runApplication: 1, rc::statusCode of any other status, or -2 / -3.
int readByte(SerialLink& link, std::uint16_t address);
ResultCode writeByte(SerialLink& link, std::uint16_t address, std::uint8_t value);
ResultCode runApplication(SerialLink& link);

// Opens the link itself: 1, -7, -3 or -18 (short reply; link closed).
ResultCode readBlock(SerialLink& link, std::uint16_t blockAddress, std::uint8_t dest[kBlockBytes]);

// Over an open link: 1, 17 (below 0x200, nothing sent), rc::statusCode of a
// refusing status, -2, -3.
// A blank block is sent as its header alone, which erases it.
ResultCode writeBlock(SerialLink& link, std::uint16_t blockAddress, const std::uint8_t data[kBlockBytes]);

// Helpers of writeBlock, also used by the tests: the checksum of the covered
// bytes, and whether the covered words are blank (link/block_layout.h).
std::uint8_t blockChecksum(std::uint16_t blockAddress, const std::uint8_t data[kBlockBytes]);
bool blockIsBlank(std::uint16_t blockAddress, const std::uint8_t data[kBlockBytes]);

}  // namespace velmo
