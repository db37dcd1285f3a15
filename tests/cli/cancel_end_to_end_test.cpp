// velmo-cli interrupted (Ctrl+C's SIGINT, SIGTERM) during program, verify, read, a gang and watch, against tamrin-sim.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "json_check.h"
#include "velmo_cli_fixture.h"

namespace velmo::test {
namespace {

class Cancel : public VelmoCli {
 protected:
  // Waits until the simulator's log holds n exchanges; false when they did not come.
  static bool waitForRequests(const std::string& log, long n) {
    for (int i = 0; i < 4000; ++i) {
      const std::string text = readFile(log);
      if (std::count(text.begin(), text.end(), '\n') >= n) return true;
      ::usleep(5000);
    }
    return false;
  }

  static long requestsIn(const std::string& log) {
    const std::string text = readFile(log);
    return std::count(text.begin(), text.end(), '\n');
  }

  // The files of the test's folder whose names start with `prefix`.
  std::vector<std::string> filesStartingWith(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.text()))
      if (const std::string n = entry.path().filename().string(); n.starts_with(prefix)) names.push_back(n);
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string lastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const std::size_t begin = text.rfind('\n', end);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// Stopped between two blocks, the command says how far it got and what the
// chip holds, exits 128 + the signal, and leaves the port free and clean: the
// next command at once works. read's half-read chip never reaches a file.
TEST_F(Cancel, AnInterruptStopsBetweenTwoBlocksAndSaysWhatWasDone) {
  const std::string out = dir_.file("backup.hex");
  const std::vector<std::string> program = {"--program-options", "0x7F", "program", kBlink};
  const struct {
    const char* what;
    std::vector<std::string> args;
    int signal;
    std::string lang;
    bool json;
    std::string want;  // the message, "N" for the blocks done
    int total;
  } cases[] = {
      {"program, Ctrl+C", program, SIGINT, "", false,
       "Cancelled after N of 240 blocks; the chip holds a partial program", 240},
      {"program, SIGTERM, German", program, SIGTERM, "de_DE.UTF-8", false,
       "Abgebrochen nach N von 240 Bl\xC3\xB6" "cken; der Chip enth\xC3\xA4lt ein unvollst\xC3\xA4ndiges Programm", 240},
      {"program, Ctrl+C, JSON", program, SIGINT, "de_DE.UTF-8", true,
       "Cancelled after N of 240 blocks; the chip holds a partial program", 240},
      {"verify, SIGTERM", {"verify", kBlink}, SIGTERM, "", false,
       "Cancelled after N of 241 blocks; the chip is unchanged", 241},
      {"read, Ctrl+C, German", {"read", out}, SIGINT, "de_DE.UTF-8", false,
       "Abgebrochen nach N von 257 Bl\xC3\xB6" "cken; der Chip ist unver\xC3\xA4ndert, keine Datei geschrieben", 257},
      {"read, SIGTERM, JSON", {"read", out}, SIGTERM, "", true,
       "Cancelled after N of 257 blocks; the chip is unchanged, no file was written", 257},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = dir_.file("sim.log");
    ASSERT_TRUE(startSim({"--latency-ms", "1", "--log", log}));
    if (c.args[0] == "verify") {
      ASSERT_EQ(cli(program).status, 0);
    }
    writeFile(out, "old\n");
    std::vector<std::string> args = {"--port", pty_};
    if (c.json) args.push_back("--json");
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child run(VELMO_CLI_PATH, args, env(c.lang));
    // Some 40 blocks in, well before the end.
    ASSERT_TRUE(waitForRequests(log, requestsIn(log) + 40));
    run.signal(c.signal);
    const int status = run.finish();
    EXPECT_EQ(status, 128 + c.signal) << run.err;

    std::string message;
    if (c.json) {
      std::string problem;
      const auto objects = parseJsonLines(run.out, &problem);
      ASSERT_TRUE(objects) << problem << run.out;
      ASSERT_EQ(objects->size(), 1u) << run.out;
      const Json& o = objects->front();
      message = o["message"].text;
      EXPECT_EQ(o["code"].number, 128 + c.signal);
      EXPECT_EQ(o["signal"].text, c.signal == SIGINT ? "SIGINT" : "SIGTERM");
      EXPECT_EQ(o["blocksTotal"].number, c.total);
      EXPECT_EQ(message.find(std::to_string(static_cast<long long>(o["blocksDone"].number)) + " of"), 16u) << message;
    } else {
      EXPECT_EQ(run.out, "");
      message = lastLine(run.err);
    }
    std::smatch m;
    const std::string pattern = std::regex_replace(c.want, std::regex("N"), "([0-9]+)");
    ASSERT_TRUE(std::regex_match(message, m, std::regex(pattern))) << message;
    const int done = std::stoi(m[1]);
    EXPECT_GE(done, 20) << "stopped where it was, not at the start";
    EXPECT_LT(done, c.total) << "stopped before the end";

    EXPECT_EQ(readFile(out), "old\n") << "the file that was there stays as it was";
    EXPECT_EQ(filesStartingWith("backup.hex"), std::vector<std::string>{"backup.hex"}) << "no temporary file is left";
    const CliRun next = cli({"identify"});
    EXPECT_EQ(next.status, 0) << next.err;
  }
}

// The second Ctrl+C does not wait for the block in flight: the process ends at once, by the signal.
TEST_F(Cancel, ASecondInterruptEndsAtOnce) {
  const std::string log = dir_.file("sim.log");
  // Each reply comes 80 ms after its request, inside the 100 ms transfer limit: the
  // first Ctrl+C waits for it, and the second comes long before, even on a busy machine.
  ASSERT_TRUE(startSim({"--latency-ms", "80", "--log", log}));
  Child run(VELMO_CLI_PATH, {"--port", pty_, "--json", "read", dir_.file("backup.hex")}, env());
  ASSERT_TRUE(waitForRequests(log, 2));
  run.signal(SIGINT);
  // Not at the same instant, which the system would take as one signal.
  ::usleep(2000);
  run.signal(SIGINT);
  EXPECT_EQ(run.finish(), 128 + SIGINT);
  EXPECT_EQ(run.out, "") << "nothing more was said";
}

// In a gang every board stops at its own next block and says so on its lines and in the summary.
TEST_F(Cancel, EveryBoardOfAGangStopsAndReports) {
  const std::string firstLog = dir_.file("first.log");
  const std::string secondLog = dir_.file("second.log");
  SimProcess first(TAMRIN_SIM_PATH, SimProcess::Options{{"--latency-ms", "1", "--log", firstLog}, env(), ""});
  SimProcess second(TAMRIN_SIM_PATH, SimProcess::Options{{"--latency-ms", "1", "--log", secondLog}, env(), ""});
  ASSERT_TRUE(first.ok() && second.ok());
  Child gang(VELMO_CLI_PATH,
             {"--port", first.pty(), "--port", second.pty(), "--program-options", "0x7F", "program", kBlink}, env());
  ASSERT_TRUE(waitForRequests(firstLog, 40) && waitForRequests(secondLog, 40));
  gang.signal(SIGTERM);
  EXPECT_EQ(gang.finish(), 128 + SIGTERM) << gang.err;
  const std::regex cancelled("Cancelled after [0-9]+ of 240 blocks; the chip holds a partial program");
  for (const std::string& pty : {first.pty(), second.pty()}) {
    EXPECT_NE(gang.err.find(pty + ": Cancelled after "), std::string::npos) << gang.err;
  }
  EXPECT_TRUE(std::regex_search(gang.err, cancelled)) << gang.err;
  EXPECT_NE(gang.err.find("2 boards: 0 succeeded, 2 failed"), std::string::npos) << gang.err;
}

// watch ends its rows and its chart whole on SIGTERM as on Ctrl+C, with exit status 0.
TEST_F(Cancel, WatchEndsItsRowsAndChartOnSigterm) {
  ASSERT_TRUE(startSim());
  const std::string svg = dir_.file("fsr0.svg");
  Child watch(VELMO_CLI_PATH, {"--port", pty_, "watch", "FSR0", "--svg", svg}, env());
  EXPECT_EQ(watch.readLine(), "0000");
  watch.signal(SIGTERM);
  EXPECT_EQ(watch.finish(), 0) << watch.err;
  EXPECT_EQ(watch.err, "");
  EXPECT_TRUE(readFile(svg).ends_with("</svg>\n"));
}

}  // namespace
}  // namespace velmo::test
