// The texts of how a command ended beside its message: the note after a mismatch of the file and the chip, and its JSON.
#pragma once

#include <cstdint>
#include <string>

#include "base/language.h"
#include "cli/cli_options.h"
#include "cli/json_output.h"
#include "firmware/hex_reader.h"

namespace velmo::cli {

// The note after "Unmatched device ID" or "Unmatched configuration bits":
// "configuration word 1: file 0x0F84, chip 0x3FE4 — the boot loader cannot
// change configuration words; --ignore-config programs anyway". The option
// named is program's or verify's; verifyOptions gives the byte that verify
// would need without its chip-ID check.
std::string mismatchNote(const HexMismatch& m, Command command, std::uint8_t verifyOptions, Language lang);

// The same facts as JSON: word, address, file, chip, option.
JsonObject mismatchJson(const HexMismatch& m, Command command, std::uint8_t verifyOptions);

}  // namespace velmo::cli
