// velmo-cli: program, verify, read back and inspect a PIC16F145x with the Tamrin boot loader from scripts.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace velmo::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  CliOptions options;
  std::string error;
  if (!parseCommandLine(args, options, error)) {
    std::fprintf(stderr, "velmo-cli: %s\n%sTry 'velmo-cli --help'.\n", error.c_str(), usageText().c_str());
    return kExitUsage;
  }
  return runCli(options, stdout, stderr);
}
