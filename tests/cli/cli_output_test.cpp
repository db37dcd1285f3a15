// What velmo-cli puts out for scripts: the JSON writer, closing lines, mismatch notes and the link trace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "cli/closing_line.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/link_trace.h"
#include "cli/reporter.h"
#include "cli/result_text.h"
#include "json_check.h"
#include "tests/support/captured_file.h"

namespace velmo::cli {
namespace {

TEST(JsonOutput, StringsAreEscapedAndStrayBytesReplaced) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\ttab\x01", "\"line\\u000afeed\\u0009tab\\u0001\""},
      {"\x7F", "\"\\u007f\""},
      {"gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94", "\"gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94\""},  // well-formed UTF-8 as it is
      {"\xFF", "\"\\ufffd\""},
      {"\xC3", "\"\\ufffd\""},          // a sequence cut short
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},  // an overlong form
      {"\xE2\x28\xA1", "\"\\ufffd(\\ufffd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonString(c.in), c.want) << c.in;
    // The parser is a second opinion on the table: a wanted text that is itself not valid JSON
    // fails here even when the writer matches it.
    EXPECT_TRUE(test::parseJson(jsonString(c.in))) << c.in;
  }
}

// Fields come out in the order of the calls, not sorted, and the text is compared as a whole, so
// reordering the add calls in the writer's users changes their output.
TEST(JsonOutput, ObjectsKeepTheirFieldsInOrder) {
  JsonObject inner;
  inner.addNumber("n", -5);
  JsonObject o;
  o.addString("port", "/dev/ttyACM0").addNull("chip").addNumber("code", 25).addBool("verified", false);
  // Hex values go out as quoted strings padded to the given digit count, since JSON has no
  // hexadecimal numbers. The decimal is rounded, not cut: 0.6149 with three places gives 0.615.
  o.addHex("deviceId", 0x3023, 4).addHex("value", 0x2A, 2).addDecimal("seconds", 0.6149, 3);
  // `addRaw` puts its text in unquoted, so the caller must pass valid JSON, whereas `addObject`
  // nests the fields under a name of their own.
  o.addObject("inner", inner).addRaw("list", "[1,2]");
  JsonObject more;
  more.addString("last", "x");
  // `append` adds the other object's fields at the same level, so "last" stands beside "list".
  // Appending an empty object must add no comma, or the text would no longer parse.
  o.append(more).append(JsonObject{});
  const std::string want =
      "{\"port\":\"/dev/ttyACM0\",\"chip\":null,\"code\":25,\"verified\":false,\"deviceId\":\"0x3023\","
      "\"value\":\"0x2A\",\"seconds\":0.615,\"inner\":{\"n\":-5},\"list\":[1,2],\"last\":\"x\"}";
  EXPECT_EQ(o.text(), want);
  const auto parsed = test::parseJson(o.text());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->keys, (std::vector<std::string>{"port", "chip", "code", "verified", "deviceId", "value", "seconds",
                                                     "inner", "list", "last"}));
  // The empty cases guard the separator: no comma may appear when nothing stands before the first
  // field, whether it was added or appended.
  EXPECT_EQ(JsonObject{}.text(), "{}");
  EXPECT_EQ(JsonObject{}.append(more).text(), "{\"last\":\"x\"}");
}

// Parts of the program line that have nothing to say are dropped: zero erased or skipped blocks
// are not mentioned, while zero written blocks still are. One block takes the singular, and German
// has a comma in the time.
TEST(ClosingLine, SaysWhatWasDoneAndHowLong) {
  const auto program = [](int written, int erased, int skipped, bool verified, bool started, double s) {
    Closing c;
    c.command = Command::Program;
    c.blocksWritten = written;
    c.blocksErased = erased;
    c.blocksSkipped = skipped;
    c.verified = verified;
    c.started = started;
    c.seconds = s;
    return c;
  };
  // The last address is derived from the first word and the count: 0x0200 + 7680 (0x1E00) - 1 =
  // 0x1FFF.
  Closing read;
  read.command = Command::Read;
  read.words = 7680;
  read.firstWord = 0x200;
  read.file = "backup.hex";
  read.seconds = 0.271;
  Closing verify;
  verify.command = Command::Verify;
  verify.seconds = 0.2;
  // Target and value are ready-made texts that the line repeats as given. The 0.004 s shows as
  // 0.00, as times have two decimals.
  Closing poke;
  poke.command = Command::Poke;
  poke.target = "LATA";
  poke.value = "0x20";
  poke.seconds = 0.004;
  Closing identify;
  identify.command = Command::Identify;
  const struct {
    Closing done;
    Language lang;
    std::string want;
  } cases[] = {
      {program(4, 236, 0, true, true, 0.614), Language::English,
       "Programmed 4 blocks, erased 236, verified, application started (0.61 s)"},
      {program(0, 0, 240, true, false, 0.2), Language::English, "Programmed 0 blocks, skipped 240 unchanged, verified (0.20 s)"},
      {program(1, 0, 0, false, false, 0.05), Language::English, "Programmed 1 block (0.05 s)"},
      {program(4, 236, 1, true, true, 0.614), Language::German,
       "4 Bl\xC3\xB6" "cke programmiert, 236 gel\xC3\xB6scht, 1 unver\xC3\xA4ndert \xC3\xBC" "bersprungen, verglichen, "
       "Anwendung gestartet (0,61 s)"},
      {read, Language::English, "Saved 7680 words of program memory (0x0200 to 0x1FFF) to backup.hex (0.27 s)"},
      {read, Language::German,
       "7680 W\xC3\xB6rter des Programmspeichers (0x0200 bis 0x1FFF) in backup.hex gespeichert (0,27 s)"},
      {verify, Language::English, "Verified: identical (0.20 s)"},
      {poke, Language::English, "Wrote 0x20 to LATA (0.00 s)"},
      // identify's answer is its output: it has no closing line.
      {identify, Language::English, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(closingLine(c.done, c.lang), c.want) << c.want;
}

// The table's wanted texts show the order of a mismatch's values: the word, the file's value, a
// mask of the bits that the file gives, and the chip's value.
TEST(MismatchNote, NamesTheWordBothValuesAndTheWayPast) {
  const HexMismatch config1{kConfig1Word, 0x0F84, 0xFFFF, 0x3FE4};
  const HexMismatch config2{kConfig2Word, 0x3EFF, 0xFFFF, 0x1FFF};
  const HexMismatch deviceId{kDeviceIdWord, 0x3020, 0xFFFF, 0x3023};
  const HexMismatch lowByteOnly{kConfig1Word, 0x0084, 0x00FF, 0x3FE4};
  // An ID that matches no known chip is printed without a name in brackets; the chip's side still
  // has one.
  const HexMismatch unknownId{kDeviceIdWord, 0x1234, 0xFFFF, 0x3023};
  const struct {
    HexMismatch m;
    Command command;
    std::uint8_t verifyOptions;
    Language lang;
    std::string want;
  } cases[] = {
      {config1, Command::Program, 0x7D, Language::English,
       "configuration word 1: file 0x0F84, chip 0x3FE4 \xE2\x80\x94 the boot loader cannot change configuration words; "
       "--ignore-config programs anyway"},
      {deviceId, Command::Program, 0x7D, Language::English,
       "device ID: file 0x3020 (PIC16F1454), chip 0x3023 (PIC16F1459) \xE2\x80\x94 the file is for another chip; "
       "--ignore-device-id programs anyway"},
      {unknownId, Command::Program, 0x7D, Language::English,
       "device ID: file 0x1234, chip 0x3023 (PIC16F1459) \xE2\x80\x94 the file is for another chip; --ignore-device-id "
       "programs anyway"},
      {config2, Command::Verify, 0x7D, Language::English,
       "configuration word 2: file 0x3EFF, chip 0x1FFF \xE2\x80\x94 --no-config verifies anyway"},
      // verify has no named option for its chip-ID check: the byte without it.
      {deviceId, Command::Verify, 0x7F, Language::English,
       "device ID: file 0x3020 (PIC16F1454), chip 0x3023 (PIC16F1459) \xE2\x80\x94 the file is for another chip; "
       "--verify-options 0x5F verifies anyway"},
      {lowByteOnly, Command::Program, 0x7D, Language::English,
       "configuration word 1: file 0x??84, chip 0x3FE4 \xE2\x80\x94 the boot loader cannot change configuration words; "
       "--ignore-config programs anyway"},
      {config1, Command::Program, 0x7D, Language::German,
       "Konfigurationswort 1: Datei 0x0F84, Chip 0x3FE4 \xE2\x80\x94 der Urlader kann Konfigurationsw\xC3\xB6rter nicht "
       "\xC3\xA4ndern; --ignore-config programmiert trotzdem"},
  };
  // The verify options matter only where the way past is a whole options byte: 0x7F with the bit
  // 0x20 cleared gives the 0x5F of the device ID row. The other rows name an option and leave the
  // byte out.
  for (const auto& c : cases) EXPECT_EQ(mismatchNote(c.m, c.command, c.verifyOptions, c.lang), c.want) << c.want;
}

using test::Captured;

// The one way a result goes out: text or JSON, the closing line only on
// success and without -q, a message told already not told again.
TEST(FinishCommand, TextOrJsonAndTheClosingLine) {
  // The count is set twice because the two outputs draw on different members: the text line is
  // built from `closing`, the JSON fields from `data`. The code is left at its default, which must
  // count as success.
  const auto programmed = [] {
    CommandResult r;
    Closing closing;
    closing.command = Command::Program;
    closing.blocksWritten = 4;
    r.closing = closing;
    r.data.addNumber("blocksWritten", 4);
    return r;
  };
  // The closing is filled in although the command failed, to show that it stays unprinted.
  // `messageShown` silences only the text output: the JSON object still carries the message, as a
  // script has not seen it otherwise.
  const auto failed = [](ResultCode code, bool shown) {
    CommandResult r;
    r.code = code;
    // The argument goes into the message as the word address, printed as 0x0345; the "No answer"
    // message has no place for it and ignores it.
    r.args = {0x0345LL};
    r.messageShown = shown;
    Closing closing;
    closing.command = Command::Verify;
    r.closing = closing;
    return r;
  };
  // A result with its own status and text: 65 becomes both the exit status and the JSON "code",
  // though `code` itself is untouched. The inner text is already put into words here and then
  // inserted into the outer one, so its language is fixed at this point.
  const auto ownStatus = [] {
    CommandResult r;
    r.status = 65;
    r.ownText = TextId::NothingToProgram;
    r.ownArgs = {namedText(TextId::NothingNoUserIds, Language::English, {"x.hex"})};
    return r;
  };
  const struct {
    std::vector<std::string> args;  // the command line
    CommandResult result;
    int status;
    std::string out;
    std::string err;  // "(T s)" for the time
  } cases[] = {
      {{"program", "x.hex"}, programmed(), 0, "", "Programmed 4 blocks (T s)\n"},
      {{"-q", "program", "x.hex"}, programmed(), 0, "", ""},
      {{"--json", "program", "x.hex"}, programmed(), 0,
       "{\"port\":\"/dev/ttyACM3\",\"command\":\"program\",\"code\":0,\"message\":\"Successful\","
       "\"blocksWritten\":4,\"seconds\":T}\n",
       ""},
      {{"verify", "x.hex"}, failed(rc::kVerifyDifference, false), 25, "", "Verify error at word address 0x0345\n"},
      {{"--lang", "de", "verify", "x.hex"}, failed(rc::kVerifyDifference, false), 25, "",
       "Vergleichsfehler bei Wortadresse 0x0345\n"},
      {{"verify", "x.hex"}, failed(rc::kNoAnswer, true), 2, "", ""},
      {{"--json", "verify", "x.hex"}, failed(rc::kNoAnswer, true), 2,
       "{\"port\":\"/dev/ttyACM3\",\"command\":\"verify\",\"code\":2,\"message\":\"No answer from COM port\","
       "\"detail\":\"A chip that runs its application does not answer: reset the board into its boot loader (--wait "
       "waits for that).\",\"seconds\":T}\n",
       ""},
      {{"program", "x.hex"}, ownStatus(), 65, "", "nothing to program: Write Flash is off and x.hex holds no user IDs\n"},
      {{"--json", "program", "x.hex"}, ownStatus(), 65,
       "{\"port\":\"/dev/ttyACM3\",\"command\":\"program\",\"code\":65,\"message\":\"nothing to program: Write Flash is off and x.hex "
       "holds no user IDs\",\"seconds\":T}\n",
       ""},
  };
  for (const auto& c : cases) {
    CliOptions options;
    std::string error;
    // The options come from a real command line, so the rows also cover how -q, --json and --lang
    // reach the output settings.
    ASSERT_TRUE(parseCommandLine(c.args, options, error)) << error;
    Captured out;
    Captured err;
    OutputSettings settings;
    settings.out = out.get();
    settings.err = err.get();
    settings.json = options.json;
    settings.quiet = options.quiet;
    // Without --lang the test falls back to English itself, so the wanted texts do not depend on
    // the language of the machine.
    settings.lang = options.language.value_or(Language::English);
    Output output(settings);
    CliContext context(options, output);
    context.lang = settings.lang;
    // No port is opened; the name is only what the JSON objects report as "port".
    context.reporter.setPort("/dev/ttyACM3");
    EXPECT_EQ(finishCommand(context, c.result), c.status) << c.args[0];
    // Times vary from run to run and are masked. The first pattern accepts only a decimal point,
    // which is enough because the German row fails and so prints no closing line. The second
    // insists on exactly three decimals.
    const auto untimed = [&](const std::string& s) {
      return std::regex_replace(std::regex_replace(s, std::regex(R"(\(\d+\.\d\d s\))"), "(T s)"),
                                std::regex(R"("seconds":\d+\.\d{3})"), "\"seconds\":T");
    };
    EXPECT_EQ(untimed(out.text()), c.out) << c.args[0];
    EXPECT_EQ(untimed(err.text()), c.err) << c.args[0];
    ASSERT_TRUE(context.finished) << "kept for a summary";
    // The summary keeps the result's code, not the exit status: the two differ for the row that
    // ends with its own status 65.
    EXPECT_EQ(context.finished->code, c.result.code);
    EXPECT_GE(context.finished->seconds, 0.0);
  }
}

// What reaches a terminal: control characters of text from outside as \xNN, the line feeds ours.
TEST(Reporter, EscapesControlCharactersForTheTerminal) {
  // Line feeds pass, but a carriage return is escaped, since it could overwrite the line. C2 9B is
  // the UTF-8 form of a control character above 0x7F, so both its bytes are escaped, while the
  // letters C3 BC and C3 9F stay.
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain\n", "plain\n"},
      {"bad\x1b[31mred\x07.hex", "bad\\x1B[31mred\\x07.hex"},
      {"cr\rback", "cr\\x0Dback"},
      {"csi \xC2\x9B" "2J", "csi \\xC2\\x9B2J"},
      {"gr\xC3\xBC\xC3\x9F" "e", "gr\xC3\xBC\xC3\x9F" "e"},
      {"\x7F", "\\x7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedText(c.in), c.want) << c.want;
}

// A gang's board: every line after its port, results on standard output,
// failures on standard error; under -q no closing line, under --json one object naming the port.
TEST(Reporter, ABoardsLinesCarryItsPort) {
  Captured out;
  Captured err;
  OutputSettings settings;
  settings.out = out.get();
  settings.err = err.get();
  Output output(settings);
  Reporter board(output, Command::Verify);
  board.setPort("/dev/ttyACM1");
  board.setTagged(12);
  CommandResult r;
  r.code = rc::kVerifyDifference;
  r.args = {0x0200LL};
  EXPECT_EQ(board.finish(r), 25);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "/dev/ttyACM1: Verify error at word address 0x0200\n");
  // `reported` gives the bare message, without the port in front and without the line feed.
  EXPECT_EQ(board.reported(), "Verify error at word address 0x0200");

  Captured jsonOut;
  // The copy redirects only standard output; `err` is still shared with the first reporter, which
  // is why its text is checked before this point.
  OutputSettings json = settings;
  json.out = jsonOut.get();
  json.json = true;
  Output jsonOutput(json);
  Reporter jsonBoard(jsonOutput, Command::Verify);
  jsonBoard.setPort("/dev/ttyACM1");
  jsonBoard.setTagged(12);
  // The same result is finished a second time, so `finish` must leave it usable.
  jsonBoard.finish(r);
  // `rfind` with position 0 tests for a beginning. The rest of the object is left out of the
  // comparison because it holds the run time.
  EXPECT_EQ(jsonOut.text().rfind("{\"port\":\"/dev/ttyACM1\",\"command\":\"verify\",\"code\":25,", 0), 0u)
      << jsonOut.text();
}

TEST(LinkTrace, OneLinePerTransfer) {
  using std::chrono::microseconds;
  const std::uint8_t request[] = {0x41, 0x00, 0x02};
  const std::uint8_t reply[] = {0x01};
  const std::uint8_t block[] = {0xFF, 0x3F, 0x05};
  // `n` is what was transferred and `asked` what was wanted. When they differ, the line ends with
  // both, as in "(3 of 64 bytes)", even if no byte came.
  const struct {
    long long us;
    TraceDirection direction;
    const std::uint8_t* data;
    std::size_t n, asked;
    std::string want;
  } cases[] = {
      {123456, TraceDirection::Sent, request, 3, 3, "+0.123456 > 41 00 02"},
      {124001, TraceDirection::Received, reply, 1, 1, "+0.124001 < 01"},
      {2000001, TraceDirection::Received, block, 3, 64, "+2.000001 < FF 3F 05 (3 of 64 bytes)"},
      {100, TraceDirection::Received, reply, 0, 1, "+0.000100 < (0 of 1 bytes)"},
      {5, TraceDirection::Sent, request, 0, 3, "+0.000005 > (0 of 3 bytes)"},
      {351000, TraceDirection::Discarded, nullptr, 3, 0, "+0.351000 ~ discarded 3 bytes"},
      {351000, TraceDirection::Discarded, nullptr, 1, 0, "+0.351000 ~ discarded 1 byte"},
  };
  // Microseconds are padded to six places, so 5 gives +0.000005. Discarded rows pass a null
  // pointer with a count of 3 or 1: for them the data must not be read, nor `n` be compared with
  // `asked`, which is 0.
  for (const auto& c : cases)
    EXPECT_EQ(traceLine(microseconds(c.us), c.direction, c.data, c.n, c.asked), c.want) << c.want;
}

}  // namespace
}  // namespace velmo::cli
