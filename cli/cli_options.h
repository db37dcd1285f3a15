// velmo-cli's command line: the options, the command and its arguments, checked before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language.h"
#include "link/port_discovery.h"
#include "registers/address_selection.h"
#include "registers/register_catalogue.h"

namespace velmo::cli {

inline constexpr int kExitUsage = 64;

enum class Command {
  Help, Version, Program, Verify, Read, Run, Identify, Peek, Poke, Watch, Describe, Registers, Ports, UdevRule
};

// What --port (or VELMO_PORT) names: one device, or the board that answers
// among the candidates, all of them or those of a USB identity.
struct PortSelector {
  enum class Kind { Device, Auto, Usb, Serial };
  Kind kind = Kind::Auto;
  std::string device;  // Device: what openLink opens
  UsbFilter filter;    // Usb, Serial: which candidates count
  std::string text;    // as given
};

struct CliOptions {
  Command command = Command::Help;
  std::optional<PortSelector> port;      // --port; absent: VELMO_PORT, else the board that answers
  std::optional<Language> language;
  std::optional<ChipVariant> chip;       // --chip: 4, 5 or 9
  std::optional<std::uint8_t> saveOptions;
  std::optional<std::uint8_t> programOptions;
  std::optional<std::uint8_t> verifyOptions;
  std::optional<unsigned long> count;    // watch: number of reads
  unsigned long waitSeconds = 0;         // --wait: how long to wait for a board that answers
  bool json = false;                     // ports --json
  bool quiet = false;

  std::string file;                      // program, verify, read
  AddressArgument address;               // peek, poke, watch, describe
  std::uint16_t value = 0;               // poke
  std::optional<std::uint16_t> usbVendor;   // udev-rule VID:PID
  std::optional<std::uint16_t> usbProduct;
};

// Whether the command talks to a board (and so needs a port).
bool needsBoard(Command command);

// The whole command line checked: options, command, arguments. Options may
// stand before or after the command; "--" ends them; "--name=value" works
// too. False with a one-line reason in error.
bool parseCommandLine(const std::vector<std::string>& args, CliOptions& out, std::string& error);

// Decimal, or hexadecimal after "0x"/"0X"; nothing but digits, no sign, at most max.
std::optional<unsigned long> parseNumber(std::string_view text, unsigned long max);

// --port: a port number n from 1 (portDeviceName(n - 1)), else the path itself.
std::optional<std::string> portDevice(std::string_view text);

// --port and VELMO_PORT: "auto", "usb:VID:PID", "serial:SERIAL", else portDevice.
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

// --chip: 1454, 1455 or 1459 to the ChipVariant 4, 5 or 9.
std::optional<ChipVariant> parseChip(std::string_view text);

std::string usageText();     // the synopsis shown after a usage error
std::string helpText();      // --help
std::string versionText();   // --version

}  // namespace velmo::cli
