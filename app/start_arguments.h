// The command line of the desktop program: velmo [--port PATH] [--open FILE.hex | FILE.hex], --help, --version.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/language.h"

namespace velmo {

struct StartArguments {
  // --port PATH or --port=PATH: a device to use instead of the stored port
  // (the simulator's pty, a device outside the port list).
  std::optional<std::string> portPath;
  // The first other argument: a HEX file to program at once, after which the
  // program closes. Never set together with openFile.
  std::optional<std::string> hexFile;
  // --open FILE or --open=FILE: the file the program starts with, chosen as
  // "Select Hex file…" would choose it; nothing is programmed. With it, a
  // plain FILE argument is set aside, so that nothing is written.
  std::optional<std::string> openFile;
  // --help, --version: print and end without opening the window.
  bool help = false;
  bool version = false;
  // Everything else, in order: unknown "--" options and further arguments.
  std::vector<std::string> ignored;
  // The "--" options the program does not know, in order: the program does
  // not start with them (startUsageError).
  std::vector<std::string> unknownOptions;
  // --port or --open as the last argument, with no value after it: the
  // program does not start then either, lest it use the stored port.
  std::optional<std::string> missingValue;
};

// argv[0] is the program itself. "--" ends the options, so a file whose name
// begins with "--" can still be given. An empty PATH after --port or --open
// counts as none given; a missing one is a usage error (missingValue). The Qt main passes its argv, the Win32
// main the UTF-8 form of CommandLineToArgvW's result.
StartArguments parseStartArguments(std::span<const std::string> argv);
StartArguments parseStartArguments(int argc, const char* const* argv);

// What the program prints instead of opening its window: the help text for
// --help (which wins), the version line for --version, else nothing.
std::optional<std::string> startAnswerText(const StartArguments& args, Language lang);

// For a command line with an unknown option or a missing value, what the
// program prints to standard error before it ends with kStartUsageStatus:
// that option, the usage line and where the help is; else nothing. (The Qt program asks once
// Qt has taken its own options out of the line.)
std::optional<std::string> startUsageError(const StartArguments& args, Language lang);
inline constexpr int kStartUsageStatus = 64;  // as velmo-cli's usage errors

// "Usage: velmo ..." and what the arguments do, in the user's language.
std::string startHelpText(Language lang);
// "velmo 0.1.0" and a line feed.
std::string startVersionText();

// The path --open names as the path field shows it: made absolute against
// the current folder and written with the platform's separators, like a file
// dialog's pick (the path is stored when the program closes). UTF-8 in and out; a path that cannot be made absolute
// stays as given.
std::string absoluteOpenPath(const std::string& path);

}  // namespace velmo
