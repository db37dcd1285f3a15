// Reads and checks velmo-cli's command line; the usage, help and version texts.
#include "cli/cli_options.h"

#include <array>

#include "base/text.h"
#include "link/port_backend.h"
#include "registers/address_description.h"

#ifndef VELMO_VERSION
#define VELMO_VERSION "unknown"
#endif

namespace velmo::cli {

namespace {

// portIndex is one byte, so port numbers go from 1 to 256.
constexpr unsigned long kMaxPortNumber = 256;

std::string portSyntax() {
#ifdef _WIN32
  return "COMn, a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL";
#else
  return "a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL";
#endif
}

// Digits of the base only, at least one, value at most max.
std::optional<unsigned long> parseDigits(std::string_view digits, unsigned base, unsigned long max) {
  if (digits.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : digits) {
    const int d = hexDigitValue(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    if (value > (max - static_cast<unsigned long>(d)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned long>(d);
  }
  return value;
}

struct CommandName {
  std::string_view name;
  Command command;
  std::string_view arguments;  // as the usage names them; empty for none
};

constexpr std::array<CommandName, 12> kCommands{{
    {"program", Command::Program, "FILE.hex"},
    {"verify", Command::Verify, "FILE.hex"},
    {"read", Command::Read, "OUT.hex"},
    {"run", Command::Run, ""},
    {"identify", Command::Identify, ""},
    {"peek", Command::Peek, "ADDRESS"},
    {"poke", Command::Poke, "ADDRESS VALUE"},
    {"watch", Command::Watch, "ADDRESS..."},
    {"describe", Command::Describe, "ADDRESS"},
    {"registers", Command::Registers, ""},
    {"ports", Command::Ports, ""},
    {"udev-rule", Command::UdevRule, "[VID:PID]"},
}};

// How many arguments a command takes: the named ones, and those in brackets at most.
struct ArgumentCount {
  std::size_t least = 0;
  std::size_t most = 0;
};
ArgumentCount argumentCount(std::string_view arguments) {
  ArgumentCount n;
  while (!arguments.empty()) {
    const std::size_t blank = arguments.find(' ');
    const std::string_view word = arguments.substr(0, blank);
    ++n.most;
    if (!word.starts_with('[')) ++n.least;
    arguments = blank == std::string_view::npos ? std::string_view{} : arguments.substr(blank + 1);
  }
  return n;
}

bool optionByte(const std::string& name, const std::string& value, std::optional<std::uint8_t>& out,
                std::string& error) {
  const auto n = parseNumber(value, 0xFF);
  if (!n) {
    error = "invalid value '" + value + "' for " + name + " (0 to 255, decimal or 0x hexadecimal)";
    return false;
  }
  out = static_cast<std::uint8_t>(*n);
  return true;
}

// One option with its value; false with the reason.
bool applyOption(const std::string& name, const std::string& value, CliOptions& out, std::string& error) {
  if (name == "--port") {
    out.port = parsePortSelector(value);
    if (!out.port) error = "invalid port '" + value + "' (" + portSyntax() + ")";
    out.ports.push_back(value);
  } else if (name == "--lang") {
    Language lang{};
    if (parseLanguage(value.c_str(), lang))
      out.language = lang;
    else
      error = "invalid language '" + value + "' (en or de)";
  } else if (name == "--chip") {
    out.chip = parseChip(value);
    if (!out.chip) error = "invalid chip '" + value + "' (1454, 1455 or 1459)";
  } else if (name == "--save-options") {
    optionByte(name, value, out.saveOptions, error);
  } else if (name == "--program-options") {
    optionByte(name, value, out.programOptions, error);
  } else if (name == "--verify-options") {
    optionByte(name, value, out.verifyOptions, error);
  } else if (name == "--period") {
    out.periodMs = parseNumber(value, kMaxPeriodMs);
    if (!out.periodMs)
      error = "invalid period '" + value + "' (milliseconds from 0, the shortest the link allows, to " +
              std::to_string(kMaxPeriodMs) + ")";
  } else if (name == "--duration") {
    out.duration = parseSeconds(value);
    if (!out.duration) error = "invalid duration '" + value + "' (seconds such as 10 or 2.5, more than 0)";
  } else if (name == "--svg") {
    out.svgPath = value;
    if (value.empty()) error = "--svg: the file name is empty";
  } else if (name == "--wait") {
    const auto n = parseNumber(value, 86400);
    if (n)
      out.waitSeconds = *n;
    else
      error = "invalid wait '" + value + "' (seconds, 0 to 86400)";
  } else if (name == "--count") {
    const auto n = parseNumber(value, 1000000000UL);
    if (n && *n > 0)
      out.count = *n;
    else
      error = "invalid count '" + value + "' (a number of reads from 1)";
  }
  return error.empty();
}

bool takesValue(const std::string& name) {
  static constexpr std::array<std::string_view, 11> kWithValue{
      "--port",  "--lang",   "--chip",     "--save-options", "--program-options", "--verify-options",
      "--count", "--period", "--duration", "--svg",          "--wait"};
  for (std::string_view o : kWithValue)
    if (name == o) return true;
  return false;
}

// The options without a value that only watch reads.
bool* watchFlag(CliOptions& out, const std::string& name) {
  if (name == "--csv") return &out.csv;
  if (name == "--json") return &out.json;
  if (name == "--decimal") return &out.decimal;
  if (name == "--force") return &out.force;
  return nullptr;
}

// Every ADDRESS of watch: readable, none given twice, none whose read has side effects unless forced.
bool parseWatchAddresses(const std::vector<std::string>& words, CliOptions& out, std::string& error) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto address = parseCliAddress(words[i]);
    if (!address) {
      error = "cannot read the address '" + words[i] +
              "' (a register name such as PORTA, or hexadecimal such as 0x004w)";
      return false;
    }
    if (!out.force) {
      if (const auto name = readWithSideEffects(*address)) {
        error = "watch: " + *name + " is read only on request, since reading it has side effects" +
                " (--force watches it anyway)";
        return false;
      }
    }
    for (const AddressArgument& earlier : out.addresses) {
      if (earlier.choice == address->choice && earlier.entry == address->entry) {
        error = "watch: " + words[i] + " is given twice";
        return false;
      }
    }
    out.addresses.push_back(*address);
  }
  out.address = out.addresses.front();
  if (out.csv && out.json) {
    error = "watch: --csv and --json exclude each other";
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 3)) return std::nullopt;
  const unsigned long maxSeconds = static_cast<unsigned long>(kMaxDuration.count() / 1000);
  const auto seconds = parseDigits(whole, 10, maxSeconds);
  if (!seconds) return std::nullopt;
  unsigned long ms = 0;
  if (!fraction.empty()) {
    const auto digits = parseDigits(fraction, 10, 999);
    if (!digits) return std::nullopt;
    ms = *digits;
    for (std::size_t i = fraction.size(); i < 3; ++i) ms *= 10;
  }
  const std::chrono::milliseconds total{static_cast<long long>(*seconds) * 1000 + static_cast<long long>(ms)};
  if (total.count() == 0 || total > kMaxDuration) return std::nullopt;
  return total;
}

bool needsBoard(Command command) {
  switch (command) {
    case Command::Program:
    case Command::Verify:
    case Command::Read:
    case Command::Run:
    case Command::Identify:
    case Command::Peek:
    case Command::Poke:
    case Command::Watch:
      return true;
    default:
      return false;
  }
}

std::optional<unsigned long> parseNumber(std::string_view text, unsigned long max) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return parseDigits(text.substr(2), 16, max);
  return parseDigits(text, 10, max);
}

std::optional<std::string> portDevice(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view number = text;
#ifdef _WIN32
  // "COM12" as Windows users name it: the bare name reaches only COM1 to COM9.
  if (number.size() > 3 && (number[0] | 0x20) == 'c' && (number[1] | 0x20) == 'o' && (number[2] | 0x20) == 'm')
    number.remove_prefix(3);
#endif
  bool allDigits = true;
  for (char c : number) allDigits = allDigits && c >= '0' && c <= '9';
  if (!allDigits) return std::string(text);
  const auto n = parseDigits(number, 10, kMaxPortNumber);
  if (!n || *n == 0) return std::nullopt;
  return portDeviceName(static_cast<unsigned>(*n - 1));
}

std::optional<PortSelector> parsePortSelector(std::string_view text) {
  PortSelector p;
  p.text = std::string(text);
  if (text == "auto" || text == "all") {
    p.kind = text == "all" ? PortSelector::Kind::All : PortSelector::Kind::Auto;
    return p;
  }
  if (text.starts_with("usb:")) {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    if (!parseUsbId(text.substr(4), vendor, product)) return std::nullopt;
    p.kind = PortSelector::Kind::Usb;
    p.filter.vendorId = vendor;
    p.filter.productId = product;
    return p;
  }
  if (text.starts_with("serial:")) {
    if (text.size() == 7) return std::nullopt;
    p.kind = PortSelector::Kind::Serial;
    p.filter.serial = std::string(text.substr(7));
    return p;
  }
  const std::optional<std::string> device = portDevice(text);
  if (!device) return std::nullopt;
  p.kind = PortSelector::Kind::Device;
  p.device = *device;
  return p;
}

std::optional<AddressArgument> parseCliAddress(std::string_view text) {
  const auto parsed = parseAddressArgument(text);
  if (!parsed || parsed->entry != nullptr) return parsed;

  // Typed text: after the suffix letters the address text reads, nothing but the number may be left.
  std::string_view t = text;
  bool readOnRequest = false;
  bool pair = false;
  while (!t.empty()) {
    const char c = t.back();
    if (c == 'v' && !readOnRequest)
      readOnRequest = true;
    else if ((c == 'W' || c == 'w') && !pair)
      pair = true;
    else
      break;
    t.remove_suffix(1);
  }
  if (t.starts_with("0x")) t.remove_prefix(2);
  if (!parseDigits(t, 16, 0xFFFF)) return std::nullopt;
  return parsed;
}

std::optional<std::uint16_t> parseWriteValue(std::string_view text, bool pair) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  const auto n = parseDigits(text, 16, pair ? 0xFFFF : 0xFF);
  if (!n) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

std::optional<std::string> readWithSideEffects(const AddressArgument& a) {
  const AddressChoice c = a.choice;
  const bool onRequest = (c.flags & regflag::kReadOnRequest) != 0;
  if (onRequest && a.entry != nullptr && !(c.flags & regflag::kTypedAddress)) return std::string(a.entry->name);
  // A typed address reaches the same register as its name: RCREG typed as 0x199 is still RCREG.
  const int bytes = isPair(c.flags) ? 2 : 1;
  for (int i = 0; i < bytes; ++i) {
    const auto address = static_cast<std::uint16_t>(c.address + i);
    const AddressDescription d = describeAddress(address, regflag::kTypedAddress, 0);
    if (d.name && d.name->entry != nullptr && (d.name->entry->flags & regflag::kReadOnRequest)) return d.name->text();
  }
  if (onRequest) return formatAddressText(c.address, c.flags);
  return std::nullopt;
}

std::optional<ChipVariant> parseChip(std::string_view text) {
  if (text == "1454") return ChipVariant{4};
  if (text == "1455") return ChipVariant{5};
  if (text == "1459") return ChipVariant{9};
  return std::nullopt;
}

bool parseCommandLine(const std::vector<std::string>& args, CliOptions& out, std::string& error) {
  out = CliOptions{};
  // The option readers report through error: what an earlier call left there would fail them all.
  error.clear();
  std::vector<std::string> words;  // the command and its arguments
  bool help = false;
  bool version = false;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (optionsEnded || name.size() < 2 || name[0] != '-') {
      words.push_back(name);
      continue;
    }
    if (name == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    bool haveValue = false;
    if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      haveValue = true;
    }
    if (bool* flag = watchFlag(out, name)) {
      if (haveValue) {
        error = "option '" + name + "' takes no value";
        return false;
      }
      *flag = true;
      continue;
    }
    if (name == "--help" || name == "-h" || name == "--version" || name == "--quiet" || name == "-q" ||
        name == "--stored-options" || name == "--repeat") {
      if (haveValue) {
        error = "option '" + name + "' takes no value";
        return false;
      }
      help = help || name == "--help" || name == "-h";
      version = version || name == "--version";
      out.quiet = out.quiet || name == "--quiet" || name == "-q";
      out.storedOptions = out.storedOptions || name == "--stored-options";
      out.repeat = out.repeat || name == "--repeat";
      out.force = out.force || name == "--force";
      continue;
    }
    if (!takesValue(name)) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (!haveValue) {
      if (i + 1 >= args.size()) {
        error = "option '" + name + "' needs a value";
        return false;
      }
      value = args[++i];
    }
    if (!applyOption(name, value, out, error)) return false;
  }

  if (help || version) {
    out.command = help ? Command::Help : Command::Version;
    return true;
  }
  if (words.empty()) {
    error = "no command given";
    return false;
  }

  const CommandName* command = nullptr;
  for (const CommandName& c : kCommands)
    if (words[0] == c.name) command = &c;
  if (command == nullptr) {
    error = "unknown command '" + words[0] + "'";
    return false;
  }
  out.command = command->command;
  // "ADDRESS..." takes one argument or more; "[VID:PID]" one at most.
  const ArgumentCount allowed = argumentCount(command->arguments);
  const std::size_t given = words.size() - 1;
  const bool more = command->arguments.ends_with("...");
  if (given < allowed.least || (given > allowed.most && !more)) {
    error = std::string(command->name) +
            (command->arguments.empty() ? " takes no argument"
             : allowed.least == 0   ? " takes at most " + std::string(command->arguments)
                                    : " needs " + std::string(command->arguments));
    return false;
  }
  if (out.json && out.command != Command::Ports && out.command != Command::Watch) {
    error = "--json is for ports and watch";
    return false;
  }
  if (out.waitSeconds > 0 && !needsBoard(out.command)) {
    error = std::string("--wait is for the commands that talk to a board, not ") + std::string(command->name);
    return false;
  }
  if (out.repeat && !needsBoard(out.command)) {
    error = std::string("--repeat is for the commands that talk to a board, not ") + std::string(command->name);
    return false;
  }

  switch (out.command) {
    case Command::Program:
    case Command::Verify:
    case Command::Read:
      out.file = words[1];
      if (out.file.empty()) {
        error = std::string(command->name) + ": the file name is empty";
        return false;
      }
      break;
    case Command::Watch:
      if (!parseWatchAddresses(words, out, error)) return false;
      break;
    case Command::Peek:
    case Command::Poke:
    case Command::Describe: {
      const auto address = parseCliAddress(words[1]);
      if (!address) {
        error = "cannot read the address '" + words[1] +
                "' (a register name such as PORTA, or hexadecimal such as 0x004w)";
        return false;
      }
      out.address = *address;
      if (out.command == Command::Poke) {
        const bool pair = isPair(out.address.choice.flags);
        const auto value = parseWriteValue(words[2], pair);
        if (!value) {
          error = "cannot read the value '" + words[2] + "' (hexadecimal, " + (pair ? "0 to FFFF" : "0 to FF") +
                  ")";
          return false;
        }
        out.value = *value;
      }
      break;
    }
    case Command::UdevRule:
      if (words.size() == 2) {
        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
        if (!parseUsbId(words[1], vendor, product)) {
          error = "cannot read the USB ID '" + words[1] + "' (VID:PID in hexadecimal, such as 04d8:000b)";
          return false;
        }
        out.usbVendor = vendor;
        out.usbProduct = product;
      }
      break;
    default:
      break;
  }
  return true;
}

std::string usageText() {
  return "Usage: velmo-cli [--port PORT]... [--repeat] [--wait SECONDS] [--lang en|de]\n"
         "                 [--chip 1454|1455|1459] [--save-options N]\n"
         "                 [--program-options N] [--verify-options N] [--stored-options]\n"
         "                 [--count N] [--quiet] [--json] COMMAND [ARGS]\n"
         "       velmo-cli [--period MS] [--count N | --duration S] [--csv | --json] [--decimal]\n"
         "                 [--svg FILE] [--force] watch ADDRESS...\n"
         "Commands: program FILE.hex | verify FILE.hex | read OUT.hex | run | identify |\n"
         "          peek ADDRESS | poke ADDRESS VALUE | watch ADDRESS... | describe ADDRESS | registers |\n"
         "          ports | udev-rule [VID:PID]\n";
}

std::string helpText() {
  return usageText() +
         "\n"
         "Programs, verifies and reads back PIC16F145x chips that run the Tamrin USB\n"
         "boot loader, and reads and writes their registers.\n"
         "\n"
         "Commands:\n"
         "  program FILE.hex     identify the chip, then program the file into it\n"
         "  verify FILE.hex      identify the chip, then compare it with the file\n"
         "  read OUT.hex         read the whole chip back and write it to OUT.hex\n"
         "  run                  start the application\n"
         "  identify             name the chip and tell whether an application is present\n"
         "  peek ADDRESS         read a register: two hex digits and its bits, four for a pair\n"
         "  poke ADDRESS VALUE   write a register; VALUE is hexadecimal, as peek prints it\n"
         "  watch ADDRESS...     read the registers in turn once every period and print the\n"
         "                       values whenever one changed, until interrupted or its\n"
         "                       output is no longer read (exit status 0), --count rows\n"
         "                       or --duration; see below\n"
         "  describe ADDRESS     what the address is and the names of its bits (no device)\n"
         "  registers            the register catalogue, only the chip's with --chip (no device)\n"
         "  ports                every port a board may be on, its USB identity, and whether a\n"
         "                       boot loader answers there (--json: as JSON)\n"
         "  udev-rule [VID:PID]  a udev rule that gives the logged-in user and the dialout\n"
         "                       group the board's port and keeps ModemManager away (default:\n"
         "                       the USB ID of the one board found)\n"
         "\n"
         "ADDRESS is a register name such as PORTA or FSR0 (any case), or a hexadecimal\n"
         "address with optional suffix letters: v (read on request only), W (16-bit pair,\n"
         "high byte first) or w (pair, low byte first); for example 1Cw or 0x004.\n"
         "\n"
         "program and verify always read FILE: bit 0 of their option bytes (Read Hex\n"
         "file; velmo without it uses the image it holds, which velmo-cli has not) is\n"
         "ignored. Both identify the chip first and stop with the message of that\n"
         "failure when it fails (2, 7, 18).\n"
         "\n"
         "program writes nothing, and says \"nothing to program: ...\" on standard error,\n"
         "when Write Flash (0x10) and Write User ID (0x20) are both off; when Write\n"
         "Flash is off and FILE holds no user IDs; or when FILE holds no application\n"
         "data, Erase unused Flash area (0x08) is off and no user IDs go out. Its exit\n"
         "status is then 0 if --program-options on the command line switched Write\n"
         "Flash and Write User ID off, otherwise 65.\n"
         "\n"
         "Options:\n"
#ifdef _WIN32
         "  --port PORT            COMn, a device path, or a port number (1 is COM1);\n"
#else
         "  --port PORT            device path, or port number (1 is " +
         portDeviceName(0) +
         ");\n"
#endif
         "                         auto: the one board whose boot loader answers;\n"
         "                         usb:VID:PID, serial:SERIAL: the one of that USB identity.\n"
         "                         Default: the environment variable VELMO_PORT, else auto\n"
         "                         (not the port that velmo stored). More than one --port,\n"
         "                         or all (every board that answers): many boards, below\n"
         "  --repeat               production: after each set of boards wait for the next\n"
         "                         set and go again, until Ctrl+C\n"
         "  --wait SECONDS         wait that long for a board that answers (0: do not wait)\n"
         "  --lang en|de           language of the messages (default: the user's language)\n"
         "  --chip 1454|1455|1459  the chip for describe and registers\n"
         "  --save-options N       option bytes of read, program and verify, decimal or 0x\n"
         "  --program-options N    hexadecimal; defaults 0x3C, 0xFF and 0x7D, the\n"
         "  --verify-options N     program's own, whatever velmo has stored\n"
         "  --stored-options       start from the option bytes and the watch period that\n"
         "                         velmo stored; the three options above still win\n"
         "  --quiet, -q            no progress bar, no note of the port found\n"
         "  --json                 ports and watch: JSON lines instead of text\n"
         "  --help, -h             show this text\n"
         "  --version              show the version\n"
         "\n"
         "Many boards at once: program, verify, identify, run, peek and poke run on every\n"
         "port at once, each on a thread and a link of its own; usb:VID:PID and\n"
         "serial:SERIAL then take every board of theirs that answers. Each port's lines\n"
         "come out whole when it ends, after the port's name (on a terminal, one\n"
         "progress line per port meanwhile); then a table of port, chip, result and time.\n"
         "The exit status is 0 when every board succeeded, else that of the first\n"
         "failing board in the order the ports were given and found. --repeat takes a\n"
         "board once: it is taken again only after its port was seen without a boot\n"
         "loader answering; a set starts when new boards answer and two looks 500 ms\n"
         "apart see the same new boards.\n"
         "\n"
         "watch options:\n"
         "  --period MS            one round of reads every MS milliseconds (default 100,\n"
         "                         or the stored period with --stored-options); 0 reads\n"
         "                         round after round as fast as the link allows\n"
         "  --count N              stop after N rows (rounds of reads)\n"
         "  --duration S           stop after S seconds (such as 10 or 2.5)\n"
         "  --csv                  every period as a CSV line: time in seconds, the values\n"
         "                         (0x hexadecimal), periods missed before the line\n"
         "  --json                 every period as one JSON object per line\n"
         "  --decimal              values in decimal\n"
         "  --svg FILE             when the watch ends, write a chart of it to FILE\n"
         "  --force                also watch registers whose read has side effects (read\n"
         "                         only on request: INDF0, INDF1, PMDAT, RCREG, SSPBUF,\n"
         "                         their typed addresses, an address with v)\n"
         "A failed read leaves its value empty and the watch goes on; the exit status is\n"
         "then that of the first failure.\n"
         "\n"
         "Exit status: 0 on success, 64 for a usage error (also when boot loaders answer\n"
         "on several ports), 65 when program had nothing to write (see above), otherwise\n"
         "the number of the message shown, for example 7 \"Cannot open COM port\" (also\n"
         "when none answers) or 25 for a verify difference; 11 for any status\n"
         "byte the boot loader does not define, shown as \"Unknown reply r from the\n"
         "boot loader\".\n";
}

std::string versionText() { return std::string("velmo-cli ") + VELMO_VERSION + "\n"; }

}  // namespace velmo::cli
