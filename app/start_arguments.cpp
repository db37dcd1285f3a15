// Splits the desktop program's arguments into the port to use, the HEX file to program or to open, and help or version.
#include "app/start_arguments.h"

#include "app/messages.h"
#include <string_view>

namespace velmo {

namespace {

// An option that takes a value, as "--name VALUE" or "--name=VALUE".
struct ValueOption {
  std::string_view name;
  // A pointer to member lets the one loop in parseStartArguments fill whichever field the matched
  // row names, through out.*o.target.
  std::optional<std::string> StartArguments::*target;
};

// A further option with a value needs only a row here to be parsed in both spellings; its help
// text is separate, in startHelpText.
constexpr ValueOption kValueOptions[] = {
    {"--port", &StartArguments::portPath},
    {"--open", &StartArguments::openFile},
};

}  // namespace

// One pass sorts the arguments, and the plain ones are dealt with after it, because --open may
// come later on the line. For "velmo a.hex --open b.hex", openFile becomes b.hex, a.hex lands in
// ignored and hexFile stays unset.
StartArguments parseStartArguments(std::span<const std::string> argv) {
  StartArguments out;
  std::vector<std::string> files;    // the plain arguments, in order
  // Runs parallel to files: filesAt[k] is the size ignored had when files[k] was met, not counting
  // the plain arguments before it.
  std::vector<std::size_t> filesAt;  // where each of them goes among the ignored ones, if set aside
  bool optionsEnded = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // A single dash does not make an option: "-x" is a plain argument and can become hexFile.
    if (optionsEnded || !a.starts_with("--")) {
      filesAt.push_back(out.ignored.size());
      files.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--help") {
      out.help = true;
      continue;
    }
    if (a == "--version") {
      out.version = true;
      continue;
    }
    bool known = false;
    for (const ValueOption& o : kValueOptions) {
      if (a == o.name) {
        known = true;
        // The next argument is the value whatever it looks like, and ++i keeps the outer loop from
        // reading it again: "--port --help" sets portPath to "--help" and leaves help false.
        if (i + 1 < argv.size()) {
          const std::string& value = argv[++i];
          // An empty value is consumed but does not clear an earlier one. When an option is
          // repeated, the last value that is not empty wins.
          if (!value.empty()) out.*o.target = value;
        } else {
          // Not added to unknownOptions, so that startUsageError reports a missing value rather
          // than an unknown option.
          out.ignored.push_back(a);
          if (!out.missingValue) out.missingValue = a;
        }
      } else if (a.size() > o.name.size() && a.starts_with(o.name) && a[o.name.size()] == '=') {
        known = true;
        // "--port" has 6 characters, so the value starts at position 7; "--port=" is only 7 long
        // and sets nothing. "--portable" has no '=' at position 6 and ends up unknown.
        if (a.size() > o.name.size() + 1) out.*o.target = a.substr(o.name.size() + 1);
      }
    }
    // "--help" and "--version" are compared whole, so "--help=x" arrives here too.
    if (!known) {
      out.ignored.push_back(a);
      out.unknownOptions.push_back(a);
    }
  }

  // The first plain argument is the file to program, unless --open chose a
  // file to start with: then every plain argument is set aside.
  const std::size_t programmed = out.openFile ? 0 : 1;
  if (programmed == 1 && !files.empty()) out.hexFile = files.front();
  // Goes from the back so that an insertion does not shift the places still to be used. For "a.hex
  // --x b.hex --y c.hex", ignored is {--x, --y} and filesAt is {0, 1, 2}: c.hex goes in at 2, then
  // b.hex at 1, giving --x, b.hex, --y, c.hex. The loop stops before a.hex, which is hexFile.
  for (std::size_t k = files.size(); k-- > programmed;) {
    out.ignored.insert(out.ignored.begin() + static_cast<std::ptrdiff_t>(filesAt[k]), files[k]);
  }
  return out;
}

StartArguments parseStartArguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A std::string must not be built from a null pointer; an empty string in its place keeps the
  // later arguments at their index.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return parseStartArguments(args);
}

// Looks at neither unknownOptions nor missingValue: "--help --x" has an answer here and an error
// in startUsageError, so the order in which the caller asks decides.
std::optional<std::string> startAnswerText(const StartArguments& args, Language lang) {
  if (args.help) return startHelpText(lang);
  if (args.version) return startVersionText();
  return std::nullopt;
}

std::optional<std::string> startUsageError(const StartArguments& args, Language lang) {
  std::string what;
  // Only one problem is reported: the first unknown option goes before a missing value.
  if (!args.unknownOptions.empty())
    what = formatMessage(start_text::kUnknownOption.in(lang), {args.unknownOptions.front()});
  else if (args.missingValue)
    what = formatMessage(start_text::kNeedsValue.in(lang), {*args.missingValue});
  else
    return std::nullopt;
  const std::string help = startHelpText(lang);
  // Takes the help text's first line with its line feed, so startHelpText must keep the usage line
  // first and in one piece.
  const std::string usage = help.substr(0, help.find('\n') + 1);
  return "velmo: " + what + "\n" + usage + formatMessage(start_text::kTryHelp.in(lang), {std::string("velmo --help")}) +
         "\n";
}

// Usage, port and settings lines differ by platform and the rest is shared, so a changed option
// may need editing in both #ifdef branches and in both languages.
std::string startHelpText(Language lang) {
#ifdef _WIN32
  constexpr const char* kPortEn = "  --port PORT       use PORT (COMn or a device path) instead of the stored port\n";
  constexpr const char* kPortDe =
      "  --port PORT        PORT (COMn oder ein Gerätepfad) statt des gespeicherten\n"
      "                     Ports verwenden\n";
  constexpr const char* kSettingsEn = "Settings: HKEY_CURRENT_USER\\Software\\quorn\\velmo\n";
  constexpr const char* kSettingsDe = "Einstellungen: HKEY_CURRENT_USER\\Software\\quorn\\velmo\n";
  constexpr const char* kUsageEn = "Usage: velmo [--port PORT] [--open FILE.hex | FILE.hex]\n";
  constexpr const char* kUsageDe = "Aufruf: velmo [--port PORT] [--open DATEI.hex | DATEI.hex]\n";
#else
  constexpr const char* kPortEn =
      "  --port PATH       use the device PATH (tamrin-sim's pseudo-terminal, a device\n"
      "                    outside the port list) instead of the stored port\n";
  constexpr const char* kPortDe =
      "  --port PFAD        das Gerät PFAD (das Pseudo-Terminal von tamrin-sim, ein Gerät\n"
      "                     außerhalb der Portliste) statt des gespeicherten Ports verwenden\n";
  constexpr const char* kSettingsEn = "Settings: $XDG_CONFIG_HOME/quorn/velmo.conf (~/.config/quorn/velmo.conf)\n";
  constexpr const char* kSettingsDe = "Einstellungen: $XDG_CONFIG_HOME/quorn/velmo.conf (~/.config/quorn/velmo.conf)\n";
  constexpr const char* kUsageEn = "Usage: velmo [--port PATH] [--open FILE.hex | FILE.hex]\n";
  constexpr const char* kUsageDe = "Aufruf: velmo [--port PFAD] [--open DATEI.hex | DATEI.hex]\n";
#endif
  if (lang == Language::German) {
    return std::string(kUsageDe) +
           "        velmo --help | --version\n"
           "\n"
           "Register ansehen und Firmware programmieren für PIC16F145x mit dem\n"
           "USB-Bootloader Tamrin, in einem Fenster.\n"
           "\n"
           "  DATEI.hex          DATEI.hex sofort mit den gespeicherten Optionen von\n"
           "                     \"Programmieren\" schreiben, dann schließen\n"
           "  --open DATEI.hex   mit DATEI.hex im Pfadfeld starten; auf den Chip wird erst\n"
           "                     geschrieben, wenn Sie \"Programmieren\" drücken\n" +
           kPortDe +
           "  --help             diesen Text zeigen\n"
           "  --version          die Version zeigen\n"
           "\n" +
           kSettingsDe;
  }
  // Starting from a std::string makes each + a concatenation; two plain character pointers cannot
  // be added.
  return std::string(kUsageEn) +
         "       velmo --help | --version\n"
         "\n"
         "The register inspector and firmware tool for PIC16F145x chips that run the\n"
         "Tamrin USB boot loader, in one window.\n"
         "\n"
         "  FILE.hex          program FILE.hex at once with the stored Program options,\n"
         "                    then close\n"
         "  --open FILE.hex   start with FILE.hex in the path field; nothing is written\n"
         "                    to the chip until you press Program\n" +
         kPortEn +
         "  --help            show this text\n"
         "  --version         show the version\n"
         "\n" +
         kSettingsEn;
}

std::string startVersionText() { return std::string("velmo ") + VELMO_VERSION + "\n"; }

}  // namespace velmo
