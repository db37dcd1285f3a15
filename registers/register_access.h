// Reading and writing the current register, one byte or a 16-bit pair, over the boot loader's byte requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result_code.h"
#include "link/serial_link.h"
#include "registers/register_catalogue.h"

namespace velmo {

struct RegisterValue {
  ResultCode result = 0;  // 1, or -7 (link not opened), -2, -3 (link closed)
  bool pair = false;
  std::uint16_t value = 0;  // valid when result is 1
};

// Opens the link first (-7 when that fails). A pair reads A, then A + 1
// (wrapping at 0x10000); its value follows the pair bit's byte order.
RegisterValue readRegister(SerialLink& link, std::uint16_t address, RegisterFlags flags);

// Writes writeValue: its low byte for a byte register; for a pair the byte of
// A first, then the byte of A + 1 unless the first failed. Result 1, -7, -2,
// -3, or rc::statusCode of a status other than 1.
ResultCode writeRegister(SerialLink& link, std::uint16_t address, RegisterFlags flags, std::uint16_t writeValue);

// The read-data field: "%02X" for a byte, "%04X" for a pair.
std::string readValueText(const RegisterValue& v);

// How the current register is read, for updateReadState.
struct ReadState {
  bool readButtonEnabled = false;  // readOnRequest: only when the user asks
  bool autoRead = false;           // otherwise: again every periodMs
  unsigned periodMs = 0;           // autoReadTicks * 10 ms (0 asks for the shortest period)
};
ReadState readStateFor(RegisterFlags flags, std::uint8_t autoReadTicks);

// The write-data field after the spin control wrote "0x" and four digits into
// it: the digits left for the register's width (four for a pair, the last two
// for a byte). Nothing when the text has no "0x" in front and stays as it is.
std::optional<std::string> writeDataWithoutPrefix(std::string_view text, bool pair);

}  // namespace velmo
