// ResultCode: the small signed integer every device and file operation returns.
#pragma once

namespace velmo {

// 1 is silent success, 0 success worth a message ("Successful"), anything
// else names the message whose number is its absolute value. A boot-loader
// status r other than 1 becomes 10 + r.
using ResultCode = int;

namespace rc {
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
inline constexpr ResultCode kStatusBase = 10;      // + boot-loader status
inline constexpr ResultCode kBootLoaderArea = 17;  // block write below 0x200 (HEX reader: -17)
inline constexpr ResultCode kNoReadData = -18;
inline constexpr ResultCode kUnexpectedConfig = -20;
inline constexpr ResultCode kTooMuchFlash = -21;
inline constexpr ResultCode kUnmatchedDeviceId = -23;
inline constexpr ResultCode kUnmatchedConfig = -24;
inline constexpr ResultCode kVerifyDifference = 25;
}  // namespace rc

}  // namespace velmo
