// velmo-cli on many boards end to end: several tamrin-sim processes at once, one that stops answering midway, the summary and the exit status; --port all and --repeat over /dev/ttyACM9x links.
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"

namespace velmo::test {
namespace {

// A row of the summary table: its cells, which stand at least two blanks apart.
struct Row {
  std::string chip;
  std::string result;
};

// The summary's rows by port, and its closing line.
std::map<std::string, Row> summaryRows(const std::string& err, std::string* closing = nullptr) {
  std::map<std::string, Row> rows;
  const std::vector<std::string> all = lines(err);
  auto header = std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.starts_with("port "); });
  if (header == all.end()) return rows;
  for (auto it = header + 1; it != all.end(); ++it) {
    std::vector<std::string> cells;
    for (std::size_t from = 0; from < it->size();) {
      const std::size_t gap = it->find("  ", from);
      cells.push_back(it->substr(from, gap - from));
      if (gap == std::string::npos) break;
      from = it->find_first_not_of(' ', gap);
    }
    if (cells.size() != 4) {
      if (closing != nullptr) *closing = *it;
      break;
    }
    rows[cells[0]] = Row{cells[1], cells[2]};
  }
  return rows;
}

// Several simulated chips, each on its own pty, and a settings folder of the test's own.
class GangEndToEnd : public testing::Test {
 protected:
  // One tamrin-sim per entry, with these options; false when one printed no pty.
  bool startSims(const std::vector<std::vector<std::string>>& args) {
    sims_.clear();
    ptys_.clear();
    for (const auto& a : args) {
      sims_.push_back(std::make_unique<SimProcess>(TAMRIN_SIM_PATH, SimProcess::Options{a, cliEnvironment(dir_.text()), ""}));
      ptys_.push_back(sims_.back()->pty());
      if (ptys_.back().empty()) return false;
    }
    return true;
  }

  // velmo-cli with every pty as a --port, in order.
  CliRun cli(const std::vector<std::string>& command, const std::vector<std::string>& ports) {
    std::vector<std::string> args;
    for (const std::string& p : ports) args.insert(args.end(), {"--port", p});
    args.insert(args.end(), command.begin(), command.end());
    return runCli(args, cliEnvironment(dir_.file("config")));
  }

  TempDir dir_;
  std::vector<std::unique_ptr<SimProcess>> sims_;
  std::vector<std::string> ptys_;
};

TEST_F(GangEndToEnd, EveryBoardGoesItsOwnWayAndTheFirstFailureIsTheExitStatus) {
  const std::string noAnswer = "failed (2): No answer from COM port";
  // The board's message, with what its chip holds after a Program that stopped midway.
  const std::string midway = noAnswer + "; the chip holds a partial program (56 of 240 blocks written)";
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> sims;
    std::vector<std::string> command;
    int status;
    std::vector<std::string> results;  // per board, in the order given
    std::vector<std::string> chips;
  } cases[] = {
      {"three boards", {{}, {}, {}}, kProgramBlink, 0, {"ok", "ok", "ok"}, {"PIC16F1459", "PIC16F1459", "PIC16F1459"}},
      // Request 60 is in the middle of the blocks: the probe took two, each block one to three.
      {"one stops answering midway",
       {{}, {"--no-reply-from", "60"}, {}, {"--chip", "1455"}},
       kProgramBlink,
       2,
       {"ok", midway, "ok", "ok"},
       {"PIC16F1459", "PIC16F1459", "PIC16F1459", "PIC16F1455"}},
      {"the first failure in the order given counts",
       {{"--hex", kBlink}, {"--no-reply-from", "1"}, {}},
       {"verify", kBlink},
       2,
       {"ok", noAnswer, "failed (25): Verify error at word address 0x0200"},
       {"PIC16F1459", "-", "PIC16F1459"}},
      {"and in another order", {{}, {"--hex", kBlink}, {"--no-reply-from", "1"}}, {"verify", kBlink}, 25,
       {"failed (25): Verify error at word address 0x0200", "ok", noAnswer}, {"PIC16F1459", "PIC16F1459", "-"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(startSims(c.sims)) << c.what;
    const CliRun r = cli(c.command, ptys_);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    std::string closing;
    const auto rows = summaryRows(r.err, &closing);
    ASSERT_EQ(rows.size(), ptys_.size()) << c.what << "\n" << r.err;
    std::vector<std::string> failing;
    for (std::size_t i = 0; i < ptys_.size(); ++i) {
      const Row& row = rows.at(ptys_[i]);
      EXPECT_EQ(row.result, c.results[i]) << c.what << ", board " << i;
      EXPECT_EQ(row.chip, c.chips[i]) << c.what << ", board " << i;
      if (c.results[i] != "ok") failing.push_back(ptys_[i]);
    }
    if (failing.empty()) {
      EXPECT_EQ(closing, std::to_string(ptys_.size()) + " boards: all succeeded") << c.what;
    } else {
      std::string named;
      for (const std::string& p : failing) named += (named.empty() ? "" : ", ") + p;
      EXPECT_EQ(closing, std::to_string(ptys_.size()) + " boards: " + std::to_string(ptys_.size() - failing.size()) +
                             " succeeded, " + std::to_string(failing.size()) + " failed: " + named)
          << c.what;
    }
    if (c.command == kProgramBlink) {
      // The boards that succeeded hold the file, whatever the failing one did.
      for (std::size_t i = 0; i < ptys_.size(); ++i) {
        if (c.results[i] != "ok") continue;
        EXPECT_EQ(cli({"verify", kBlink}, {ptys_[i]}).out, "Successful\n") << c.what << ", board " << i;
        // Its closing line, after its name, when it ended.
        EXPECT_NE(r.err.find(ptys_[i] + ": Programmed "), std::string::npos) << "a line when it ended: " << r.err;
      }
    }
  }
}

TEST_F(GangEndToEnd, EachBoardsLinesComeOutWholeAfterItsName) {
  ASSERT_TRUE(startSims({{"--chip", "1455"}, {"--hex", kBlink}, {}, {"--late-reply", "1"}}));
  const CliRun r = cli({"identify"}, ptys_);
  EXPECT_EQ(r.status, 2) << r.err;  // the late reply of the last board's probe
  const std::map<std::string, std::vector<std::string>> want = {
      {ptys_[0], {"Detected: PIC16F1455", "No application"}},
      {ptys_[1], {"Detected: PIC16F1459", "Application present"}},
      {ptys_[2], {"Detected: PIC16F1459", "No application"}},
      {ptys_[3], {"Detected: PIC16F1459"}},
  };
  const std::vector<std::string> out = lines(r.out);
  for (const auto& [port, said] : want) {
    const std::string prefix = port + ": ";
    auto first = std::find_if(out.begin(), out.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    ASSERT_NE(first, out.end()) << port << "\n" << r.out;
    // The port's lines one after another, nothing of another board between them.
    for (std::size_t k = 0; k < said.size(); ++k, ++first) {
      ASSERT_NE(first, out.end()) << r.out;
      EXPECT_EQ(*first, prefix + said[k]) << r.out;
    }
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [&](const std::string& l) { return l.starts_with(prefix); }),
              static_cast<long>(said.size()))
        << r.out;
  }
  EXPECT_NE(r.err.find(ptys_[3] + ": No answer from COM port\n"), std::string::npos) << r.err;
}

TEST_F(GangEndToEnd, APortThatIsNotThereFailsAloneAndABadFileTouchesNoBoard) {
  const std::string log0 = dir_.file("sim0.log");
  const std::string log1 = dir_.file("sim1.log");
  ASSERT_TRUE(startSims({{"--log", log0}, {"--log", log1}}));
  const std::string missing = dir_.file("no-such-tty");
  const CliRun r = cli({"identify"}, {ptys_[0], missing, ptys_[1]});
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find(missing + ": Cannot open COM port\n" + missing + ": " + missing +
                       ": no such device (No such file or directory)\n"),
            std::string::npos)
      << r.err;
  const auto rows = summaryRows(r.err);
  ASSERT_EQ(rows.size(), 3u) << r.err;
  EXPECT_EQ(rows.at(missing).result, "failed (7): Cannot open COM port");
  EXPECT_EQ(rows.at(ptys_[0]).result, "ok");
  EXPECT_EQ(rows.at(ptys_[1]).result, "ok");

  const std::string before0 = readFile(log0);
  const std::string before1 = readFile(log1);
  const struct {
    std::vector<std::string> command;
    int status;
    std::string err;
  } stops[] = {
      {{"program", dir_.file("missing.hex")}, 6,
       "Cannot load file\n" + dir_.file("missing.hex") + ": no such file or folder (No such file or directory)\n"},
      {{"verify", dir_.file("missing.hex")}, 6,
       "Cannot load file\n" + dir_.file("missing.hex") + ": no such file or folder (No such file or directory)\n"},
      {{"read", dir_.file("out.hex")}, 64,
       "velmo-cli: read works on one board: give one --port, without --repeat\nTry 'velmo-cli --help'.\n"},
  };
  for (const auto& c : stops) {
    const CliRun s = cli(c.command, ptys_);
    EXPECT_EQ(s.status, c.status) << c.command[0];
    EXPECT_EQ(s.err, c.err) << c.command[0];
    EXPECT_EQ(s.out, "") << c.command[0];
  }
  EXPECT_EQ(readFile(log0), before0) << "nothing was sent";
  EXPECT_EQ(readFile(log1), before1) << "nothing was sent";
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.hex")));
}

// --port all and --repeat find the boards among /dev/ttyACM*: simulated boards
// linked there, in the test's own /dev (tests/support/private_dev.h).
class GangFindsBoards : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = enterPrivateDev(); !why.empty()) GTEST_SKIP() << "no /dev of the test's own: " << why;
    ASSERT_EQ(acmEntries(), std::vector<std::string>{}) << "the /dev of the test's own starts without ports";
  }
  void TearDown() override { boards_.clear(); }

  void board(int n, const std::vector<std::string>& args = {}) {
    boards_[n] = std::make_unique<SimProcess>(
        TAMRIN_SIM_PATH, SimProcess::Options{args, cliEnvironment(dir_.text()), "/dev/ttyACM" + std::to_string(n)});
    EXPECT_TRUE(boards_[n]->ok()) << "tamrin-sim did not start on ttyACM" << n;
  }
  void unplug(int n) { boards_.erase(n); }

  std::vector<std::string> env() const {
    std::vector<std::string> e;
    for (const std::string& v : cliEnvironment(dir_.file("config")))
      if (!v.starts_with("VELMO_PORT=")) e.push_back(v);
    return e;
  }

  TempDir dir_;
  std::map<int, std::unique_ptr<SimProcess>> boards_;
};

TEST_F(GangFindsBoards, AllTakesEveryBoardWhoseBootLoaderAnswers) {
  board(90);
  board(91, {"--no-reply-from", "1"});
  board(92, {"--chip", "1455"});
  // --port all, and the same through VELMO_PORT.
  for (const bool fromEnvironment : {false, true}) {
    std::vector<std::string> e = env();
    if (fromEnvironment) e.push_back("VELMO_PORT=all");
    Child c(VELMO_CLI_PATH,
            fromEnvironment ? std::vector<std::string>{"identify"} : std::vector<std::string>{"--port", "all", "identify"},
            e);
    EXPECT_EQ(c.finish(), 0) << c.err;
    const auto rows = summaryRows(c.err);
    ASSERT_EQ(rows.size(), 2u) << c.err;
    EXPECT_EQ(rows.at("/dev/ttyACM90").chip, "PIC16F1459");
    EXPECT_EQ(rows.at("/dev/ttyACM92").chip, "PIC16F1455");
    EXPECT_NE(c.out.find("/dev/ttyACM92: Detected: PIC16F1455\n"), std::string::npos) << c.out;
  }
}

TEST_F(GangFindsBoards, RepeatProgramsEachNewSetUntilInterrupted) {
  board(90);
  board(91);
  Child line(VELMO_CLI_PATH, {"--repeat", "--port", "all", "--program-options", "0x7F", "program", kBlink}, env());
  ASSERT_TRUE(line.waitForError("velmo-cli: pass 1 done")) << line.err;
  const auto first = summaryRows(line.err);
  EXPECT_EQ(first.size(), 2u) << line.err;
  EXPECT_EQ(first.count("/dev/ttyACM90"), 1u) << line.err;
  EXPECT_EQ(first.count("/dev/ttyACM91"), 1u) << line.err;

  // The operator takes one board away and puts a new, slower one in; the board left in place stays as it is.
  unplug(91);
  const std::string log = dir_.file("board92.log");
  board(92, {"--latency-ms", "2", "--log", log});
  // Ctrl+C while the new board is being programmed (the looks before took a few requests each) lets it finish.
  const auto requests = [&log] {
    const std::string text = readFile(log);
    return std::count(text.begin(), text.end(), '\n');
  };
  for (int i = 0; i < 2000 && requests() < 100; ++i) ::usleep(10000);
  ASSERT_GE(requests(), 100) << "the second set did not start";
  line.signal(SIGINT);
  EXPECT_EQ(line.finish(), 0) << line.err;
  const std::size_t afterFirst = line.err.find("velmo-cli: pass 1 done");
  ASSERT_NE(afterFirst, std::string::npos);
  const std::string second = line.err.substr(afterFirst);
  const auto rows = summaryRows(second);
  ASSERT_EQ(rows.size(), 1u) << second;
  EXPECT_EQ(rows.begin()->first, "/dev/ttyACM92");
  EXPECT_EQ(rows.begin()->second.result, "ok");
  EXPECT_NE(second.find("velmo-cli: pass 2 done; boards so far: 3, failed: 0\n"), std::string::npos) << second;
  EXPECT_TRUE(line.err.ends_with("velmo-cli: ended; passes: 2, boards: 3, failed: 0\n")) << line.err;
  Child verify(VELMO_CLI_PATH, {"--port", "/dev/ttyACM92", "verify", kBlink}, env());
  EXPECT_EQ(verify.finish(), 0) << verify.err;
}

// The boards are reset (SIGUSR1) at random moments of a production run: while
// they are looked at, programmed, verified, or run their application. A reset
// loses what the chip had not answered; each board is then programmed, or not
// ready and taken again, and none fails, let alone with an unknown reply.
TEST_F(GangFindsBoards, RepeatTakesResetsAtAnyMoment) {
  // Two milliseconds a reply: a board's run takes about a second, so resets land inside it.
  board(90, {"--latency-ms", "2"});
  board(91, {"--latency-ms", "2"});
  Child line(VELMO_CLI_PATH, {"--repeat", "--port", "all", "--program-options", "0xFF", "program", kBlink}, env());
  ASSERT_TRUE(line.waitForError("velmo-cli: pass 1 done")) << line.err;
  std::mt19937 random(18);  // the same moments every run
  constexpr int kResets = 40;
  for (int i = 0; i < kResets; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
    boards_[std::uniform_int_distribution<int>(90, 91)(random)]->signal(SIGUSR1);
  }
  // The last reset's board comes back, is looked at twice and programmed.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  line.signal(SIGINT);
  EXPECT_EQ(line.finish(), 0) << line.err;
  EXPECT_EQ(line.err.find("Unknown reply"), std::string::npos) << line.err;
  EXPECT_EQ(line.err.find("failed ("), std::string::npos) << line.err;
  int programmed = 0;
  for (const std::string& l : lines(line.err)) programmed += l.find("PIC16F1459  ok") != std::string::npos;
  EXPECT_GT(programmed, 2) << "boards came back after their resets and were programmed again:\n" << line.err;
  EXPECT_NE(line.err.find(", failed: 0\n"), std::string::npos) << line.err;
  EXPECT_TRUE(line.err.ends_with("failed: 0\n")) << line.err;
}

}  // namespace
}  // namespace velmo::test
