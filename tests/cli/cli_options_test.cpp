// velmo-cli's argument reading: numbers, ports, addresses, values, the command line, the progress line.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "link/port_backend.h"

namespace velmo::cli {
namespace {

TEST(CliOptions, NumbersAreDecimalOrHexAndNothingElse) {
  const struct {
    const char* text;
    std::optional<unsigned long> want;
  } cases[] = {
      {"0", 0},       {"255", 255},          {"0x7F", 0x7F},        {"0XfF", 0xFF},       {"256", std::nullopt},
      {"0x100", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt}, {"-1", std::nullopt},
      {"+1", std::nullopt},    {"12a", std::nullopt}, {" 1", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNumber(c.text, 255), c.want) << c.text;
}

TEST(CliOptions, PortIsANumberFromOneOrAPath) {
  EXPECT_EQ(portDevice("1"), portDeviceName(0));
  EXPECT_EQ(portDevice("12"), portDeviceName(11));
  EXPECT_EQ(portDevice("256"), portDeviceName(255));
  EXPECT_EQ(portDevice("/dev/pts/3"), "/dev/pts/3");
  EXPECT_EQ(portDevice("ttyUSB0"), "ttyUSB0");
  EXPECT_EQ(portDevice("0"), std::nullopt);
  EXPECT_EQ(portDevice("257"), std::nullopt);
  EXPECT_EQ(portDevice(""), std::nullopt);
}

TEST(CliOptions, AddressesAreNamesOrWholeHexTexts) {
  const struct {
    const char* text;
    std::optional<AddressChoice> want;
    bool named;
  } cases[] = {
      {"FSR0", AddressChoice{0x004, 0x27}, true},
      {"porta", AddressChoice{0x00C, 0x07}, true},
      {"FSR0H", AddressChoice{0x005, 0x80}, true},  // one byte of the pair, as typed
      {"1Cw", AddressChoice{0x01C, 0xA0}, false},
      {"1Cvw", AddressChoice{0x01C, 0xA8}, false},
      {"0x004", AddressChoice{0x004, 0x80}, false},
      {"8200", AddressChoice{0x8200, 0x80}, false},
      {"0xFFFF", AddressChoice{0xFFFF, 0x80}, false},
      {"12zz", std::nullopt, false},    // the dialog's field would read 0x12
      {"FSR9", std::nullopt, false},    // ... and 0xF here
      {"0X12", std::nullopt, false},
      {"1Cww", std::nullopt, false},
      {"12345", std::nullopt, false},   // more than 16 bits
      {"w", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto got = parseCliAddress(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->choice, *c.want) << c.text;
    EXPECT_EQ(got->entry != nullptr, c.named) << c.text;
  }
}

TEST(CliOptions, WriteValuesAreHexWithinTheRegisterWidth) {
  EXPECT_EQ(parseWriteValue("20", false), 0x20);
  EXPECT_EQ(parseWriteValue("0x20", false), 0x20);
  EXPECT_EQ(parseWriteValue("ff", false), 0xFF);
  EXPECT_EQ(parseWriteValue("100", false), std::nullopt);
  EXPECT_EQ(parseWriteValue("1234", true), 0x1234);
  EXPECT_EQ(parseWriteValue("10000", true), std::nullopt);
  EXPECT_EQ(parseWriteValue("", false), std::nullopt);
  EXPECT_EQ(parseWriteValue("0x", true), std::nullopt);
  EXPECT_EQ(parseWriteValue("1g", true), std::nullopt);
}

TEST(CliOptions, CommandLineTakesOptionsAnywhereUntilTheDoubleDash) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"watch", "PORTA", "--count=3", "-q", "--lang", "de", "--port", "2"}, o, error))
      << error;
  EXPECT_EQ(o.command, Command::Watch);
  EXPECT_EQ(o.count, 3u);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.language, Language::German);
  ASSERT_TRUE(o.port);
  EXPECT_EQ(o.port->device, portDeviceName(1));
  EXPECT_EQ(o.address.choice, (AddressChoice{0x00C, 0x07}));

  ASSERT_TRUE(parseCommandLine({"--save-options", "0x9C", "read", "--", "--odd.hex"}, o, error)) << error;
  EXPECT_EQ(o.command, Command::Read);
  EXPECT_EQ(o.saveOptions, 0x9C);
  EXPECT_EQ(o.file, "--odd.hex");

  ASSERT_TRUE(parseCommandLine({"poke", "FSR0", "0x1234", "-p", "/dev/ttyS0"}, o, error)) << error;
  EXPECT_EQ(o.value, 0x1234);
  ASSERT_TRUE(o.port);
  EXPECT_EQ(o.port->device, "/dev/ttyS0");
  ASSERT_TRUE(parseCommandLine({"registers", "--chip", "1455"}, o, error)) << error;
  EXPECT_EQ(o.chip, ChipVariant{5});

  ASSERT_TRUE(parseCommandLine({"peek", "--help"}, o, error));
  EXPECT_EQ(o.command, Command::Help) << "--help wins over what else is wrong";

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--port"}, {"--quiet=1", "run"}, {"run", "now"}, {"poke", "LATA"}, {"read", ""}}) {
    EXPECT_FALSE(parseCommandLine(bad, o, error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(CliOptions, FlagsForStoredOptionsAndForceTakeNoValue) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"program", "x.hex"}, o, error)) << error;
  EXPECT_FALSE(o.storedOptions);
  EXPECT_FALSE(o.force);
  ASSERT_TRUE(parseCommandLine({"--stored-options", "watch", "--force", "INDF0"}, o, error)) << error;
  EXPECT_TRUE(o.storedOptions);
  EXPECT_TRUE(o.force);
  EXPECT_FALSE(parseCommandLine({"--stored-options=1", "program", "x.hex"}, o, error));
  EXPECT_EQ(error, "option '--stored-options' takes no value");
}

TEST(CliOptions, ReadsWithSideEffectsAreFoundByNameAndByAddress) {
  const struct {
    const char* address;
    std::optional<std::string> want;
  } cases[] = {
      {"INDF0", "INDF0"},     {"indf1", "INDF1"},   {"RCREG", "RCREG"},   {"SSPBUF", "SSPBUF"},
      {"PMDAT", "PMDAT"},     {"PMDATH", "PMDATH"}, {"0x000", "INDF0"},   {"0x081", "INDF1"},
      {"0x199", "RCREG"},     {"0x211", "SSPBUF"},  {"0x192w", "PMDATL"}, {"0x020v", "0x020v"},
      {"0x198v", "0x198v"},   // no register there, but the letter asks for reads on request only
      {"PORTA", std::nullopt}, {"FSR0", std::nullopt}, {"0x004w", std::nullopt}, {"0x198", std::nullopt},
      {"TMR0", std::nullopt},  {"0x8200", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto a = parseCliAddress(c.address);
    ASSERT_TRUE(a) << c.address;
    EXPECT_EQ(readWithSideEffects(*a), c.want) << c.address;
  }
}

TEST(CliOptions, WatchRefusesAReadWithSideEffectsUnlessForced) {
  CliOptions o;
  std::string error;
  EXPECT_FALSE(parseCommandLine({"watch", "RCREG"}, o, error));
  EXPECT_EQ(error, "watch: RCREG is read only on request, since reading it has side effects (--force watches it anyway)");
  EXPECT_TRUE(parseCommandLine({"watch", "RCREG", "--force"}, o, error)) << error;
  EXPECT_TRUE(parseCommandLine({"peek", "RCREG"}, o, error)) << "a single read is the user's own request";
  EXPECT_TRUE(parseCommandLine({"watch", "PORTA"}, o, error)) << error;
}

TEST(CliOptions, WatchTakesSeveralRegistersAndItsOwnOptions) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"watch", "PORTA", "adres", "1Cw", "FSR0H", "--period", "0", "--duration=2.5",
                                "--csv", "--decimal", "--svg", "out.svg", "--full-range"},
                               o, error))
      << error;
  ASSERT_EQ(o.addresses.size(), 4u);
  EXPECT_EQ(o.addresses[0].choice, (AddressChoice{0x00C, 0x07}));
  EXPECT_EQ(o.addresses[1].choice, (AddressChoice{0x09B, 0x26}));
  EXPECT_EQ(o.addresses[2].choice, (AddressChoice{0x01C, 0xA0}));
  EXPECT_EQ(o.addresses[3].choice, (AddressChoice{0x005, 0x80}));
  EXPECT_EQ(o.address.choice, o.addresses[0].choice) << "the first register stands in `address` too";
  EXPECT_EQ(o.periodMs, 0u);
  EXPECT_EQ(o.duration, std::chrono::milliseconds(2500));
  EXPECT_TRUE(o.csv);
  EXPECT_FALSE(o.json);
  EXPECT_TRUE(o.decimal);
  EXPECT_EQ(o.svgPath, "out.svg");
  EXPECT_TRUE(o.fullRange);

  ASSERT_TRUE(parseCommandLine({"--json", "watch", "TMR0"}, o, error)) << error;
  EXPECT_TRUE(o.json);
  EXPECT_FALSE(o.fullRange) << "each lane over the range its values used";
  EXPECT_EQ(o.periodMs, std::nullopt) << "100 ms, or the stored period";

  const struct {
    std::vector<std::string> args;
    const char* errorHas;
  } refused[] = {
      {{"watch"}, "needs ADDRESS"},
      {{"watch", "PORTA", "porta"}, "given twice"},
      {{"watch", "0xC", "0x00C"}, "given twice"},
      {{"watch", "PORTA", "12zz"}, "cannot read the address '12zz'"},
      {{"--csv", "--json", "watch", "PORTA"}, "exclude each other"},
      {{"--period", "3600001", "watch", "PORTA"}, "invalid period"},
      {{"--period", "-1", "watch", "PORTA"}, "invalid period"},
      {{"--duration", "0", "watch", "PORTA"}, "invalid duration"},
      {{"--svg", "", "watch", "PORTA"}, "file name is empty"},
      {{"--csv=yes", "watch", "PORTA"}, "takes no value"},
      // Registers whose read takes something from the chip, by name, as a pair's byte or typed with v.
      {{"watch", "PORTA", "INDF0"}, "INDF0 is read only on request"},
      {{"watch", "rcreg"}, "RCREG is read only on request"},
      {{"watch", "PMDATL"}, "PMDATL is read only on request"},
      {{"watch", "0x211v"}, "SSPBUF is read only on request"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(parseCommandLine(c.args, o, error)) << c.args.back();
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
  }

  ASSERT_TRUE(parseCommandLine({"watch", "PORTA", "INDF0", "SSPBUF", "--force"}, o, error)) << error;
  EXPECT_EQ(o.addresses.size(), 3u);
  EXPECT_TRUE(o.force);
}

TEST(CliOptions, DurationsAreSecondsWithUpToThreeDecimals) {
  using std::chrono::milliseconds;
  const struct {
    const char* text;
    std::optional<milliseconds> want;
  } cases[] = {
      {"10", milliseconds(10000)}, {"2.5", milliseconds(2500)}, {"0.001", milliseconds(1)},
      {"1.25", milliseconds(1250)}, {"2678400", milliseconds(2678400000LL)},  // 31 days
      {"0", std::nullopt},   {"0.000", std::nullopt}, {"2678400.001", std::nullopt}, {"1.", std::nullopt},
      {".5", std::nullopt},  {"1.2345", std::nullopt}, {"-1", std::nullopt},        {"1e3", std::nullopt},
      {"", std::nullopt},    {"1,5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSeconds(c.text), c.want) << c.text;
}

TEST(CliOptions, PortSelectorsNameADeviceOrTheBoardThatAnswers) {
  using K = PortSelector::Kind;
  const struct {
    const char* text;
    std::optional<K> kind;
    std::string device;
    std::optional<std::uint16_t> vendor, product;
    std::optional<std::string> serial;
  } cases[] = {
      {"auto", K::Auto, "", std::nullopt, std::nullopt, std::nullopt},
      {"all", K::All, "", std::nullopt, std::nullopt, std::nullopt},
      {"ALL", K::Device, "ALL", std::nullopt, std::nullopt, std::nullopt},
      {"usb:04d8:000b", K::Usb, "", 0x04d8, 0x000b, std::nullopt},
      {"usb:4D8:B", K::Usb, "", 0x04d8, 0x000b, std::nullopt},
      {"serial:0001A3", K::Serial, "", std::nullopt, std::nullopt, "0001A3"},
      {"serial:a:b", K::Serial, "", std::nullopt, std::nullopt, "a:b"},
      {"3", K::Device, portDeviceName(2), std::nullopt, std::nullopt, std::nullopt},
      {"/dev/ttyACM0", K::Device, "/dev/ttyACM0", std::nullopt, std::nullopt, std::nullopt},
      {"./auto", K::Device, "./auto", std::nullopt, std::nullopt, std::nullopt},
      {"Auto", K::Device, "Auto", std::nullopt, std::nullopt, std::nullopt},
      {"usb:04d8", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
      {"usb:04d8:000bx", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
      {"usb:", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
      {"serial:", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
      {"0", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<PortSelector> got = parsePortSelector(c.text);
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind) << c.text;
    EXPECT_EQ(got->device, c.device) << c.text;
    EXPECT_EQ(got->filter.vendorId, c.vendor) << c.text;
    EXPECT_EQ(got->filter.productId, c.product) << c.text;
    EXPECT_EQ(got->filter.serial, c.serial) << c.text;
    EXPECT_EQ(got->text, c.text);
  }
}

TEST(CliOptions, PortsUdevRuleWaitAndJson) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"ports", "--json"}, o, error)) << error;
  EXPECT_EQ(o.command, Command::Ports);
  EXPECT_TRUE(o.json);
  ASSERT_TRUE(parseCommandLine({"udev-rule"}, o, error)) << error;
  EXPECT_EQ(o.command, Command::UdevRule);
  EXPECT_FALSE(o.usbVendor);
  ASSERT_TRUE(parseCommandLine({"udev-rule", "04D8:000b"}, o, error)) << error;
  EXPECT_EQ(o.usbVendor, 0x04d8);
  EXPECT_EQ(o.usbProduct, 0x000b);
  ASSERT_TRUE(parseCommandLine({"--wait", "30", "program", "x.hex", "--port", "serial:7"}, o, error)) << error;
  EXPECT_EQ(o.waitSeconds, 30u);
  ASSERT_TRUE(o.port);
  EXPECT_EQ(o.port->kind, PortSelector::Kind::Serial);

  const struct {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"udev-rule", "04d8"}, "cannot read the USB ID '04d8' (VID:PID in hexadecimal, such as 04d8:000b)"},
      {{"udev-rule", "1:2", "3:4"}, "udev-rule takes at most [VID:PID]"},
      {{"ports", "x"}, "ports takes no argument"},
      {{"--wait=0", "describe", "PORTA"}, "--wait is for the commands that talk to a board, not describe"},
      {{"--json=1", "ports"}, "option '--json' takes no value"},
      {{"--wait", "5", "ports"}, "--wait is for the commands that talk to a board, not ports"},
      {{"--wait", "5", "udev-rule"}, "--wait is for the commands that talk to a board, not udev-rule"},
      {{"--wait", "-1", "identify"}, "invalid wait '-1' (seconds, 0 to 86400)"},
      {{"--wait", "86401", "identify"}, "invalid wait '86401' (seconds, 0 to 86400)"},
      {{"--port", "usb:1", "identify"},
#ifdef _WIN32
       "invalid port 'usb:1' (COMn, a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL)"},
#else
       "invalid port 'usb:1' (a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL)"},
#endif
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(parseCommandLine(c.args, o, error)) << c.args[0];
    EXPECT_EQ(error, c.error) << c.args[0];
  }
  for (const Command board : {Command::Program, Command::Verify, Command::Read, Command::Run, Command::Identify,
                              Command::Peek, Command::Poke, Command::Watch})
    EXPECT_TRUE(needsBoard(board));
  for (const Command offline : {Command::Describe, Command::Registers, Command::Ports, Command::UdevRule,
                                Command::Help, Command::Version})
    EXPECT_FALSE(needsBoard(offline));
}

TEST(CliOptions, PortMayBeGivenSeveralTimesAndRepeatIsForBoards) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"--port", "/dev/ttyACM0", "program", "x.hex", "--port", "all", "--port=2", "--repeat"},
                               o, error))
      << error;
  EXPECT_EQ(o.ports, (std::vector<std::string>{"/dev/ttyACM0", "all", "2"})) << "in the order given";
  ASSERT_TRUE(o.port);
  EXPECT_EQ(o.port->device, portDeviceName(1)) << "the last one, as a single port";
  EXPECT_TRUE(o.repeat);

  ASSERT_TRUE(parseCommandLine({"identify"}, o, error)) << error;
  EXPECT_TRUE(o.ports.empty());
  EXPECT_FALSE(o.repeat);

  const struct {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"--repeat", "describe", "PORTA"}, "--repeat is for program, verify, run and identify, not describe"},
      {{"--repeat", "ports"}, "--repeat is for program, verify, run and identify, not ports"},
      {{"--repeat", "watch", "PORTA"}, "--repeat is for program, verify, run and identify, not watch"},
      {{"--repeat=1", "identify"}, "option '--repeat' takes no value"},
      {{"--port", "all", "--port", "", "identify"},
#ifdef _WIN32
       "invalid port '' (COMn, a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL)"},
#else
       "invalid port '' (a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL)"},
#endif
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(parseCommandLine(c.args, o, error)) << c.args[0];
    EXPECT_EQ(error, c.error) << c.args[0];
  }
}

TEST(CliOptions, ExitStatusIsTheMessageNumber) {
  const struct {
    int code;
    int want;
  } cases[] = {{1, 0}, {0, 0}, {-7, 7}, {25, 25}, {-4, 4}, {13, 13}, {265, 1}, {-100000, 1}};
  for (const auto& c : cases) EXPECT_EQ(exitStatus(c.code), c.want) << c.code;
}

// Every status byte as the boot loader's requests return it: 0 for done, the
// message numbers 12 to 14 for the three it defines, and 11 for every other,
// which no other message shares.
TEST(CliOptions, ExitStatusOfEveryBootLoaderStatus) {
  for (int status = 0; status <= 255; ++status) {
    const int want = status == 1 ? 0 : status >= 2 && status <= 4 ? 10 + status : 11;
    EXPECT_EQ(exitStatus(rc::statusCode(static_cast<std::uint8_t>(status))), want) << status;
  }
  for (int code : {-2, -3, -4, -6, -7, -10, 12, 13, 14, 17, -17, -18, 25}) EXPECT_NE(exitStatus(code), 11) << code;
}

TEST(ProgressBar, LineShowsPhasePercentRateAndTimeLeft) {
  using std::chrono::milliseconds;
  using P = FirmwarePhase;
  const struct {
    P phase;
    int done, total;
    std::chrono::nanoseconds elapsed;
    Language lang;
    std::string want;
  } cases[] = {
      {P::Read, 0, 241, milliseconds(0), Language::English,
       "[------------------------]   0% read    0/241 blocks, ? blocks/s, ?:?? left"},
      {P::Write, 120, 240, milliseconds(1500), Language::English,
       "[############------------]  50% write  120/240 blocks, 80 blocks/s, 0:02 left"},
      {P::Erase, 24, 240, milliseconds(9000), Language::German,
       "[##----------------------]  10% l\xC3\xB6schen   24/240 Bl\xC3\xB6" "cke, 3 Bl\xC3\xB6" "cke/s, noch 1:21"},
      {P::Verify, 257, 257, milliseconds(2570), Language::English,
       "[########################] 100% verify  257/257 blocks, 100 blocks/s, 0:00 left"},
      // A first block so quick that no time has passed has no rate yet.
      {P::Write, 1, 4, milliseconds(0), Language::English,
       "[######------------------]  25% write  1/4 blocks, ? blocks/s, 0:00 left"},
      // Blocks faster than a millisecond each: the rate from the time that passed, not from whole milliseconds.
      {P::Verify, 24, 241, std::chrono::microseconds(800), Language::English,
       "[##----------------------]   9% verify   24/241 blocks, 30000 blocks/s, 0:00 left"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(progressLine(c.phase, c.done, c.total, c.elapsed, c.lang), c.want) << c.want;
}

TEST(ProgressBar, JsonObjectsCarryTheSameFacts) {
  JsonObject about;
  about.addString("port", "/dev/ttyACM0").addString("command", "program");
  EXPECT_EQ(progressObject(about, FirmwarePhase::Write, 120, 240, std::chrono::milliseconds(1500)).text(),
            "{\"port\":\"/dev/ttyACM0\",\"command\":\"program\",\"phase\":\"write\",\"done\":120,\"total\":240,"
            "\"percent\":50,\"blocksPerSecond\":80.0}");
  EXPECT_EQ(progressObject(about, FirmwarePhase::Verify, 24, 241, std::chrono::microseconds(800)).text(),
            "{\"port\":\"/dev/ttyACM0\",\"command\":\"program\",\"phase\":\"verify\",\"done\":24,\"total\":241,"
            "\"percent\":9,\"blocksPerSecond\":30000.0}");
}

}  // namespace
}  // namespace velmo::cli
