// Why a port would not open, as lines for the user: the device, the cause and, for missing rights, the remedy.
#pragma once

#include <string>

#include "base/language.h"
#include "link/port_backend.h"
#include "link/port_discovery.h"
#include "base/result_code.h"

namespace velmo {

// The lines that explain a failed open, for example
//   "/dev/ttyACM0: permission denied (Permission denied)"
//   "Remedy: join the dialout group ..."
// in the user's language, joined by "\n"; "" when nothing failed (Kind::None).
std::string openFailureText(const OpenFailure& failure, Language lang);

// For "Cannot open COM port" (code -7 or 7): appends the explanation on lines
// of its own to the message text. Any other code leaves the text as it is.
void appendOpenFailure(std::string& text, ResultCode code, const OpenFailure& failure, Language lang);

}  // namespace velmo
