// velmo-cli end to end: the real program against tamrin-sim on a pseudo-terminal, exit statuses and texts.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <fstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "velmo_cli_fixture.h"
#include "xml_check.h"
#include "firmware/flash_image.h"
#include "firmware/hex_reader.h"
#include "link/port_backend.h"

namespace velmo::test {
namespace {

TEST_F(VelmoCli, ProgramThenVerifyIsSuccessfulAndIdentifySeesTheApplication) {
  ASSERT_TRUE(startSim());
  expectCases(cases::kProgramAndVerify);
  expectCases(cases::kRunHandsOver);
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
  expectCases(cases::kFailures);
  // The port's name and the system's reason are this system's own.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--port", dir_.file("no-such-tty"), "program", kBlink}, 7,
       "Cannot open COM port\n" + dir_.file("no-such-tty") + ": no such device (No such file or directory)\n"
       "Is the board plugged in and in its boot loader? velmo-cli ports lists the ports there are.\n"},
      {{"--port", "200", "identify"}, 7,  // port 200 is /dev/ttyACM199
       "Cannot open COM port\n/dev/ttyACM199: no such device (No such file or directory)\nIs the board plugged in and in its boot loader? velmo-cli ports lists the ports there are.\n"},
      // A device is written directly: the write is what fails.
      {{"read", "/dev/full"}, 10, "Cannot create file\n/dev/full: disk full (No space left on device)\n"},
      {{"--lang", "de", "read", "/dev/full"}, 10,
       "Datei kann nicht erzeugt werden\n/dev/full: Datentr\xC3\xA4ger voll (No space left on device)\n"},
      {{"program", "/dev/null"}, 6, "Cannot load file\n/dev/null: not a regular file\n"},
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
      {{"--no-reply-from", "1"}, {"peek", "PORTA"}, 2, "No answer from COM port\nA chip that runs its application does not answer: reset the board into its boot loader (--wait waits for that).\n"},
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

// A status byte the boot loader does not define is an unknown reply with exit
// status 11, never another message: 0 was "Cannot create file", 7 the
// boot-loader offset text, 15 a verify difference, 22 no text at all.
TEST_F(VelmoCli, UndefinedStatusBytesAreUnknownReplies) {
  for (const int status : {0, 5, 7, 15, 22}) {
    const std::string text = "Unknown reply " + std::to_string(status) + " from the boot loader\n";
    // poke's write is the chip's first request; program's first block header
    // comes after the probe's byte read and configuration-block read.
    const struct {
      std::string at;
      std::vector<std::string> args;
    } runs[] = {{"1", {"poke", "LATA", "20"}}, {"3", kProgramBlink}};
    for (const auto& run : runs) {
      ASSERT_TRUE(startSim({"--status", run.at + ":" + std::to_string(status)}));
      const CliRun r = cli(run.args);
      EXPECT_EQ(r.status, 11) << run.args[0] << " " << status;
      EXPECT_EQ(r.err, text) << run.args[0] << " " << status;
      EXPECT_EQ(r.out, "") << run.args[0] << " " << status;
    }
  }
  ASSERT_TRUE(startSim({"--status", "1:200"}));
  const CliRun german = cli({"poke", "LATA", "20"}, "de_DE.UTF-8");
  EXPECT_EQ(german.status, 11);
  EXPECT_EQ(german.err, "Unbekannte Antwort 200 vom Urlader\n");
}

// Message 7 and its exit status stay; the lines after it name the port and the cause.
// Another user, refused a file that root would read or write anyway: the
// line after the message names the file and the reason, in the message's
// language, and a refused save leaves the file it would replace alone.
TEST_F(VelmoCli, FilesAnotherUserMayNotTouchAreNamedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run velmo-cli as nobody over files root keeps";
  constexpr uid_t kNobody = 65534;
  ASSERT_TRUE(startSim());
  // The port is not what this test refuses.
  ASSERT_EQ(::chmod(pty_.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.text().c_str(), 0755), 0);
  const std::string secret = dir_.write("secret.hex", readFile(kBlink));
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string locked = dir_.file("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  // A folder anyone may write to, holding a file only root may write.
  const std::string open = dir_.file("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  const std::string kept = dir_.write("open/kept.hex", ":00000001FF\r\n");
  ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);

  const std::string denied = ": permission denied (Permission denied)\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"program", secret}, 6, "Cannot load file\n" + secret + denied},
      {{"--lang", "de", "verify", secret}, 6,
       "Datei kann nicht geladen werden\n" + secret + ": Zugriff verweigert (Permission denied)\n"},
      {{"read", locked + "/out.hex"}, 10, "Cannot create file\n" + locked + "/out.hex" + denied},
      {{"read", kept}, 10, "Cannot create file\n" + kept + denied},
      {{"watch", "--svg", locked + "/w.svg", "--count", "1", "PORTA"}, 10,
       "Cannot create file\n" + locked + "/w.svg" + denied},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--port", pty_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = runCli(args, env(), kNobody);
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  EXPECT_EQ(readFile(kept), ":00000001FF\r\n") << "the refused save replaced nothing";
  EXPECT_TRUE(std::filesystem::is_empty(locked)) << "no temporary file is left";

  const CliRun json = runCli({"--port", pty_, "--json", "-q", "read", locked + "/out.hex"}, env(), kNobody);
  EXPECT_EQ(json.status, 10);
  EXPECT_NE(json.out.find("\"message\":\"Cannot create file\",\"detail\":\"" + locked +
                          "/out.hex: permission denied (Permission denied)\""),
            std::string::npos)
      << json.out;
}

TEST_F(VelmoCli, OpenFailuresNameThePortAndTheCause) {
  ASSERT_TRUE(startSim());
  const std::string file = dir_.file("blink-copy.hex");
  writeFile(file, readFile(kBlink));
  auto holder = makeSystemPort();  // another program with the port open: this test
  ASSERT_TRUE(holder->open(pty_));
  std::string self = readFile("/proc/self/comm");
  if (!self.empty() && self.back() == '\n') self.pop_back();
  const std::string heldBy = " " + self + " (pid " + std::to_string(::getpid()) + ")";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"--port", dir_.file("ttyACM9"), "identify"},
       "Cannot open COM port\n" + dir_.file("ttyACM9") + ": no such device (No such file or directory)\n"
       "Is the board plugged in and in its boot loader? velmo-cli ports lists the ports there are.\n"},
      {{"--port", file, "peek", "PORTA"}, "Cannot open COM port\n" + file + ": not a serial port\n"},
      {{"--port", pty_, "identify"}, "Cannot open COM port\n" + pty_ + ": in use by another program, held by" + heldBy + "\n"},
      {{"--lang", "de", "--port", pty_, "verify", kBlink},
       "COM-Anschluss kann nicht geöffnet werden\n" + pty_ + ": wird von einem anderen Programm benutzt, belegt von" +
           heldBy + "\n"},
  };
  // Root opens any file, so only another user meets the permission check here
  // (the port's own tests make open() fail with EACCES for everyone).
  if (::geteuid() != 0) {
    const std::string locked = dir_.file("ttyACM-locked");
    writeFile(locked, "");
    ::chmod(locked.c_str(), 0);
    cases.push_back({{"--port", locked, "identify"},
                     "Cannot open COM port\n" + locked +
                         ": permission denied (Permission denied)\nRemedy: join the dialout group (sudo usermod -aG "
                         "dialout $USER, then log in again), or install a udev rule that gives you access to the "
                         "board (velmo-cli udev-rule prints one).\n"});
  }
  for (const auto& c : cases) {
    const CliRun r = cliWithoutPort(c.args);
    EXPECT_EQ(r.status, 7) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
  }
  EXPECT_TRUE(holder->close());
  EXPECT_EQ(cli({"identify"}).status, 0) << "the port is free again";
}

// The chip answers one request at a time, so a reply that misses its 100 ms
// is still on its way when the next request goes out. After the time-out the
// link waits it out and throws it away: later replies are right, in the next
// command and within the same one.
TEST_F(VelmoCli, LateReplyThenTheNextCommandReadsTheChipItself) {
  ASSERT_TRUE(startSim({"--late-reply", "1", "--hex", kBlink}));
  const CliRun peek = cli({"peek", "PORTA"});
  EXPECT_EQ(peek.status, 2);
  EXPECT_EQ(peek.err, "No answer from COM port\nA chip that runs its application does not answer: reset the board into its boot loader (--wait waits for that).\n");

  const std::string out = dir_.file("backup.hex");
  const CliRun read = cli({"read", out});
  ASSERT_EQ(read.status, 0) << read.err;
  FlashImage want;
  FlashImage got;
  int line = 0;
  ASSERT_EQ(loadHexFile(kBlink, 0, 0, want, line), 0);
  ASSERT_EQ(loadHexFile(out, 0, 0, got, line), 0) << "line " << line;
  EXPECT_EQ(got.programWords, want.programWords) << "the backup holds the chip's own words";
}

TEST_F(VelmoCli, LateProbeReplyInsideOneCommand) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      // The probe's byte read times out; the configuration block after it is the chip's.
      {{"identify"}, 2, "Detected: PIC16F1459\n", "No answer from COM port\nA chip that runs its application does not answer: reset the board into its boot loader (--wait waits for that).\n"},
      {{"verify", kBlink}, 0, "Successful\n", "Verified: identical; the file names no chip, so the chip was not checked against it (T s)\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(startSim({"--late-reply", "1", "--hex", kBlink}));
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(timed(r.err), c.err) << c.args[0];
  }
}

// "-" is standard input for program and verify and standard output for read; version is a command too.
TEST_F(VelmoCli, DashIsTheStandardStreamAndVersionIsACommand) {
  ASSERT_TRUE(startSim());
  const auto shell = [this](const std::string& line) {
    Child child("/bin/sh", {"-c", line}, env());
    CliRun r;
    r.status = child.finish();
    r.out = std::move(child.out);
    r.err = std::move(child.err);
    return r;
  };
  const std::string velmo = std::string(VELMO_CLI_PATH) + " --port " + pty_;
  const CliRun program = shell(velmo + " --program-options 0x7F program - < " + kBlink);
  EXPECT_EQ(program.status, 0) << program.err;
  EXPECT_TRUE(program.err.starts_with("Programmed 1 block, erased 239, verified")) << program.err;
  const CliRun verify = shell(velmo + " verify - < " + kBlink);
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "Successful\n");
  const CliRun read = cli({"read", "-"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(read.out.starts_with(":10040000052AFF3F")) << read.out.substr(0, 80);
  EXPECT_TRUE(read.out.ends_with(":00000001FF\r\n"));
  EXPECT_TRUE(read.err.starts_with("Saved 7680 words of program memory (0x0200 to 0x1FFF) to standard output ("))
      << read.err;
  const CliRun garbage = shell(velmo + " verify - < /dev/null");
  EXPECT_EQ(garbage.status, 9) << garbage.err << "an empty input holds no data";

  const CliRun version = cliWithoutPort({"version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, cliWithoutPort({"--version"}).out);
}

TEST_F(VelmoCli, UsageErrorsExitWith64AndShowTheUsage) {
  for (const auto& args : cases::kUsageErrors) {
    const CliRun r = cliWithoutPort(args);
    const std::string what = describe(args);
    EXPECT_EQ(r.status, 64) << what;
    EXPECT_NE(r.err.find("Usage: velmo-cli"), std::string::npos) << what;
    // Under --json also one object with code 64 on standard output.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    if (json)
      EXPECT_NE(r.out.find("\"code\":64,"), std::string::npos) << what;
    else
      EXPECT_EQ(r.out, "") << what;
  }
  const CliRun help = cliWithoutPort({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: velmo-cli"), std::string::npos);

  // In German the help and the reason, in the text and in the JSON object alike.
  const CliRun german = cliWithoutPort({"--lang", "de", "--help"});
  EXPECT_EQ(german.status, 0);
  EXPECT_TRUE(german.out.starts_with("Aufruf: velmo-cli [OPTIONS] COMMAND [ARGS]\nBefehle: program FILE.hex")) << german.out;
  EXPECT_NE(german.out.find("\n  -p, --port PORT "), std::string::npos);
  EXPECT_NE(german.out.find("\n      --lang en|de           Sprache der Meldungen und der Hilfe"), std::string::npos);
  const std::string reason =
      "die Adresse 'NOSUCH' ist nicht lesbar (ein Registername wie PORTA oder hexadezimal wie 0x004w)";
  const CliRun peek = cliWithoutPort({"--json", "--lang", "de", "peek", "NOSUCH"});
  EXPECT_EQ(peek.status, 64);
  EXPECT_EQ(peek.err, "velmo-cli: " + reason + "\nAufruf: velmo-cli [OPTIONS] peek ADDRESS\n" +
                          "Mehr mit 'velmo-cli peek --help'.\n");
  EXPECT_EQ(peek.out, "{\"port\":null,\"command\":\"peek\",\"code\":64,\"message\":\"" + reason + "\"}\n");
  const CliRun version = cliWithoutPort({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("velmo-cli ", 0), 0u);
}

TEST_F(VelmoCli, StoredSettingsGiveThePortButTheirOptionBytesOnlyWhenAsked) {
  ASSERT_TRUE(startSim({"--hex", kBlink}));
  // portIndex 199 (/dev/ttyACM199) and saveOptions 0x80: long lines and nothing of the configuration space.
  std::filesystem::create_directories(dir_.file("config/quorn"));
  const std::string stored = "Config=00000000C7070C000000807E740A\n";
  writeFile(dir_.file("config/quorn/velmo.conf"), stored);

  const CliRun found = cliWithoutPort({"identify"});
  EXPECT_EQ(found.err.find("ttyACM199"), std::string::npos) << "the stored port is not velmo-cli's default";

  // The defaults (0x3C) write the chip ID and 16-byte records; the stored 0x80 neither.
  const std::string deviceIdRecord = ":04000A0003202330";
  const struct {
    std::vector<std::string> options;
    bool deviceId;
    bool longLines;
  } cases[] = {
      {{}, true, false},
      {{"--stored-options"}, false, true},
      {{"--stored-options", "--save-options", "0x3C"}, true, false},  // the command line's byte wins
  };
  for (const auto& c : cases) {
    const std::string out = dir_.file("backup.hex");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"read", out});
    const CliRun r = cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = readFile(out);
    EXPECT_EQ(text.find(deviceIdRecord) != std::string::npos, c.deviceId) << args[0];
    EXPECT_EQ(text.find(":20040000") != std::string::npos, c.longLines) << args[0];
  }
  EXPECT_EQ(readFile(dir_.file("config/quorn/velmo.conf")), stored) << "velmo-cli never writes the settings";
}

TEST_F(VelmoCli, ProgramAndVerifyAlwaysReadTheirFile) {
  // The Read Hex file bit off, as the window may have stored it: 0x7E to program, 0x74 to verify.
  std::filesystem::create_directories(dir_.file("config/quorn"));
  writeFile(dir_.file("config/quorn/velmo.conf"), "Config=000000000000000000003C7E740A\n");
  ASSERT_TRUE(startSim());
  const std::string missing = dir_.file("missing.hex");
  const std::string cannotLoad = "Cannot load file\n" + missing + ": no such file or folder (No such file or directory)\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } missingFile[] = {
      {{"--program-options", "0xFE", "program", missing}, 6, cannotLoad},
      {{"--stored-options", "program", missing}, 6, cannotLoad},
      {{"--verify-options", "0x74", "verify", missing}, 6, cannotLoad},
      {{"--stored-options", "verify", missing}, 6, cannotLoad},
  };
  for (const auto& c : missingFile) {
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[c.args.size() - 2];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[c.args.size() - 2];
  }
  EXPECT_EQ(cli({"identify"}).out, "Detected: PIC16F1459\nNo application\n") << "nothing was programmed";

  // A blank chip is not "Successful" against blink.hex under the stored 0x74.
  const CliRun blank = cli({"--stored-options", "verify", kBlink});
  EXPECT_EQ(blank.status, 25);
  EXPECT_EQ(blank.err, "Verify error at word address 0x0200\n");

  const CliRun program = cli({"--stored-options", "program", kBlink});
  ASSERT_EQ(program.status, 0) << program.err;
  const CliRun verify = cli({"--stored-options", "verify", kBlink});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "Successful\n");
}

TEST_F(VelmoCli, AFailedProbeStopsProgramAndVerifyWithItsMessage) {
  // blink.hex with the device ID of a PIC16F1454 (0x3020) before its end record.
  std::string text = readFile(kBlink);
  text.insert(text.find(":00000001FF"), ":020000040001F9\n:02000C002030A2\n");
  const std::string for1454 = dir_.file("for1454.hex");
  writeFile(for1454, text);

  const struct {
    std::vector<std::string> sim;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      // The probe's configuration-block read (request 2) comes back short.
      {{"--short-block", "2"}, {"program", for1454}, 18, "PIC: No read data\n"},
      {{"--short-block", "2"}, {"verify", kBlink}, 18, "PIC: No read data\n"},
      // Identified, the file's device ID is compared with the chip's; the note names both and the way past.
      {{},
       {"program", for1454},
       23,
       "Unmatched device ID (line 8)\ndevice ID: file 0x3020 (PIC16F1454), chip 0x3023 (PIC16F1459) \xE2\x80\x94 the "
       "file is for another chip; --ignore-device-id programs anyway\n"},
      // The boot loader does not answer the probe's byte read.
      {{"--no-reply-from", "1"}, {"program", kBlink}, 2, "No answer from COM port\nA chip that runs its application does not answer: reset the board into its boot loader (--wait waits for that).\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(startSim(c.sim));
    const CliRun r = cli(c.args);
    const std::string what = (c.sim.empty() ? "" : c.sim[0]) + " " + c.args[0];
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
    if (c.status != 2) {
      EXPECT_EQ(cli({"identify"}).out, "Detected: PIC16F1459\nNo application\n") << what << ": nothing written";
    }
  }
}

TEST_F(VelmoCli, ProgramThatWritesNothingSaysSo) {
  std::filesystem::create_directories(dir_.file("config/quorn"));
  writeFile(dir_.file("config/quorn/velmo.conf"), "Config=000000000000000000003C4F7D0A\n");
  const std::string endOnly = dir_.file("empty.hex");
  writeFile(endOnly, ":00000001FF\n");
  // blink.hex with the user IDs 1, 2, 3, 4.
  std::string text = readFile(kBlink);
  text.insert(text.find(":00000001FF"), ":020000040001F9\n:080000000100020003000400EE\n");
  const std::string withIds = dir_.file("with-ids.hex");
  writeFile(withIds, text);

  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      // Switched off on the command line: that was the request.
      {{"--program-options", "0x4F", "program", kBlink},
       0,
       "nothing to program: Write Flash and Write User ID are both off in --program-options 0x4F\n"},
      {{"--stored-options", "program", kBlink},
       65,
       "nothing to program: Write Flash and Write User ID are both off in the stored program options 0x4F\n"},
      {{"--program-options", "0x6F", "program", kBlink},
       65,
       "nothing to program: Write Flash is off and " + kBlink + " holds no user IDs\n"},
      {{"--program-options", "0x77", "program", endOnly},
       65,
       "nothing to program: " + endOnly +
           " holds neither application data nor user IDs, and Erase unused Flash area is off\n"},
      {{"--program-options", "0x57", "program", endOnly},
       65,
       "nothing to program: " + endOnly +
           " holds no application data, and Erase unused Flash area and Write User ID are off\n"},
  };
  ASSERT_TRUE(startSim());
  for (const auto& c : cases) {
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(cli({"identify"}).out, "Detected: PIC16F1459\nNo application\n") << "nothing was written";

  // User IDs alone are something to write.
  const CliRun ids = cli({"--program-options", "0x6F", "program", withIds});
  EXPECT_EQ(ids.status, 0) << ids.err;
  EXPECT_EQ(timed(ids.err), "Programmed 1 block, verified; the file names no chip, so the chip was not checked against it (T s)\n");
  const CliRun verify = cli({"--verify-options", "0x11", "verify", withIds});
  EXPECT_EQ(verify.out, "Successful\n") << verify.err;
  EXPECT_EQ(cli({"identify"}).out, "Detected: PIC16F1459\nNo application\n") << "and no flash block";
}

TEST_F(VelmoCli, ReadIntoAFifoWhoseReaderQuitsReportsTheFailedWrite) {
  ASSERT_TRUE(startSim());
  const std::string fifo = dir_.file("backup.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader is there when velmo-cli opens the FIFO, and its small buffer
  // makes velmo-cli wait for it with most of the file still to write.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  // The whole flash, about 45 KB of records.
  Child read(VELMO_CLI_PATH, {"--port", pty_, "--save-options", "0x23", "read", fifo}, env());
  pollfd p{reader, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, static_cast<int>(kChildTimeout.count() * 1000)), 1);
  char first[100] = {};
  EXPECT_GT(::read(reader, first, sizeof first), 0);
  EXPECT_EQ(first[0], ':') << "the file had begun";
  ::close(reader);

  EXPECT_EQ(read.finish(), 10) << "not ended by SIGPIPE (141)";
  EXPECT_EQ(read.err, "Cannot create file\n" + fifo + ": cannot be written (Broken pipe)\n");
  EXPECT_EQ(read.out, "");
}

// A file that cannot be written is told before the chip is read for it; a
// read that fails after the file was opened leaves the file that was there.
TEST_F(VelmoCli, ReadTellsAnUnwritableFileBeforeReadingTheChip) {
  const std::string log = dir_.file("sim.log");
  ASSERT_TRUE(startSim({"--log", log, "--no-reply-from", "20"}));
  for (const std::string& target : {dir_.file("no such folder/out.hex"), dir_.path().string()}) {
    const CliRun run = cli({"read", target});
    EXPECT_EQ(run.status, 10) << target << "\n" << run.err;
    EXPECT_EQ(run.err.rfind("Cannot create file\n" + target + ": ", 0), 0u) << run.err;
  }
  EXPECT_EQ(readFile(log), "") << "the chip was not read";

  const std::string kept = dir_.file("backup.hex");
  { std::ofstream(kept) << "earlier backup\n"; }
  const CliRun failed = cli({"read", kept});
  EXPECT_EQ(failed.status, 18) << failed.err;  // the block read that got no reply
  EXPECT_EQ(readFile(kept), "earlier backup\n");
}

// read /dev/stdout, read /dev/fd/N and read >(...) write into the
// descriptor they name, and give the bytes a file would hold.
TEST_F(VelmoCli, ReadWritesIntoTheDescriptorItIsNamed) {
  ASSERT_TRUE(startSim({"--hex", kBlink}));
  const std::string file = dir_.file("file.hex");
  ASSERT_EQ(cli({"read", file}).status, 0);
  const std::string want = readFile(file);
  ASSERT_FALSE(want.empty());

  const CliRun toStdout = cli({"read", "/dev/stdout"});
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, want);

  // What a shell hands over: a file on descriptor 3, and a process substitution.
  const std::string byDescriptor = dir_.file("fd3.hex");
  const std::string bySubstitution = dir_.file("substituted.hex");
  const struct {
    const char* name;
    std::string script;
    std::string out;
  } shells[] = {
      {"/dev/fd/3", "exec 3>\"$3\"; \"$1\" --port \"$2\" read /dev/fd/3", byDescriptor},
      {">(cat)", "\"$1\" --port \"$2\" read >(cat > \"$3\"); status=$?; wait $!; exit $status", bySubstitution},
  };
  for (const auto& sh : shells) {
    Child run("/bin/bash", {"-c", sh.script, "bash", VELMO_CLI_PATH, pty_, sh.out}, env());
    EXPECT_EQ(run.finish(), 0) << sh.name << "\n" << run.err;
    EXPECT_EQ(readFile(sh.out), want) << sh.name;
  }
}

// Root's read into a shared folder (/tmp) does not follow a link another
// user planted there: the message names the link and why.
TEST_F(VelmoCli, ReadDoesNotFollowALinkAnotherUserPlantedInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a link as the user nobody (runuser)";
  ASSERT_TRUE(startSim());
  ASSERT_EQ(::chmod(dir_.text().c_str(), 0755), 0);  // nobody may pass through
  const std::string victim = dir_.write("victim", "precious\n");
  const std::string shared = dir_.file("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = shared + "/backup.hex";
  const std::string planting = "runuser -u nobody -- ln -s '" + victim + "' '" + link + "'";
  ASSERT_EQ(std::system(planting.c_str()), 0) << planting;

  const CliRun english = cli({"read", link});
  EXPECT_EQ(english.status, 10);
  EXPECT_EQ(english.err, "Cannot create file\n" + link + ": the link " + link +
                             " is not followed: it is in a folder that everyone may write to, and it belongs "
                             "neither to the folder's owner nor to you\n");
  const CliRun german = cli({"--lang", "de", "read", link});
  EXPECT_EQ(german.status, 10);
  EXPECT_EQ(german.err, "Datei kann nicht erzeugt werden\n" + link + ": die Verkn\xC3\xBCpfung " + link +
                            " wird nicht verfolgt: sie liegt in einem Ordner, in den alle schreiben d\xC3\xBCrfen, "
                            "und geh\xC3\xB6rt weder dem Besitzer des Ordners noch Ihnen\n");
  EXPECT_EQ(readFile(victim), "precious\n");
}

TEST_F(VelmoCli, WatchRefusesARegisterWhoseReadHasSideEffectsUnlessForced) {
  ASSERT_TRUE(startSim());
  const struct {
    const char* address;
    const char* name;
  } cases[] = {
      {"INDF0", "INDF0"}, {"rcreg", "RCREG"}, {"SSPBUF", "SSPBUF"}, {"PMDAT", "PMDAT"},
      {"0x199", "RCREG"},    // typed, it is still RCREG
      {"0x080", "INDF0"},    // a core register of bank 1
      {"0x192w", "PMDATL"},  // a pair whose second byte is one
      {"0x020v", "0x020v"},  // marked read on request by its letter
  };
  for (const auto& c : cases) {
    const CliRun r = cli({"watch", "--count", "1", c.address});
    EXPECT_EQ(r.status, 64) << c.address;
    EXPECT_EQ(r.err.rfind(std::string("velmo-cli: watch: ") + c.name +
                              " is read only on request, since reading it has side effects (--force watches it anyway)\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "") << c.address;
  }
  const CliRun forced = cli({"watch", "--force", "--count", "1", "INDF0"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out.size(), 3u) << forced.out;
  const CliRun peek = cli({"peek", "RCREG"});
  EXPECT_EQ(peek.status, 0) << "one read on request needs no --force: " << peek.err;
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
  expectCases(cases::kGermanUser, "de_DE.UTF-8");
}

TEST_F(VelmoCli, PeekAndPokeBytesAndPairs) {
  ASSERT_TRUE(startSim());
  EXPECT_EQ(cli({"poke", "LATA", "0x20"}).status, 0);
  const CliRun lata = cli({"peek", "lata"});
  ASSERT_EQ(lata.status, 0) << lata.err;
  // The value, then the bit view from bit 7 down; LATA has no bits 0 to 3 nor 6 and 7.
  EXPECT_EQ(lata.out,
            "20\n"
            "7 [7]    0\n"
            "6 [6]    0\n"
            "5 LATA5  1\n"
            "4 LATA4  0\n"
            "3 [3]    0\n"
            "2 [2]    0\n"
            "1 [1]    0\n"
            "0 [0]    0\n");

  const CliRun porta = cli({"peek", "PORTA"});
  EXPECT_EQ(porta.status, 0) << porta.err;
  EXPECT_EQ(porta.out.substr(0, 3), "00\n");

  expectCases(cases::kPokeThenPeek);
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

  // Nobody reads the values: watching ends as if interrupted, not by a signal and not never.
  Child unread(VELMO_CLI_PATH, args, env(), Child::Output::Closed);
  EXPECT_EQ(unread.finish(), 0);
  EXPECT_EQ(unread.err, "");
}

// The cells of CSV lines, split at commas (the watch's names need no quotes).
std::vector<std::vector<std::string>> csvCells(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> cells;
    std::size_t from = begin;
    for (std::size_t comma; (comma = text.find(',', from)) < end; from = comma + 1)
      cells.push_back(text.substr(from, comma - from));
    cells.push_back(text.substr(from, end - from));
    lines.push_back(cells);
    begin = end + 1;
  }
  return lines;
}

unsigned long hexCell(const std::string& cell) { return std::stoul(cell, nullptr, 16); }

TEST_F(VelmoCli, WatchWritesEveryPeriodAsCsvFromAMovingChip) {
  ASSERT_TRUE(startSim({"--moving"}));
  const CliRun r = cli({"watch", "--csv", "--period", "20", "--count", "10", "PORTA", "TMR0", "ADRES"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = csvCells(r.out);
  ASSERT_EQ(lines.size(), 11u) << r.out;
  EXPECT_EQ(lines[0], (std::vector<std::string>{"time", "PORTA", "TMR0", "ADRES", "missed"}));
  std::vector<unsigned long> adres;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string>& row = lines[i];
    ASSERT_EQ(row.size(), 5u) << r.out;
    for (std::size_t cell = 1; cell < 4; ++cell) ASSERT_EQ(row[cell].rfind("0x", 0), 0u) << r.out;
    EXPECT_EQ(row[1].size(), 4u) << "a byte: " << row[1];
    EXPECT_EQ(row[3].size(), 6u) << "a pair as one 16-bit value: " << row[3];
    EXPECT_EQ(hexCell(row[1]) & ~0x20UL, 0u) << "only RA5 blinks: " << row[1];
    // A left-justified 10-bit result between 64 and 960: the pair's bytes came in the right order.
    adres.push_back(hexCell(row[3]));
    EXPECT_EQ(adres.back() & 0x3F, 0u) << row[3];
    EXPECT_GE(adres.back(), 64UL << 6) << row[3];
    EXPECT_LE(adres.back(), 960UL << 6) << row[3];
    if (i > 1) {
      // Rows are at least a period apart, and TMR0 counts every 10 ms.
      EXPECT_GT(std::stod(row[0]), std::stod(lines[i - 1][0])) << r.out;
      EXPECT_NE(row[2], lines[i - 1][2]) << "TMR0 moves:\n" << r.out;
    }
  }
  EXPECT_NE(*std::min_element(adres.begin(), adres.end()), *std::max_element(adres.begin(), adres.end()))
      << "ADRES follows its waveform:\n" << r.out;

  const CliRun decimal = cli({"watch", "--csv", "--decimal", "--count", "2", "--period", "10", "TMR0", "FSR0"});
  ASSERT_EQ(decimal.status, 0) << decimal.err;
  const auto decimalLines = csvCells(decimal.out);
  ASSERT_EQ(decimalLines.size(), 3u);
  EXPECT_EQ(decimalLines[1][2], "0") << "FSR0 in decimal";
  EXPECT_EQ(decimalLines[1][1].find("0x"), std::string::npos);
}

TEST_F(VelmoCli, WatchWritesJsonRowsAndAChartThatIsWellFormed) {
  ASSERT_TRUE(startSim({"--moving"}));
  const std::string svg = dir_.file("watch.svg");
  const CliRun r = cli({"watch", "--json", "--period", "10", "--duration", "0.05", "--svg", svg, "PORTA", "STATUS",
                        "ADRES"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Five deadlines before 50 ms, one row each unless one was missed; then the result.
  const auto lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
  EXPECT_GE(lines, 2u);
  EXPECT_LE(lines, 6u);
  const std::string result = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  const std::string head = "{\"port\":\"" + pty_ + "\",\"command\":\"watch\",\"code\":0,\"message\":\"Successful\",\"rows\":" +
                           std::to_string(lines - 1) + ",\"seconds\":";
  EXPECT_EQ(result.rfind(head, 0), 0u) << r.out;
  EXPECT_EQ(r.out.rfind("{\"port\":\"" + pty_ + "\",\"command\":\"watch\",\"time\":0.", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(",\"PORTA\":"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(",\"ADRES\":"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(",\"missed\":"), std::string::npos) << r.out;

  const std::string chart = readFile(svg);
  EXPECT_EQ(xmlProblem(chart), "");
  for (const char* text : {">PORTA<", ">STATUS<", ">ADRES<", ">0x09B, 16-bit<", ">RA5<", ">!TO<"})
    EXPECT_NE(chart.find(text), std::string::npos) << text;
  // Each lane over the range its values used; with --full-range over the register's whole range.
  EXPECT_EQ(chart.find(">0xFFFF<"), std::string::npos);
  const std::string full = dir_.file("full.svg");
  ASSERT_EQ(cli({"watch", "--count", "2", "--period", "10", "--svg", full, "--full-range", "ADRES"}).status, 0);
  EXPECT_NE(readFile(full).find(">0xFFFF<"), std::string::npos);
}

TEST_F(VelmoCli, WatchRecordsAFailedReadAsAGapAndGoesOn) {
  // The chip answers the first three reads: row 0 whole, row 1 only PORTA, then nothing.
  ASSERT_TRUE(startSim({"--no-reply-from", "4"}));
  const CliRun r = cli({"watch", "--csv", "--period", "10", "--count", "3", "PORTA", "TMR0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "No answer from COM port\nA chip that runs its application does not answer: reset the board into its boot loader (--wait waits for that).\n") << "told once, not at every read";
  const auto lines = csvCells(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1][1], "0x00");
  EXPECT_EQ(lines[1][2], "0x00");
  EXPECT_EQ(lines[2][1], "0x00");
  EXPECT_EQ(lines[2][2], "") << r.out;
  EXPECT_EQ(lines[3][1], "");
  EXPECT_EQ(lines[3][2], "");
  // A read without an answer waits out its 100 ms: the deadlines it overran are missed, not made up.
  EXPECT_GE(std::stoul(lines[3][3]), 9UL) << r.out;
  EXPECT_GE(std::stod(lines[3][0]), 0.100) << r.out;
}

TEST_F(VelmoCli, WatchRefusesSideEffectsUnlessForcedAndAChartWithNowhereToGo) {
  const std::string log = dir_.file("sim.log");
  ASSERT_TRUE(startSim({"--log", log}));
  const CliRun refused = cli({"watch", "PORTA", "RCREG"});
  EXPECT_EQ(refused.status, 64);
  EXPECT_NE(refused.err.find("RCREG is read only on request"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(log), "") << "nothing was read";

  const CliRun noChart = cli({"watch", "--svg", dir_.file("no-such-folder/w.svg"), "--count", "2", "PORTA"});
  EXPECT_EQ(noChart.status, 10);
  EXPECT_EQ(noChart.err, "Cannot create file\n" + dir_.file("no-such-folder/w.svg") +
                             ": no such file or folder (No such file or directory)\n");
  EXPECT_EQ(noChart.out, "");
  EXPECT_EQ(readFile(log), "") << "no watch runs for a chart that cannot be written";

  const CliRun forced = cli({"watch", "--force", "--count", "2", "RCREG"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "00\n");
}

TEST_F(VelmoCli, WatchWithoutWaitsStillEndsOnInterrupt) {
  ASSERT_TRUE(startSim({"--moving"}));
  Child watch(VELMO_CLI_PATH, {"--port", pty_, "watch", "--period", "0", "--csv", "PORTA", "TMR0"}, env());
  EXPECT_EQ(watch.readLine(), "time,PORTA,TMR0,missed");
  EXPECT_EQ(watch.readLine().rfind("0.000,0x", 0), 0u);
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish(), 0) << "a watch that never sleeps still sees Ctrl+C";
  EXPECT_EQ(watch.err, "");
}

TEST_F(VelmoCli, DescribeAndRegistersNeedNoDevice) {
  const std::string noPort = dir_.file("no-such-tty");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"describe", "FSR0"}, "Any bank Addr. 0x04\n"},
      {{"describe", "status"},
       "Any bank Addr. 0x03\n7 [7]\n6 [6]\n5 [5]\n4 !TO\n3 !PD\n2 Z\n1 DC\n0 C\n[n]: Unimplemented\n"},
      {{"--lang", "de", "describe", "PORTA"},
       "Bank 0 Adr. 0x0C\n7 [7]\n6 [6]\n5 RA5\n4 RA4\n3 RA3\n2 [2]\n1 RA1\n0 RA0\n[n]: Unimplementiert\n"},
      {{"describe", "T1CON"}, "Bank 0 Addr. 0x18\n7 T1CS1\n6 T1CS0\n5 CKPS1\n4 CKPS0\n3 OSCEN\n2 !SYNC\n1 [1]\n0 ON\n"
                              "[n]: Unimplemented\n"},
      {{"describe", "TMR0"}, "Bank 0 Addr. 0x15\n7 7\n6 6\n5 5\n4 4\n3 3\n2 2\n1 1\n0 0\n"},  // every bit: no legend
      {{"describe", "0x2012w"}, "BD4ADR\nDual-Port RAM 0x2012\nBank 0 Addr. 0x32\n"},
      {{"--lang", "de", "describe", "0x2012w"}, "BD4ADR\nDual-Port-RAM 0x2012\nBank 0 Adr. 0x32\n"},
      // The bits of the chip named: the PIC16F1454's FVRCON has only FVRRDY and FVREN.
      {{"--chip", "1454", "describe", "FVRCON"},
       "Bank 2 Addr. 0x17\n7 FVREN\n6 FVRRDY\n5 [5]\n4 [4]\n3 [3]\n2 [2]\n1 [1]\n0 [0]\n[n]: Unimplemented\n"},
      {{"--chip", "1459", "describe", "FVRCON"},
       "Bank 2 Addr. 0x17\n7 FVREN\n6 FVRRDY\n5 [5]\n4 [4]\n3 CDAFVR1\n2 CDAFVR0\n1 ADFVR1\n0 ADFVR0\n[n]: Unimplemented\n"},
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
