// velmo-cli's usage and help texts, written from the command and option tables.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/option_table.h"

namespace velmo::cli {

namespace {

constexpr std::size_t kLineWidth = 79;

// Text after a left column, its words filled into lines that end by
// kLineWidth, all but the first indented to the column.
std::string columns(const std::string& left, std::size_t width, std::string_view text) {
  std::string out = left;
  if (left.size() < width)
    out.append(width - left.size(), ' ');
  else if (!left.empty())
    out += ' ';
  std::size_t lineLength = out.size();
  bool lineEmpty = true;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" \n", begin), text.size());
    const std::string_view word = text.substr(begin, end - begin);
    begin = end + 1;
    if (word.empty()) continue;
    if (!lineEmpty && lineLength + 1 + word.size() > kLineWidth) {
      out += '\n';
      out.append(width, ' ');
      lineLength = width;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++lineLength;
    }
    out.append(word);
    lineLength += word.size();
    lineEmpty = false;
  }
  return out + "\n";
}

std::string optionLeft(const OptionRow& o) {
  std::string left = o.shortName != 0 ? std::string("  -") + o.shortName + ", " : std::string(6, ' ');
  left += o.name;
  if (o.takesValue()) left += " " + std::string(o.valueName);
  return left;
}

std::size_t optionColumn() {
  std::size_t width = 0;
  for (const OptionRow& o : optionTable()) width = std::max(width, optionLeft(o).size());
  return width + 2;
}

std::string commandLeft(const CommandRow& c) {
  std::string left = "  " + std::string(c.name);
  if (!c.arguments.empty()) left += " " + std::string(c.arguments);
  return left;
}

std::string commandList() {
  std::size_t width = 0;
  for (const CommandRow& c : commandTable()) width = std::max(width, commandLeft(c).size());
  std::string out;
  for (const CommandRow& c : commandTable()) out += columns(commandLeft(c), width + 2, c.summary);
  return out;
}

// The options whose command set is `set`; the first row of a name only.
std::string optionLines(CommandSet set, std::size_t width) {
  std::string out;
  for (const OptionRow& o : optionTable())
    if (o.commands == set) out += columns(optionLeft(o), width, o.help);
  return out;
}

// Every distinct command set of the table, in the order it first appears.
std::vector<CommandSet> optionSets() {
  std::vector<CommandSet> sets;
  for (const OptionRow& o : optionTable())
    if (std::find(sets.begin(), sets.end(), o.commands) == sets.end()) sets.push_back(o.commands);
  return sets;
}

std::string setHeading(CommandSet set) {
  if (set == kEveryCommand) return "Options for every command:\n";
  if (set == kBoardCommands) return "Options for the commands that talk to a board:\n";
  return "Options for " + commandsText(set) + ":\n";
}

const char kAbout[] =
    "Programs, verifies and reads back PIC16F145x chips that run the Tamrin USB\n"
    "boot loader, and reads and writes their registers.\n";

const char kAddress[] =
    "ADDRESS is a register name such as PORTA or FSR0 (any case), or a hexadecimal\n"
    "address with optional suffix letters: v (read on request only), W (16-bit pair,\n"
    "high byte first) or w (pair, low byte first); for example 1Cw or 0x004.\n";

const char kNamedBits[] =
    "The named options of program, verify and read change one bit of the command's\n"
    "option byte after the byte itself: --program-options 0xFF --no-run is 0x7F.\n";

const char kManyBoards[] =
    "Many boards at once: program, verify, identify, run, peek and poke run on every\n"
    "port at once, each on a thread and a link of its own; usb:VID:PID and\n"
    "serial:SERIAL then take every board of theirs that answers. Each port's lines\n"
    "come out whole when it ends, after the port's name (on a terminal, one\n"
    "progress line per port meanwhile); then a table of port, chip, result and time.\n"
    "The exit status is 0 when every board succeeded, else that of the first\n"
    "failing board in the order the ports were given and found. --repeat takes a\n"
    "board once: it is taken again only after its port was seen without a boot\n"
    "loader answering; a set starts when new boards answer and two looks 500 ms\n"
    "apart see the same new boards.\n";

const char kExitStatus[] =
    "Exit status: 0 on success, 64 for a usage error (also when boot loaders answer\n"
    "on several ports), 65 when program had nothing to write, otherwise the number\n"
    "of the message shown, for example 7 \"Cannot open COM port\" (also when none\n"
    "answers) or 25 for a verify difference; 11 for any status byte the boot loader\n"
    "does not define, shown as \"Unknown reply r from the boot loader\".\n";

bool usesAddress(Command c) {
  return c == Command::Peek || c == Command::Poke || c == Command::Watch || c == Command::Describe;
}

std::string commandHelp(const CommandRow& c) {
  std::string summary(c.summary);
  std::replace(summary.begin(), summary.end(), '\n', ' ');
  if (!summary.empty()) summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  std::string out = usageText(c.command) + "\n" + columns("", 0, summary + ".");
  if (!c.details.empty()) out += "\n" + std::string(c.details);
  if (usesAddress(c.command)) out += "\n" + std::string(kAddress);
  const std::size_t width = optionColumn();
  std::string own;
  for (CommandSet set : optionSets())
    if ((set & commandBit(c.command)) && set != kEveryCommand && set != kBoardCommands) own += optionLines(set, width);
  if (!own.empty()) out += "\nOptions:\n" + own;
  if (kBoardCommands & commandBit(c.command)) out += "\n" + setHeading(kBoardCommands) + optionLines(kBoardCommands, width);
  out += "\n" + setHeading(kEveryCommand) + optionLines(kEveryCommand, width);
  return out;
}

}  // namespace

std::string usageText(Command command) {
  if (command != Command::Help) {
    const CommandRow& c = commandRow(command);
    return "Usage: velmo-cli [OPTIONS] " + std::string(c.name) +
           (c.arguments.empty() ? "" : " " + std::string(c.arguments)) + "\n";
  }
  std::string out = "Usage: velmo-cli [OPTIONS] COMMAND [ARGS]\n";
  std::string line = "Commands:";
  for (const CommandRow& c : commandTable()) {
    const std::string item = std::string(c.name) + (c.arguments.empty() ? "" : " " + std::string(c.arguments));
    const bool first = line == "Commands:";
    if (!first && line.size() + 3 + item.size() > kLineWidth) {
      out += line + " |\n";
      line = "         ";
    } else if (!first) {
      line += " |";
    }
    line += " " + item;
  }
  return out + line + "\n";
}

std::string helpText(Command command) {
  if (command != Command::Help) return commandHelp(commandRow(command));

  std::string out = usageText() + "       velmo-cli COMMAND --help    (the options of one command)\n\n" + kAbout +
                    "\nCommands:\n" + commandList() + "\n" + kAddress;
  const std::size_t width = optionColumn();
  for (CommandSet set : optionSets()) out += "\n" + setHeading(set) + optionLines(set, width);
  out += "\n" + std::string(kNamedBits) + "\n" + kManyBoards + "\n" + kExitStatus;
  return out;
}

}  // namespace velmo::cli
