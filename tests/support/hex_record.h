// One Intel HEX record with its checksum, written independently of the HEX writer under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace velmo::test {

// count < 0: the number of data bytes; otherwise the count field as given (for malformed records).
inline std::string record(std::uint8_t type, std::uint16_t address, std::initializer_list<std::uint8_t> data,
                          int count = -1) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line = ":";
  std::uint8_t sum = 0;
  auto put = [&](std::uint8_t b) {
    line += kDigits[b >> 4];
    line += kDigits[b & 0xF];
    sum = static_cast<std::uint8_t>(sum + b);
  };
  put(static_cast<std::uint8_t>(count < 0 ? data.size() : static_cast<std::size_t>(count)));
  put(static_cast<std::uint8_t>(address >> 8));
  put(static_cast<std::uint8_t>(address & 0xFF));
  put(type);
  for (auto b : data) put(b);
  put(static_cast<std::uint8_t>(0x100 - sum));
  return line;
}

}  // namespace velmo::test
