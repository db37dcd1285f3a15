// velmo-cli on many boards, in-process over simulated boards: the summary and its exit status, the progress block, and --repeat's sets.
#include "cli/gang.h"
#include "cli/gang_boards.h"
#include "cli/reporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/bench_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/captured_file.h"

namespace velmo::cli {
namespace {

using test::readFile;
using test::TempDir;

const std::string kBlink = std::string(VELMO_EXAMPLES_DIR) + "/blink.hex";

// The elapsed 0.5 is in seconds, and the table prints it with two decimals as "0.50 s".
BoardResult ok(const std::string& port) { return {port, "PIC16F1459", 0, "", 0.5}; }
// The chip name stays empty, as for a board that failed before its chip was known; the table shows
// a dash in that cell.
BoardResult failed(const std::string& port, int status, const std::string& message) {
  return {port, "", status, message, 0.25};
}
// The last field, true, is what sets this row apart from a failure. The status and message are
// kept and shown, but the closing line leaves the board out of its counts.
BoardResult notReady(const std::string& port, int status, const std::string& message) {
  return {port, "PIC16F1459", status, message, 0.25, true};
}

// Checks the exit status and the closing line over the same rows. List order decides the status:
// 7, ok, 25 gives 7, although 25 is larger. A row that is not ready still sets the status, so ok
// plus not ready gives 2 while the closing line says "1 board: all succeeded".
TEST(GangSummary, NamesEveryFailingPortAndExitsWithTheFirst) {
  const struct {
    const char* what;
    std::vector<BoardResult> results;
    int status;
    std::string last;  // the closing line
  } cases[] = {
      {"all good", {ok("/dev/ttyACM0"), ok("/dev/ttyACM1")}, 0, "2 boards: all succeeded"},
      {"the second fails", {ok("/dev/ttyACM0"), failed("/dev/ttyACM1", 2, "No answer from COM port")}, 2,
       "2 boards: 1 succeeded, 1 failed: /dev/ttyACM1"},
      {"the first failure in order counts, not the largest",
       {failed("/dev/ttyACM0", 7, "Cannot open COM port"), ok("/dev/ttyACM1"),
        failed("/dev/ttyACM2", 25, "Verify error at word address 0x0200")},
       7, "3 boards: 1 succeeded, 2 failed: /dev/ttyACM0, /dev/ttyACM2"},
      {"one board", {failed("COM3", 18, "PIC: No read data")}, 18, "1 board: 0 succeeded, 1 failed: COM3"},
      // --repeat: a board reset while its command ran is tried again, and not counted.
      {"one not ready", {ok("/dev/ttyACM0"), notReady("/dev/ttyACM1", 2, "No answer from COM port")}, 2,
       "1 board: all succeeded; not ready, tried again in the next set: /dev/ttyACM1"},
      {"failed and not ready",
       {failed("/dev/ttyACM0", 25, "Verify error at word address 0x0200"), notReady("/dev/ttyACM1", 18, "PIC: No read data")},
       25, "1 board: 0 succeeded, 1 failed: /dev/ttyACM0; not ready, tried again in the next set: /dev/ttyACM1"},
      {"none ready", {notReady("COM3", 2, "No answer from COM port")}, 2,
       "0 boards; not ready, tried again in the next set: COM3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gangStatus(c.results), c.status) << c.what;
    const std::string s = summaryText(c.results, Language::English);
    ASSERT_FALSE(s.empty());
    // Dropping the final line feed lets rfind stop at the one before the closing line; otherwise
    // the text after the last line feed would be empty.
    const std::string body = s.substr(0, s.size() - 1);
    EXPECT_EQ(body.substr(body.rfind('\n') + 1), c.last) << c.what;
  }

  // Pins the layout to the blank: each column is as wide as its widest cell plus two blanks, and
  // the time is aligned to the right. The 13 characters of /dev/ttyACM10 set the width of the
  // first column, so the shorter name is padded.
  EXPECT_EQ(summaryText({ok("/dev/ttyACM10"), failed("/dev/ttyACM2", 2, "No answer from COM port")},
                        Language::English),
            "port           chip        result                                 time\n"
            "/dev/ttyACM10  PIC16F1459  ok                                   0.50 s\n"
            "/dev/ttyACM2   -           failed (2): No answer from COM port  0.25 s\n"
            "2 boards: 1 succeeded, 1 failed: /dev/ttyACM2\n");
  // The message goes in already translated; the summary adds its own German words and the decimal
  // comma. The literal is split after \xC3\xA4 because a hex escape takes in as many hex digits as
  // follow, and the c of "chsten" would be read as one.
  EXPECT_EQ(summaryText({notReady("/dev/ttyACM2", 2, "Keine Antwort vom COM-Anschluss")}, Language::German),
            "Anschluss     Chip        Ergebnis                                             Zeit\n"
            "/dev/ttyACM2  PIC16F1459  nicht bereit (2): Keine Antwort vom COM-Anschluss  0,25 s\n"
            "0 Platinen; nicht bereit, im n\xC3\xA4" "chsten Satz wieder: /dev/ttyACM2\n");
  // Without a chip name the Chip column shrinks to its four-letter heading. One board also takes
  // the singular, "1 Platine", where the zero above takes the plural.
  EXPECT_EQ(summaryText({failed("/dev/ttyACM2", 2, "Keine Antwort vom COM-Anschluss")}, Language::German),
            "Anschluss     Chip  Ergebnis                                       Zeit\n"
            "/dev/ttyACM2  -     Fehler (2): Keine Antwort vom COM-Anschluss  0,25 s\n"
            "1 Platine: 0 erfolgreich, 1 fehlgeschlagen: /dev/ttyACM2\n");
}

// The edge cases are the point here: empty text prints nothing, a lone line feed still gives a
// line with the name, and text without a final line feed gets one, so that another board's line
// cannot run on behind it.
TEST(GangSummary, EveryLineGetsThePortsName) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"Successful\n", "P: Successful\n"},
      {"Detected: PIC16F1459\nNo application\n", "P: Detected: PIC16F1459\nP: No application\n"},
      {"no line feed at the end", "P: no line feed at the end\n"},
      {"\n", "P: \n"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so the text compared below holds this case's output alone.
    test::Captured out;
    OutputSettings settings;
    settings.out = out.get();
    Output output(settings);
    Reporter r(output, Command::Identify);
    r.setPort("P");
    r.setTagged(1);
    r.line(c.text);
    EXPECT_EQ(out.text(), c.want) << c.text;
  }
}

// --repeat: which boards each look starts, as a table of looks.
TEST(GangRepeat, ABoardIsTakenOnceUntilItHasGone) {
  // One call of poll: the boards that answered at that look, and the boards it must return for
  // starting.
  struct Look {
    std::vector<std::string> answering;
    std::vector<std::string> starts;
  };
  // The rule behind the table is that a set starts once two looks in a row see the same new
  // boards. With A and B already taken, the look {A, C} starts nothing, the next {A, C} starts C,
  // and a third starts nothing since C is now taken too.
  const struct {
    const char* what;
    std::vector<Look> looks;
  } cases[] = {
      {"a set starts when two looks see the same new boards",
       {{{"A", "B"}, {}}, {{"A", "B"}, {"A", "B"}}, {{"A", "B"}, {}}}},
      {"nothing there, nothing starts", {{{}, {}}, {{}, {}}}},
      {"boards that come one after another wait for each other",
       {{{"A"}, {}}, {{"A", "B"}, {}}, {{"A", "B", "C"}, {}}, {{"A", "B", "C"}, {"A", "B", "C"}}}},
      {"a board still there is not taken again, its neighbour's successor is",
       {{{"A", "B"}, {}}, {{"A", "B"}, {"A", "B"}}, {{"A", "C"}, {}}, {{"A", "C"}, {"C"}}, {{"A", "C"}, {}}}},
      {"a board that went away for one look is new when it is back",
       {{{"A"}, {}}, {{"A"}, {"A"}}, {{}, {}}, {{"A"}, {}}, {{"A"}, {"A"}}}},
      {"a new board on the same port (another serial number) is new at once",
       {{{"P#1"}, {}}, {{"P#1"}, {"P#1"}}, {{"P#2"}, {}}, {{"P#2"}, {"P#2"}}}},
      {"a board that leaves before its set started is forgotten",
       {{{"A", "B"}, {}}, {{"A"}, {}}, {{"A"}, {"A"}}}},
  };
  for (const auto& c : cases) {
    // NextSet remembers earlier looks and the boards already taken, so each case needs its own and
    // must feed its looks in order.
    NextSet next;
    for (std::size_t i = 0; i < c.looks.size(); ++i)
      EXPECT_EQ(next.poll(c.looks[i].answering), c.looks[i].starts) << c.what << ", look " << i + 1;
  }

  // A board released from its set (it was not ready) joins the next set it answers in, without leaving first.
  NextSet next;
  // The first look only makes A and B known, so its result is not needed; the second look is the
  // one that starts them.
  next.poll({"A", "B"});
  ASSERT_EQ(next.poll({"A", "B"}), (std::vector<std::string>{"A", "B"}));
  // Only B is given back. It counts as new again and therefore needs two more looks, while A stays
  // taken although it answers as well.
  next.release("B");
  EXPECT_EQ(next.poll({"A", "B"}), std::vector<std::string>{});
  EXPECT_EQ(next.poll({"A", "B"}), std::vector<std::string>{"B"});
  EXPECT_EQ(next.poll({"A", "B"}), std::vector<std::string>{}) << "taken again";
}

// The screen a terminal would show after the bytes: enough of ANSI for the
// block (CR, LF, cursor up, erase line, erase below).
std::vector<std::string> screen(const std::string& bytes) {
  // There is one row from the start, and row stays below rows.size() through each branch, so
  // rows[row] is valid even for the first byte.
  std::vector<std::string> rows(1);
  std::size_t row = 0;
  std::size_t col = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      // A line feed also goes back to the first column, as a terminal in its usual output mode
      // shows it. A new row is added only when the cursor leaves the last one; after a cursor up,
      // the existing rows are walked through again.
      if (++row == rows.size()) rows.emplace_back();
      col = 0;
    } else if (ch == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // j runs over the digits to the letter that ends the sequence, and n collects the number:
      // for ESC [ 1 2 A it goes 1, then 12. Without digits n stays 0.
      std::size_t j = i + 2;
      int n = 0;
      while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') n = n * 10 + (bytes[j++] - '0');
      // A sequence cut off by the end of the bytes draws nothing.
      if (j >= bytes.size()) break;
      // A missing count means one row, and the move stops at the top row; without the min the
      // unsigned subtraction would wrap around.
      if (bytes[j] == 'A') row -= std::min<std::size_t>(row, static_cast<std::size_t>(n == 0 ? 1 : n));
      // Only form 2, the whole line, is modelled. The cursor keeps its column, so text written
      // next without a CR would start in the middle of the row.
      if (bytes[j] == 'K' && n == 2) rows[row].clear();
      // Erases from the cursor on: the current row is cut at col and the rows below it are
      // dropped. This is what removes the leftovers when a block gets shorter.
      if (bytes[j] == 'J') {
        rows[row].resize(std::min(col, rows[row].size()));
        rows.resize(row + 1);
      }
      // Moves to the final letter; the loop's own increment then steps past it.
      i = j;
    } else {
      // The cursor may stand beyond the end of the row, for example after an erase, and the gap is
      // filled with blanks. One byte counts as one column, so this suits ASCII text only.
      if (rows[row].size() <= col) rows[row].resize(col + 1, ' ');
      rows[row][col++] = ch;
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  // With the empty rows at the end removed, a block that was wiped compares equal to one that was
  // never drawn.
  return rows;
}

using test::Captured;

TEST(GangProgressBlock, RedrawsInPlaceAndLeavesRoomForLinesAbove) {
  using Screen = std::vector<std::string>;
  Captured term;
  // A line that was there before the block; each comparison includes it, so a cursor moved up one
  // row too far would show.
  std::fputs("$ velmo-cli ...\n", term.get());
  // The addresses are the keys, not the values, which is why three zeros still name three boards.
  // The variables have to outlive the calls that use them.
  const int a = 0, b = 0, c = 0;  // one key per board
  {
    // Output lives in a block of its own because its destructor is under test too: the comparison
    // after the block expects the remaining progress line to be wiped.
    OutputSettings settings;
    settings.out = term.get();
    settings.err = term.get();
    // At 20 columns the long line is cut to 19 characters, "ttyACM2  ok and a l". A line that
    // wrapped would take two rows on the screen, and moving up one row per board would no longer
    // reach the top of the block.
    settings.columns = 20;
    Output output(settings);
    output.setProgress(&a, "ttyACM0  1/3", true);
    output.setProgress(&b, "ttyACM1  0/3", true);
    output.setProgress(&c, "ttyACM2  ok and a line too long to fit", true);
    EXPECT_EQ(screen(term.text()), (Screen{"$ velmo-cli ...", "ttyACM0  1/3", "ttyACM1  0/3", "ttyACM2  ok and a l"}));
    output.setProgress(&a, "ttyACM0  2/3", true);
    output.setProgress(&b, "ttyACM1  1/3", true);
    output.setProgress(&c, "ttyACM2  3/3", true);
    EXPECT_EQ(screen(term.text()), (Screen{"$ velmo-cli ...", "ttyACM0  2/3", "ttyACM1  1/3", "ttyACM2  3/3"}));
    // A board ended: its lines above, the block one line shorter below.
    output.setProgress(&c, "");
    output.write(term.get(), "ttyACM2: Successful\n");
    output.setProgress(&a, "ttyACM0  3/3", true);
    output.setProgress(&b, "ttyACM1  2/3", true);
    EXPECT_EQ(screen(term.text()),
              (Screen{"$ velmo-cli ...", "ttyACM2: Successful", "ttyACM0  3/3", "ttyACM1  2/3"}));
    // The block shrinks from two lines to one, so the redraw must also clear the row that the
    // second line had.
    output.setProgress(&a, "");
    output.setProgress(&b, "ttyACM1  3/3", true);
    EXPECT_EQ(screen(term.text()), (Screen{"$ velmo-cli ...", "ttyACM2: Successful", "ttyACM1  3/3"}))
        << "nothing of a longer block is left below";
  }
  EXPECT_EQ(screen(term.text()), (Screen{"$ velmo-cli ...", "ttyACM2: Successful"})) << "wiped at the end";

  Captured pipe;
  {
    OutputSettings settings;
    // Unlike above, columns is not set, and the same kind of setProgress call must leave no bytes
    // behind, not even escape sequences.
    settings.err = pipe.get();
    Output output(settings);
    output.setProgress(&a, "ttyACM0  1/3", true);
  }
  EXPECT_EQ(pipe.text(), "") << "no block off a terminal";
}

// Only the names and the index are filled in. There is no serial number, so a selector such as
// serial:0001 finds no match among these candidates.
PortCandidate acm(int n) {
  PortCandidate c;
  c.name = "ttyACM" + std::to_string(n);
  c.device = "/dev/" + c.name;
  c.portIndex = n;
  return c;
}

// runGang over simulated boards on /dev/ttyACM<n>.
class Gang : public ::testing::Test {
 protected:
  // Replaces what runGang would ask of the machine with the simulated bench. The lambdas hold this
  // and read the fixture when called, so a test may change present or the bench between two looks.
  Gang() {
    env.find.candidates = [this] { return present; };
    // Each port object is new but works on the one bench, so the looks and the commands meet the
    // same boards, with their memory and their request counts.
    env.find.probe.makePort = [this] { return std::make_unique<test::BenchPort>(bench); };
    env.find.probe.checkAccess = [](const std::string&) { return AccessCheck{PortAccess::Missing, 2}; };
    // The answer runs parallel to the question, one list of holders per device, here all empty.
    env.find.probe.findHolders = [](const std::vector<std::string>& devices) {
      return std::vector<std::vector<PortHolder>>(devices.size());
    };
    env.makePort = [this] { return std::make_unique<test::BenchPort>(bench); };
  }

  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };
  // Takes the arguments through the real parser and then calls runGang as a function, so no
  // process is started and env decides what it sees.
  Outcome run(const std::vector<std::string>& args) {
    CliOptions options;
    std::string error;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns an Outcome.
    EXPECT_TRUE(parseCommandLine(args, options, error)) << error;
    std::vector<PortSelector> selectors;
    // The result is dereferenced unchecked, so the ports in a test's arguments must be ones that
    // parse.
    for (const std::string& p : options.ports) selectors.push_back(*parsePortSelector(p));
    Captured out;
    Captured err;
    OutputSettings settings;
    settings.out = out.get();
    settings.err = err.get();
    settings.json = options.json;
    settings.quiet = options.quiet;
    settings.verbose = options.verbose;
    Output output(settings);
    CliContext c(options, output);
    // Defaults first, then the option from the command line; the other way round the defaults
    // would overwrite it.
    c.config.setOptionDefaults();
    if (options.programOptions) c.config.programOptions = *options.programOptions;
    Outcome o;
    o.status = runGang(c, selectors, env);
    // The texts are read while output still exists, so whatever its destructor writes is not part
    // of the Outcome.
    o.out = out.text();
    o.err = err.text();
    return o;
  }

  // Whether the chip on the device holds blink.hex's first word.
  bool programmed(const std::string& device) {
    // Taken because the bench is shared with the ports, which reach the boards too. A device that
    // is not on the bench makes at() throw, which fails the test.
    std::lock_guard<std::mutex> lock(bench.mutex);
    // 0x3FFF is an erased word, fourteen bits all set. Only this one word is looked at, so a board
    // that stopped midway could count as programmed as well.
    return bench.boards.at(device)->memory.program[0x200] != 0x3FFF;
  }

  // Declared before env and so destroyed after it, since the lambdas in env refer to the bench.
  test::Bench bench;
  // The ports a search finds, kept apart from the boards on the bench. A device that is on the
  // bench but not listed here, such as /dev/pts/7, can be reached only by naming it.
  std::vector<PortCandidate> present;
  GangEnvironment env;
};

const std::vector<std::string> kProgram = {"-q", "--program-options", "0x7F", "program", kBlink};

// Puts one --port pair per entry before the command and keeps the order, which decides the rows of
// the table and which failure gives the exit status. For {"all"} and {"identify"} the result is
// --port all identify.
std::vector<std::string> with(std::vector<std::string> ports, const std::vector<std::string>& command) {
  std::vector<std::string> args;
  for (const std::string& p : ports) args.insert(args.end(), {"--port", p});
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

TEST_F(Gang, AllTakesEveryBoardThatAnswersAndAHungOneFailsAlone) {
  bench.add("/dev/ttyACM0");
  bench.addSilent("/dev/ttyACM1");
  bench.add("/dev/ttyACM2")->faults.noReplyFrom = 40;  // stops answering in the middle of programming
  bench.add("/dev/ttyACM3");
  present = {acm(0), acm(1), acm(2), acm(3)};

  // Four candidates, three rows: the silent ttyACM1 drops out during the search, ttyACM2 fails
  // with 2, and that becomes the status of the whole run.
  const Outcome o = run(with({"all"}, kProgram));
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(programmed("/dev/ttyACM0"));
  EXPECT_TRUE(programmed("/dev/ttyACM3")) << "the board after the failing one is programmed too";
  EXPECT_FALSE(programmed("/dev/ttyACM1")) << "a port whose boot loader is silent is not among all";
  // The text ends at the bracket, which leaves the number of blocks written open.
  EXPECT_NE(o.err.find("/dev/ttyACM2: No answer from COM port; the chip holds a partial program ("), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("/dev/ttyACM2  PIC16F1459  failed (2): No answer from COM port"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("/dev/ttyACM1"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("3 boards: 2 succeeded, 1 failed: /dev/ttyACM2\n"), std::string::npos) << o.err;
}

TEST_F(Gang, PortsInTheOrderGivenEachOnce) {
  bench.add("/dev/ttyACM0");
  bench.add("/dev/ttyACM1", 0x3021);  // a PIC16F1455
  bench.add("/dev/pts/7");            // no candidate: reached only by its name
  present = {acm(0), acm(1)};

  // ttyACM0 is reached twice, through all and by its name. It must keep the place that all gave it
  // and not get a second row.
  const Outcome o = run(with({"/dev/pts/7", "all", "/dev/ttyACM0"}, {"identify"}));
  EXPECT_EQ(o.status, 0) << o.err;
  // The table alone, from its heading on, since ports may also be named in the lines before it.
  const std::string table = o.err.substr(o.err.find("port "));
  // The first line feed ends the heading, so the position after it is where the first row starts.
  EXPECT_EQ(table.find("/dev/pts/7"), table.find("\n") + 1) << table;
  EXPECT_LT(table.find("/dev/ttyACM0"), table.find("/dev/ttyACM1")) << table;
  EXPECT_EQ(table.find("/dev/ttyACM0", table.find("/dev/ttyACM0") + 1), std::string::npos) << "once: " << table;
  EXPECT_NE(table.find("/dev/ttyACM1  PIC16F1455  ok"), std::string::npos) << table;
  EXPECT_NE(o.out.find("/dev/ttyACM1: Detected: PIC16F1455\n/dev/ttyACM1: No application\n"), std::string::npos)
      << o.out;
}

TEST_F(Gang, WhatStopsBeforeAnyBoardIsTouched) {
  bench.add("/dev/ttyACM0");
  present = {acm(0)};
  const std::string missing = std::string(VELMO_EXAMPLES_DIR) + "/no-such.hex";
  // /dev/pts/7 is not on the bench. Status 6 instead of 7 therefore shows that the file is loaded
  // before the ports are tried, and 64 that a wrong combination of options is refused before
  // either.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {with({"all", "/dev/pts/7"}, {"program", missing}), 6,
       "Cannot load file\n" + missing + ": no such file or folder (No such file or directory)\n"},
      {with({"all", "/dev/pts/7"}, {"verify", missing}), 6,
       "Cannot load file\n" + missing + ": no such file or folder (No such file or directory)\n"},
      {with({"all", "/dev/pts/7"}, {"read", "x.hex"}), 64,
       "velmo-cli: read works on one board: give one --port, without --repeat\nTry 'velmo-cli --help'.\n"},
      {with({"/dev/ttyACM0", "/dev/pts/7"}, {"watch", "PORTA"}), 64,
       "velmo-cli: watch works on one board: give one --port, without --repeat\nTry 'velmo-cli --help'.\n"},
      {with({"all", "auto"}, {"identify"}), 64,
       "velmo-cli: --port auto is the one board that answers; --port all takes every board that answers\n"
       "Try 'velmo-cli --help'.\n"},
      {with({"all"}, {"--repeat", "--wait", "5", "identify"}), 64,
       "velmo-cli: --repeat waits for the boards itself; leave out --wait\nTry 'velmo-cli --help'.\n"},
  };
  for (const auto& c : cases) {
    // The list of opened ports grows over the life of the bench; it is emptied so that each case
    // answers for itself.
    bench.opened.clear();
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status) << c.args.back();
    EXPECT_EQ(o.err, c.err) << c.args.back();
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(bench.opened.empty()) << c.args.back();
  }
}

TEST_F(Gang, AFileThatDoesNotParseIsReportedOnceWithItsLine) {
  bench.add("/dev/ttyACM0");
  bench.add("/dev/ttyACM1");
  present = {acm(0), acm(1)};
  const TempDir dir("gang");
  ASSERT_TRUE(dir.ok());
  // The second record's checksum is wrong.
  const std::string path = dir.write("gang-bad.hex", ":020400000102F7\n:020402000102FF\n");
  const Outcome o = run(with({"all"}, {"program", path}));
  EXPECT_EQ(o.status, 4);
  // An exact comparison: with two boards present, parsing the file once per board would print the
  // message twice, with the ports' names before it.
  EXPECT_EQ(o.err, "Wrong checksum in Hex file (line 2)\n");
  EXPECT_TRUE(bench.opened.empty());
}

TEST_F(Gang, EachBoardComparesTheFileWithItsOwnChip) {
  // The file names a PIC16F1454: the PIC16F1459 refuses it, the PIC16F1454 takes it.
  const TempDir dir("gang");
  ASSERT_TRUE(dir.ok());
  std::string text = readFile(kBlink);
  // Without the end record, find would return npos and the insert below would throw; this gives a
  // readable failure instead.
  ASSERT_NE(text.find(":00000001FF"), std::string::npos);
  // The new records must stand before the end record, which closes a hex file. The first sets the
  // upper address to 1, the second puts the bytes 20 30 at 0x1000C, which is word 0x8006, the
  // device ID, with the value 0x3020. The second board is added with the same ID.
  text.insert(text.find(":00000001FF"), ":020000040001F9\n:02000C002030A2\n");
  const std::string path = dir.write("gang-1454.hex", text);
  bench.add("/dev/ttyACM0");
  bench.add("/dev/ttyACM1", 0x3020);
  present = {acm(0), acm(1)};
  // The file is well formed, so nothing stops the run beforehand. The comparison is made per
  // board, and the refusal by one must not keep the other from being programmed.
  const Outcome o = run(with({"all"}, {"-q", "--program-options", "0x7F", "program", path}));
  EXPECT_EQ(o.status, 23) << o.err;
  EXPECT_NE(o.err.find("/dev/ttyACM0: Unmatched device ID (line 8)\n"), std::string::npos) << o.err;
  EXPECT_FALSE(programmed("/dev/ttyACM0"));
  EXPECT_TRUE(programmed("/dev/ttyACM1"));
}

TEST_F(Gang, NoBoardAnsweringIsSaidAsForOneBoard) {
  bench.addSilent("/dev/ttyACM0");
  present = {acm(0)};
  const Outcome o = run(with({"all"}, {"identify"}));
  EXPECT_EQ(o.status, 7);
  // When the only entry finds no board there is no table, just the list of ports tried and the
  // closing message.
  EXPECT_EQ(o.err, "velmo-cli: no boot loader answers; tried:\n  /dev/ttyACM0  no answer\nCannot open COM port\n");

  // Beside a board that does answer, the entry that found none is a failing row of its own.
  bench.add("/dev/pts/7");
  // The entry without a board is counted and named by its own text, serial:0001, since there is no
  // device name to show.
  const Outcome beside = run(with({"/dev/pts/7", "serial:0001"}, {"identify"}));
  EXPECT_EQ(beside.status, 7) << beside.err;
  EXPECT_NE(beside.err.find("serial:0001: velmo-cli: no port matches serial:0001; present are:\n"), std::string::npos)
      << beside.err;
  EXPECT_NE(beside.err.find("2 boards: 1 succeeded, 1 failed: serial:0001\n"), std::string::npos) << beside.err;
}

TEST_F(Gang, WaitHoldsTheBoardsBackUntilEveryPortHasOneThatAnswers) {
  bench.addSilent("/dev/ttyACM0");
  present = {acm(0)};
  // The named device comes at once; the boot loader on ttyACM0 only after the second look.
  bench.add("/dev/pts/7");
  int looks = 0;
  // Stands in for the pause between two looks, so the test does not wait in real time. True means
  // look again, false means interrupted.
  env.sleepUntil = [&](std::chrono::steady_clock::time_point) {
    if (++looks == 2) bench.add("/dev/ttyACM0");
    return true;
  };
  const Outcome o = run(with({"/dev/pts/7", "all"}, {"--wait", "20", "identify"}));
  EXPECT_EQ(o.status, 0) << o.err;
  // The boot loader appears during the second pause, so the third look finds it. More pauses would
  // mean that the wait went on after both ports had answered.
  EXPECT_EQ(looks, 2);
  // rfind with position 0 can match only at the very start, so this checks that the text begins
  // with the line.
  EXPECT_EQ(o.err.rfind("velmo-cli: waiting up to 20 s for a boot loader to answer on every port\n", 0), 0u)
      << "said once, first: " << o.err;
  EXPECT_NE(o.err.find("2 boards: all succeeded\n"), std::string::npos) << o.err;

  // Interrupted, the wait goes on with what answers: the device alone, and all as a failing row.
  bench.addSilent("/dev/ttyACM0");
  // Replaces the lambda above, which counts and would bring the board back; this one interrupts at
  // the first pause.
  env.sleepUntil = [](std::chrono::steady_clock::time_point) { return false; };
  const Outcome cut = run(with({"/dev/pts/7", "all"}, {"-q", "--wait", "20", "identify"}));
  EXPECT_EQ(cut.status, 7) << cut.err;
  EXPECT_NE(cut.err.find("2 boards: 1 succeeded, 1 failed: all\n"), std::string::npos) << cut.err;
}

TEST_F(Gang, RepeatProgramsEachNewSetAndCountsUntilInterrupted) {
  bench.add("/dev/ttyACM0");
  bench.add("/dev/ttyACM1");
  present = {acm(0), acm(1)};
  // What happens at the board tray between the looks; the last one is Ctrl+C.
  int looks = 0;
  // Called after each look, so case n runs between look n and look n + 1. Each change leaves three
  // pauses until the next event: one look to see the new board, one to start it, and one that must
  // start nothing.
  env.sleepUntil = [&](std::chrono::steady_clock::time_point) {
    switch (++looks) {
      case 3:  // ttyACM1 is unplugged; a board that hangs half-way comes on ttyACM2
        {
          // The map is changed directly here, hence the mutex; the block gives it back before the
          // bench is used again below.
          std::lock_guard<std::mutex> lock(bench.mutex);
          bench.boards.erase("/dev/ttyACM1");
        }
        // The looks use up requests as well. The limit must be high enough for the board to answer
        // both looks and low enough to fall within the programming.
        bench.add("/dev/ttyACM2")->faults.noReplyFrom = 40;
        // The candidates are changed along with the bench, as unplugging a board also takes its
        // port away.
        present = {acm(0), acm(2)};
        break;
      case 6:  // a fresh board on ttyACM1 again
        bench.add("/dev/ttyACM1");
        present = {acm(0), acm(1), acm(2)};
        break;
      // Interrupts after the ninth look, when the third set has been run and nothing new has come.
      case 9: return false;
    }
    return true;
  };
  const Outcome o = run(with({"all"}, {"--repeat", "--program-options", "0x7F", "program", kBlink}));
  // A single run with a board that is not ready ends with that board's status, as gangStatus
  // shows; under --repeat the board is left for a later set and the run still ends with 0.
  EXPECT_EQ(o.status, 0) << "a board that stopped answering is not ready, not failed: " << o.err;
  EXPECT_EQ(looks, 9);
  EXPECT_TRUE(programmed("/dev/ttyACM0"));
  EXPECT_TRUE(programmed("/dev/ttyACM1")) << "the second board on ttyACM1";
  // Sets: {0, 1} at look 2, {2} at look 5, {1} at look 8; ttyACM0 stays and is not taken again.
  const std::string pass1 = "velmo-cli: pass 1 done; boards so far: 2, failed: 0\n";
  // The count stays at 2 because the only board of this pass was not ready; the third pass brings
  // it to 3.
  const std::string pass2 = "velmo-cli: pass 2 done; boards so far: 2, failed: 0\n";
  const std::string pass3 = "velmo-cli: pass 3 done; boards so far: 3, failed: 0\n";
  const std::size_t at1 = o.err.find(pass1);
  const std::size_t at2 = o.err.find(pass2);
  const std::size_t at3 = o.err.find(pass3);
  ASSERT_NE(at1, std::string::npos) << o.err;
  ASSERT_NE(at2, std::string::npos) << o.err;
  ASSERT_NE(at3, std::string::npos) << o.err;
  EXPECT_NE(o.err.substr(0, at1).find("2 boards: all succeeded\n"), std::string::npos) << o.err;
  // The text between two pass lines belongs to the later pass. The assertions above must come
  // first, since a position of npos would make these cuts meaningless.
  const std::string second = o.err.substr(at1, at2 - at1);
  EXPECT_NE(second.find("/dev/ttyACM2  PIC16F1459  not ready (2): No answer from COM port"), std::string::npos)
      << second;
  EXPECT_NE(second.find("0 boards; not ready, tried again in the next set: /dev/ttyACM2\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("/dev/ttyACM0"), std::string::npos) << second;
  const std::string third = o.err.substr(at2, at3 - at2);
  EXPECT_NE(third.find("/dev/ttyACM1  PIC16F1459  ok"), std::string::npos) << third;
  EXPECT_EQ(third.find("/dev/ttyACM0"), std::string::npos) << third;
  // The two blanks after the name limit the search to rows of the table; the device may still be
  // named elsewhere.
  EXPECT_EQ(third.find("/dev/ttyACM2  "), std::string::npos) << "the hung board is silent, so not in a set: " << third;
  EXPECT_TRUE(o.err.ends_with("velmo-cli: ended; passes: 3, boards: 3, failed: 0\n")) << o.err;
}

}  // namespace
}  // namespace velmo::cli
