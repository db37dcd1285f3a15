// velmo-cli's set-up and reporting: settings, language, device, exit statuses, results as text or JSON.
#include "cli/commands.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "app/file_error.h"
#include "app/port_error.h"
#include "app/settings_store.h"
#include "cli/gang.h"
#include "cli/link_trace.h"
#include "cli/option_table.h"
#include "cli/port_finding.h"
#include "cli/terminal.h"
#include "firmware/option_bits.h"
#include "link/port_backend.h"
#include "registers/chip_identification.h"

#ifdef _WIN32
#include "base/utf16_text.h"
#endif

namespace velmo::cli {

int exitStatus(ResultCode code) {
  if (code == rc::kOk || code == rc::kSuccessful) return 0;
  const int n = messageNumber(code);
  return n > 255 ? 1 : n;
}

double secondsSince(const CliContext& c) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
}

JsonObject jsonAbout(const CliContext& c) {
  JsonObject o;
  if (c.port.empty())
    o.addNull("port");
  else
    o.addString("port", c.port);
  o.addString("command", commandRow(c.options.command).name);
  return o;
}

namespace {

// The word of a mismatch as the note names it, and its address.
const char* mismatchWord(std::size_t word, bool de) {
  if (word == kDeviceIdWord) return de ? "Chip-ID" : "device ID";
  if (word == kConfig1Word) return de ? "Konfigurationswort 1" : "configuration word 1";
  return de ? "Konfigurationswort 2" : "configuration word 2";
}

// "0x0F84", or "0x??84" for a byte the file's record did not hold.
std::string fileValueText(const HexMismatch& m) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int nibble = 3; nibble >= 0; --nibble) {
    const bool known = (m.fileMask >> (4 * nibble)) & 0xF;
    s += known ? kDigits[(m.fileValue >> (4 * nibble)) & 0xF] : '?';
  }
  return s;
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFF);
  return buf;
}

// " (PIC16F1454)" after a device ID that names a chip.
std::string chipOf(std::uint16_t deviceId, std::uint16_t mask) {
  if (mask != 0xFFFF) return "";
  const auto chip = decodeDeviceId(deviceId);
  return chip ? " (" + chip->name + ")" : "";
}

// The option that goes past a mismatch.
std::string passingOption(const HexMismatch& m, Command command, std::uint8_t verifyOptions) {
  const bool deviceId = m.word == kDeviceIdWord;
  if (command == Command::Program) return deviceId ? "--ignore-device-id" : "--ignore-config";
  if (!deviceId) return "--no-config";
  char buf[32];
  std::snprintf(buf, sizeof buf, "--verify-options 0x%02X",
                unsigned(verifyOptions & static_cast<std::uint8_t>(~opt::kVerifyChipId)));
  return buf;
}

JsonObject mismatchJson(const HexMismatch& m, Command command, std::uint8_t verifyOptions) {
  JsonObject o;
  o.addString("word", mismatchWord(m.word, false));
  o.addHex("address", static_cast<unsigned>(kConfigBlock + m.word), 4);
  o.addString("file", fileValueText(m));
  o.addHex("chip", m.chipValue, 4);
  o.addString("option", passingOption(m, command, verifyOptions));
  return o;
}

// The code of a result as velmo-cli's JSON gives it: the exit status.
int resultStatus(const CommandResult& r) { return r.status ? *r.status : exitStatus(r.code); }

}  // namespace

std::string mismatchNote(const HexMismatch& m, Command command, std::uint8_t verifyOptions, Language lang) {
  const bool de = lang == Language::German;
  const bool deviceId = m.word == kDeviceIdWord;
  std::string s = std::string(mismatchWord(m.word, de)) + (de ? ": Datei " : ": file ") + fileValueText(m);
  if (deviceId) s += chipOf(m.fileValue, m.fileMask);
  s += (de ? ", Chip " : ", chip ") + hex4(m.chipValue);
  if (deviceId) s += chipOf(m.chipValue, 0xFFFF);
  s += " \xE2\x80\x94 ";
  if (deviceId)
    s += de ? "die Datei ist f\xC3\xBCr einen anderen Chip; " : "the file is for another chip; ";
  else if (command == Command::Program)
    s += de ? "der Urlader kann Konfigurationsw\xC3\xB6rter nicht \xC3\xA4ndern; "
            : "the boot loader cannot change configuration words; ";
  s += passingOption(m, command, verifyOptions);
  if (command == Command::Program)
    s += de ? " programmiert trotzdem" : " programs anyway";
  else
    s += de ? " vergleicht trotzdem" : " verifies anyway";
  return s;
}

int finishCommand(CliContext& c, CommandResult r) {
  const int status = resultStatus(r);
  const double seconds = secondsSince(c);
  r.seconds = seconds;
  const std::uint8_t verifyOptions = static_cast<std::uint8_t>(c.config.verifyOptions | opt::kVerifyReadHex);
  if (c.options.json) {
    JsonObject o = jsonAbout(c);
    o.addNumber("code", status);
    if (!r.ownMessage.empty()) {
      o.addString("message", r.ownMessage);
    } else {
      const ResultMessage m = resultMessage(r.code, Language::English, r.args);
      o.addString("message", m.shown ? m.text : messageText(0, Language::English));
      const std::string detail = openFailureText(lastOpenFailure(c.link), Language::English);
      if ((r.code == rc::kCannotOpenPort || r.code == -rc::kCannotOpenPort) && !detail.empty())
        o.addString("detail", detail);
      const std::string fileDetail = fileFailureText(c.fileFailure, Language::English);
      if (isFileFailureCode(r.code) && !fileDetail.empty()) o.addString("detail", fileDetail);
    }
    o.append(r.data);
    if (r.mismatch) {
      o.addObject("mismatch", mismatchJson(*r.mismatch, c.options.command, verifyOptions));
      o.addString("detail", mismatchNote(*r.mismatch, c.options.command, verifyOptions, Language::English));
    }
    o.addDecimal("seconds", seconds, 3);
    writeJsonLine(c.out, o);
  } else {
    if (!r.ownMessage.empty()) {
      c.reported = r.ownMessage.substr(0, r.ownMessage.find('\n'));
      std::fprintf(c.err, "%s\n", r.ownMessage.c_str());
    } else if (!r.messageShown) {
      ResultMessage m = resultMessage(r.code, c.lang, r.args);
      appendOpenFailure(m.text, r.code, lastOpenFailure(c.link), c.lang);
      appendFileFailure(m.text, r.code, c.fileFailure, c.lang);
      if (m.shown) {
        c.reported = m.text.substr(0, m.text.find('\n'));
        std::fprintf(m.warning ? c.err : c.out, "%s\n", m.text.c_str());
      }
    }
    if (r.mismatch)
      std::fprintf(c.err, "%s\n", mismatchNote(*r.mismatch, c.options.command, verifyOptions, c.lang).c_str());
    if (status == 0 && r.closing && !c.options.quiet) {
      Closing closing = *r.closing;
      closing.seconds = seconds;
      const std::string line = closingLine(closing, c.lang);
      if (!line.empty()) std::fprintf(c.err, "%s\n", line.c_str());
    }
    std::fflush(c.out);
    std::fflush(c.err);
  }
  c.finished = std::move(r);
  return status;
}

int report(CliContext& c, ResultCode code, std::initializer_list<MessageArg> args) {
  CommandResult r;
  r.code = code;
  r.args.assign(args.begin(), args.end());
  return finishCommand(c, std::move(r));
}

void printMessage(CliContext& c, ResultCode code) {
  ResultMessage m = resultMessage(code, c.lang);
  appendOpenFailure(m.text, code, lastOpenFailure(c.link), c.lang);
  appendFileFailure(m.text, code, c.fileFailure, c.lang);
  if (!m.shown) return;
  std::fprintf(c.err, "%s\n", m.text.c_str());
  std::fflush(c.err);
}

const char* cliText(CliText id, Language lang) {
  const bool de = lang == Language::German;
  switch (id) {
    case CliText::ApplicationPresent: return de ? "Anwendung vorhanden" : "Application present";
    case CliText::NoApplication: return de ? "Keine Anwendung" : "No application";
  }
  return "";
}

namespace {

// VELMO_PORT as UTF-8; nullptr when unset.
const char* velmoPortVariable() {
#ifdef _WIN32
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

int runCli(const CliOptions& options, std::FILE* out, std::FILE* err) {
  switch (options.command) {
    case Command::Help:
      std::fputs(helpText(options.helpTopic.value_or(Command::Help)).c_str(), out);
      return 0;
    case Command::Version:
      if (options.json) {
        JsonObject o;
        o.addNull("port").addString("command", "version").addNumber("code", 0);
        o.addString("message", messageText(0, Language::English)).addString("version", versionNumber());
        writeJsonLine(out, o);
      } else {
        std::fputs(versionText().c_str(), out);
      }
      return 0;
    default:
      break;
  }

  // Ctrl+C and SIGTERM stop a command that talks to a board between two
  // transfers, so that it can say what it did and leave the link clean.
  std::optional<CancelOnInterrupt> cancel;
  if (needsBoard(options.command)) cancel.emplace();

  CliContext c(options);
  c.out = out;
  c.err = err;
  c.lang = options.language.value_or(detectLanguage());
  // The trace's lines would break a line that is redrawn in place.
  c.progressShown = !options.quiet && !options.verbose && stderrIsTerminal();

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
  if (findsBoard && !portSelectorFor(options, velmoPortVariable(), selector, error)) {
    std::fprintf(err, "velmo-cli: %s\nTry 'velmo-cli --help'.\n", error.c_str());
    return kExitUsage;
  }
  // Several ports, all, or --repeat: each board on a thread of its own.
  if (needsBoard(options.command) && isGang(options, selector)) {
    std::vector<PortSelector> selectors;
    for (const std::string& text : options.ports)
      if (const auto s = parsePortSelector(text)) selectors.push_back(*s);
    if (selectors.empty()) selectors.push_back(selector);
    GangEnvironment env;
    env.terminalColumns = c.progressShown ? stderrTerminalColumns() : 0;
    return runGang(c, selectors, env);
  }
  if (needsBoard(options.command)) {
    std::string device;
    if (const int status = choosePort(c, selector, FindEnvironment{}, device); status >= 0) return status;
    c.link.deviceName = [device] { return device; };
    c.port = shownPortName(device);
  }
  // As in the dialog: a closed link forgets the chip.
  c.link.onClosed = [&c] { c.chipVariant = 0; };
  // The command's time starts once its board is found; a --wait is not part of it.
  c.started = std::chrono::steady_clock::now();
  if (options.verbose) traceLinkTo(c.link, c.err, c.started);

  const int status = runCommand(c, selector);
  closeLink(c.link);
  return status;
}

}  // namespace velmo::cli
