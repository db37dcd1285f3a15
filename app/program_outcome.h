// What a Program that stopped (failed or cancelled) left in the chip, as both front ends say it after the message.
#pragma once

#include "firmware/firmware_session.h"

namespace velmo {

// The number of the string table's text: "the chip is unchanged", "the chip
// holds a partial program", "the program is written and compared", "the
// program is written, not compared", or, when the read-back stopped part
// way, "the program is written, but not all of it compared".
int chipTextAfterProgram(const FirmwareOutcome& outcome);

}  // namespace velmo
