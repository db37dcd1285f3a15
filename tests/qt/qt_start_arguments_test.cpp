// The desktop program's arguments as they are left once QApplication has taken Qt's own options out of argv.
#include <gtest/gtest.h>

#include <QApplication>

#include <optional>
#include <string>
#include <vector>

#include "app/start_arguments.h"

namespace velmo {
namespace {

struct Case {
  std::vector<std::string> argv;
  std::optional<std::string> port;
  std::optional<std::string> hex;
  std::vector<std::string> ignored;
};

// Builds a QApplication over a copy of argv, as main does, and parses what it leaves.
StartArguments afterQt(const std::vector<std::string>& given) {
  std::vector<std::string> storage = given;
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(given.size());
  QApplication app(argc, argv.data());
  return parseStartArguments(argc, argv.data());
}

TEST(QtStartArguments, QtsOwnOptionsAreNeitherTheFileNorThePort) {
  const Case cases[] = {
      {{"velmo", "-style", "fusion", "--port", "P"}, "P", {}, {}},
      {{"velmo", "-platform", "offscreen", "--port", "P"}, "P", {}, {}},
      {{"velmo", "-reverse", "--port", "P"}, "P", {}, {}},
      {{"velmo", "-session", "1a2b3c", "--port", "P"}, "P", {}, {}},
      // Qt also takes its options with two dashes and with "=".
      {{"velmo", "--style=fusion", "-reverse", "blink.hex"}, {}, "blink.hex", {}},
      {{"velmo", "blink.hex", "-session", "ID", "-style", "fusion"}, {}, "blink.hex", {}},
      // A file whose name begins with one dash is still the file.
      {{"velmo", "-reverse", "-blink.hex"}, {}, "-blink.hex", {}},
      {{"velmo", "--port", "P", "--verbose"}, "P", {}, {"--verbose"}},
      // A name is bytes as the system gives them, UTF-8 or not.
      {{"velmo", "-reverse", "/tmp/r\xE9sum\xE9.hex"}, {}, "/tmp/r\xE9sum\xE9.hex", {}},
  };
  for (const Case& c : cases) {
    const StartArguments got = afterQt(c.argv);
    const std::string row = ::testing::PrintToString(c.argv);
    EXPECT_EQ(got.portPath, c.port) << row;
    EXPECT_EQ(got.hexFile, c.hex) << row;
    EXPECT_EQ(got.ignored, c.ignored) << row;
  }
}

}  // namespace
}  // namespace velmo
