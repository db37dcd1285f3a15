// velmo-cli's command line: the options, the command and its arguments, checked before anything runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/language.h"
#include "link/port_discovery.h"
#include "registers/address_selection.h"
#include "registers/register_catalogue.h"

namespace velmo::cli {

inline constexpr int kExitUsage = 64;
// program had nothing to write, and not because the command line switched all writing off.
inline constexpr int kExitNothingToProgram = 65;

enum class Command {
  Help, Version, Program, Verify, Read, Run, Identify, Peek, Poke, Watch, Describe, Registers, Ports, UdevRule
};

// What --port (or VELMO_PORT) names: one device, or the board that answers
// among the candidates, all of them or those of a USB identity; All: every
// board that answers.
struct PortSelector {
  enum class Kind { Device, Auto, Usb, Serial, All };
  Kind kind = Kind::Auto;
  std::string device;  // Device: what openLink opens
  UsbFilter filter;    // Usb, Serial: which candidates count
  std::string text;    // as given
};

// What the named bit options do to one option byte, after the byte itself
// (the default, the stored one or --*-options): --no-run clears bit 7 of
// whatever program byte there is.
struct OptionEdits {
  std::uint8_t set = 0;
  std::uint8_t clear = 0;
  std::uint8_t applied(std::uint8_t byte) const { return static_cast<std::uint8_t>((byte | set) & ~clear); }
};

struct CliOptions {
  Command command = Command::Help;
  std::optional<Command> helpTopic;      // Help: the command whose options to show; none for all
  std::optional<PortSelector> port;      // --port; absent: VELMO_PORT, else the board that answers
  std::vector<std::string> ports;        // every --port as given, in order: more than one runs them all at once
  bool repeat = false;                   // --repeat: program set after set of boards until interrupted
  std::optional<Language> language;
  std::optional<ChipVariant> chip;       // --chip: 4, 5 or 9
  std::optional<std::uint8_t> saveOptions;
  std::optional<std::uint8_t> programOptions;
  std::optional<std::uint8_t> verifyOptions;
  OptionEdits saveEdits;                 // --all-words, --long-lines, --with-boot-loader (read)
  OptionEdits programEdits;              // --no-verify, --no-run, --ignore-config, --ignore-device-id, --keep-unused
  OptionEdits verifyEdits;               // --include-blank, --with-boot-loader, --no-config
  bool skipUnchanged = false;            // program --skip-unchanged: leave out the blocks the chip holds
  bool all = false;                      // verify --all: every difference, not just the first
  std::optional<unsigned long> count;    // watch: number of rows
  bool storedOptions = false;            // --stored-options: the option bytes velmo stored, not the defaults
  unsigned long waitSeconds = 0;         // --wait: how long to wait for a board that answers
  bool json = false;                     // --json: JSON Lines on standard output
  bool quiet = false;                    // -q: no progress, no closing line, no note of the port found
  bool verbose = false;                  // -v: every request and reply on standard error

  std::string file;                      // program, verify, read
  AddressArgument address;               // peek, poke, watch, describe
  std::uint16_t value = 0;               // poke
  std::optional<std::uint16_t> usbVendor;   // udev-rule VID:PID
  std::optional<std::uint16_t> usbProduct;

  // watch
  std::vector<AddressArgument> addresses;          // every register, in order; `address` is the first
  std::optional<unsigned long> periodMs;           // --period; 100 ms (or the stored period) when absent
  std::optional<std::chrono::milliseconds> duration;  // --duration
  bool csv = false;                                // --csv: a header and one CSV line per period
  bool decimal = false;                            // --decimal: values in decimal instead of hexadecimal
  bool force = false;                              // --force: also registers whose read has side effects
  std::string svgPath;                             // --svg FILE: the chart, written when the watch ends
  bool fullRange = false;                          // --full-range: the chart's axes over each register's whole range
};

// The longest --period and --duration that watch takes.
inline constexpr unsigned long kMaxPeriodMs = 3600000;
inline constexpr std::chrono::milliseconds kMaxDuration{31LL * 24 * 3600 * 1000};

// --duration: seconds, decimal, with up to three decimals ("2.5"); more than 0.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text);

// Whether the command talks to a board (and so needs a port).
bool needsBoard(Command command);

// The whole command line checked: options, command, arguments. Options may
// stand before or after the command; "--" ends them; "--name=value" works
// too; each option must be one of the command's (option_table.h). --help
// anywhere wins: Help, for the command when one is named. False with a
// one-line reason in error (a hint for a mistyped command or option name),
// and out.command the command when it was recognised (Help otherwise). The
// reason is in the language that --lang names, else in lang.
bool parseCommandLine(const std::vector<std::string>& args, CliOptions& out, std::string& error,
                      Language lang = Language::English);

// Decimal, or hexadecimal after "0x"/"0X"; nothing but digits, no sign, at most max.
std::optional<unsigned long> parseNumber(std::string_view text, unsigned long max);

// --port: a port number n from 1 (portDeviceName(n - 1)), else the path itself.
std::optional<std::string> portDevice(std::string_view text);

// --port and VELMO_PORT: "auto", "all", "usb:VID:PID", "serial:SERIAL", else portDevice.
std::optional<PortSelector> parsePortSelector(std::string_view text);

// An ADDRESS argument: a catalogue name (any case), a pair's byte name
// ("FSR0L"), or the whole text as an address: an optional "0x", hexadecimal
// digits up to 0xFFFF and the suffix letters v, W, w. Unlike the dialog's
// field, which reads "12zz" as 0x12, text with anything else in it is refused,
// so that a mistyped name never reaches another register.
std::optional<AddressArgument> parseCliAddress(std::string_view text);

// A poke VALUE: hexadecimal as peek prints it, optionally after "0x", at most
// 0xFF for a byte register and 0xFFFF for a pair.
std::optional<std::uint16_t> parseWriteValue(std::string_view text, bool pair);

// A register that a read of the argument touches and whose read has side
// effects (catalogued read-on-request, which the dialog never reads by
// itself: INDF0, RCREG, SSPBUF, PMDAT, ...), or a typed address with "v": its
// name, for the reason watch gives. Nothing when every byte read is harmless.
std::optional<std::string> readWithSideEffects(const AddressArgument& a);

// --chip: 1454, 1455 or 1459 to the ChipVariant 4, 5 or 9.
std::optional<ChipVariant> parseChip(std::string_view text);

// The synopsis shown after a usage error: the command's own when there is one.
std::string usageText(Command command = Command::Help, Language lang = Language::English);
// --help: every command and option; with a command (other than Help and
// Version) its usage, what it does, its options and those it shares.
std::string helpText(Command command = Command::Help, Language lang = Language::English);
std::string versionText();   // --version
std::string versionNumber();  // "0.1.0"

}  // namespace velmo::cli
