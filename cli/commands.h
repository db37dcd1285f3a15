// velmo-cli's commands: each runs on one context and returns the exit status.
#pragma once

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/config_record.h"
#include "base/language.h"
#include "app/messages.h"
#include "cli/cli_options.h"
#include "cli/closing_line.h"
#include "cli/json_output.h"
#include "cli/reporter.h"
#include "base/file_failure.h"
#include "firmware/flash_image.h"
#include "firmware/firmware_session.h"
#include "firmware/hex_reader.h"
#include "base/result_code.h"
#include "link/serial_link.h"
#include "registers/register_catalogue.h"

namespace velmo::cli {

// What a command works on: the checked command line, the stored settings with
// the command line's option bytes applied, and this run's program state. One
// per board: nothing here is shared with another context but `options`.
struct CliContext {
  const CliOptions& options;
  Language lang = Language::English;
  ConfigRecord config;
  // Everything the command says goes through it. Before the link, so that
  // it outlives the link's trace, which reports through it.
  Reporter reporter;
  SerialLink link;
  FlashImage image;
  ChipVariant chipVariant = 0;
  int hexLine = 0;
  FirmwarePhase progressPhase = FirmwarePhase::Read;  // what the blocks being done now are for
  std::string portSource;      // the VELMO_PORT value the port came from; "" for --port or auto
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();  // the command's start
  std::string chipName;        // the chip as identify names it, once identified ("PIC16F1459")
  std::optional<std::uint16_t> deviceId;  // the device ID read, once the configuration block was read
  std::optional<CommandResult> finished;  // how the command ended, once finishCommand has run
  // The HEX text that was read once: by a gang for all of its boards
  // (cli/gang.h), each parsing it against its own chip, or from standard
  // input ("-"). Empty: program and verify read options.file.
  std::span<const std::uint8_t> hexText;
  bool hexGiven = false;
  // Why the file failed to load or save, for "Cannot load file" and "Cannot
  // create file"; Kind::None while none has.
  FileFailure fileFailure;

  CliContext(const CliOptions& o, Output& output) : options(o), reporter(output, o.command) {}
};

// Reads the settings and the language, points the link at the device and
// runs the command. velmo-cli never writes the settings.
int runCli(const CliOptions& options, std::FILE* out, std::FILE* err);

// A command line that does not parse: the reason, the command's usage and
// what to try on standard error; under --json (anywhere before "--") also
// an object with code 64 on standard output. Returns 64.
int reportUsageError(const CliOptions& parsed, const std::vector<std::string>& args, const std::string& reason,
                     const std::string& tryText);

// The command of the command line on a context that is set up (the port
// chosen). The selector is what udev-rule looks for.
int runCommand(CliContext& c, const PortSelector& selector);

// Hands how the command ended to the reporter, with what the context knows
// of it (why the port or file failed, the run time), and returns the exit
// status. Stored in c.finished.
int finishCommand(CliContext& c, CommandResult result);

// finishCommand with nothing but a code and its arguments.
int report(CliContext& c, ResultCode code, std::initializer_list<MessageArg> args = {});

// The message of a failure that does not end the command (watch's failed reads).
void printMessage(CliContext& c, ResultCode code);

// The seconds since the command began.
double secondsSince(const CliContext& c);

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
