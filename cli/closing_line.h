// The one line velmo-cli ends a successful program, verify, read, run or poke with, on standard error: what was done and how long it took.
#pragma once

#include <string>

#include "base/language.h"
#include "cli/cli_options.h"

namespace velmo::cli {

// What a command did, as far as its closing line tells it; each command
// fills the fields it has. The commands that answer on standard output
// (identify, peek, watch, ports, ...) have none: their output is the answer.
struct Closing {
  Command command = Command::Help;
  double seconds = 0;
  // program
  int blocksWritten = 0;
  int blocksErased = 0;
  int blocksSkipped = 0;
  bool verified = false;  // the blocks written were read back and compared
  bool started = false;   // program, run: the application was started
  bool chipNotChecked = false;  // program, verify: the file names no chip, so it was not compared with this one
  // read: the program words the file stands for, from firstWord to the last, and the file
  int words = 0;
  int firstWord = 0;
  std::string file;
  // poke: the register as given, and the value written
  std::string target;
  std::string value;
};

// "Programmed 4 blocks, erased 236, verified, application started (0.61 s)",
// "Saved 7680 words of program memory (0x0200 to 0x1FFF) to backup.hex (0.27 s)"
// as the dialog says it, "Verified: identical (0.20 s)",
// "Application started (0.01 s)", "Wrote 20 to LATA (0.01 s)"; German with a
// decimal comma. Empty for a command that has none.
std::string closingLine(const Closing& done, Language lang);

}  // namespace velmo::cli
