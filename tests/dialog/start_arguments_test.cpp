// The desktop program's command line: the port to use, the HEX file to program or to open, help and version.
#include "app/start_arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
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
  std::optional<std::string> open = {};
  bool help = false;
  bool version = false;
};

TEST(StartArguments, PortAndFileInAnyOrder) {
  const Case cases[] = {
      {{"velmo"}, {}, {}, {}},
      {{"velmo", "blink.hex"}, {}, "blink.hex", {}},
      {{"velmo", "--port", "/dev/pts/3"}, "/dev/pts/3", {}, {}},
      {{"velmo", "--port=/dev/pts/3", "a.hex"}, "/dev/pts/3", "a.hex", {}},
      {{"velmo", "a.hex", "--port", "/dev/pts/3"}, "/dev/pts/3", "a.hex", {}},
      // Further arguments are set aside, not taken as the file; so are unknown options, which stop the start.
      {{"velmo", "a.hex", "b.hex", "--verbose"}, {}, "a.hex", {"b.hex", "--verbose"}},
      // "--" lets a file name begin with dashes.
      {{"velmo", "--", "--port"}, {}, "--port", {}},
      // An empty argument is still the file (it then cannot be loaded).
      {{"velmo", ""}, {}, "", {}},
      // --port without a usable path names no port (and a missing one stops the start).
      {{"velmo", "--port"}, {}, {}, {"--port"}},
      {{"velmo", "--port", "", "a.hex"}, {}, "a.hex", {}},
      {{"velmo", "--port="}, {}, {}, {}},
      // --open chooses the file without programming it; a plain file beside it is set aside.
      {{"velmo", "--open", "a.hex"}, {}, {}, {}, "a.hex"},
      {{"velmo", "--open=/home/u/a b.hex", "--port", "P"}, "P", {}, {}, "/home/u/a b.hex"},
      {{"velmo", "b.hex", "--open", "a.hex", "c.hex"}, {}, {}, {"b.hex", "c.hex"}, "a.hex"},
      {{"velmo", "x", "--v1", "--open", "a.hex", "y", "--v2"}, {}, {}, {"x", "--v1", "y", "--v2"}, "a.hex"},
      {{"velmo", "--open"}, {}, {}, {"--open"}},
      {{"velmo", "--open", "", "a.hex"}, {}, "a.hex", {}},
      {{"velmo", "--open="}, {}, {}, {}},
      {{"velmo", "--", "--open", "a.hex"}, {}, "--open", {"a.hex"}},
      {{"velmo", "--opener"}, {}, {}, {"--opener"}},
      // --help and --version, anywhere before "--".
      {{"velmo", "--help"}, {}, {}, {}, {}, true},
      {{"velmo", "a.hex", "--version"}, {}, "a.hex", {}, {}, false, true},
      {{"velmo", "--version", "--help", "--port", "P"}, "P", {}, {}, {}, true, true},
      {{"velmo", "--", "--help"}, {}, "--help", {}},
      {{"velmo", "-help", "-version"}, {}, "-help", {"-version"}},
  };
  for (const Case& c : cases) {
    const StartArguments got = parseStartArguments(c.argv);
    const std::string row = ::testing::PrintToString(c.argv);
    EXPECT_EQ(got.portPath, c.port) << row;
    EXPECT_EQ(got.hexFile, c.hex) << row;
    EXPECT_EQ(got.ignored, c.ignored) << row;
    EXPECT_EQ(got.openFile, c.open) << row;
    EXPECT_EQ(got.help, c.help) << row;
    EXPECT_EQ(got.version, c.version) << row;
  }
}

// An option the program does not know, or one whose value is missing, is told with the usage line, in the
// user's language; the first unknown one counts.
TEST(StartArguments, AnUnknownOptionIsAUsageError) {
  const auto usageLine = [](Language lang) {
    const std::string help = startHelpText(lang);
    return help.substr(0, help.find('\n') + 1);
  };
  EXPECT_TRUE(usageLine(Language::English).starts_with("Usage: velmo [--port ")) << usageLine(Language::English);
  EXPECT_TRUE(usageLine(Language::German).starts_with("Aufruf: velmo [--port ")) << usageLine(Language::German);
  const std::string english = "velmo: unknown option '%s'\n" + usageLine(Language::English) + "Try 'velmo --help'.\n";
  const std::string german =
      "velmo: unbekannte Option '%s'\n" + usageLine(Language::German) + "Mehr mit 'velmo --help'.\n";
  const auto with = [](const std::string& format, const std::string& option) {
    return format.substr(0, format.find("%s")) + option + format.substr(format.find("%s") + 2);
  };
  const struct {
    std::vector<std::string> argv;
    Language lang;
    std::optional<std::string> want;
  } cases[] = {
      {{"velmo", "--bogus"}, Language::English, with(english, "--bogus")},
      {{"velmo", "a.hex", "--bogus", "--worse"}, Language::German, with(german, "--bogus")},
      {{"velmo", "--opener", "--open", "a.hex"}, Language::English, with(english, "--opener")},
      {{"velmo", "--port", "P", "--open=a.hex", "b.hex"}, Language::English, std::nullopt},
      {{"velmo", "--", "--bogus"}, Language::English, std::nullopt},      // a file's name
      {{"velmo", "--port", "--bogus"}, Language::English, std::nullopt},  // the port's path
      // The value left out: the file would go to the stored port instead of the one meant.
      {{"velmo", "a.hex", "--port"}, Language::English,
       "velmo: option '--port' needs a value\n" + usageLine(Language::English) + "Try 'velmo --help'.\n"},
      {{"velmo", "--open"}, Language::German,
       "velmo: Option '--open' braucht einen Wert\n" + usageLine(Language::German) + "Mehr mit 'velmo --help'.\n"},
      {{"velmo", "--port", "", "a.hex"}, Language::English, std::nullopt},  // empty: none given
      {{"velmo", "--bogus", "--port"}, Language::English, with(english, "--bogus")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(startUsageError(parseStartArguments(c.argv), c.lang), c.want) << ::testing::PrintToString(c.argv);
}

TEST(StartArguments, HelpWinsOverVersionAndBothNameTheProgram) {
  StartArguments args;
  EXPECT_EQ(startAnswerText(args, Language::English), std::nullopt);
  args.version = true;
  EXPECT_EQ(startAnswerText(args, Language::English), startVersionText());
  EXPECT_TRUE(startVersionText().starts_with("velmo ")) << startVersionText();
  EXPECT_TRUE(startVersionText().ends_with("\n"));
  args.help = true;
  const struct {
    Language lang;
    const char* usage;
  } cases[] = {{Language::English, "Usage: velmo "}, {Language::German, "Aufruf: velmo "}};
  for (const auto& c : cases) {
    const std::optional<std::string> text = startAnswerText(args, c.lang);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with(c.usage)) << *text;
    for (const char* option : {"--open", "--port", "--help", "--version"}) {
      EXPECT_NE(text->find(option), std::string::npos) << option;
    }
  }
}

std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

TEST(StartArguments, AnOpenedPathIsMadeAbsolute) {
  EXPECT_EQ(absoluteOpenPath("blink.hex"), utf8(std::filesystem::current_path() / "blink.hex"));
#ifdef _WIN32
  EXPECT_EQ(absoluteOpenPath("C:\\fw\\Pr\u00FCfung.hex"), "C:\\fw\\Pr\u00FCfung.hex");
  EXPECT_EQ(absoluteOpenPath("Z:/fw/blink.hex"), "Z:\\fw\\blink.hex");
#else
  // UTF-8 names come back as they went in.
  EXPECT_EQ(absoluteOpenPath("/fw/Pr\u00FCfung.hex"), "/fw/Pr\u00FCfung.hex");
#endif
}

}  // namespace
}  // namespace velmo
