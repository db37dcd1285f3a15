// The progress of program, verify and read-back: the line a terminal shows, and the same as a JSON object.
#pragma once

#include <chrono>
#include <string>

#include "base/language.h"
#include "cli/json_output.h"
#include "firmware/firmware_session.h"

namespace velmo::cli {

// "erase", "write", "verify", "read"; German "löschen", "schreiben", "vergleichen", "lesen".
std::string phaseName(FirmwarePhase phase, Language lang);

// The line without its carriage return, e.g.
// "[##########--------------]  42% write  101/241 blocks, 230 blocks/s, 0:01 left".
// Rate and time left come from the pace so far; both unknown before the first block.
std::string progressLine(FirmwarePhase phase, int done, int total, std::chrono::nanoseconds elapsed, Language lang);

// The same as one JSON object: the fields of `about` (port, command), then
// phase (in English), done, total, percent and blocksPerSecond.
JsonObject progressObject(const JsonObject& about, FirmwarePhase phase, int done, int total,
                          std::chrono::nanoseconds elapsed);

}  // namespace velmo::cli
