// velmo-cli's option table: named bits after the masks, options for their commands only, the hints, the help texts.
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "cli/cli_options.h"

namespace velmo::cli {
namespace {

// A swap of two neighbours costs one edit, so "verfiy" is 1 from "verify" where plain Levenshtein
// distance gives 2. The "abc"/"ca" row fixes the stricter variant: swapping to "ac" and then
// inserting "b" between the swapped letters would make 2, but swapped letters may not be edited
// again, so the result must be 3.
TEST(OptionTable, EditDistanceCountsASwapAsOne) {
  const struct {
    const char* a;
    const char* b;
    std::size_t want;
  } cases[] = {
      {"verify", "verify", 0}, {"verfy", "verify", 1},   {"verfiy", "verify", 1}, {"vrfy", "verify", 2},
      {"", "run", 3},          {"run", "", 3},           {"kitten", "sitting", 3}, {"--no-rn", "--no-run", 1},
      {"ab", "ba", 1},         {"abc", "ca", 3},
  };
  for (const auto& c : cases) {
    // Each pair is measured both ways round, since the distance must not depend on which word was
    // typed and which is the known name.
    EXPECT_EQ(editDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(editDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

// The hint depends on what was mistyped: command words, option names and register names each get
// suggestions of their own kind. "adcon" reaches ADCON0 with one edit only when case is ignored.
// "--skip-unchanged-blocks" is seven letters longer than the real option, so it gets no hint, and
// neither does "-x", although "-p" is one letter away.
TEST(OptionTable, AMistypedNameGetsTheNearestWithinTwoEdits) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"verfiy", "x.hex"}, "unknown command 'verfiy'; did you mean verify?"},
      {{"progam", "x.hex"}, "unknown command 'progam'; did you mean program?"},
      {{"rad", "x.hex"}, "unknown command 'rad'; did you mean read?"},
      {{"udevrule"}, "unknown command 'udevrule'; did you mean udev-rule?"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"x"}, "unknown command 'x'"},  // one letter is not a typo of anything
      {{"program", "--no-rn", "x.hex"}, "unknown option '--no-rn'; did you mean --no-run?"},
      {{"--jsno", "identify"}, "unknown option '--jsno'; did you mean --json?"},
      {{"-port", "1", "identify"}, "unknown option '-port'; did you mean --port?"},
      {{"--skip-unchanged-blocks", "program", "x.hex"}, "unknown option '--skip-unchanged-blocks'"},
      {{"-x", "identify"}, "unknown option '-x'"},
      {{"peek", "PORTAA"},
       "cannot read the address 'PORTAA' (a register name such as PORTA, or hexadecimal such as 0x004w); did you "
       "mean PORTA?"},
      {{"watch", "TMR0", "adcon"},
       "cannot read the address 'adcon' (a register name such as PORTA, or hexadecimal such as 0x004w); did you "
       "mean ADCON0?"},
      {{"peek", "zz"}, "cannot read the address 'zz' (a register name such as PORTA, or hexadecimal such as 0x004w)"},
  };
  for (const auto& c : cases) {
    CliOptions o;
    std::string error;
    // Options and error text are fresh for each row, so neither can carry over from the row
    // before.
    EXPECT_FALSE(parseCommandLine(c.args, o, error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
}

// Each named option changes its one bit after the byte, whatever order they come in.
TEST(OptionTable, NamedOptionsChangeOneBitAfterTheMask) {
  // Says which of the three option bytes a row is about; the loop uses it to pick the matching
  // optional value and edits.
  enum Byte { Save, Program, Verify };
  // An option forces its bit to one state and doesn't toggle it: --no-run turns 0xFF into 0x7F but
  // leaves 0x00 at 0x00. Several options add up: clearing 0x80, 0x40 and 0x08 in 0xFF gives 0x37.
  // The mask may stand after the named option and still must not undo it.
  const struct {
    std::vector<std::string> args;
    Byte byte;
    std::uint8_t start;  // the byte before the command line: its default
    std::uint8_t want;
  } cases[] = {
      {{"program", "x.hex", "--no-run"}, Program, 0xFF, 0x7F},
      {{"program", "x.hex", "--no-verify"}, Program, 0xFF, 0xBF},
      {{"program", "x.hex", "--ignore-config"}, Program, 0xFF, 0xFB},
      {{"program", "x.hex", "--ignore-device-id"}, Program, 0xFF, 0xFD},
      {{"program", "x.hex", "--keep-unused"}, Program, 0xFF, 0xF7},
      {{"--program-options", "0xFF", "--no-run", "program", "x.hex"}, Program, 0xFF, 0x7F},
      {{"--no-run", "program", "x.hex", "--program-options", "0xFF"}, Program, 0xFF, 0x7F},
      {{"--program-options", "0x00", "--no-run", "program", "x.hex"}, Program, 0xFF, 0x00},
      {{"program", "--no-run", "--no-verify", "--keep-unused", "x.hex"}, Program, 0xFF, 0x37},
      {{"verify", "x.hex", "--include-blank"}, Verify, 0x75, 0x7D},
      {{"verify", "x.hex", "--with-boot-loader"}, Verify, 0x7D, 0x7F},
      {{"verify", "x.hex", "--no-config"}, Verify, 0x7D, 0x3D},
      {{"--verify-options", "1", "verify", "x.hex", "--include-blank"}, Verify, 0x7D, 0x09},
      {{"read", "x.hex", "--all-words"}, Save, 0x3C, 0x3E},
      {{"read", "x.hex", "--long-lines"}, Save, 0x3C, 0xBC},
      // The same name, another bit for another command.
      {{"read", "x.hex", "--with-boot-loader"}, Save, 0x3C, 0x3D},
  };
  for (const auto& c : cases) {
    CliOptions o;
    std::string error;
    ASSERT_TRUE(parseCommandLine(c.args, o, error)) << error;
    // Empty when the command line gave no mask for this byte; the row's start value then takes its
    // place below. With "--verify-options 1" the given 0x01 is used instead, and --include-blank
    // adds 0x08 to make 0x09.
    const std::optional<std::uint8_t>& given = c.byte == Save      ? o.saveOptions
                                               : c.byte == Program ? o.programOptions
                                                                   : o.verifyOptions;
    // This has to be a reference: the loop below tells the edited byte from the other two by
    // address, and a copy would match none of them.
    const OptionEdits& edits = c.byte == Save ? o.saveEdits : c.byte == Program ? o.programEdits : o.verifyEdits;
    // Both sides are widened to unsigned so that a failure prints plain numbers and not
    // characters.
    EXPECT_EQ(unsigned{edits.applied(given.value_or(c.start))}, unsigned{c.want}) << c.args.back();
    // The other bytes stay as they are.
    for (const OptionEdits* other : {&o.saveEdits, &o.programEdits, &o.verifyEdits})
      if (other != &edits) {
        // Edits that no option touched must hand the byte back as it came. 0x5A has both set and
        // clear bits, so forcing the whole byte either way would show.
        EXPECT_EQ(other->applied(0x5A), 0x5A) << c.args.back();
      }
  }
}

// An option may stand before its command, as in the --with-boot-loader row, so whether it fits can
// only be judged once the command is known. The message uses the long name even when "-v" was
// typed, and it joins the commands of all rows sharing a name: "verify and read".
TEST(OptionTable, AnOptionIsForItsCommandsOnly) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"verify", "x.hex", "--no-run"}, "--no-run is for program, not verify"},
      {{"identify", "--all"}, "--all is for verify, not identify"},
      {{"--with-boot-loader", "program", "x.hex"}, "--with-boot-loader is for verify and read, not program"},
      {{"--chip", "1455", "peek", "PORTA"}, "--chip is for describe and registers, not peek"},
      {{"-v", "ports"}, "--verbose is for the commands that talk to a board, not ports"},
      {{"--skip-unchanged", "verify", "x.hex"}, "--skip-unchanged is for program, not verify"},
      {{"--stored-options", "identify"}, "--stored-options is for program, verify, read and watch, not identify"},
      {{"--count", "3", "peek", "PORTA"}, "--count is for watch, not peek"},
  };
  for (const auto& c : cases) {
    CliOptions o;
    std::string error;
    EXPECT_FALSE(parseCommandLine(c.args, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
    EXPECT_NE(o.command, Command::Help) << "the command was recognised: its usage follows";
  }
}

TEST(OptionTable, ShortFormsAndFlags) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"-p", "/dev/pts/4", "-q", "-v", "--json", "program", "--skip-unchanged", "x.hex"}, o,
                               error))
      << error;
  // The test stops here if no port was set, because the next line reads through o.port.
  ASSERT_TRUE(o.port);
  EXPECT_EQ(o.port->device, "/dev/pts/4");
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(o.verbose);
  EXPECT_TRUE(o.json);
  EXPECT_TRUE(o.skipUnchanged);
  EXPECT_FALSE(o.all);
  ASSERT_TRUE(parseCommandLine({"verify", "--all", "x.hex"}, o, error)) << error;
  EXPECT_TRUE(o.all);
  ASSERT_TRUE(parseCommandLine({"--json", "describe", "PORTA"}, o, error)) << "--json is for every command: " << error;
  EXPECT_FALSE(parseCommandLine({"-p"}, o, error));
  // The message quotes the option as it was typed, "-p", and not its long name.
  EXPECT_EQ(error, "option '-p' needs a value");
  EXPECT_FALSE(parseCommandLine({"--no-run=1", "program", "x.hex"}, o, error));
  // The "=1" is split off before the lookup: the option is recognised and then refused for having
  // a value, not reported as unknown.
  EXPECT_EQ(error, "option '--no-run' takes no value");
}

// Asking for help or the version makes parsing succeed even where the rest of the line would be an
// error, such as an unknown command or a missing argument. The topic is set only for help with a
// known command; --version leaves it empty even after "program".
TEST(OptionTable, HelpForOneCommandOrAll) {
  const struct {
    std::vector<std::string> args;
    std::optional<Command> topic;
  } cases[] = {
      {{"--help"}, std::nullopt},
      {{"-h", "program"}, Command::Program},
      {{"verify", "x.hex", "--help"}, Command::Verify},
      {{"watch", "--help"}, Command::Watch},  // its ADDRESS is missing: help wins
      {{"frobnicate", "--help"}, std::nullopt},
      {{"program", "--version"}, std::nullopt},
  };
  for (const auto& c : cases) {
    CliOptions o;
    std::string error;
    ASSERT_TRUE(parseCommandLine(c.args, o, error)) << error;
    EXPECT_EQ(o.command, c.args.back() == "--version" ? Command::Version : Command::Help) << c.args.back();
    EXPECT_EQ(o.helpTopic, c.topic) << c.args[0];
  }
}

// An option's line in a help text: "  -p, --port PORT ..." or "      --wait SECONDS ...".
bool listsOption(const std::string& help, const OptionRow& o) {
  // The leading newline ties the match to the start of a line, so an option merely mentioned in
  // running text doesn't count. "  -p, " and six spaces are equally wide, which keeps the long
  // names in one column.
  std::string left = o.shortName ? std::string("\n  -") + o.shortName + ", " : std::string("\n      ");
  // The closing space keeps "--all" from being found in the line of "--all-words".
  left += std::string(o.name) + " ";
  return help.find(left) != std::string::npos;
}

constexpr Language kLanguages[] = {Language::English, Language::German};

TEST(OptionTable, EachCommandsHelpListsExactlyItsOptions) {
  for (const Language lang : kLanguages)
  for (const CommandRow& command : commandTable()) {
    const std::string help = helpText(command.command, lang);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the help text begins with the usage text.
    EXPECT_EQ(help.rfind(usageText(command.command, lang), 0), 0u) << command.name;
    for (const OptionRow& o : optionTable()) {
      // --with-boot-loader has a row for verify and one for read.
      bool forCommand = false;
      // Any row of the same name counts, not just the one being visited. In the help for read, the
      // verify row of --with-boot-loader isn't for that command, yet the name must be listed
      // because of its other row.
      for (const OptionRow* row : findOption(o.name)) forCommand = forCommand || row->isFor(command.command);
      // Comparing for equality catches both a missing option and one listed under a command that
      // doesn't take it.
      EXPECT_EQ(listsOption(help, o), forCommand) << command.name << ": " << o.name;
    }
  }
  // The general help has no command to filter by, so it must list each option and each command of
  // the tables.
  const std::string all = helpText(Command::Help, Language::German);
  for (const OptionRow& o : optionTable()) EXPECT_TRUE(listsOption(all, o)) << o.name;
  for (const CommandRow& c : commandTable())
    EXPECT_NE(all.find("\n  " + std::string(c.name) + " "), std::string::npos) << c.name;
}

// Characters, not bytes: "ü" takes one column.
std::size_t columnsOf(std::string_view line) {
  // In UTF-8 the bytes after the first of a character have the form 10xxxxxx and are skipped. "ü"
  // is C3 BC: C3 is counted, BC masked with C0 gives 80 and is not.
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

TEST(OptionTable, HelpLinesFitEightyColumns) {
  std::vector<std::string> texts;
  for (const Language lang : kLanguages) {
    texts.push_back(helpText(Command::Help, lang));
    texts.push_back(usageText(Command::Help, lang));
    for (const CommandRow& c : commandTable()) texts.push_back(helpText(c.command, lang));
  }
  for (const std::string& text : texts) {
    std::size_t begin = 0;
    while (begin < text.size()) {
      const std::size_t end = text.find('\n', begin);
      // This must stop the test and not just record a failure: with end at npos, end + 1 wraps
      // round to 0 and the loop would start again from the top without end.
      ASSERT_NE(end, std::string::npos) << "every line ends";
      // The limit is 79 characters, which leaves the last of eighty columns free.
      EXPECT_LE(columnsOf(std::string_view(text).substr(begin, end - begin)), 79u) << text.substr(begin, end - begin);
      begin = end + 1;
    }
  }
}

TEST(OptionTable, UsageNamesTheCommandsArguments) {
  // Without a language argument the usage text comes in English.
  EXPECT_EQ(usageText(Command::Poke), "Usage: velmo-cli [OPTIONS] poke ADDRESS VALUE\n");
  EXPECT_EQ(usageText(Command::Run), "Usage: velmo-cli [OPTIONS] run\n");
  const std::string general = usageText();
  for (const CommandRow& c : commandTable()) EXPECT_NE(general.find(std::string(c.name)), std::string::npos);
}

// The placeholders of a text in order ("%s", "%d"): a translation that drops or swaps one shows the wrong value.
std::string placeholders(std::string_view text) {
  std::string out;
  // Stepping on by two takes "%%" as one pair, so its second sign doesn't start another
  // placeholder. "%s of %d" gives "%s%d"; a lone "%" at the very end is ignored.
  for (std::size_t i = text.find('%'); i != std::string_view::npos && i + 1 < text.size(); i = text.find('%', i + 2))
    out += text.substr(i, 2);
  return out;
}

TEST(OptionTable, EveryHelpTextAndReasonHasBothLanguages) {
  std::vector<std::pair<std::string, BilingualText>> texts;
  for (const CommandRow& c : commandTable()) {
    texts.emplace_back(std::string(c.name), c.summary);
    // Details are optional, and a command without them is left out here so that the checks for
    // empty text don't fail on it.
    if (!c.details.english.empty()) texts.emplace_back(std::string(c.name) + " details", c.details);
  }
  for (const OptionRow& o : optionTable()) texts.emplace_back(std::string(o.name), o.help);
  using namespace cli_text;
  // These texts belong to no table and are listed by hand, so a new one is checked only once it is
  // added here.
  for (const BilingualText& t :
       {kUsage, kCommandsHeading, kOneCommandHelp, kOptionsHeading, kEveryCommandHeading, kBoardCommandsHeading,
        kOptionsFor, kAbout, kAddressHelp, kNamedBitsHelp, kManyBoardsHelp, kExitStatusHelp, kNoCommand,
        kUnknownCommand, kUnknownOption, kDidYouMean, kTakesNoValue, kNeedsValue, kOptionNotFor, kBoardCommandsText,
        kAnd, kTakesNoArgument, kTakesAtMost, kNeedsArguments, kEmptyFileName, kBadAddress, kBadByteValue,
        kBadPairValue, kBadUsbId, kReadOnRequest, kGivenTwice, kCsvAndJson, kBadOptionByte, kBadPort,
        kBadPortWindows, kBadWait, kBadLanguage, kBadChip, kBadPeriod, kBadCount, kBadDuration, kBadVelmoPort,
        kReadDashWithJson, kTryHelp})
    texts.emplace_back(std::string(t.english), t);
  for (const auto& [what, t] : texts) {
    EXPECT_FALSE(t.english.empty()) << what;
    EXPECT_FALSE(t.german.empty()) << what;
    // Catches English text pasted in as the German one; it also means that a text may not read the
    // same in both languages.
    EXPECT_NE(t.english, t.german) << what << " is not translated";
    EXPECT_EQ(placeholders(t.german), placeholders(t.english)) << what;
  }
}

// The language has to be settled before any error is worded, because --lang may come after the
// argument that fails, as in the PORTX row. If --lang itself can't be read, as with 'xx', the
// environment's language stays in force. The value 100 is refused because it is read as
// hexadecimal, 256, which is above FF.
TEST(OptionTable, UsageErrorsAreGivenInTheLinesLanguage) {
  const struct {
    std::vector<std::string> args;
    Language lang;  // of the environment
    std::string want;
  } cases[] = {
      {{"peek", "NOSUCH"}, Language::English,
       "cannot read the address 'NOSUCH' (a register name such as PORTA, or hexadecimal such as 0x004w)"},
      {{"peek", "NOSUCH"}, Language::German,
       "die Adresse 'NOSUCH' ist nicht lesbar (ein Registername wie PORTA oder hexadezimal wie 0x004w)"},
      // --lang decides, wherever it stands and whatever the environment says.
      {{"peek", "PORTX", "--lang", "de"}, Language::English,
       "die Adresse 'PORTX' ist nicht lesbar (ein Registername wie PORTA oder hexadezimal wie 0x004w); war PORTA "
       "gemeint?"},
      {{"--frob", "--lang=en"}, Language::German, "unknown option '--frob'"},
      {{"--lang", "de", "verfy", "x.hex"}, Language::English, "unbekannter Befehl 'verfy'; war verify gemeint?"},
      {{"--lang", "de"}, Language::English, "kein Befehl angegeben"},
      {{"--lang", "de", "read", "--port"}, Language::English, "Option '--port' braucht einen Wert"},
      {{"--lang", "de", "run", "--no-run"}, Language::English, "--no-run gilt für program, nicht für run"},
      {{"--lang", "de", "run", "--wait", "5", "--chip", "1455"}, Language::English,
       "--chip gilt für describe und registers, nicht für run"},
      {{"--lang", "de", "poke", "PORTA", "100"}, Language::English,
       "der Wert '100' ist nicht lesbar (hexadezimal, 0 bis FF)"},
      {{"--lang", "de", "watch", "--count", "0", "PORTA"}, Language::English,
       "ungültige Anzahl '0' (eine Anzahl Leserunden ab 1)"},
      {{"--lang", "de", "run", "extra"}, Language::English, "run nimmt kein Argument"},
      {{"--lang", "xx", "run"}, Language::German, "ungültige Sprache 'xx' (en oder de)"},
  };
  for (const auto& c : cases) {
    CliOptions o;
    std::string error;
    // The fourth argument stands for the environment's language; the other tests leave it out and
    // get English messages.
    EXPECT_FALSE(parseCommandLine(c.args, o, error, c.lang)) << c.want;
    EXPECT_EQ(error, c.want);
  }
}

TEST(OptionTable, RowsOfOneNameAgreeOnTakingAValue) {
  for (const OptionRow& o : optionTable()) {
    // An option can come before the command that decides which row applies, so the rows must agree
    // on whether the next argument is its value.
    for (const OptionRow* same : findOption(o.name)) EXPECT_EQ(same->takesValue(), o.takesValue()) << o.name;
    // The short form must lead back to the same long name, so two options can't share a letter
    // unnoticed.
    if (o.shortName) { EXPECT_EQ(findOption(std::string("-") + o.shortName).front()->name, o.name); }
    // A row takes effect either by editing an option byte or through its apply function; only help
    // and version may have neither.
    EXPECT_TRUE(o.byte != OptionByte::None || o.apply != nullptr || o.name == "--help" || o.name == "--version")
        << o.name << " does nothing";
  }
}

}  // namespace
}  // namespace velmo::cli
