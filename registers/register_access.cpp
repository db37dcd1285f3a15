// Register read and write: byte registers and 16-bit pairs in either byte order.
#include "registers/register_access.h"

#include "base/text.h"
#include "base/words.h"
#include "link/bootloader.h"

namespace velmo {

namespace {

// openLink, then one readByte: the byte, or a negative result.
int readOneByte(SerialLink& link, std::uint16_t address) {
  // The link is opened before each single byte, so the second half of a pair goes through the same
  // check as the first.
  if (!openLink(link)) return rc::kCannotOpenPort;
  return readByte(link, address);
}

ResultCode writeOneByte(SerialLink& link, std::uint16_t address, std::uint8_t value) {
  if (!openLink(link)) return rc::kCannotOpenPort;
  return writeByte(link, address, value);
}

}  // namespace

RegisterValue readRegister(SerialLink& link, std::uint16_t address, RegisterFlags flags) {
  RegisterValue out;
  // Set before any request, so a failed result still tells readValueText the right width.
  out.pair = isPair(flags);
  const int first = readOneByte(link, address);
  // On failure value stays 0, and for a pair the second byte is never requested.
  if (first < 0) {
    out.result = first;
    return out;
  }
  if (!out.pair) {
    out.result = rc::kOk;
    out.value = static_cast<std::uint16_t>(first);
    return out;
  }
  const int second = readOneByte(link, static_cast<std::uint16_t>(address + 1));
  if (second < 0) {
    out.result = second;
    return out;
  }
  out.result = rc::kOk;
  // With 0x34 read at A and 0x12 at A + 1, low first gives 0x1234 and high first gives 0x3412.
  out.value = (flags & regflag::kPairLowFirst) ? static_cast<std::uint16_t>(second << 8 | first)
                                               : static_cast<std::uint16_t>(first << 8 | second);
  return out;
}

ResultCode writeRegister(SerialLink& link, std::uint16_t address, RegisterFlags flags, std::uint16_t writeValue) {
  // A byte register has neither pair bit set, so it takes the low byte here, just like a low-first
  // pair.
  const bool highFirst = (flags & regflag::kPairHighFirst) != 0;
  const ResultCode r = writeOneByte(link, address, highFirst ? highByte(writeValue) : lowByte(writeValue));
  if (r != rc::kOk || !isPair(flags)) return r;
  const bool lowFirst = (flags & regflag::kPairLowFirst) != 0;
  return writeOneByte(link, static_cast<std::uint16_t>(address + 1),
                      lowFirst ? highByte(writeValue) : lowByte(writeValue));
}

std::string readValueText(const RegisterValue& v) {
  return hexDigits(v.value, v.pair ? 4 : 2);
}

ReadState readStateFor(RegisterFlags flags, std::uint8_t autoReadTicks) {
  const bool onRequest = (flags & regflag::kReadOnRequest) != 0;
  // A catalogue flag alone decides the mode; 25 ticks give a period of 250 ms.
  return ReadState{onRequest, !onRequest, autoReadTicks * 10u};
}

std::optional<std::string> writeDataWithoutPrefix(std::string_view text, bool pair) {
  text = text.substr(0, 7);
  if (!text.starts_with("0x")) return std::nullopt;
  // From "0x00A5" a pair keeps "00A5" and a byte keeps "A5".
  const std::size_t skip = pair ? 2 : 4;
  // The size test is needed because substr throws when its start lies past the end; "0x1" for a
  // byte gives an empty string.
  return std::string(text.size() > skip ? text.substr(skip) : std::string_view());
}

}  // namespace velmo
