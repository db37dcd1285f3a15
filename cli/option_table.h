// velmo-cli's commands and options, each in one table: the parser, the help texts and the hints for a mistyped name read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/language.h"
#include "cli/cli_options.h"

namespace velmo::cli {

// A set of commands, one bit per Command.
using CommandSet = std::uint32_t;
constexpr CommandSet commandBit(Command c) { return CommandSet{1} << static_cast<unsigned>(c); }
inline constexpr CommandSet kBoardCommands =
    commandBit(Command::Program) | commandBit(Command::Verify) | commandBit(Command::Read) |
    commandBit(Command::Run) | commandBit(Command::Identify) | commandBit(Command::Peek) |
    commandBit(Command::Poke) | commandBit(Command::Watch);
inline constexpr CommandSet kEveryCommand = ~CommandSet{0};

struct CommandRow {
  std::string_view name;
  Command command;
  std::string_view arguments;  // as the usage names them: "FILE.hex", "[VID:PID]", "ADDRESS..."; empty for none
  BilingualText summary;       // the line in the list of commands
  BilingualText details;       // the command's own help after its usage; may be empty
};

// The option byte that a named bit option changes.
enum class OptionByte { None, Save, Program, Verify };

struct OptionRow {
  std::string_view name = {};       // "--port"
  char shortName = 0;               // 'p' for "-p"; 0 for none
  std::string_view valueName = {};  // "PORT"; empty when the option takes no value
  CommandSet commands = 0;          // the commands it is for
  BilingualText help = {};          // its help, lines separated by '\n'
  // A named bit: sets (on) or clears mask in byte, after the byte itself.
  OptionByte byte = OptionByte::None;
  std::uint8_t mask = 0;
  bool on = false;
  // Any other option: what it sets from its value ("" for an option without
  // one); false with the reason in error.
  bool (*apply)(CliOptions& out, const std::string& value, Language lang, std::string& error) = nullptr;

  bool takesValue() const { return !valueName.empty(); }
  bool isFor(Command c) const { return (commands & commandBit(c)) != 0; }
};

std::span<const CommandRow> commandTable();
// Several rows may share a name when the option does different things for
// different commands (--with-boot-loader); they agree on taking a value.
std::span<const OptionRow> optionTable();

const CommandRow* findCommand(std::string_view name);
const CommandRow& commandRow(Command command);
// The rows of "--name" or "-x", in table order; empty when there is none.
std::vector<const OptionRow*> findOption(std::string_view name);
// Applies one given option to out, for the command the line names: false
// with the reason, in lang, when it is not one of that command's.
bool applyOption(const std::vector<const OptionRow*>& rows, Command command, const std::string& value,
                 CliOptions& out, std::string& error, Language lang = Language::English);

// Edits from one text to another: insertions, deletions, substitutions, and
// the swap of two neighbouring characters, each counting one.
std::size_t editDistance(std::string_view a, std::string_view b);

// The command name (or, for an option, the long option name) nearest to
// what was typed, when at most 2 edits away and nearer than the typed text
// is long; nothing otherwise. Ties go to the earlier row.
std::optional<std::string> nearestCommand(std::string_view typed);
std::optional<std::string> nearestOption(std::string_view typed);
// The register name of the catalogue nearest to a mistyped one, in any case.
std::optional<std::string> nearestRegister(std::string_view typed);

// "program", "program and verify", "program, verify and read", or "the
// commands that talk to a board".
std::string commandsText(CommandSet commands, Language lang = Language::English);

}  // namespace velmo::cli
