// velmo-cli's set-up: settings, language, the output, the device, and how a command's end reaches the reporter.
#include "cli/commands.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "app/file_error.h"
#include "app/port_error.h"
#include "app/settings_store.h"
#include "app/messages.h"
#include "cli/gang.h"
#include "cli/link_trace.h"
#include "cli/option_table.h"
#include "cli/port_commands.h"
#include "cli/port_finding.h"
#include "cli/terminal.h"
#include "firmware/option_bits.h"
#include "link/port_backend.h"
#include "registers/chip_identification.h"

#ifdef _WIN32
#include "base/utf16_text.h"
#endif

namespace velmo::cli {

// Uses the steady clock, so a change of the system time during a long run does not alter the
// result. For a single board, runCli resets c.started after the port is chosen.
double secondsSince(const CliContext& c) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
}

int finishCommand(CliContext& c, CommandResult r) {
  r.seconds = secondsSince(c);
  r.verifyOptions = static_cast<std::uint8_t>(c.config.verifyOptions | opt::kVerifyReadHex);
  r.openFailure = lastOpenFailure(c.link);
  r.fileFailure = c.fileFailure;
  r.portSource = c.portSource;
  const int status = c.reporter.finish(r);
  c.finished = std::move(r);
  return status;
}

// The arguments are copied into a vector because an initializer_list does not own its elements,
// while the result lives on in c.finished.
int report(CliContext& c, ResultCode code, std::initializer_list<MessageArg> args) {
  CommandResult r;
  r.code = code;
  r.args.assign(args.begin(), args.end());
  return finishCommand(c, std::move(r));
}

void printMessage(CliContext& c, ResultCode code) { c.reporter.message(code, lastOpenFailure(c.link), c.fileFailure); }

namespace {

bool readsStandardInput(const CliOptions& o) {
  return (o.command == Command::Program || o.command == Command::Verify) && o.file == "-";
}

// All of a stream, as far as it can be read.
std::string readAll(std::FILE* in) {
  std::string s;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) s.append(buf, n);
  return s;
}

// VELMO_PORT as UTF-8; nullptr when unset.
const char* velmoPortVariable() {
#ifdef _WIN32
  // Static, so that the returned pointer stays valid after the call; the next call overwrites the
  // text.
  static std::string value;
  const wchar_t* wide = ::_wgetenv(L"VELMO_PORT");
  if (wide == nullptr) return nullptr;
  value = toUtf8(wide);
  return value.c_str();
#else
  return std::getenv("VELMO_PORT");
#endif
}

}  // namespace

// Needs c.port and the link's device set beforehand for commands that talk to a board. Help and
// Version are answered in runCli before a context exists; if they came here they would count as a
// usage error.
int runCommand(CliContext& c, const PortSelector& selector) {
  switch (c.options.command) {
    case Command::Program: return commandProgram(c);
    case Command::Verify: return commandVerify(c);
    case Command::Read: return commandRead(c);
    case Command::Run: return commandRun(c);
    case Command::Identify: return commandIdentify(c);
    case Command::Peek: return commandPeek(c);
    case Command::Poke: return commandPoke(c);
    case Command::Watch: return commandWatch(c);
    case Command::Describe: return commandDescribe(c);
    case Command::Registers: return commandRegisters(c);
    case Command::Ports: return commandPorts(c);
    case Command::UdevRule: return commandUdevRule(c, selector);
    case Command::Help:
    case Command::Version: break;
  }
  return kExitUsage;
}

static OutputSettings outputSettings(const CliOptions& options, std::FILE* out, std::FILE* err, Language lang) {
  OutputSettings o;
  o.out = out;
  o.err = err;
  o.json = options.json;
  o.quiet = options.quiet;
  o.verbose = options.verbose;
  o.lang = lang;
  // Progress is drawn on a terminal only; the trace's lines would only push it up line by line.
  if (!options.json && !options.quiet && !options.verbose && err == stderr) o.columns = stderrTerminalColumns();
  return o;
}

int reportUsageError(const CliOptions& parsed, const std::vector<std::string>& args, const std::string& reason,
                     const std::string& tryText) {
  CliOptions options = parsed;
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--json") options.json = true;
  }
  const bool named = options.command != Command::Help && options.command != Command::Version;
  const Language lang = options.language.value_or(detectLanguage());
  Output output(outputSettings(options, stdout, stderr, lang));
  output.write(stderr, "velmo-cli: " + reason + "\n" + usageText(options.command, lang));
  if (options.json) {
    JsonObject o;
    o.addNull("port");
    if (named) o.addString("command", commandRow(options.command).name); else o.addNull("command");
    o.addNumber("code", kExitUsage).addString("message", reason);
    output.write(stdout, o.text() + "\n", true);
  }
  output.write(stderr, formatMessage(cli_text::kTryHelp.in(lang), {tryText}) + "\n");
  return kExitUsage;
}

int runCli(const CliOptions& options, std::FILE* out, std::FILE* err) {
  const Language lang = options.language.value_or(detectLanguage());
  // Ctrl+C and SIGTERM stop a command that talks to a board between two
  // transfers, so that it can say what it did and leave the link clean.
  std::optional<CancelOnInterrupt> cancel;
  if (needsBoard(options.command)) cancel.emplace();

  Output output(outputSettings(options, out, err, lang));
  CliContext c(options, output);
  c.lang = lang;
  switch (options.command) {
    case Command::Help:
      output.write(out, helpText(options.helpTopic.value_or(Command::Help), lang), true);
      return 0;
    case Command::Version:
      if (options.json) {
        CommandResult r;
        r.code = rc::kSuccessful;
        r.data.addString("version", versionNumber());
        return finishCommand(c, std::move(r));
      }
      output.write(out, versionText(), true);
      return 0;
    default:
      break;
  }

  // The stored settings give the port; their option bytes only when asked
  // for, since they are what the window's menus were last left at.
  c.config.setOptionDefaults();
  std::string storedHexPath;
  loadSettings(c.config, storedHexPath);
  if (!options.storedOptions) c.config.setOptionDefaults();
  if (options.saveOptions) c.config.saveOptions = *options.saveOptions;
  if (options.programOptions) c.config.programOptions = *options.programOptions;
  if (options.verifyOptions) c.config.verifyOptions = *options.verifyOptions;
  // The named options change their bits of whatever byte that left.
  c.config.saveOptions = options.saveEdits.applied(c.config.saveOptions);
  c.config.programOptions = options.programEdits.applied(c.config.programOptions);
  c.config.verifyOptions = options.verifyEdits.applied(c.config.verifyOptions);

  // The board's port: --port, else VELMO_PORT, else the one whose boot loader
  // answers. The port that velmo stored is not velmo-cli's default.
  PortSelector selector;
  std::string error;
  const bool findsBoard = needsBoard(options.command) || options.command == Command::UdevRule;
  const char* velmoPort = velmoPortVariable();
  if (findsBoard && !portSelectorFor(options, velmoPort, selector, error, c.lang)) return c.reporter.usageError(error);
  if (findsBoard && !options.port && velmoPort != nullptr && velmoPort[0] != '\0') c.portSource = velmoPort;

  // A program or verify from standard input reads it whole first, once for every board.
  std::string input;
  if (readsStandardInput(options)) {
    input = readAll(stdin);
    c.hexText = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    c.hexGiven = true;
  }
  // Several ports, all, or --repeat: each board on a thread of its own.
  if (needsBoard(options.command) && isGang(options, selector)) {
    std::vector<PortSelector> selectors;
    for (const std::string& text : options.ports)
      if (const auto s = parsePortSelector(text)) selectors.push_back(*s);
    if (selectors.empty()) selectors.push_back(selector);
    return runGang(c, selectors);
  }
  if (needsBoard(options.command)) {
    if (selector.kind == PortSelector::Kind::Device) c.reporter.setPort(shownPortName(selector.device));
    std::string device;
    if (const int status = choosePort(c, selector, FindEnvironment{}, device); status >= 0) return status;
    c.link.deviceName = [device] { return device; };
    c.reporter.setPort(shownPortName(device));
  }
  // As in the dialog: a closed link forgets the chip.
  c.link.onClosed = [&c] { c.chipVariant = 0; };
  // The command's time starts once its board is found; a --wait is not part of it.
  c.started = std::chrono::steady_clock::now();
  traceLink(c.link, c.reporter, c.started);

  const int status = runCommand(c, selector);
  closeLink(c.link);
  return status;
}

}  // namespace velmo::cli
