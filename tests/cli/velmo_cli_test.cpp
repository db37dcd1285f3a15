// velmo-cli end to end: the real program against tamrin-sim on a pseudo-terminal, exit statuses and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli_process.h"
#include "firmware/flash_image.h"
#include "firmware/hex_reader.h"

namespace velmo::test {
namespace {

const std::string kBlink = std::string(VELMO_EXAMPLES_DIR) + "/blink.hex";
// Program without starting the application, so that the boot loader still answers afterwards.
const std::vector<std::string> kProgramBlink = {"--program-options", "0x7F", "program", kBlink};

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// One fresh simulated chip per test and a settings folder of the test's own.
class VelmoCli : public testing::Test {
 protected:
  // Starts tamrin-sim with these options; false when it printed no pty path.
  bool startSim(const std::vector<std::string>& args = {}) {
    sim_.emplace(TAMRIN_SIM_PATH, args, cliEnvironment(dir_.path()));
    pty_ = sim_->readLine();
    return !pty_.empty();
  }

  std::vector<std::string> env(const std::string& lang = "") const {
    std::vector<std::string> e = cliEnvironment(dir_.file("config"));
    if (!lang.empty()) e.push_back("LANG=" + lang);
    return e;
  }

  // velmo-cli on the simulator's pty (--port goes first; a test may give another later).
  CliRun cli(std::vector<std::string> args, const std::string& lang = "") {
    if (!pty_.empty()) args.insert(args.begin(), {"--port", pty_});
    return cliWithoutPort(args, lang);
  }
  CliRun cliWithoutPort(const std::vector<std::string>& args, const std::string& lang = "") {
    Child child(VELMO_CLI_PATH, args, env(lang));
    CliRun r;
    r.status = child.finish();
    r.out = child.out;
    r.err = child.err;
    return r;
  }

  // A copy of blink.hex with one line replaced.
  std::string blinkWithLine(std::size_t lineIndex, const std::string& line) {
    std::string text = readFile(kBlink);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < lineIndex; ++i) begin = text.find('\n', begin) + 1;
    const std::size_t end = text.find_first_of("\r\n", begin);
    text.replace(begin, end - begin, line);
    const std::string path = dir_.file("changed.hex");
    writeFile(path, text);
    return path;
  }

  TempDir dir_;
  std::optional<Child> sim_;
  std::string pty_;
};

TEST_F(VelmoCli, ProgramThenVerifyIsSuccessfulAndIdentifySeesTheApplication) {
  ASSERT_TRUE(startSim());
  const CliRun before = cli({"identify"});
  EXPECT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.out, "Detected: PIC16F1459\nNo application\n");

  const CliRun program = cli(kProgramBlink);
  EXPECT_EQ(program.status, 0) << program.err;
  EXPECT_EQ(program.out, "");
  EXPECT_EQ(program.err, "") << "no progress bar when standard error is not a terminal";

  const CliRun verify = cli({"verify", kBlink});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "Successful\n");

  EXPECT_EQ(cli({"identify"}).out, "Detected: PIC16F1459\nApplication present\n");

  const CliRun run = cli({"run"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The application has the chip now; the boot loader is silent.
  const CliRun after = cli({"identify"});
  EXPECT_EQ(after.status, 2);
  EXPECT_EQ(after.err, "No answer from COM port\n");
}

TEST_F(VelmoCli, ReadWritesAFileThatLoadsBackAsTheProgrammedImage) {
  ASSERT_TRUE(startSim({"--hex", kBlink}));
  const std::string out = dir_.file("readback.hex");
  const CliRun read = cli({"read", out});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "");

  FlashImage want;
  FlashImage got;
  int line = 0;
  ASSERT_EQ(loadHexFile(kBlink, 0, 0, want, line), 0);
  ASSERT_EQ(loadHexFile(out, 0, 0, got, line), 0) << "line " << line;
  EXPECT_EQ(got.programWords, want.programWords);
  // The default save options write the revision and device ID (0x3023) after the configuration-space record.
  EXPECT_NE(readFile(out).find(":020000040001F9\r\n:08000000FF3FFF3FFF3FFF3F00\r\n:04000A0003202330"), std::string::npos);

  EXPECT_EQ(cli({"verify", out}).out, "Successful\n");
}

TEST_F(VelmoCli, FailuresExitWithTheirMessageNumber) {
  ASSERT_TRUE(startSim());
  const std::string checksumOnLine3 = blinkWithLine(2, ":08040800090023008E11210001");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"program", dir_.file("missing.hex")}, 6, "Cannot load file\n"},
      {{"verify", dir_.file("missing.hex")}, 6, "Cannot load file\n"},
      {{"program", checksumOnLine3}, 4, "Wrong checksum in Hex file (line 3)\n"},
      {{"--port", dir_.file("no-such-tty"), "program", kBlink}, 7, "Cannot open COM port\n"},
      {{"--port", "200", "identify"}, 7, "Cannot open COM port\n"},  // port 200 is /dev/ttyACM199
      {{"verify", kBlink}, 25, "Verify error at word address 0x0200\n"},  // nothing programmed yet
      {{"read", dir_.file("no-such-folder/out.hex")}, 10, "Cannot create file\n"},
  };
  for (const auto& c : cases) {
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[c.args.size() - 2] << " " << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
  }
}

TEST_F(VelmoCli, ChipFaultsAreReportedWithTheirMessage) {
  const struct {
    std::vector<std::string> sim;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--status", "1:3"}, {"poke", "LATA", "20"}, 13, "PIC message: Wrong checksum\n"},
      {{"--status", "1:3"}, {"poke", "FSR0", "1234"}, 13, "PIC message: Wrong checksum\n"},
      {{"--short-block", "5"}, {"read", "out.hex"}, 18, "PIC: No read data\n"},
      {{"--no-reply-from", "1"}, {"peek", "PORTA"}, 2, "No answer from COM port\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(startSim(c.sim));
    std::vector<std::string> args = c.args;
    if (args[0] == "read") args[1] = dir_.file(args[1]);
    const CliRun r = cli(args);
    EXPECT_EQ(r.status, c.status) << c.sim[0] << " " << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.sim[0] << " " << c.args[0];
    if (args[0] == "read") {
      EXPECT_FALSE(std::filesystem::exists(args[1])) << "no file after a failed read";
    }
  }
}

TEST_F(VelmoCli, UsageErrorsExitWith64AndShowTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--frobnicate", "identify"},
      {"program"},
      {"identify", "extra"},
      {"peek", "FSR9"},         // a mistyped name is not read as the address 0xF
      {"peek", "12zz"},
      {"describe", "0X12"},
      {"poke", "LATA", "100"},  // more than a byte
      {"poke", "FSR0", "10000"},
      {"--port", "0", "identify"},
      {"--lang", "fr", "identify"},
      {"--chip", "1458", "registers"},
      {"--program-options", "256", "program", "x.hex"},
      {"--count", "0", "watch", "PORTA"},
  };
  for (const auto& args : cases) {
    const CliRun r = cliWithoutPort(args);
    const std::string what = args.empty() ? "(nothing)" : args.back();
    EXPECT_EQ(r.status, 64) << what;
    EXPECT_NE(r.err.find("Usage: velmo-cli"), std::string::npos) << what;
    EXPECT_EQ(r.out, "") << what;
  }
  const CliRun help = cliWithoutPort({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: velmo-cli"), std::string::npos);
  const CliRun version = cliWithoutPort({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("velmo-cli ", 0), 0u);
}

TEST_F(VelmoCli, StoredSettingsGiveThePortAndTheOptionBytes) {
  ASSERT_TRUE(startSim());
  // portIndex 199 (/dev/ttyACM199) and programOptions 0x7E: no HEX file is read.
  std::filesystem::create_directories(dir_.file("config/quorn"));
  writeFile(dir_.file("config/quorn/velmo.conf"), "Config=00000000C7070C0000003C7E7D0A\n");

  const CliRun found = cliWithoutPort({"identify"});
  EXPECT_EQ(found.err.find("ttyACM199"), std::string::npos) << "the stored port is not velmo-cli's default";
  const CliRun stored = cli({"program", dir_.file("missing.hex")});
  EXPECT_EQ(stored.status, 0) << stored.err;
  const CliRun given = cli({"--program-options", "0x7F", "program", dir_.file("missing.hex")});
  EXPECT_EQ(given.status, 6) << "the command line's option byte wins";
  EXPECT_EQ(readFile(dir_.file("config/quorn/velmo.conf")), "Config=00000000C7070C0000003C7E7D0A\n")
      << "velmo-cli never writes the settings";
}

TEST_F(VelmoCli, IdentifiesAPic16F1455) {
  ASSERT_TRUE(startSim({"--chip", "1455"}));
  const CliRun r = cli({"identify"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Detected: PIC16F1455\nNo application\n");
}

TEST_F(VelmoCli, SpeaksGermanWhenAskedOrWhenTheUserDoes) {
  ASSERT_TRUE(startSim());
  const CliRun flag = cli({"--lang", "de", "verify", kBlink});
  EXPECT_EQ(flag.status, 25);
  EXPECT_EQ(flag.err, "Vergleichsfehler bei Wortadresse 0x0200\n");
  const CliRun fromEnvironment = cli({"identify"}, "de_DE.UTF-8");
  EXPECT_EQ(fromEnvironment.out, "Erkannt: PIC16F1459\nKeine Anwendung\n");
  EXPECT_EQ(cli({"--lang", "en", "identify"}, "de_DE.UTF-8").out, "Detected: PIC16F1459\nNo application\n");
}

TEST_F(VelmoCli, PeekAndPokeBytesAndPairs) {
  ASSERT_TRUE(startSim());
  EXPECT_EQ(cli({"poke", "LATA", "0x20"}).status, 0);
  const CliRun lata = cli({"peek", "lata"});
  ASSERT_EQ(lata.status, 0) << lata.err;
  // The value, then the bit view from bit 7 down; LATA has no bits 0 to 3 nor 6 and 7.
  EXPECT_EQ(lata.out,
            "20\n"
            "7 [7]  0\n"
            "6 [6]  0\n"
            "5 5    1\n"
            "4 4    0\n"
            "3 [3]  0\n"
            "2 [2]  0\n"
            "1 [1]  0\n"
            "0 [0]  0\n");

  const CliRun porta = cli({"peek", "PORTA"});
  EXPECT_EQ(porta.status, 0) << porta.err;
  EXPECT_EQ(porta.out.substr(0, 3), "00\n");

  // FSR0 is a pair, low byte first: 0x34 lands at 0x004 and 0x12 at 0x005.
  EXPECT_EQ(cli({"poke", "FSR0", "1234"}).status, 0);
  EXPECT_EQ(cli({"peek", "FSR0"}).out, "1234\n");
  EXPECT_EQ(cli({"peek", "0x004"}).out.substr(0, 3), "34\n");
  EXPECT_EQ(cli({"peek", "5"}).out.substr(0, 3), "12\n");
  EXPECT_EQ(cli({"peek", "4W"}).out, "3412\n") << "typed high-first pair";
}

TEST_F(VelmoCli, WatchPrintsOnlyChangesAndEndsOnCountOrInterrupt) {
  const std::string log = dir_.file("sim.log");
  ASSERT_TRUE(startSim({"--log", log}));
  const CliRun counted = cli({"watch", "--count", "3", "PORTA"});
  EXPECT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(counted.out, "00\n") << "three reads of an unchanged value print it once";
  const std::string requests = readFile(log);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 3) << "one byte read per period:\n" << requests;

  std::vector<std::string> args = {"--port", pty_, "watch", "FSR0"};
  Child watch(VELMO_CLI_PATH, args, env());
  EXPECT_EQ(watch.readLine(), "0000");
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish(), 0);
  EXPECT_EQ(watch.err, "");
  // The port was let go: the next client gets it.
  EXPECT_EQ(cli({"peek", "FSR0"}).status, 0);
}

TEST_F(VelmoCli, DescribeAndRegistersNeedNoDevice) {
  const std::string noPort = dir_.file("no-such-tty");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"describe", "FSR0"}, "Any bank Addr. 0x04\n"},
      {{"describe", "status"},
       "Any bank Addr. 0x03\n7 [7]\n6 [6]\n5 [5]\n4 !TO\n3 !PD\n2 Z\n1 DC\n0 C\n"},
      {{"describe", "0x2012w"}, "BD4ADR\nDual-Port RAM 0x2012\nBank 0 Addr. 0x32\n"},
      {{"--lang", "de", "describe", "0x2012w"}, "BD4ADR\nDual-Port-RAM 0x2012\nBank 0 Adr. 0x32\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--port", noPort};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = cliWithoutPort(args);
    EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }

  const CliRun all = cliWithoutPort({"--port", noPort, "registers"});
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("\nFSR0 "), std::string::npos);
  EXPECT_NE(all.out.find(" 0x004w   0x27\n"), std::string::npos) << all.out.substr(0, 200);
  EXPECT_NE(all.out.find("\nPORTB "), std::string::npos);
  const CliRun on1455 = cliWithoutPort({"--port", noPort, "--chip", "1455", "registers"});
  EXPECT_EQ(on1455.status, 0);
  EXPECT_EQ(on1455.out.find("\nPORTB "), std::string::npos) << "PORTB is not on the PIC16F1455";
  EXPECT_NE(on1455.out.find("\nPORTC "), std::string::npos);
}

}  // namespace
}  // namespace velmo::test
