// Reads and checks velmo-cli's command line against the option table, and the values of its options.
#include "cli/cli_options.h"

#include "app/messages.h"
#include "cli/option_table.h"
#include "link/port_backend.h"
#include "registers/address_description.h"

#ifndef VELMO_VERSION
// Used when the build does not pass a version, so that versionNumber() still has text to return.
#define VELMO_VERSION "unknown"
#endif

namespace velmo::cli {

namespace {

// portIndex is one byte, so port numbers go from 1 to 256.
constexpr unsigned long kMaxPortNumber = 256;

// Accepts hexadecimal digits whatever the base in use; parseDigits narrows them down to its base.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of the base only, at least one, value at most max.
std::optional<unsigned long> parseDigits(std::string_view digits, unsigned base, unsigned long max) {
  if (digits.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : digits) {
    // In base 10 the letter 'a' arrives here as 10 and is refused by the comparison with the base.
    const int d = hexDigit(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    // Tested before the multiplication, so value can't overflow on a long text. With max 256 in
    // base 10, "256" passes since 25 <= (256 - 6) / 10 = 25, and "257" fails since 25 > (256 - 7)
    // / 10 = 24. max must be at least base - 1, or max - d would wrap around.
    if (value > (max - static_cast<unsigned long>(d)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned long>(d);
  }
  return value;
}

// How many arguments a command takes: the named ones, and those in brackets at most.
struct ArgumentCount {
  std::size_t least = 0;
  std::size_t most = 0;
};
// Counts the blank-separated words of a command's argument text: "A [B]" gives least 1 and most 2.
// "ADDRESS..." is a single word here; parseArguments lifts the upper limit for the dots. Words
// must be one blank apart, as a second blank would count as an empty argument.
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

// Why an ADDRESS argument was refused, with the register name it may have meant.
std::string addressError(const std::string& typed, Language lang) {
  std::string error = formatMessage(cli_text::kBadAddress.in(lang), {typed});
  if (const auto hint = nearestRegister(typed)) error += formatMessage(cli_text::kDidYouMean.in(lang), {*hint});
  return error;
}

// Every ADDRESS of watch: readable, none given twice, none whose read has side effects unless forced.
bool parseWatchAddresses(const std::vector<std::string>& words, CliOptions& out, std::string& error,
                         Language lang) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto address = parseCliAddress(words[i]);
    if (!address) {
      error = addressError(words[i], lang);
      return false;
    }
    if (!out.force) {
      if (const auto name = readWithSideEffects(*address)) {
        error = formatMessage(cli_text::kReadOnRequest.in(lang), {*name});
        return false;
      }
    }
    for (const AddressArgument& earlier : out.addresses) {
      if (earlier.choice == address->choice && earlier.entry == address->entry) {
        error = formatMessage(cli_text::kGivenTwice.in(lang), {words[i]});
        return false;
      }
    }
    out.addresses.push_back(*address);
  }
  out.address = out.addresses.front();
  return true;
}

}  // namespace

// Whole seconds and fraction are read separately as integers, so no rounding enters: "2.5" becomes
// 2 and 500, together 2500 ms. Digits are required on both sides of a dot, which refuses ".5" and
// "5.".
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 3)) return std::nullopt;
  // Limiting the seconds to 2678400 (31 days) first keeps the multiplication by 1000 below well
  // within range.
  const unsigned long maxSeconds = static_cast<unsigned long>(kMaxDuration.count() / 1000);
  const auto seconds = parseDigits(whole, 10, maxSeconds);
  if (!seconds) return std::nullopt;
  unsigned long ms = 0;
  if (!fraction.empty()) {
    const auto digits = parseDigits(fraction, 10, 999);
    if (!digits) return std::nullopt;
    ms = *digits;
    // Scales by the number of digits typed, leading zeros included: "5" becomes 500, "05" becomes
    // 50 and "005" stays 5.
    for (std::size_t i = fraction.size(); i < 3; ++i) ms *= 10;
  }
  const std::chrono::milliseconds total{static_cast<long long>(*seconds) * 1000 + static_cast<long long>(ms)};
  // The limit on whole seconds is not enough: "2678400.5" passes it and is over the maximum only
  // with its fraction. Zero can also be told only from the total, since "0.5" is valid and "0.000"
  // is not.
  if (total.count() == 0 || total > kMaxDuration) return std::nullopt;
  return total;
}

// A command missing from this list counts as one that needs no port, so a new command that talks
// to a board has to be added here.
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
  // A bare "0x" is too short for this branch and fails as a decimal number on its 'x'.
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
  // Returns text and not number, which may have lost its "COM" on Windows. A path is passed on as
  // given; whether the device exists is not checked here.
  if (!allDigits) return std::string(text);
  const auto n = parseDigits(number, 10, kMaxPortNumber);
  // 0 must be refused before the subtraction below, which would wrap around. All-digit text out of
  // range, such as "300", is an error and is not tried as a path.
  if (!n || *n == 0) return std::nullopt;
  return portDeviceName(static_cast<unsigned>(*n - 1));
}

std::optional<PortSelector> parsePortSelector(std::string_view text) {
  PortSelector p;
  p.text = std::string(text);
  // These words and the prefixes below are matched in lower case exactly; "AUTO" falls through to
  // portDevice and is taken as a path.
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
    // "serial:" is 7 characters long, so this refuses a selector with no serial number after it.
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
  // A name found in the catalogue needs no further check. Without an entry the text was read as an
  // address, which the rest of this function checks more strictly.
  if (!parsed || parsed->entry != nullptr) return parsed;

  // Typed text: after the suffix letters the address text reads, nothing but the number may be left.
  std::string_view t = text;
  bool readOnRequest = false;
  bool pair = false;
  // Takes off each suffix letter at most once, in either order: "0x004w" leaves "0x004", and so do
  // "0x004wv" and "0x004vw". A repeated letter stays, so "12vv" leaves "12v" and is refused below.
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
  // The number serves as a check and is then dropped; the address returned is the one
  // parseAddressArgument read.
  if (!parseDigits(t, 16, 0xFFFF)) return std::nullopt;
  return parsed;
}

// The value is hexadecimal with or without the prefix, unlike in parseNumber: "10" means 16. The
// limit for the register's width makes the final cast lossless.
std::optional<std::uint16_t> parseWriteValue(std::string_view text, bool pair) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  const auto n = parseDigits(text, 16, pair ? 0xFFFF : 0xFF);
  if (!n) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

std::optional<std::string> readWithSideEffects(const AddressArgument& a) {
  const AddressChoice c = a.choice;
  const bool onRequest = (c.flags & regflag::kReadOnRequest) != 0;
  // An entry chosen by its name already carries the flag. Typed addresses go on to the lookup
  // below, where the catalogue decides.
  if (onRequest && a.entry != nullptr && !(c.flags & regflag::kTypedAddress)) return std::string(a.entry->name);
  // A typed address reaches the same register as its name: RCREG typed as 0x199 is still RCREG.
  const int bytes = isPair(c.flags) ? 2 : 1;
  // Both bytes of a pair are looked up, as a harmless low byte may have a neighbour that reacts to
  // being read.
  for (int i = 0; i < bytes; ++i) {
    const auto address = static_cast<std::uint16_t>(c.address + i);
    const AddressDescription d = describeAddress(address, regflag::kTypedAddress, 0);
    if (d.name && d.name->entry != nullptr && (d.name->entry->flags & regflag::kReadOnRequest)) return d.name->text();
  }
  // Reached when no byte belongs to a catalogued read-on-request register but the argument itself
  // asks for that treatment; with no name to give, the address text stands in.
  if (onRequest) return formatAddressText(c.address, c.flags);
  return std::nullopt;
}

std::optional<ChipVariant> parseChip(std::string_view text) {
  if (text == "1454") return ChipVariant{4};
  if (text == "1455") return ChipVariant{5};
  if (text == "1459") return ChipVariant{9};
  return std::nullopt;
}

namespace {

// An option as the command line gives it, before the command is known.
struct GivenOption {
  std::string name;  // as typed: "--port", "-p"
  // All table rows under this name. Which one applies depends on the command, which may come later
  // on the line, so applyOption chooses once it is known.
  std::vector<const OptionRow*> rows;
  std::string value;
};

std::string unknownOptionError(const std::string& name, Language lang) {
  std::string error = formatMessage(cli_text::kUnknownOption.in(lang), {name});
  // "-port" was meant as "--port" as often as "--prot".
  const std::string asLong = name.starts_with("--") ? name : "-" + name;
  if (const auto hint = nearestOption(asLong)) error += formatMessage(cli_text::kDidYouMean.in(lang), {*hint});
  return error;
}

// Splits the line into options and words (the command and its arguments):
// false with the reason for an option that does not exist, a value that is
// missing, or one given to an option that takes none.
bool splitCommandLine(const std::vector<std::string>& args, std::vector<GivenOption>& options,
                      std::vector<std::string>& words, std::string& error, Language lang) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    GivenOption given{args[i], {}, {}};
    if (optionsEnded || given.name.size() < 2 || given.name[0] != '-') {
      words.push_back(given.name);
      continue;
    }
    if (given.name == "--") {
      optionsEnded = true;
      continue;
    }
    bool haveValue = false;
    if (const std::size_t eq = given.name.find('='); given.name.starts_with("--") && eq != std::string::npos) {
      given.value = given.name.substr(eq + 1);
      given.name.resize(eq);
      haveValue = true;
    }
    given.rows = findOption(given.name);
    if (given.rows.empty()) {
      error = unknownOptionError(given.name, lang);
      return false;
    }
    if (!given.rows.front()->takesValue()) {
      if (haveValue) {
        error = formatMessage(cli_text::kTakesNoValue.in(lang), {given.name});
        return false;
      }
    } else if (!haveValue) {
      if (i + 1 >= args.size()) {
        error = formatMessage(cli_text::kNeedsValue.in(lang), {given.name});
        return false;
      }
      given.value = args[++i];
    }
    options.push_back(std::move(given));
  }
  return true;
}

// Compares the table's long name and not the typed one, so a short form is found too. rows is not
// empty here, since splitCommandLine stores an option after finding its rows.
bool given(const std::vector<GivenOption>& options, std::string_view longName) {
  for (const GivenOption& o : options)
    if (o.rows.front()->name == longName) return true;
  return false;
}

// The command's own arguments, after its options.
bool parseArguments(const CommandRow& command, const std::vector<std::string>& words, CliOptions& out,
                    std::string& error, Language lang) {
  // "ADDRESS..." takes one argument or more; "[VID:PID]" one at most.
  const ArgumentCount allowed = argumentCount(command.arguments);
  const std::size_t count = words.size() - 1;
  const bool more = command.arguments.ends_with("...");
  if (count < allowed.least || (count > allowed.most && !more)) {
    const BilingualText& reason = command.arguments.empty() ? cli_text::kTakesNoArgument
                                  : allowed.least == 0      ? cli_text::kTakesAtMost
                                                            : cli_text::kNeedsArguments;
    error = formatMessage(reason.in(lang), {std::string(command.name), std::string(command.arguments)});
    return false;
  }

  switch (out.command) {
    case Command::Program:
    case Command::Verify:
    case Command::Read:
      out.file = words[1];
      if (out.file.empty()) {
        error = formatMessage(cli_text::kEmptyFileName.in(lang), {std::string(command.name)});
        return false;
      }
      break;
    case Command::Watch:
      if (!parseWatchAddresses(words, out, error, lang)) return false;
      break;
    case Command::Peek:
    case Command::Poke:
    case Command::Describe: {
      const auto address = parseCliAddress(words[1]);
      if (!address) {
        error = addressError(words[1], lang);
        return false;
      }
      out.address = *address;
      if (out.command == Command::Poke) {
        const bool pair = isPair(out.address.choice.flags);
        const auto value = parseWriteValue(words[2], pair);
        if (!value) {
          error = formatMessage((pair ? cli_text::kBadPairValue : cli_text::kBadByteValue).in(lang), {words[2]});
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
          error = formatMessage(cli_text::kBadUsbId.in(lang), {words[1]});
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

// The language that --lang names, wherever it stands before "--"; the last one wins.
std::optional<Language> givenLanguage(const std::vector<std::string>& args) {
  std::optional<Language> lang;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    std::string value;
    if (args[i] == "--lang" && i + 1 < args.size())
      value = args[++i];
    else if (args[i].starts_with("--lang="))
      value = args[i].substr(7);
    else
      continue;
    Language parsed{};
    if (parseLanguage(value.c_str(), parsed)) lang = parsed;
  }
  return lang;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, CliOptions& out, std::string& error, Language lang) {
  out = CliOptions{};
  // A reason is given in the line's own language even when the mistake stands before --lang.
  out.language = givenLanguage(args);
  if (out.language) lang = *out.language;
  // The option readers report through error: what an earlier call left there would fail them all.
  error.clear();
  std::vector<GivenOption> options;
  std::vector<std::string> words;
  const bool split = splitCommandLine(args, options, words, error, lang);
  const CommandRow* command = words.empty() ? nullptr : findCommand(words[0]);

  // --help wins over whatever else is wrong, once the line could be read.
  if (split && (given(options, "--help") || given(options, "--version"))) {
    out.command = given(options, "--help") ? Command::Help : Command::Version;
    if (out.command == Command::Help && command != nullptr) out.helpTopic = command->command;
    // The version is a result like any other; help is text for a reader.
    out.json = out.command == Command::Version && given(options, "--json");
    return true;
  }
  if (command != nullptr) out.command = command->command;
  if (!split) return false;
  if (words.empty()) {
    error = std::string(cli_text::kNoCommand.in(lang));
    return false;
  }
  if (command == nullptr) {
    error = formatMessage(cli_text::kUnknownCommand.in(lang), {words[0]});
    if (const auto hint = nearestCommand(words[0])) error += formatMessage(cli_text::kDidYouMean.in(lang), {*hint});
    return false;
  }

  for (const GivenOption& o : options)
    if (!applyOption(o.rows, out.command, o.value, out, error, lang)) return false;
  if (!parseArguments(*command, words, out, error, lang)) return false;
  if (out.csv && out.json) {
    error = std::string(cli_text::kCsvAndJson.in(lang));
    return false;
  }
  return true;
}

std::string versionNumber() { return VELMO_VERSION; }
std::string versionText() { return "velmo-cli " + versionNumber() + "\n"; }

}  // namespace velmo::cli
