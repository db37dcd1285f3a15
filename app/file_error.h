// Why a file would not load or save, as the line under "Cannot load file" or "Cannot create file".
#pragma once

#include <string>

#include "base/language.h"
#include "base/result_code.h"
#include "base/file_failure.h"

namespace velmo {

// The line that explains a failed load or save, for example
//   "/dev/full: disk full (No space left on device)"
// in the user's language, the system's own reason in parentheses where it
// gave one; "" when nothing failed (Kind::None).
std::string fileFailureText(const FileFailure& failure, Language lang);

// "Cannot load file" and "Cannot create file": code 6 or 10, either sign.
bool isFileFailureCode(ResultCode code);

// For those codes: appends the explanation on a line of its own to the message text.
// Any other code, or a failure of Kind::None, leaves the text as it is.
void appendFileFailure(std::string& text, ResultCode code, const FileFailure& failure, Language lang);

}  // namespace velmo
