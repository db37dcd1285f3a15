// velmo-cli's set-up and reporting: settings, language, device, exit statuses and the message texts.
#include "cli/commands.h"

#include <cstdlib>
#include <string>

#include "app/port_error.h"
#include "app/settings_store.h"
#include "cli/port_finding.h"
#include "cli/terminal.h"
#include "link/port_backend.h"

#ifdef _WIN32
#include "link/win32_text.h"
#endif

namespace velmo::cli {

int exitStatus(ResultCode code) {
  if (code == rc::kOk || code == rc::kSuccessful) return 0;
  const int n = messageNumber(code);
  return n > 255 ? 1 : n;
}

int report(CliContext& c, ResultCode code, std::initializer_list<MessageArg> args) {
  ResultMessage m = resultMessage(code, c.lang, args);
  appendOpenFailure(m.text, code, lastOpenFailure(c.link), c.lang);
  if (m.shown) {
    std::FILE* to = m.warning ? c.err : c.out;
    std::fprintf(to, "%s\n", m.text.c_str());
    std::fflush(to);
  }
  return exitStatus(code);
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

}  // namespace

int runCli(const CliOptions& options, std::FILE* out, std::FILE* err) {
  switch (options.command) {
    case Command::Help:
      std::fputs(helpText(options.helpTopic.value_or(Command::Help)).c_str(), out);
      return 0;
    case Command::Version:
      std::fputs(versionText().c_str(), out);
      return 0;
    default:
      break;
  }

  CliContext c(options);
  c.out = out;
  c.err = err;
  c.lang = options.language.value_or(detectLanguage());
  c.progressShown = !options.quiet && stderrIsTerminal();

  // The stored settings give the port; their option bytes only when asked
  // for, since they are what the window's menus were last left at.
  c.config.setOptionDefaults();
  std::string storedHexPath;
  loadSettings(c.config, storedHexPath);
  if (!options.storedOptions) c.config.setOptionDefaults();
  if (options.saveOptions) c.config.saveOptions = *options.saveOptions;
  if (options.programOptions) c.config.programOptions = *options.programOptions;
  if (options.verifyOptions) c.config.verifyOptions = *options.verifyOptions;

  // The board's port: --port, else VELMO_PORT, else the one whose boot loader
  // answers. The port that velmo stored is not velmo-cli's default.
  PortSelector selector;
  std::string error;
  const bool findsBoard = needsBoard(options.command) || options.command == Command::UdevRule;
  if (findsBoard && !portSelectorFor(options, velmoPortVariable(), selector, error)) {
    std::fprintf(err, "velmo-cli: %s\nTry 'velmo-cli --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (needsBoard(options.command)) {
    std::string device;
    if (const int status = choosePort(c, selector, FindEnvironment{}, device); status >= 0) return status;
    c.link.deviceName = [device] { return device; };
  }
  // As in the dialog: a closed link forgets the chip.
  c.link.onClosed = [&c] { c.chipVariant = 0; };

  const int status = runCommand(c, selector);
  closeLink(c.link);
  return status;
}

}  // namespace velmo::cli
