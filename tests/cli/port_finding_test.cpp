// velmo-cli finding its board, in-process over simulated boards: one, none, several, filters, waiting, ports and udev-rule.
#include "cli/port_commands.h"
#include "cli/port_finding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/bench_port.h"
#include "tests/support/captured_file.h"

namespace velmo::cli {
namespace {

using test::Captured;

// Builds a port as the search would list it: acm(2, "S3", 0x000c) is /dev/ttyACM2 with USB ID
// 04d8:000c and serial number S3. Without a serial number the port has no USB identity at all, and
// output lines then end after the probe result.
PortCandidate acm(int n, const char* serial = nullptr, std::uint16_t product = 0x000b) {
  PortCandidate c;
  c.name = "ttyACM" + std::to_string(n);
  c.device = "/dev/" + c.name;
  c.portIndex = n;
  if (serial != nullptr) c.usb = UsbIdentity{0x04d8, product, serial, "Quorn", "Tamrin"};
  return c;
}

// Runs the port search in-process, with each way it reaches the system replaced through env: the
// list of ports comes from present, the boards from bench, and access errors from refused. Tests
// fill these, then call choose() for the search alone or run() for a whole command, and compare
// the Outcome.
class PortFinding : public ::testing::Test {
 protected:
  PortFinding() {
    // Reads present at each call, so a test can change the ports between runs; rounds tells how
    // often the search looked.
    env.candidates = [this] {
      ++rounds;
      return present;
    };
    env.probe.makePort = [this] { return std::make_unique<test::BenchPort>(bench); };
    // 13 and 2 are Linux's EACCES and ENOENT. Boards on the bench are expected to answer although
    // this would call them missing, so the result shows only for ports that could not be opened.
    env.probe.checkAccess = [this](const std::string& device) {
      return device == refused ? AccessCheck{PortAccess::PermissionDenied, 13} : AccessCheck{PortAccess::Missing, 2};
    };
    // One empty list per device, in the same number as asked for: no port here is held by another
    // program.
    env.probe.findHolders = [](const std::vector<std::string>& devices) {
      return std::vector<std::vector<PortHolder>>(devices.size());
    };
  }

  // What one call left behind. device is filled by choose() only; run() leaves it empty.
  struct Outcome {
    int status;
    std::string device;
    std::string out;
    std::string err;
  };
  // Takes the arguments through the same steps as the program: command line, then selector, then
  // choosePort. The null pointer stands for an unset VELMO_PORT. A status of -1 means that a port
  // was chosen and the command may go on; any other value is the exit status.
  Outcome choose(const std::vector<std::string>& args, Language lang = Language::English) {
    CliOptions options;
    std::string error;
    EXPECT_TRUE(parseCommandLine(args, options, error)) << error;
    PortSelector selector;
    EXPECT_TRUE(portSelectorFor(options, nullptr, selector, error));
    Captured out;
    Captured err;
    OutputSettings settings;
    settings.out = out.get();
    settings.err = err.get();
    settings.json = options.json;
    settings.quiet = options.quiet;
    settings.lang = lang;
    Output output(settings);
    CliContext c(options, output);
    c.lang = lang;
    Outcome o;
    o.status = choosePort(c, selector, env, o.device);
    o.out = out.text();
    o.err = err.text();
    return o;
  }
  // Like choose(), but calls the given command with the context and the selector. The tests pass
  // lambdas that add env, so the command searches the simulated ports as well.
  template <typename Command>
  Outcome run(const std::vector<std::string>& args, Command command) {
    CliOptions options;
    std::string error;
    EXPECT_TRUE(parseCommandLine(args, options, error)) << error;
    PortSelector selector;
    EXPECT_TRUE(portSelectorFor(options, nullptr, selector, error));
    Captured out;
    Captured err;
    OutputSettings settings;
    settings.out = out.get();
    settings.err = err.get();
    settings.json = options.json;
    settings.quiet = options.quiet;
    Output output(settings);
    CliContext c(options, output);
    Outcome o;
    o.status = command(c, selector);
    o.out = out.text();
    o.err = err.text();
    return o;
  }

  test::Bench bench;
  std::vector<PortCandidate> present;
  // The one device that access checks report as denied; empty refuses none.
  std::string refused;
  std::atomic<int> rounds{0};
  FindEnvironment env;
};

TEST_F(PortFinding, OneAnswerPicksItsPortNoneIsSevenSeveralAreSixtyFour) {
  bench.add("/dev/ttyACM0");
  bench.addSilent("/dev/ttyACM1");
  // Device ID 0x3021 is reported as PIC16F1455, where the default board is a PIC16F1459. The word
  // written at 0x200 is what turns this board's "No application" into "Application present".
  bench.add("/dev/ttyACM2", 0x3021)->memory.program[0x200] = 0x3001;
  refused = "/dev/ttyACM3";
  const PortCandidate a = acm(0, "S1");
  const PortCandidate silent = acm(1, "S2");
  const PortCandidate b = acm(2, "S3", 0x000c);
  const PortCandidate locked = acm(3, "S4");
  // Never put on the bench and not refused, so it is reported as gone, like a port unplugged
  // between listing and probing.
  const PortCandidate gone = acm(4);

  // Each row gives the ports present, the arguments, and the exact result. Where several boards
  // answer, the suggested --port uses the serial number when there is one, here serial:S1. Serial
  // numbers match without regard to case: serial:s3 finds S3. The row with an explicit device must
  // stay last, since the check after the loop looks at that row alone.
  const struct {
    const char* what;
    std::vector<PortCandidate> present;
    std::vector<std::string> args;
    int status;
    std::string device;
    std::string err;
  } cases[] = {
      {"one of four answers", {a, silent, locked, gone}, {"identify"}, -1, "/dev/ttyACM0",
       "velmo-cli: using /dev/ttyACM0  PIC16F1459, No application  04d8:000b  S/N S1  Quorn Tamrin\n"},
      {"quietly", {a, silent}, {"-q", "identify"}, -1, "/dev/ttyACM0", ""},
      {"auto asked for", {silent, b}, {"--port", "auto", "identify"}, -1, "/dev/ttyACM2",
       "velmo-cli: using /dev/ttyACM2  PIC16F1455, Application present  04d8:000c  S/N S3  Quorn Tamrin\n"},
      {"several", {a, silent, b}, {"identify"}, kExitUsage, "",
       "velmo-cli: boot loaders answer on several ports; choose one with --port:\n"
       "  /dev/ttyACM0  PIC16F1459, No application  04d8:000b  S/N S1  Quorn Tamrin\n"
       "  /dev/ttyACM2  PIC16F1455, Application present  04d8:000c  S/N S3  Quorn Tamrin\n"
       "velmo-cli: for example --port serial:S1\n"},
      {"the serial number chooses", {a, silent, b}, {"--port", "serial:s3", "identify"}, -1, "/dev/ttyACM2",
       "velmo-cli: using /dev/ttyACM2  PIC16F1455, Application present  04d8:000c  S/N S3  Quorn Tamrin\n"},
      {"so does the USB ID", {a, silent, b}, {"--port", "usb:04d8:000b", "identify"}, -1, "/dev/ttyACM0",
       "velmo-cli: using /dev/ttyACM0  PIC16F1459, No application  04d8:000b  S/N S1  Quorn Tamrin\n"},
      {"none answers", {silent, locked, gone}, {"identify"}, 7, "",
       "velmo-cli: no boot loader answers; tried:\n"
       "  /dev/ttyACM1  no answer  04d8:000b  S/N S2  Quorn Tamrin\n"
       "  /dev/ttyACM3  permission denied  04d8:000b  S/N S4  Quorn Tamrin\n"
       "  /dev/ttyACM4  gone\n"
       "velmo-cli: permission denied: join the dialout group (then log in again) or install the rule that "
       "'velmo-cli udev-rule' prints\n"
       "Cannot open COM port\n"},
      {"nothing present", {}, {"identify"}, 7, "", "velmo-cli: no port is present (no /dev/ttyACM*)\nCannot open COM port\n"},
      {"nothing matches", {a, gone}, {"--port", "usb:1234:5678", "read", "x.hex"}, 7, "",
       "velmo-cli: no port matches usb:1234:5678; present are:\n"
       "  /dev/ttyACM0  04d8:000b  S/N S1  Quorn Tamrin\n"
       "  /dev/ttyACM4\n"
       "Cannot open COM port\n"},
      {"a device is taken as it is", {a, b}, {"--port", "/dev/ttyACM9", "identify"}, -1, "/dev/ttyACM9", ""},
  };
  for (const auto& c : cases) {
    present = c.present;
    // Cleared for each row, so that after the loop it holds only what the last row opened.
    bench.opened.clear();
    const Outcome o = choose(c.args);
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_EQ(o.device, c.device) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
  }
  EXPECT_TRUE(bench.opened.empty()) << "an explicit device is not probed";
}

// Under --json the same facts are the result's detail, and nothing goes to standard error.
TEST_F(PortFinding, UnderJsonWhyNoBoardWasFoundIsTheDetail) {
  bench.add("/dev/ttyACM0");
  bench.add("/dev/ttyACM2", 0x3021);
  const PortCandidate a = acm(0, "S1");
  const PortCandidate b = acm(2, "S3");
  const struct {
    const char* what;
    std::vector<PortCandidate> present;
    int status;
    std::string want;  // in the object on standard output
  } cases[] = {
      {"nothing present", {}, 7,
       "\"code\":7,\"message\":\"Cannot open COM port\",\"detail\":\"velmo-cli: no port is present (no "
       "/dev/ttyACM*)\","},
      {"several", {a, b}, kExitUsage,
       "\"code\":64,\"message\":\"boot loaders answer on several ports; choose one with --port\",\"detail\":"
       "\"velmo-cli: boot loaders answer on several ports; choose one with --port:\\u000a  /dev/ttyACM0  PIC16F1459, "
       "No application"},
  };
  for (const auto& c : cases) {
    present = c.present;
    const Outcome o = choose({"--json", "identify"});
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_NE(o.out.find(c.want), std::string::npos) << c.what << "\n" << o.out;
    EXPECT_EQ(o.err, "") << c.what;
  }
}

TEST_F(PortFinding, SpeaksGerman) {
  bench.addSilent("/dev/ttyACM1");
  present = {acm(1)};
  const Outcome o = choose({"identify"}, Language::German);
  EXPECT_EQ(o.status, 7);
  // The literal is split after \xB6 because a hex escape takes every hex digit that follows, and
  // the two letters f of the next word would become part of it.
  EXPECT_EQ(o.err,
            "velmo-cli: kein Urlader antwortet; probiert:\n  /dev/ttyACM1  keine Antwort\n"
            "COM-Anschluss kann nicht ge\xC3\xB6" "ffnet werden\n");
}

TEST_F(PortFinding, WaitsForABoardThatComesLater) {
  bench.addSilent("/dev/ttyACM0");
  present = {acm(0, "S1")};
  // The board's boot loader starts on the third look.
  env.candidates = [this] {
    // Puts an answering board in place of the silent one at the same path. It happens before the
    // list is returned, so the third look already finds it.
    if (++rounds == 3) bench.add("/dev/ttyACM0");
    return present;
  };
  const Outcome o = choose({"--wait", "20", "identify"});
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.device, "/dev/ttyACM0");
  // Exactly three: the wait goes on after two failed looks and ends with the first answer.
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(o.err,
            "velmo-cli: waiting up to 20 s for a boot loader that answers\n"
            "velmo-cli: using /dev/ttyACM0  PIC16F1459, No application  04d8:000b  S/N S1  Quorn Tamrin\n");
}

TEST_F(PortFinding, AWaitThatRunsOutReportsWhatWasTried) {
  bench.addSilent("/dev/ttyACM0");
  present = {acm(0)};
  // -q drops the note about waiting, but the list of what was tried is an error and is still
  // printed.
  const Outcome o = choose({"--wait", "1", "-q", "identify"});
  EXPECT_EQ(o.status, 7);
  EXPECT_GE(rounds, 2) << "looked again while waiting";
  EXPECT_EQ(o.err, "velmo-cli: no boot loader answers; tried:\n  /dev/ttyACM0  no answer\nCannot open COM port\n");
}

TEST_F(PortFinding, AnExplicitDeviceIsWaitedForUntilItAnswers) {
  int looks = 0;
  // An explicit device is not looked up among the candidates, so looks are counted where a port is
  // made. The board joins the bench just before the second port is handed out, and that look
  // succeeds.
  env.probe.makePort = [this, &looks] {
    if (++looks == 2) bench.add("/dev/pts/9");
    return std::make_unique<test::BenchPort>(bench);
  };
  const Outcome o = choose({"--wait", "20", "--port", "/dev/pts/9", "identify"});
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.device, "/dev/pts/9");
  EXPECT_EQ(looks, 2);
  // There is no "using" note after the wait, since the user named the device.
  EXPECT_EQ(o.err, "velmo-cli: waiting up to 20 s for a boot loader that answers\n");
}

TEST_F(PortFinding, PortsListsEveryCandidateAsLinesOrJson) {
  bench.add("/dev/ttyACM0");
  bench.addSilent("/dev/ttyACM10");
  refused = "/dev/ttyACM3";
  // Strings a USB device might report: no serial number, a quote, a backslash, a control
  // character, a valid two-byte letter and the byte 0xFF, which is never valid in UTF-8. Text and
  // JSON treat them differently below.
  PortCandidate odd = acm(10);
  odd.usb = UsbIdentity{0x2341, 0x0043, "", "Ar\"du\\ino\x01", "Uno \xC3\xA4\xFF"};
  odd.aliases = {"/dev/serial/by-id/usb-Arduino-if00"};
  present = {acm(0, "S1"), acm(3, "S4"), odd};
  auto ports = [this](CliContext& c, const PortSelector&) { return commandPorts(c, env); };

  const Outcome lines = run({"ports"}, ports);
  EXPECT_EQ(lines.status, 0);
  // Devices are padded to the longest one, so /dev/ttyACM0 gets one space more than /dev/ttyACM10.
  // The control character does not appear, the 0xFF byte passes unchanged, and the alias is added
  // at the end.
  EXPECT_EQ(lines.out,
            "/dev/ttyACM0   PIC16F1459, No application  04d8:000b  S/N S1  Quorn Tamrin\n"
            "/dev/ttyACM3   permission denied  04d8:000b  S/N S4  Quorn Tamrin\n"
            "/dev/ttyACM10  no answer  2341:0043  Ar\"du\\ino Uno \xC3\xA4\xFF  (also: /dev/serial/by-id/usb-Arduino-if00)\n");
  // The advice on permissions goes to standard error, so standard output holds nothing but the
  // list.
  EXPECT_EQ(lines.err,
            "velmo-cli: permission denied: join the dialout group (then log in again) or install the rule that "
            "'velmo-cli udev-rule' prints\n");

  const Outcome json = run({"ports", "--json"}, ports);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  // The time taken differs from run to run and is cut out before comparing. The pattern wants
  // exactly three decimals, so another format would stay in the text and fail the test. Each
  // object has its own code, 0, 7 or 2, while the command as a whole returns 0. The text for error
  // 13 is asked of the system instead of being written out.
  EXPECT_EQ(std::regex_replace(json.out, std::regex(R"(,"seconds":\d+\.\d{3})"), ""),
            "{\"port\":\"/dev/ttyACM0\",\"command\":\"ports\",\"code\":0,\"message\":\"Successful\",\"device\":"
            "\"/dev/ttyACM0\",\"name\":\"ttyACM0\",\"aliases\":[],\"usb\":{\"vid\":\"04d8\",\"pid\":\"000b\",\"serial\":"
            "\"S1\",\"manufacturer\":\"Quorn\",\"product\":\"Tamrin\"},\"status\":\"answers\",\"chip\":\"PIC16F1459\","
            "\"deviceId\":\"0x3023\",\"application\":false}\n"
            "{\"port\":\"/dev/ttyACM3\",\"command\":\"ports\",\"code\":7,\"message\":\"Cannot open COM port\",\"device\":"
            "\"/dev/ttyACM3\",\"name\":\"ttyACM3\",\"aliases\":[],\"usb\":{\"vid\":\"04d8\",\"pid\":\"000b\",\"serial\":"
            "\"S4\",\"manufacturer\":\"Quorn\",\"product\":\"Tamrin\"},\"status\":\"permission-denied\",\"error\":{"
            "\"code\":13,\"text\":\"" +
                systemErrorText(13) +
                "\"}}\n"
                "{\"port\":\"/dev/ttyACM10\",\"command\":\"ports\",\"code\":2,\"message\":\"No answer from COM port\","
                "\"device\":\"/dev/ttyACM10\",\"name\":\"ttyACM10\",\"aliases\":[\"/dev/serial/by-id/usb-Arduino-if00\"],"
                "\"usb\":{\"vid\":\"2341\",\"pid\":\"0043\",\"serial\":\"\",\"manufacturer\":\"Ar\\\"du\\\\ino\\u0001\","
                "\"product\":\"Uno \xC3\xA4\\ufffd\"},\"status\":\"no-answer\"}\n");

  // Without ports, JSON output is empty rather than an empty object, while text mode says so on
  // standard error and keeps standard output empty.
  present.clear();
  const Outcome none = run({"ports", "--json"}, ports);
  EXPECT_EQ(none.out, "") << "no port, no line";
  const Outcome noLines = run({"ports"}, ports);
  EXPECT_EQ(noLines.out, "");
  EXPECT_EQ(noLines.err, "velmo-cli: no port is present (no /dev/ttyACM*)\n");
}

TEST_F(PortFinding, UdevRuleTakesTheUsbIdGivenOrThatOfTheBoardFound) {
  bench.add("/dev/ttyACM0");
  bench.add("/dev/ttyACM2");
  bench.addSilent("/dev/ttyACM1");
  refused = "/dev/ttyACM3";
  // Not on the bench, so it could not answer a probe. The row that names it by its alias shows
  // that the USB ID of a named device comes from the list of ports.
  PortCandidate named = acm(5, "S5", 0x0abc);
  named.aliases = {"/dev/serial/by-id/usb-Quorn_Tamrin_S5-if00"};
  auto rule = [this](CliContext& c, const PortSelector& s) { return commandUdevRule(c, s, env); };
  // The rows follow the order in which the USB ID is sought: the one given, that of a named
  // device, that of the board that answers, and, if none does, that of a port that refused access.
  // The first row also shows that short and upper-case digits are accepted: 4D8:B becomes
  // 04d8:000b. A board found without an identity is a usage error, as the ID must then be given.
  const struct {
    const char* what;
    std::vector<PortCandidate> present;
    std::vector<std::string> args;
    int status;
    std::string rule;  // the USB ID in the rule; empty for none
    std::string err;
  } cases[] = {
      {"given", {}, {"udev-rule", "4D8:B"}, 0, "04d8:000b", ""},
      {"the board that answers", {acm(0, "S1", 0x1234), acm(1, "S2")}, {"udev-rule"}, 0, "04d8:1234", ""},
      {"the port that refused us", {acm(1, "S2"), acm(3, "S4", 0x0777)}, {"udev-rule"}, 0, "04d8:0777",
       "velmo-cli: no boot loader answers; the USB ID is that of the port that refused access\n"},
      {"a device named by an alias", {acm(0, "S1"), named}, {"--port", "/dev/serial/by-id/usb-Quorn_Tamrin_S5-if00", "udev-rule"},
       0, "04d8:0abc", ""},
      {"a device without identity", {acm(0)}, {"--port", "/dev/ttyACM0", "udev-rule"}, kExitUsage, "",
       "velmo-cli: no USB identity is known of /dev/ttyACM0; give VID:PID\n"},
      {"an answering board without identity", {acm(0), acm(1, "S2")}, {"udev-rule"}, kExitUsage, "",
       "velmo-cli: no USB identity is known of /dev/ttyACM0; give VID:PID\n"},
      {"several boards", {acm(0, "S1"), acm(2, "S3")}, {"udev-rule"}, kExitUsage, "", ""},
      {"nothing", {acm(1, "S2")}, {"udev-rule"}, 7, "", ""},
  };
  for (const auto& c : cases) {
    present = c.present;
    const Outcome o = run(c.args, rule);
    EXPECT_EQ(o.status, c.status) << c.what;
    if (c.rule.empty()) {
      EXPECT_EQ(o.out, "") << c.what;
    } else {
      // Splits the expected ID at its colon: "04d8:1234" gives 0x04d8 from the first four
      // characters and 0x1234 from position 5 on. The output must be the rule text for these two
      // numbers and nothing else.
      EXPECT_EQ(o.out, udevRuleText(static_cast<std::uint16_t>(std::stoul(c.rule.substr(0, 4), nullptr, 16)),
                                    static_cast<std::uint16_t>(std::stoul(c.rule.substr(5), nullptr, 16))))
          << c.what;
    }
    // A row with an empty err leaves standard error unchecked, as in the last two, where the
    // search prints its own notices.
    if (!c.err.empty()) {
      EXPECT_EQ(o.err, c.err) << c.what;
    }
  }
}

TEST(UdevRule, GivesAccessAndKeepsModemManagerAway) {
  const std::string rule = udevRuleText(0x04d8, 0x000b);
  for (const char* part : {"SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"04d8\", ATTRS{idProduct}==\"000b\"",
                           "TAG+=\"uaccess\"", "GROUP=\"dialout\", MODE=\"0660\"", "ENV{ID_MM_DEVICE_IGNORE}=\"1\"",
                           "/etc/udev/rules.d/70-velmo.rules", "udevadm control --reload-rules",
                           "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"04d8\""})
    EXPECT_NE(rule.find(part), std::string::npos) << part;
  // Every line is a comment or a rule, as udev reads them.
  std::size_t from = 0;
  int rules = 0;
  // Takes one line per turn. The ASSERT inside also guards the loop: without a final line feed, nl
  // + 1 would wrap to 0 and the walk would start again from the top.
  while (from < rule.size()) {
    const std::size_t nl = rule.find('\n', from);
    ASSERT_NE(nl, std::string::npos) << "the text ends in a line feed";
    const std::string line = rule.substr(from, nl - from);
    EXPECT_TRUE(line.starts_with("# ") || line.starts_with("#   ") || line.starts_with("ACTION==")) << line;
    rules += line.starts_with("ACTION==") ? 1 : 0;
    from = nl + 1;
  }
  // One rule is for the tty and one for the USB device itself.
  EXPECT_EQ(rules, 2);
}

TEST(PortRule, PortThenVelmoPortThenAuto) {
  CliOptions o;
  std::string error;
  PortSelector s;
  ASSERT_TRUE(parseCommandLine({"--port", "/dev/ttyACM3", "identify"}, o, error));
  // Both sources are given here, and the kind must be Device: had VELMO_PORT won, it would be
  // Serial.
  ASSERT_TRUE(portSelectorFor(o, "serial:X", s, error));
  EXPECT_EQ(s.kind, PortSelector::Kind::Device);
  EXPECT_EQ(s.device, "/dev/ttyACM3");

  // Parses into the options used above. The Auto rows below hold only if the earlier --port is
  // gone from them.
  ASSERT_TRUE(parseCommandLine({"identify"}, o, error));
  // An empty VELMO_PORT counts as unset, and a bare number such as 2 names a device.
  const struct {
    const char* velmoPort;
    PortSelector::Kind kind;
  } cases[] = {
      {nullptr, PortSelector::Kind::Auto},         {"", PortSelector::Kind::Auto},
      {"serial:X", PortSelector::Kind::Serial},    {"usb:1:2", PortSelector::Kind::Usb},
      {"2", PortSelector::Kind::Device},           {"auto", PortSelector::Kind::Auto},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(portSelectorFor(o, c.velmoPort, s, error)) << (c.velmoPort ? c.velmoPort : "(unset)");
    EXPECT_EQ(s.kind, c.kind) << (c.velmoPort ? c.velmoPort : "(unset)");
  }
  // A malformed value is refused rather than replaced by the automatic search, and the message
  // names the variable it came from.
  EXPECT_FALSE(portSelectorFor(o, "usb:x", s, error));
  EXPECT_EQ(error, "invalid VELMO_PORT 'usb:x' (a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL)");
}

}  // namespace
}  // namespace velmo::cli
