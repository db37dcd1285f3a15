// ResultCode: the small signed integer every device and file operation returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmo {

// 1 is silent success, 0 success worth a message ("Successful"), anything
// else names the message whose number is its absolute value. The boot
// loader's statuses 2, 3 and 4 become 12, 13 and 14; a status it does not
// define is an unknown reply (rc::statusCode).
using ResultCode = int;

namespace rc {
// Keep these, kAllCodes below and the string table (app/messages.cpp) in step:
// every code the core returns is in kAllCodes and has a text in both languages.
inline constexpr ResultCode kOk = 1;
inline constexpr ResultCode kSuccessful = 0;
inline constexpr ResultCode kNoAnswer = -2;        // no reply byte within the time-out
inline constexpr ResultCode kCannotSend = -3;      // request not fully written
inline constexpr ResultCode kHexChecksum = -4;
inline constexpr ResultCode kHexLineTooLong = -5;
inline constexpr ResultCode kCannotLoadFile = -6;
inline constexpr ResultCode kCannotOpenPort = -7;
inline constexpr ResultCode kHexBadDigit = -8;
inline constexpr ResultCode kHexNoData = -9;
inline constexpr ResultCode kCannotCreateFile = -10;
inline constexpr ResultCode kStatusBase = 10;      // + boot-loader status 2, 3 or 4
inline constexpr ResultCode kBootLoaderArea = 17;  // block write below 0x200 (HEX reader: -17)
inline constexpr ResultCode kNoReadData = -18;
inline constexpr ResultCode kHexMalformedRecord = -19;  // a record too short for what its type needs
inline constexpr ResultCode kUnexpectedConfig = -20;
inline constexpr ResultCode kTooMuchFlash = -21;
inline constexpr ResultCode kUnmatchedDeviceId = -23;
inline constexpr ResultCode kUnmatchedConfig = -24;
inline constexpr ResultCode kVerifyDifference = 25;
// The user stopped Program, Verify or the read-back between two blocks; the
// link stays open and the boot loader waits for its next request.
inline constexpr ResultCode kCancelled = -26;

// A status the boot loader does not define (0, 5 to 255) is an unknown reply:
// kUnknownReplyBase + status. No message has such a number, so the reply
// borrows no other message's text or exit status, and the status stays in
// the code for the text that names it.
inline constexpr ResultCode kUnknownReplyBase = 1000;

// The code of a status byte: 1 for done, 12, 13, 14 for the statuses 2, 3, 4,
// kUnknownReplyBase + status for any other.
constexpr ResultCode statusCode(std::uint8_t status) {
  if (status == 1) return kOk;
  if (status >= 2 && status <= 4) return kStatusBase + status;
  return kUnknownReplyBase + status;
}

// The status an unknown-reply code carries (either sign), or -1 for any other code.
constexpr int unknownReplyStatus(ResultCode code) {
  const long long n = code < 0 ? -static_cast<long long>(code) : code;
  return n >= kUnknownReplyBase && n <= kUnknownReplyBase + 255 ? static_cast<int>(n - kUnknownReplyBase) : -1;
}

// Every code the core returns: the named codes above (kBootLoaderArea in both
// signs), the statuses 2 to 4 as 12 to 14, and an unknown reply for each
// status the boot loader does not define (0, 5 to 255).
inline constexpr auto kAllCodes = [] {
  constexpr ResultCode named[] = {
      kOk, kSuccessful, kNoAnswer, kCannotSend, kHexChecksum, kHexLineTooLong, kCannotLoadFile,
      kCannotOpenPort, kHexBadDigit, kHexNoData, kCannotCreateFile, statusCode(2), statusCode(3),
      statusCode(4), kBootLoaderArea, -kBootLoaderArea, kNoReadData, kHexMalformedRecord, kUnexpectedConfig, kTooMuchFlash,
      kUnmatchedDeviceId, kUnmatchedConfig, kVerifyDifference, kCancelled,
  };
  constexpr std::size_t undefinedStatuses = 256 - 4;
  std::array<ResultCode, std::size(named) + undefinedStatuses> all{};
  std::size_t n = 0;
  for (ResultCode code : named) all[n++] = code;
  for (unsigned status = 0; status <= 255; ++status)
    if (status == 0 || status > 4) all[n++] = statusCode(static_cast<std::uint8_t>(status));
  return all;
}();
}  // namespace rc

}  // namespace velmo
