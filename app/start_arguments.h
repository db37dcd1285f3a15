// The command line of the desktop program: velmo [--port PATH] [FILE.hex].
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmo {

struct StartArguments {
  // --port PATH or --port=PATH: a device to use instead of the stored port
  // (the simulator's pty, a device outside the port list).
  std::optional<std::string> portPath;
  // The first other argument: a HEX file to program at once, after which the
  // program closes.
  std::optional<std::string> hexFile;
  // Everything else, in order: unknown "--" options and further arguments.
  // The program goes on without them.
  std::vector<std::string> ignored;
};

// argv[0] is the program itself. "--" ends the options, so a file whose name
// begins with "--" can still be given. An empty or missing PATH after --port
// counts as no port given. The Qt main passes its argv, the Win32 main the
// UTF-8 form of CommandLineToArgvW's result.
StartArguments parseStartArguments(std::span<const std::string> argv);
StartArguments parseStartArguments(int argc, const char* const* argv);

}  // namespace velmo
