// velmo-cli finding the board end to end: tamrin-sim behind /dev/ttyACM9x links, ports, auto, busy and refused ports, --wait.
//
// The links live in the test's own /dev (tests/support/private_dev.h), which
// none of the machine's ttyACM devices joins; they run as root, since some
// run velmo-cli as another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

// Passed as runAs where velmo-cli must lack the right to open the port; 65534 is the customary
// unprivileged user on Linux.
constexpr uid_t kNobody = 65534;

// Runs the real velmo-cli against real tamrin-sim processes. A test starts boards with board(),
// which puts their links where the port search looks, then compares the exit status and both
// output streams of cli() exactly. Boards stay up until TearDown, so each later run in a test sees
// all the boards started before it.
class PortFindingEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so without root no board is started.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: velmo-cli runs as another user too";
    ASSERT_EQ(enterPrivateDev(), "");
    // The tests compare whole port listings, so one stray ttyACM entry would change every expected
    // text.
    ASSERT_EQ(acmEntries(), std::vector<std::string>{}) << "the /dev of the test's own starts without ports";
  }

  // A simulated board on /dev/ttyACM<n>.
  SimProcess& board(int n, const std::vector<std::string>& args = {}) {
    sims_.push_back(std::make_unique<SimProcess>(
        TAMRIN_SIM_PATH, SimProcess::Options{args, cliEnvironment(dir_.text()), "/dev/ttyACM" + std::to_string(n)}));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a reference. That reference stays valid when more boards are added:
    // the vector moves its pointers, not the simulators.
    EXPECT_TRUE(sims_.back()->ok()) << "tamrin-sim did not start on ttyACM" << n;
    return *sims_.back();
  }

  std::vector<std::string> env(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> e;
    // VELMO_PORT is dropped so that a run without --port really searches; a test that wants the
    // variable hands it in through extra.
    for (const std::string& v : cliEnvironment(dir_.file("config")))
      if (!v.starts_with("VELMO_PORT=")) e.push_back(v);
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }

  CliRun cli(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
             uid_t runAs = Child::kSameUser) {
    return runCli(args, env(extraEnv), runAs);
  }

  // Ends the simulators while dir_, whose paths they were given, still exists.
  void TearDown() override { sims_.clear(); }

  TempDir dir_;
  std::vector<std::unique_ptr<SimProcess>> sims_;
};

TEST_F(PortFindingEndToEnd, PortsSaysWhatAnswersOnEveryLink) {
  board(90);
  board(91, {"--no-reply-from", "1"});
  board(92, {"--hex", kBlink});
  const CliRun r = cli({"ports"});
  // A listing succeeds even when a port on it does not answer; only its line says so.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "/dev/ttyACM90  PIC16F1459, No application\n"
            "/dev/ttyACM91  no answer\n"
            "/dev/ttyACM92  PIC16F1459, Application present\n");
  EXPECT_EQ(r.err, "");

  const CliRun json = cli({"ports", "--json"});
  EXPECT_EQ(json.status, 0);
  // The leading line feed shows that this object starts a line and follows another one, that of
  // ttyACM90. The wanted text stops before the value of seconds, which differs from run to run.
  EXPECT_NE(json.out.find("\n{\"port\":\"/dev/ttyACM91\",\"command\":\"ports\",\"code\":2,\"message\":\"No answer "
                          "from COM port\",\"device\":\"/dev/ttyACM91\",\"name\":\"ttyACM91\",\"aliases\":[],\"usb\":"
                          "null,\"status\":\"no-answer\",\"seconds\":"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 3) << "JSON Lines, one per port: " << json.out;

  const CliRun german = cli({"--lang", "de", "ports"});
  // 43 is the length of the whole first line with its line feed: 13 for the device, 2 spaces, 27
  // for the chip and its state, 1 for the end.
  EXPECT_EQ(german.out.substr(0, 43), "/dev/ttyACM90  PIC16F1459, Keine Anwendung\n");
}

TEST_F(PortFindingEndToEnd, WithoutPortTheOneThatAnswersIsUsed) {
  board(90, {"--no-reply-from", "1"});
  board(93);
  const CliRun identify = cli({"identify"});
  EXPECT_EQ(identify.status, 0) << identify.err;
  EXPECT_EQ(identify.out, "Detected: PIC16F1459\nNo application\n");
  EXPECT_EQ(identify.err, "velmo-cli: using /dev/ttyACM93  PIC16F1459, No application\n");

  // This run must come before the verify below, which finds ttyACM93 by the same search and
  // succeeds on what was programmed here.
  const CliRun program = cli({"-q", "--program-options", "0x7F", "program", kBlink});
  EXPECT_EQ(program.status, 0) << program.err;
  EXPECT_EQ(program.err, "") << "--quiet leaves out the note";
  EXPECT_EQ(cli({"--port", "auto", "verify", kBlink}).out, "Successful\n");

  // VELMO_PORT names the port when --port does not; --port wins over it.
  const CliRun fromEnvironment = cli({"identify"}, {"VELMO_PORT=/dev/ttyACM90"});
  // Status 2, not 7: a port named by the variable is used as it stands, so the silent board is a
  // failed conversation and not a failed search.
  EXPECT_EQ(fromEnvironment.status, 2);
  EXPECT_EQ(fromEnvironment.err,
            "No answer from COM port\nA chip that runs its application does not answer: reset the board into its boot "
            "loader (--wait waits for that).\nThe port came from VELMO_PORT=/dev/ttyACM90.\n");
  EXPECT_EQ(cli({"--port", "/dev/ttyACM93", "identify"}, {"VELMO_PORT=/dev/ttyACM90"}).status, 0);
  const CliRun invalid = cli({"identify"}, {"VELMO_PORT=usb:zz"});
  EXPECT_EQ(invalid.status, 64);
  // rfind with position 0 matches at the start only, so this checks the beginning of the message
  // and leaves its explanation open.
  EXPECT_EQ(invalid.err.rfind("velmo-cli: invalid VELMO_PORT 'usb:zz'", 0), 0u) << invalid.err;
  EXPECT_EQ(cli({"describe", "PORTA"}, {"VELMO_PORT=usb:zz"}).status, 0) << "no board, no port rule";
}

TEST_F(PortFindingEndToEnd, NoneIsSevenSeveralIsSixtyFour) {
  board(90, {"--no-reply-from", "1"});
  const CliRun none = cli({"identify"});
  EXPECT_EQ(none.status, 7);
  EXPECT_EQ(none.err, "velmo-cli: no boot loader answers; tried:\n  /dev/ttyACM90  no answer\nCannot open COM port\n");
  EXPECT_EQ(none.out, "");

  // ttyACM90 is still present and silent, so the list of choices below must name the two that
  // answer and leave it out.
  board(94);
  board(95);
  const CliRun several = cli({"read", dir_.file("out.hex")});
  EXPECT_EQ(several.status, 64);
  EXPECT_EQ(several.err,
            "velmo-cli: boot loaders answer on several ports; choose one with --port:\n"
            "  /dev/ttyACM94  PIC16F1459, No application\n"
            "  /dev/ttyACM95  PIC16F1459, No application\n"
            "velmo-cli: for example --port /dev/ttyACM94\n");
  // The refusal comes before read creates its output file.
  EXPECT_FALSE(fs::exists(dir_.file("out.hex")));

  // The filter rules out all three boards, two of which would answer; the message then lists the
  // ports present without a probe result.
  const CliRun filtered = cli({"--port", "serial:0001", "identify"});
  EXPECT_EQ(filtered.status, 7) << "a simulated board has no USB identity";
  EXPECT_NE(filtered.err.find("no port matches serial:0001; present are:\n  /dev/ttyACM90\n"), std::string::npos)
      << filtered.err;
}

TEST_F(PortFindingEndToEnd, AHeldPortIsSkippedAndItsHolderNamed) {
  // The simulator's log is the witness at the end: it must still be empty after both runs.
  const std::string log = dir_.file("held.log");
  const SimProcess& held = board(90, {"--log", log});
  board(91);
  // This test program has the port open, as a terminal program would.
  const int fd = ::open(held.link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The kernel keeps a process name of at most 15 characters, followed by a line feed in this
  // file, so the expected name is read from there rather than written out.
  const std::string me = readFile("/proc/self/comm").substr(0, readFile("/proc/self/comm").find('\n'));

  const CliRun ports = cli({"ports"});
  EXPECT_EQ(ports.out, "/dev/ttyACM90  busy: " + me + " (pid " + std::to_string(::getpid()) +
                           ")\n/dev/ttyACM91  PIC16F1459, No application\n");
  const CliRun identify = cli({"identify"});
  EXPECT_EQ(identify.status, 0) << identify.err;
  EXPECT_EQ(identify.err, "velmo-cli: using /dev/ttyACM91  PIC16F1459, No application\n");
  ::close(fd);
  EXPECT_EQ(readFile(log), "") << "nothing was sent to the held port";
}

TEST_F(PortFindingEndToEnd, AnotherUserIsRefusedAndToldWhatToDo) {
  board(90);
  const CliRun ports = cli({"ports"}, {}, kNobody);
  EXPECT_EQ(ports.status, 0) << ports.err;
  EXPECT_EQ(ports.out, "/dev/ttyACM90  permission denied\n");
  EXPECT_EQ(ports.err,
            "velmo-cli: permission denied: join the dialout group (then log in again) or install the rule that "
            "'velmo-cli udev-rule' prints\n");
  const CliRun identify = cli({"identify"}, {}, kNobody);
  EXPECT_EQ(identify.status, 7);
  // The search has no port left that it may open, so the status is 7, and the list gives the
  // reason for each port tried.
  EXPECT_NE(identify.err.find("  /dev/ttyACM90  permission denied\n"), std::string::npos) << identify.err;
  const CliRun explicitPort = cli({"--port", "/dev/ttyACM90", "identify"}, {}, kNobody);
  EXPECT_EQ(explicitPort.status, 7);
  // The same user as the simulator has it.
  EXPECT_EQ(cli({"identify"}).status, 0);
}

TEST_F(PortFindingEndToEnd, WaitHoldsTheCommandUntilABoardAnswers) {
  // The child runs beside the test, which is what lets the board appear during the wait; finish()
  // then gives its exit status.
  Child waiting(VELMO_CLI_PATH, {"--wait", "20", "identify"}, env());
  // Long enough for the first look to find nothing; the board comes afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  board(96);
  EXPECT_EQ(waiting.finish(), 0) << waiting.err;
  EXPECT_EQ(waiting.out, "Detected: PIC16F1459\nNo application\n");
  EXPECT_EQ(waiting.err,
            "velmo-cli: waiting up to 20 s for a boot loader that answers\n"
            "velmo-cli: using /dev/ttyACM96  PIC16F1459, No application\n");

  // An explicit port is waited for too, then used.
  Child explicitPort(VELMO_CLI_PATH, {"--wait", "20", "--port", "/dev/ttyACM97", "identify"}, env());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  board(97);
  EXPECT_EQ(explicitPort.finish(), 0) << explicitPort.err;
  EXPECT_EQ(explicitPort.out, "Detected: PIC16F1459\nNo application\n");

  // An interrupt ends the wait as a board that did not come.
  Child interrupted(VELMO_CLI_PATH, {"--wait", "20", "--port", "usb:04d8:000b", "identify"}, env());
  // Boards 96 and 97 are still up, but simulated boards have no USB identity and cannot match the
  // usb filter. The wait is therefore still going on when the signal arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  interrupted.signal(SIGINT);
  EXPECT_EQ(interrupted.finish(), 7);
}

}  // namespace
}  // namespace velmo::test
