// velmo-cli's usage and help texts, written from the command and option tables.
#include <algorithm>
#include <string>
#include <vector>

#include "app/messages.h"
#include "cli/cli_options.h"
#include "cli/option_table.h"

namespace velmo::cli {

namespace {

// Builds the usage and help texts as strings from commandTable() and optionTable(), so a new row
// there shows up here without an edit. Left columns are measured over the whole table first, then
// columns() sets each entry beside them and fills its text into lines. Options are grouped by
// their exact command set: helpText prints each group under its heading, while commandHelp picks
// the groups that hold its command.
constexpr std::size_t kLineWidth = 79;

// Text after a left column, its words filled into lines that end by
// kLineWidth, all but the first indented to the column.
std::string columns(const std::string& left, std::size_t width, std::string_view text) {
  // Line breaks and double spaces in the text count as plain gaps, so the breaks inside a table's
  // help strings are filled anew. A left part as wide as the column or wider gets one space and
  // pushes only its first line to the right. A word too long for a line stays whole on a line of
  // its own.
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
    // The 1 is the space before the word: at length 70 a word of 8 ends at 79 and stays, one of 9
    // would reach 80 and wraps. The first word of a line never wraps, or an overlong one would
    // leave an empty line above it.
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
  // Six characters either way ("  -p, " or spaces), so the long names line up.
  std::string left = o.shortName != 0 ? std::string("  -") + o.shortName + ", " : std::string(6, ' ');
  left += o.name;
  if (o.takesValue()) left += " " + std::string(o.valueName);
  return left;
}

std::size_t optionColumn() {
  // Taken over all rows, not just those printed, so the sections of one help text share a column;
  // the 2 added is the gap.
  std::size_t width = 0;
  for (const OptionRow& o : optionTable()) width = std::max(width, optionLeft(o).size());
  return width + 2;
}

std::string commandLeft(const CommandRow& c) {
  std::string left = "  " + std::string(c.name);
  if (!c.arguments.empty()) left += " " + std::string(c.arguments);
  return left;
}

std::string commandList(Language lang) {
  std::size_t width = 0;
  for (const CommandRow& c : commandTable()) width = std::max(width, commandLeft(c).size());
  std::string out;
  for (const CommandRow& c : commandTable()) out += columns(commandLeft(c), width + 2, c.summary.in(lang));
  return out;
}

// The options whose command set is `set`; the first row of a name only.
std::string optionLines(CommandSet set, std::size_t width, Language lang) {
  std::string out;
  for (const OptionRow& o : optionTable())
    if (o.commands == set) out += columns(optionLeft(o), width, o.help.in(lang));
  return out;
}

// Every distinct command set of the table, in the order it first appears.
std::vector<CommandSet> optionSets() {
  // Each row has one set, so calling optionLines for each of these lists each row once. --port
  // stands first in the table, which puts the options for every command first.
  std::vector<CommandSet> sets;
  for (const OptionRow& o : optionTable())
    if (std::find(sets.begin(), sets.end(), o.commands) == sets.end()) sets.push_back(o.commands);
  return sets;
}

std::string setHeading(CommandSet set, Language lang) {
  if (set == kEveryCommand) return std::string(cli_text::kEveryCommandHeading.in(lang)) + "\n";
  if (set == kBoardCommands) return std::string(cli_text::kBoardCommandsHeading.in(lang)) + "\n";
  return formatMessage(cli_text::kOptionsFor.in(lang), {commandsText(set, lang)}) + "\n";
}

bool usesAddress(Command c) {
  return c == Command::Peek || c == Command::Poke || c == Command::Watch || c == Command::Describe;
}

std::string commandHelp(const CommandRow& c, Language lang) {
  std::string summary(c.summary.in(lang));
  std::replace(summary.begin(), summary.end(), '\n', ' ');
  if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z') summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  std::string out = usageText(c.command, lang) + "\n" + columns("", 0, summary + ".");
  if (!c.details.in(lang).empty()) out += "\n" + std::string(c.details.in(lang));
  if (usesAddress(c.command)) out += "\n" + std::string(cli_text::kAddressHelp.in(lang));
  const std::size_t width = optionColumn();
  std::string own;
  for (CommandSet set : optionSets())
    if ((set & commandBit(c.command)) && set != kEveryCommand && set != kBoardCommands)
      own += optionLines(set, width, lang);
  if (!own.empty()) out += "\n" + std::string(cli_text::kOptionsHeading.in(lang)) + "\n" + own;
  if (kBoardCommands & commandBit(c.command))
    out += "\n" + setHeading(kBoardCommands, lang) + optionLines(kBoardCommands, width, lang);
  out += "\n" + setHeading(kEveryCommand, lang) + optionLines(kEveryCommand, width, lang);
  return out;
}

}  // namespace

std::string usageText(Command command, Language lang) {
  const std::string usage(cli_text::kUsage.in(lang));
  if (command != Command::Help) {
    const CommandRow& c = commandRow(command);
    return usage + " velmo-cli [OPTIONS] " + std::string(c.name) +
           (c.arguments.empty() ? "" : " " + std::string(c.arguments)) + "\n";
  }
  std::string out = usage + " velmo-cli [OPTIONS] COMMAND [ARGS]\n";
  const std::string heading(cli_text::kCommandsHeading.in(lang));
  std::string line = heading;
  for (const CommandRow& c : commandTable()) {
    const std::string item = std::string(c.name) + (c.arguments.empty() ? "" : " " + std::string(c.arguments));
    const bool first = line == heading;
    if (!first && line.size() + 3 + item.size() > kLineWidth) {
      out += line + " |\n";
      line = std::string(heading.size(), ' ');
    } else if (!first) {
      line += " |";
    }
    line += " " + item;
  }
  return out + line + "\n";
}

std::string helpText(Command command, Language lang) {
  if (command != Command::Help) return commandHelp(commandRow(command), lang);

  // The second usage line stands under the first's "velmo-cli".
  const std::size_t indent = std::string_view(cli_text::kUsage.in(lang)).size() + 1;
  std::string out = usageText(Command::Help, lang) + std::string(indent, ' ') + "velmo-cli COMMAND --help    " +
                    std::string(cli_text::kOneCommandHelp.in(lang)) + "\n\n" + std::string(cli_text::kAbout.in(lang)) +
                    "\n" + std::string(cli_text::kCommandsHeading.in(lang)) + "\n" + commandList(lang) + "\n" +
                    std::string(cli_text::kAddressHelp.in(lang));
  const std::size_t width = optionColumn();
  for (CommandSet set : optionSets()) out += "\n" + setHeading(set, lang) + optionLines(set, width, lang);
  out += "\n" + std::string(cli_text::kNamedBitsHelp.in(lang)) + "\n" + std::string(cli_text::kManyBoardsHelp.in(lang)) +
         "\n" + std::string(cli_text::kExitStatusHelp.in(lang));
  return out;
}

}  // namespace velmo::cli
