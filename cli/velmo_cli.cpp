// velmo-cli: program, verify, read back and inspect a PIC16F145x with the Tamrin boot loader from scripts.
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/option_table.h"
#include "cli/terminal.h"

#ifdef _WIN32
#include "base/utf16_text.h"
#endif

namespace {

int runCommandLine(const std::vector<std::string>& args) {
  using namespace velmo::cli;
  CliOptions options;
  std::string error;
  if (!parseCommandLine(args, options, error, velmo::detectLanguage())) {
    // After a command the line named, its own usage and help.
    const bool named = options.command != Command::Help && options.command != Command::Version;
    const std::string help =
        named ? "velmo-cli " + std::string(commandRow(options.command).name) + " --help" : "velmo-cli --help";
    return reportUsageError(options, args, error, help);
  }
  return runCli(options, stdout, stderr);
}

}  // namespace

#ifdef _WIN32
// The arguments come as UTF-16, so that a path in any script reaches the file functions whole.
int wmain(int argc, wchar_t** argv) {
  velmo::cli::Utf8Console console;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(velmo::toUtf8(argv[i]));
  return runCommandLine(args);
}
#else
int main(int argc, char** argv) {
  velmo::cli::ignoreBrokenPipe();
  return runCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
