// The desktop program's command line: the port to use and the HEX file to program.
#include "app/start_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmo {
namespace {

struct Case {
  std::vector<std::string> argv;
  std::optional<std::string> port;
  std::optional<std::string> hex;
  std::vector<std::string> ignored;
};

TEST(StartArguments, PortAndFileInAnyOrder) {
  const Case cases[] = {
      {{"velmo"}, {}, {}, {}},
      {{"velmo", "blink.hex"}, {}, "blink.hex", {}},
      {{"velmo", "--port", "/dev/pts/3"}, "/dev/pts/3", {}, {}},
      {{"velmo", "--port=/dev/pts/3", "a.hex"}, "/dev/pts/3", "a.hex", {}},
      {{"velmo", "a.hex", "--port", "/dev/pts/3"}, "/dev/pts/3", "a.hex", {}},
      // Further arguments and unknown options are set aside, not taken as the file.
      {{"velmo", "a.hex", "b.hex", "--verbose"}, {}, "a.hex", {"b.hex", "--verbose"}},
      // "--" lets a file name begin with dashes.
      {{"velmo", "--", "--port"}, {}, "--port", {}},
      // An empty argument is still the file (it then cannot be loaded).
      {{"velmo", ""}, {}, "", {}},
      // --port without a usable path names no port.
      {{"velmo", "--port"}, {}, {}, {"--port"}},
      {{"velmo", "--port", "", "a.hex"}, {}, "a.hex", {}},
      {{"velmo", "--port="}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const StartArguments got = parseStartArguments(c.argv);
    const std::string row = ::testing::PrintToString(c.argv);
    EXPECT_EQ(got.portPath, c.port) << row;
    EXPECT_EQ(got.hexFile, c.hex) << row;
    EXPECT_EQ(got.ignored, c.ignored) << row;
  }
}

TEST(StartArguments, FromArgcArgv) {
  const char* argv[] = {"velmo", "--port", "/tmp/pty", "x.hex"};
  const StartArguments got = parseStartArguments(4, argv);
  EXPECT_EQ(got.portPath, "/tmp/pty");
  EXPECT_EQ(got.hexFile, "x.hex");
}

}  // namespace
}  // namespace velmo
