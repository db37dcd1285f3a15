// velmo-cli's commands: each runs on one context and returns the exit status.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

#include "app/config_record.h"
#include "base/language.h"
#include "app/messages.h"
#include "cli/cli_options.h"
#include "firmware/flash_image.h"
#include "base/result_code.h"
#include "link/serial_link.h"
#include "registers/register_catalogue.h"

namespace velmo {
class FileContent;
}

namespace velmo::cli {

// What a command works on: the checked command line, the stored settings with
// the command line's option bytes applied, and this run's program state.
struct CliContext {
  const CliOptions& options;
  Language lang = Language::English;
  ConfigRecord config;
  SerialLink link;
  FlashImage image;
  ChipVariant chipVariant = 0;
  int hexLine = 0;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool progressShown = false;  // standard error is a terminal and not --quiet
  // Each port of a gang (cli/gang.h) has the HEX file that was read once for
  // all of them, parses it against its own chip, and reports each block's progress.
  const FileContent* hexContent = nullptr;  // nullptr: program and verify read options.file
  std::function<void(int done, int total)> onProgress;
  std::string reported;  // the first line of the message report() printed last

  explicit CliContext(const CliOptions& o) : options(o) {}
};

// Reads the settings and the language, points the link at the device and
// runs the command. velmo-cli never writes the settings.
int runCli(const CliOptions& options, std::FILE* out, std::FILE* err);

// The command of the command line on a context that is set up (the port
// chosen). The selector is what udev-rule looks for.
int runCommand(CliContext& c, const PortSelector& selector);

// 0 for the codes of success (1 and 0), else the number of the message shown
// (messageNumber: 11 for every unknown reply of the boot loader); a number
// too large for an exit status gives 1.
int exitStatus(ResultCode code);

// Prints what the dialog's reportResult would show: nothing for 1,
// "Successful" on out, a failure on err ("Cannot open COM port" with the
// port and the cause on the lines after it). Returns exitStatus(code).
int report(CliContext& c, ResultCode code, std::initializer_list<MessageArg> args = {});

// velmo-cli's own texts beside the string table.
enum class CliText { ApplicationPresent, NoApplication };
const char* cliText(CliText id, Language lang);

int commandProgram(CliContext& c);
int commandVerify(CliContext& c);
int commandRead(CliContext& c);
int commandRun(CliContext& c);

int commandIdentify(CliContext& c);
int commandPeek(CliContext& c);
int commandPoke(CliContext& c);
int commandWatch(CliContext& c);
int commandDescribe(CliContext& c);
int commandRegisters(CliContext& c);

}  // namespace velmo::cli
