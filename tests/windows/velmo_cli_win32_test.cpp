// velmo-cli.exe end to end under wine: the real program against tamrin-sim behind COMn, exit statuses and texts.
//
// scripts/wine-sim-test.sh maps COMn to a fresh tamrin-sim and runs one suite
// per chip: CliFresh and CliProgram (a fresh chip), CliWatch, CliReadBack
// (preloaded with blink.hex), CliSilent (answers nothing), CliSettings (the
// stored settings) and CliGerman (a German session). CliWatch runs on a
// console of its own (tests/windows/with-console.sh), which Ctrl+C needs. Output on a pipe is text: lines end in CR LF.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/port_error.h"
#include "tests/cli/cli_cases.h"
#include "tests/support/temp_dir.h"
#include "cli/terminal.h"
#include "firmware/flash_image.h"
#include "firmware/hex_reader.h"
#include "serial_comm.h"
#include "stored_settings.h"
#include "win32_process.h"
#include "windows_test_support.h"

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

const std::string kBlink = std::string(VELMO_EXAMPLES_DIR) + "/blink.hex";
// Output on a pipe is text: lines end in CR LF.
const std::string kLineEnd = "\r\n";

CliRun runCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  Child child(VELMO_CLI_PATH, args, env);
  CliRun r;
  r.status = child.finish();
  r.out = child.out();
  r.err = child.err();
  return r;
}

// velmo-cli on the mapped port, unless the case names a port itself.
CliRun cli(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  if (std::find(args.begin(), args.end(), "--port") == args.end())
    args.insert(args.begin(), {"--port", std::to_string(comNumber())});
  return runCli(args, env);
}

// A copy of blink.hex with one line replaced.
std::string blinkWithLine(const TempDir& dir, std::size_t lineIndex, const std::string& line) {
  std::string text = readFile(kBlink);
  std::size_t begin = 0;
  for (std::size_t i = 0; i < lineIndex; ++i) begin = text.find('\n', begin) + 1;
  const std::size_t end = text.find_first_of("\r\n", begin);
  text.replace(begin, end - begin, line);
  return dir.write("geändert.hex", text);
}

// The shared cases in order, on the mapped port; {blink} is `blink` when the test gives its own copy. The file
// with the wrong checksum is only made for a table that uses it: its name is not ASCII, which the German session
// may not be able to name.
void expectCases(const std::vector<CliCase>& table, const TempDir& dir, const std::string& blink = kBlink) {
  std::map<std::string, std::string> names = {{"{blink}", blink}};
  for (const CliCase& c : table)
    if (std::find(c.args.begin(), c.args.end(), "{checksum3}") != c.args.end() && !names.contains("{checksum3}"))
      names["{checksum3}"] = blinkWithLine(dir, 2, ":08040800090023008E11210001");
  const std::map<std::string, std::string> texts = {
      {"{no such file}", systemErrorText(ERROR_FILE_NOT_FOUND)},
      {"{no such folder}", systemErrorText(ERROR_PATH_NOT_FOUND)},
      {"{no such file, de}", systemErrorText(ERROR_FILE_NOT_FOUND, Language::German)},
      {"{no such folder, de}", systemErrorText(ERROR_PATH_NOT_FOUND, Language::German)}};
  const auto inDir = [&dir](const std::string& n) { return dir.file(n); };
  for (const CliCase& c : table) expectCase(expandTexts(c, texts, inDir), cli(expandArgs(c.args, names, inDir)), kLineEnd);
}


// While it lives, a Ctrl+C that no later handler takes is noted here and ends
// nothing (the default handler would end this test program).
class CtrlCFallback {
 public:
  CtrlCFallback() {
    ::ResetEvent(event());
    ::SetConsoleCtrlHandler(onCtrl, TRUE);
  }
  ~CtrlCFallback() { ::SetConsoleCtrlHandler(onCtrl, FALSE); }
  CtrlCFallback(const CtrlCFallback&) = delete;
  CtrlCFallback& operator=(const CtrlCFallback&) = delete;

  // Waits up to ms for a Ctrl+C to come this far.
  bool reached(DWORD ms) const { return ::WaitForSingleObject(event(), ms) == WAIT_OBJECT_0; }

 private:
  static HANDLE event() {
    static const HANDLE e = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return e;
  }
  static BOOL WINAPI onCtrl(DWORD) {
    ::SetEvent(event());
    return TRUE;
  }
};

// Every test runs with the stored settings out of the way, as a first start
// would; velmo's own tests may have left some there. The folder's name is not
// ASCII (and has a blank), so that paths go through the UTF-16 command line
// and file functions.
class CliTest : public testing::Test {
 protected:
  explicit CliTest(const std::string& folder = "velmo Pr\xC3\xBC" "fung \xCE\xA9") : dir_(folder) {}
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  StoredSettings settings_;
  TempDir dir_;
};

// Wine names files in the charset of the Unix locale, which the German
// session may lack; its folder keeps to ASCII.
class CliGerman : public CliTest {
 protected:
  CliGerman() : CliTest("velmo-de") {}
};

using CliFresh = CliTest;
using CliProgram = CliTest;
using CliWatch = CliTest;
using CliReadBack = CliTest;
using CliSilent = CliTest;
using CliSettings = CliTest;
using CliFind = CliTest;

TEST_F(CliFresh, FailuresExitWithTheirMessageNumber) {
  expectCases(cases::kFailures, dir_);
  const std::string absentCom = "COM" + std::to_string(comNumber() + 100);
  // The line after message 7 names the port and the system's reason, in the system's words.
  const std::string notFound = systemErrorText(ERROR_FILE_NOT_FOUND);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--port", absentCom, "program", kBlink}, 7,
       "Cannot open COM port\r\n\\\\.\\" + absentCom + ": no such device (" + notFound + ")\r\n"
       "Is the board plugged in and in its boot loader? velmo-cli ports lists the ports there are.\r\n"},
      {{"--port", "256", "identify"}, 7,
       "Cannot open COM port\r\n\\\\.\\COM256: no such device (" + notFound + ")\r\n"
       "Is the board plugged in and in its boot loader? velmo-cli ports lists the ports there are.\r\n"},
      {{"--lang", "de", "--port", "256", "identify"}, 7,
       "COM-Anschluss kann nicht ge\xC3\xB6" "ffnet werden\r\n"
       "\\\\.\\COM256: Ger\xC3\xA4t nicht vorhanden (" + systemErrorText(ERROR_FILE_NOT_FOUND, Language::German) +
           ")\r\n"
       "Ist die Platine eingesteckt und im Urlader? velmo-cli ports zeigt die vorhandenen Anschl\xC3\xBC" "sse.\r\n"},
  };
  for (const auto& c : cases) {
    const CliRun r = cli(c.args);
    const std::string what = c.args[c.args.size() - 2] + " " + c.args.back();
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
  }
}

// Two ports at once, one of them absent: each board's lines after its COM name, then the summary.
TEST_F(CliFresh, SeveralPortsRunAtOnceEachNamedInItsLines) {
  const std::string com = "COM" + std::to_string(comNumber());
  const std::string absent = "COM" + std::to_string(comNumber() + 100);
  const CliRun r = runCli({"--port", com, "--port", absent, "identify"});
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_EQ(r.out, com + ": Detected: PIC16F1459\r\n" + com + ": No application\r\n");
  EXPECT_NE(r.err.find(absent + ": Cannot open COM port\r\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\r\n" + com + "   PIC16F1459  ok  "), std::string::npos) << "a row of the table: " << r.err;
  EXPECT_NE(r.err.find("2 boards: 1 succeeded, 1 failed: " + absent + "\r\n"), std::string::npos) << r.err;
}

TEST_F(CliFresh, UsageErrorsExitWith64AndShowTheUsage) {
  std::vector<std::vector<std::string>> cases = cases::kUsageErrors;
  // COM port numbers run from 1 to 256.
  cases.push_back({"--port", "COM0", "identify"});
  cases.push_back({"--port", "COM257", "identify"});
  for (const auto& args : cases) {
    const CliRun r = runCli(args);
    const std::string what = describe(args);
    EXPECT_EQ(r.status, 64) << what;
    EXPECT_NE(r.err.find("Usage: velmo-cli"), std::string::npos) << what;
    // Under --json also one object with code 64 on standard output.
    if (std::find(args.begin(), args.end(), "--json") != args.end()) {
      EXPECT_NE(r.out.find("\"code\":64,"), std::string::npos) << what;
    } else {
      EXPECT_EQ(r.out, "") << what;
    }
  }
  const CliRun help = runCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("(1 is COM1)"), std::string::npos) << help.out;
}

TEST_F(CliProgram, ProgramThenVerifyIsSuccessfulAndIdentifySeesTheApplication) {
  // From a folder whose name is not ASCII.
  const std::string copy = dir_.file("blink ü.hex");
  ASSERT_TRUE(fs::copy_file(utf8Path(kBlink), utf8Path(copy)));
  expectCases(cases::kProgramAndVerify, dir_, copy);

  // Every way of naming the port reaches the same chip.
  for (const std::string& port : {"COM" + std::to_string(comNumber()), "com" + std::to_string(comNumber()),
                                  "\\\\.\\COM" + std::to_string(comNumber())}) {
    const CliRun r = runCli({"--port", port, "identify"});
    EXPECT_EQ(r.out, "Detected: PIC16F1459\r\nApplication present\r\n") << port << r.err;
  }

  expectCases(cases::kRunHandsOver, dir_);
}

TEST_F(CliReadBack, ReadWritesAFileThatLoadsBackAsTheProgrammedImage) {
  const std::string out = dir_.file("zurück gelesen.hex");
  const CliRun read = cli({"read", out});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "");

  FlashImage want;
  FlashImage got;
  int line = 0;
  ASSERT_EQ(loadHexFile(kBlink, 0, 0, want, line), 0);
  ASSERT_EQ(loadHexFile(out, 0, 0, got, line), 0) << "line " << line;
  EXPECT_EQ(got.programWords, want.programWords);
  // Records end in CR LF exactly once: the file is written as bytes, not as text.
  const std::string text = readFile(out);
  EXPECT_NE(text.find(":020000040001F9\r\n:08000000FF3FFF3FFF3FFF3F00\r\n:04000A0003202330"), std::string::npos);
  EXPECT_EQ(text.find("\r\r"), std::string::npos);

  EXPECT_EQ(cli({"verify", out}).out, "Successful\r\n");
}

// Run with the German locale in the environment, which wine takes as the user's interface language.
TEST_F(CliGerman, SpeaksGermanWhenTheUserDoesUnlessAskedOtherwise) {
  ASSERT_EQ(PRIMARYLANGID(::GetUserDefaultUILanguage()), LANG_GERMAN) << "the test runs in a German session";
  expectCases(cases::kGermanUser, dir_);
}

TEST_F(CliWatch, PeekPokeAndWatchEndsOnCountOrCtrlC) {
  expectCases(cases::kPokeThenPeek, dir_);

  {
    // Ctrl+C goes to every program of the console, this one too.
    CtrlCFallback fallback;
    Child watch(VELMO_CLI_PATH, {"--port", std::to_string(comNumber()), "watch", "FSR0"}, {}, true);
    ASSERT_TRUE(watch.started());
    EXPECT_EQ(watch.readLine(), "1234");
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "no console: " << ::GetLastError();
    EXPECT_EQ(watch.finish(), 0) << "Ctrl+C ends watch as a success";
    EXPECT_EQ(watch.err(), "");
  }
  // The port was let go: the next client gets it.
  EXPECT_EQ(cli({"peek", "FSR0"}).status, 0);
}

// The wait that watch sleeps in, in this process: wine's own Ctrl+C handler
// also ends a program with status 0, so only here does it show that ours
// takes the Ctrl+C and the program goes on to release the port.
TEST_F(CliWatch, CtrlCEndsTheWaitAndNotTheProgram) {
  using Clock = std::chrono::steady_clock;
  CtrlCFallback fallback;
  {
    cli::InterruptibleWait wait;
    const auto soon = Clock::now() + std::chrono::milliseconds(30);
    EXPECT_TRUE(wait.sleepUntil(soon));
    EXPECT_GE(Clock::now(), soon) << "not woken before the deadline";
    EXPECT_FALSE(wait.interrupted());

    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "no console: " << ::GetLastError();
    EXPECT_FALSE(wait.sleepUntil(Clock::now() + kChildTimeout));
    EXPECT_TRUE(wait.interrupted());
    EXPECT_FALSE(wait.sleepUntil(Clock::now() + kChildTimeout)) << "an interrupt before the call ends it at once";
  }
  EXPECT_FALSE(fallback.reached(200)) << "the wait's handler passed the Ctrl+C on, which would end the program";
  cli::InterruptibleWait next;
  EXPECT_FALSE(next.interrupted()) << "each wait starts afresh";
  EXPECT_TRUE(next.sleepUntil(Clock::now() + std::chrono::milliseconds(1)));
}

// The first Ctrl+C only asks the command to stop (a wait made after it ends
// at once); the second goes on to the default handler, which would end the program.
TEST_F(CliWatch, CtrlCAsksTheCommandToStopAndASecondOneEndsIt) {
  using Clock = std::chrono::steady_clock;
  CtrlCFallback fallback;
  cli::CancelOnInterrupt cancel;
  EXPECT_EQ(cli::cancelSignal(), 0);
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "no console: " << ::GetLastError();
  // The system runs the handler on a thread of its own.
  for (int i = 0; i < 500 && cli::cancelSignal() == 0; ++i) ::Sleep(10);
  EXPECT_EQ(cli::cancelSignal(), SIGINT);
  EXPECT_EQ(cli::cancelExitStatus(), 130);
  EXPECT_FALSE(fallback.reached(200)) << "the first Ctrl+C ended the program";
  {
    cli::InterruptibleWait wait;
    EXPECT_FALSE(wait.sleepUntil(Clock::now() + kChildTimeout)) << "a wait after a cancel ends at once";
  }
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_TRUE(fallback.reached(5000)) << "the second Ctrl+C was held back";
}

// velmo-cli.exe read, Ctrl+C some blocks in: it stops between two blocks, says so, writes no file and exits 130.
TEST_F(CliWatch, CtrlCStopsAReadBetweenTwoBlocks) {
  CtrlCFallback fallback;
  const std::string out = dir_.file("backup.hex");
  Child read(VELMO_CLI_PATH, {"--port", std::to_string(comNumber()), "--json", "read", out}, {}, true);
  ASSERT_TRUE(read.started());
  for (int i = 0; i < 2000 && read.err().find("\"done\":20,") == std::string::npos; ++i) ::Sleep(5);
  ASSERT_NE(read.err().find("\"done\":20,"), std::string::npos) << read.err();
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "no console: " << ::GetLastError();
  EXPECT_EQ(read.finish(), 130) << read.err();
  EXPECT_TRUE(std::regex_search(read.out(), std::regex("\"code\":130,\"message\":\"Cancelled after [0-9]+ of 257 "
                                                       "blocks; the chip is unchanged, no file was written\"")))
      << read.out();
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().filename().wstring().rfind(L"backup.hex", 0), 0u) << "a file was left";
  EXPECT_EQ(cli({"identify"}).status, 0) << "the port was let go clean";
}

TEST_F(CliSilent, NoAnswerIsReportedAndThePortReleased) {
  for (int round = 0; round < 2; ++round) {
    const CliRun r = cli({"peek", "PORTA"});
    EXPECT_EQ(r.status, 2) << round;
    EXPECT_EQ(r.err,
              "No answer from COM port\r\nA chip that runs its application does not answer: reset the board into its "
              "boot loader (--wait waits for that).\r\n")
        << round;
  }
}

TEST_F(CliSettings, StoredSettingsGiveThePortButTheirOptionBytesOnlyWhenAsked) {
  // portIndex 199 (COM200, absent) and programOptions 0x4F: Write Flash and Write User ID off.
  const std::vector<BYTE> record = {0, 0, 0, 0, 199, 7, 0x0C, 0, 0, 0, 0x3C, 0x4F, 0x7D, 10};
  ASSERT_TRUE(StoredSettings::set({L"Config", REG_BINARY, record}));
  const std::string before = StoredSettings::snapshot();

  const CliRun found = runCli({"identify"});
  EXPECT_EQ(found.err.find("COM200"), std::string::npos) << "the stored port is not velmo-cli's default";
  const CliRun defaults = cli({"program", dir_.file("fehlt.hex")});
  EXPECT_EQ(defaults.status, 6) << "the default 0xFF reads the file: " << defaults.err;
  const CliRun stored = cli({"--stored-options", "program", dir_.file("fehlt.hex")});
  EXPECT_EQ(stored.status, 65) << stored.err;
  EXPECT_EQ(stored.err,
            "nothing to program: Write Flash and Write User ID are both off in the stored program options 0x4F\r\n");
  const CliRun given = cli({"--stored-options", "--program-options", "0x7F", "program", dir_.file("fehlt.hex")});
  EXPECT_EQ(given.status, 6) << "the command line's option byte wins";
  EXPECT_EQ(StoredSettings::snapshot(), before) << "velmo-cli never writes the settings";
}

// Without --port velmo-cli asks every COM port the system lists; the
// simulated chip's is entered in SERIALCOMM as a serial driver would.
TEST_F(CliFind, PortsListsTheChipAndWithoutPortItIsFound) {
  const std::string com = "COM" + std::to_string(comNumber());
  {
    const CliRun r = runCli({"identify"});
    EXPECT_NE(r.status, 0) << "not listed yet: " << r.err;
  }
  const SerialCommEntry entry(comNumber());
  ASSERT_TRUE(entry.ok());

  const CliRun ports = runCli({"ports"});
  EXPECT_EQ(ports.status, 0) << ports.err;
  EXPECT_NE(ports.out.find(com + "  PIC16F1459, No application\r\n"), std::string::npos) << ports.out;
  const CliRun json = runCli({"ports", "--json"});
  EXPECT_NE(json.out.find("{\"port\":\"" + com + "\",\"command\":\"ports\",\"code\":0,\"message\":\"Successful\","
                          "\"device\":\"\\\\\\\\.\\\\" + com + "\",\"name\":\"" + com +
                          "\",\"aliases\":[],\"usb\":null,\"status\":\"answers\",\"chip\":\"PIC16F1459\""),
            std::string::npos)
      << json.out;

  const CliRun identify = runCli({"identify"});
  EXPECT_EQ(identify.status, 0) << identify.err;
  EXPECT_EQ(identify.out, "Detected: PIC16F1459\r\nNo application\r\n");
  EXPECT_NE(identify.err.find("velmo-cli: using " + com + "  PIC16F1459, No application\r\n"), std::string::npos)
      << identify.err;

  const CliRun fromEnvironment = runCli({"identify"}, {"VELMO_PORT=" + com});
  EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
  EXPECT_EQ(fromEnvironment.err, "") << "a named port is opened as it is";

  const CliRun byUsb = runCli({"--port", "usb:04d8:000b", "identify"});
  EXPECT_EQ(byUsb.status, 7) << "the COM port of the simulator has no USB identity";
  EXPECT_NE(byUsb.err.find("no port matches usb:04d8:000b"), std::string::npos) << byUsb.err;

  // A wait for a port that never answers ends when its time is up.
  const CliRun waited = runCli({"--wait", "1", "--port", "serial:none", "identify"});
  EXPECT_EQ(waited.status, 7);
  EXPECT_NE(waited.err.find("waiting up to 1 s"), std::string::npos) << waited.err;

  const CliRun rule = runCli({"udev-rule", "04d8:000b"});
  EXPECT_EQ(rule.status, 0);
  EXPECT_NE(rule.out.find("TAG+=\"uaccess\", GROUP=\"dialout\", MODE=\"0660\""), std::string::npos) << rule.out;
}

}  // namespace
}  // namespace velmo::test

// Options after gtest's own: --com N, the port that the simulated chip is behind.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!velmo::test::takeComOption(argc, argv)) return 2;
  return RUN_ALL_TESTS();
}
