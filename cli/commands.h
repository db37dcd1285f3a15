// velmo-cli's commands: each runs on one context and returns the exit status.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app/config_record.h"
#include "base/language.h"
#include "app/messages.h"
#include "cli/cli_options.h"
#include "cli/closing_line.h"
#include "cli/json_output.h"
#include "firmware/file_failure.h"
#include "firmware/flash_image.h"
#include "firmware/firmware_session.h"
#include "firmware/hex_reader.h"
#include "base/result_code.h"
#include "link/serial_link.h"
#include "registers/register_catalogue.h"

namespace velmo {
class FileContent;
}

namespace velmo::cli {

// How a command ended, for its text (message, notes, closing line) or its
// JSON object. Filled by the command, put out by finishCommand.
struct CommandResult {
  ResultCode code = rc::kOk;             // 1 and 0 are success
  std::vector<MessageArg> args;          // the message's argument (HEX line, word address)
  std::optional<int> status;             // an exit status of velmo-cli's own (65), instead of the message number's
  std::string ownMessage;                // the text of such a status, English; shown instead of a message
  bool messageShown = false;             // the message went out as text already (watch's failed reads)
  std::optional<HexMismatch> mismatch;   // -23 / -24: which word, both values
  std::optional<Closing> closing;        // the closing line, told on success
  JsonObject data;                       // the command's own fields of its JSON object
  double seconds = 0;                    // set by finishCommand: the command's run time
};

// What a command works on: the checked command line, the stored settings with
// the command line's option bytes applied, and this run's program state. One
// per board: nothing here is shared with another context but `options`.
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
  bool progressShown = false;  // standard error is a terminal, and neither --quiet nor -v
  std::string port;            // the device the command talks to, as the user names it; "" for none
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();  // the command's start
  std::string chipName;        // the chip as identify names it, once identified ("PIC16F1459")
  std::optional<std::uint16_t> deviceId;  // the device ID read, once the configuration block was read
  std::optional<CommandResult> finished;  // how the command ended, once finishCommand has run
  // Each port of a gang (cli/gang.h) has the HEX file that was read once for
  // all of them, parses it against its own chip, and reports each block's progress.
  const FileContent* hexContent = nullptr;  // nullptr: program and verify read options.file
  std::function<void(int done, int total)> onProgress;
  std::function<void(FirmwarePhase phase)> onPhase;
  std::string reported;  // the first line of the message printed last
  // Why the file failed to load or save, for "Cannot load file" and "Cannot
  // create file"; Kind::None while none has.
  FileFailure fileFailure;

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

// Puts out how the command ended and returns its exit status. As text: what
// the dialog's reportResult would show (nothing for 1, "Successful" on out,
// a failure on err, "Cannot open COM port" with the port and the cause on the
// lines after it, "Cannot load file" and "Cannot create file" with the path
// and the cause (c.fileFailure) on the line after it), a mismatch's note
// after its message, and on success the
// closing line on err unless --quiet. With --json: one object on out with
// port, command, code (the exit status), message (English), the result's
// data, mismatch and detail, and seconds. Stored in c.finished.
int finishCommand(CliContext& c, CommandResult result);

// finishCommand with nothing but a code and its arguments.
int report(CliContext& c, ResultCode code, std::initializer_list<MessageArg> args = {});

// The message of a failure on err as text, also under --json (watch's
// failed reads, which do not end it).
void printMessage(CliContext& c, ResultCode code);

// The fields every JSON object of velmo-cli starts with: port (null when
// none), command.
JsonObject jsonAbout(const CliContext& c);

// The note after "Unmatched device ID" or "Unmatched configuration bits":
// "configuration word 1: file 0x0F84, chip 0x3FE4 — the boot loader cannot
// change configuration words; --ignore-config programs anyway". The option
// named is program's or verify's; verifyOptions gives the byte that verify
// would need without its chip-ID check.
std::string mismatchNote(const HexMismatch& m, Command command, std::uint8_t verifyOptions, Language lang);

// The seconds since the command began.
double secondsSince(const CliContext& c);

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
