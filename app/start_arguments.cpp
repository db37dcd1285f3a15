// Splits the desktop program's arguments into the port to use and the HEX file to program.
#include "app/start_arguments.h"

#include <string_view>

namespace velmo {

StartArguments parseStartArguments(std::span<const std::string> argv) {
  constexpr std::string_view kPort = "--port";
  constexpr std::string_view kPortIs = "--port=";
  StartArguments out;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (!optionsEnded && a.starts_with("--")) {
      if (a == "--") {
        optionsEnded = true;
      } else if (a == kPort) {
        if (i + 1 < argv.size()) {
          const std::string& path = argv[++i];
          if (!path.empty()) out.portPath = path;
        } else {
          out.ignored.push_back(a);
        }
      } else if (a.starts_with(kPortIs)) {
        if (a.size() > kPortIs.size()) out.portPath = a.substr(kPortIs.size());
      } else {
        out.ignored.push_back(a);
      }
      continue;
    }
    if (out.hexFile) {
      out.ignored.push_back(a);
    } else {
      out.hexFile = a;
    }
  }
  return out;
}

StartArguments parseStartArguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return parseStartArguments(args);
}

}  // namespace velmo
