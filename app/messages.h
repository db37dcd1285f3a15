// The numbered two-language string table and the formatting of its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/language.h"
#include "base/result_code.h"

namespace velmo {

// One argument of a text: "%d", "%X", "%02X", "%04X" take a number, "%s" a string.
using MessageArg = std::variant<long long, std::string>;

// The highest id of the string table.
inline constexpr int kLastMessageId = 59;
// "Unknown reply %d from the boot loader": what every unknown-reply code
// (rc::unknownReplyStatus) shows, with its status, and its number.
inline constexpr int kUnknownReplyMessage = 11;
// What the chip holds after a firmware command that stopped early, said
// after "; " (texts 53 to 56, 58, 59; app/program_outcome.h picks Program's).
inline constexpr int kPartialProgramText = 53;
inline constexpr int kPartlyComparedText = 54;
inline constexpr int kChipUnchangedText = 55;
inline constexpr int kNoFileWrittenText = 56;
inline constexpr int kWrittenAndComparedText = 58;
inline constexpr int kWrittenNotComparedText = 59;
// A shown text holds at most this many characters (Unicode code points).
inline constexpr std::size_t kMaxMessageChars = 999;

// The raw text of string id (0 to 42) in UTF-8; empty for an id without text.
// Id 33 holds the four filter texts separated by NUL characters.
std::string messageTemplate(int id, Language lang);

// Fills the placeholders of format with args in order: "%d" (also "%i"),
// "%X"/"%x" with an optional 0 flag and width ("%02X", "%04X"), "%s", "%%".
// The format is never handed to printf. A number placeholder given a string
// shows the string, "%s" given a number shows it in decimal, a placeholder
// without an argument or one we do not know is copied as it stands. The
// result is cut at kMaxMessageChars characters, never inside a UTF-8 sequence.
std::string formatMessage(std::string_view format, std::span<const MessageArg> args);
std::string formatMessage(std::string_view format, std::initializer_list<MessageArg> args);

// The text of id formatted with args. An id without text gives "Unknown error"
// followed by the number, "Unknown error (15)", so that it stays visible.
std::string messageText(int id, Language lang, std::span<const MessageArg> args);
std::string messageText(int id, Language lang, std::initializer_list<MessageArg> args = {});

// The number of the message a code shows (apart from 1, which shows nothing):
// kUnknownReplyMessage for an unknown reply of the boot loader, else |code|
// (at most INT_MAX).
int messageNumber(ResultCode code);

// What reportResult shows for a code: nothing for 1; otherwise the message
// messageNumber(code) and whether it carries the warning icon (every value
// but 0). Its arguments are args, except for an unknown reply, whose text
// takes the status that the code carries instead.
struct ResultMessage {
  bool shown = false;
  bool warning = false;
  int id = 0;
  std::string text;
};
ResultMessage resultMessage(ResultCode code, Language lang, std::span<const MessageArg> args);
ResultMessage resultMessage(ResultCode code, Language lang, std::initializer_list<MessageArg> args = {});

// The named texts beside the numbered ones: what velmo-cli says, and what
// it shares with the dialog, in both languages. Placeholders as in the
// string table ("%s", "%d").
enum class TextId {
  // The chip's state, as identify, ports and the dialog's port list say it.
  ApplicationPresent,   // "Application present"
  NoApplication,        // "No application"
  BootLoader,           // "boot loader": a chip that answers but has not been identified
  // What a chip that does not answer tells, under "No answer from COM port".
  NoAnswerReason,
  FromVelmoPort,        // "the port is VELMO_PORT=%s"
  // The note after "Unmatched device ID" / "Unmatched configuration bits"
  // (its word and values are dialog_text's, below).
  MismatchProgramsAnyway,   // "%s programs anyway"
  MismatchVerifiesAnyway,   // "%s verifies anyway"
  // verify --all
  Difference,           // "0x%04X: file 0x%04X, chip 0x%04X"
  DifferenceOne,        // "%d difference"
  DifferenceMany,       // "%d differences"
  DifferencesShown,     // ", the first %d shown"
  // The progress line
  PhaseRead,
  PhaseErase,
  PhaseWrite,
  PhaseVerify,
  ProgressBlocks,       // "%d/%d blocks"
  ProgressRate,         // "%s blocks/s"
  ProgressLeft,         // "%s left"
  ProgressWorking,      // "working"
  // The closing lines
  ClosingProgrammedOne,  // "Programmed %d block"
  ClosingProgrammedMany,
  ClosingErased,        // ", erased %d"
  ClosingSkipped,       // ", skipped %d unchanged"
  ClosingVerified,      // ", verified"
  ClosingStarted,       // ", application started"
  ClosingNotChecked,    // ", chip not checked against the file (the file names no chip)"
  ClosingVerify,        // "Verified: identical"
  ClosingRun,           // "Application started"
  ClosingPoke,          // "Wrote %s to %s"
  ClosingSeconds,       // " (%s s)"
  // After a Program that failed: what the chip holds, with the blocks
  ChipBlocksWritten,    // "%d of %d blocks written"
  // Nothing to program (exit 65, or 0 when the command line switched all writing off)
  NothingToProgram,     // "nothing to program: %s"
  NothingBothOff,       // "Write Flash and Write User ID are both off in %s 0x%02X"
  NothingGivenOptions,  // "--program-options"
  NothingStoredOptions, // "the stored program options"
  NothingNoUserIds,     // "Write Flash is off and %s holds no user IDs"
  NothingNeither,       // "%s holds neither application data nor user IDs, and Erase unused Flash area is off"
  NothingNoData,        // "%s holds no application data, and Erase unused Flash area and Write User ID are off"
  // Finding the board
  Using,                // "velmo-cli: using %s"
  Waiting,              // "velmo-cli: waiting up to %s s for a boot loader that answers"
  NoPortPresent,
  NoPortMatches,        // "velmo-cli: no port matches %s; present are:"
  NoneAnswers,
  Several,
  SeveralExample,       // "velmo-cli: for example --port %s"
  AccessHint,
  ModemManagerHint,
  NoUsbIdentity,        // "velmo-cli: no USB identity is known of %s; give VID:PID"
  RuleFromRefused,
  PortNoAnswer,         // "no answer"
  PortBusy,             // "busy"
  PortHolder,           // "%s (pid %d)"
  PortPermissionDenied,
  PortMissing,
  PortNotTerminal,
  PortCannotOpen,
  PortAlso,             // "also"
  // The gang
  GangOk,
  GangFailed,           // "failed (%d): %s"
  GangHeader,           // "port|chip|result|time"
  GangBoardOne,         // "%d board"
  GangBoardMany,
  GangAllSucceeded,
  GangSomeFailed,       // "%s succeeded, %s failed: "
  GangWaitingFirst,
  GangWaitingNext,
  GangPassDone,
  GangEnded,
  GangNotReady,         // "not ready (%d): %s": --repeat's board that stopped answering
  GangNotReadyAgain,    // "; not ready, tried again in the next set: "
  GangOneBoard,         // "%s works on one board: give one --port, without --repeat"
  GangAutoIsOne,
  GangRepeatWaits,
  Seconds,              // "%s s"
  StandardOutput,       // "standard output": where read - writes
  SeveralMessage,       // "boot loaders answer on several ports; choose one with --port"
};

// The named text in the language, formatted with args.
std::string namedText(TextId id, Language lang, std::span<const MessageArg> args);
std::string namedText(TextId id, Language lang, std::initializer_list<MessageArg> args = {});

// "Cancelled after 120 of 240 blocks; the chip holds a partial program", or
// with no block done "Cancelled before the first block; the chip is
// unchanged": chipText is one of 53 to 56.
std::string cancelledAfterBlocksText(int done, int total, int chipText, Language lang);

// Named texts of the dialog, beside the numbered table; formatted with formatMessage. velmo-cli says
// a mismatch in the same words.
namespace dialog_text {
// Label 107, first line, when the hexadecimal reading of a typed address
// stopped before the end of the text: the address read, the text.
inline constexpr BilingualText kNoRegisterName = {"read as 0x%03X; '%s' is no register name here",
                                                  "als 0x%03X gelesen; '%s' ist hier kein Register"};
// A cancel in blocks as well as by address: done, total, the last block.
inline constexpr BilingualText kCancelledAfterBlocks = {"Cancelled after %d of %d blocks (block 0x%04X)",
                                                        "Abgebrochen nach %d von %d Blöcken (Block 0x%04X)"};
// The status line's second line after "the chip has left the boot loader"
// (messages 47, 52) and after 57; short, so that both fit the status line.
inline constexpr BilingualText kBackToBootLoader = {"Reset the board to get it back; it is then probed again",
                                                    "Board zurücksetzen holt ihn zurück; dann wird er neu abgefragt"};
// A device-ID or configuration mismatch of Program or Verify, after its
// message: the word, the file's value, the chip's, why, the way past.
inline constexpr BilingualText kDeviceIdWord = {"device ID", "Chip-ID"};
inline constexpr BilingualText kConfigWord = {"configuration word %d", "Konfigurationswort %d"};
inline constexpr BilingualText kMismatchValues = {"%s: file %s, chip %s", "%s: Datei %s, Chip %s"};
inline constexpr BilingualText kFileForAnotherChip = {"the file is for another chip",
                                                      "die Datei ist für einen anderen Chip"};
inline constexpr BilingualText kConfigNotWritable = {"the boot loader cannot change configuration words",
                                                     "der Urlader kann Konfigurationswörter nicht ändern"};
inline constexpr BilingualText kUntickToProgram = {"untick “%s” in the menu of “%s” to program anyway",
                                                   "„%s“ im Menü von „%s“ abwählen, um trotzdem zu programmieren"};
inline constexpr BilingualText kUntickToVerify = {"untick “%s” in the menu of “%s” to verify anyway",
                                                  "„%s“ im Menü von „%s“ abwählen, um trotzdem zu vergleichen"};
}  // namespace dialog_text

// Named texts of velmo-cli, beside the numbered table.
namespace cli_text {
// program, verify or read stopped by Ctrl+C or SIGTERM between two blocks:
// done, total. What the chip holds follows after "; " (53 to 56).
inline constexpr BilingualText kCancelledAfterBlocks = {"Cancelled after %d of %d blocks",
                                                        "Abgebrochen nach %d von %d Blöcken"};
inline constexpr BilingualText kCancelledBeforeStart = {"Cancelled before the first block",
                                                        "Abgebrochen vor dem ersten Block"};

// velmo-cli's help: its headings and paragraphs (the commands' and options'
// own texts stand in their tables, cli/option_table.cpp).
inline constexpr BilingualText kUsage = {"Usage:", "Aufruf:"};
inline constexpr BilingualText kCommandsHeading = {"Commands:", "Befehle:"};
inline constexpr BilingualText kOneCommandHelp = {"(the options of one command)", "(die Optionen eines Befehls)"};
inline constexpr BilingualText kOptionsHeading = {"Options:", "Optionen:"};
inline constexpr BilingualText kEveryCommandHeading = {"Options for every command:", "Optionen für jeden Befehl:"};
inline constexpr BilingualText kBoardCommandsHeading = {"Options for the commands that talk to a board:",
                                                        "Optionen für die Befehle, die mit einer Platine sprechen:"};
inline constexpr BilingualText kOptionsFor = {"Options for %s:", "Optionen für %s:"};
inline constexpr BilingualText kAbout = {
    "Programs, verifies and reads back PIC16F145x chips that run the Tamrin USB\n"
    "boot loader, and reads and writes their registers.\n",
    "Programmiert, vergleicht und liest PIC16F145x-Chips mit dem USB-Urlader Tamrin\n"
    "zurück und liest und schreibt ihre Register.\n"};
inline constexpr BilingualText kAddressHelp = {
    "ADDRESS is a register name such as PORTA or FSR0 (any case), or a hexadecimal\n"
    "address with optional suffix letters: v (read on request only), W (16-bit pair,\n"
    "high byte first) or w (pair, low byte first); for example 1Cw or 0x004.\n",
    "ADDRESS ist ein Registername wie PORTA oder FSR0 (Groß- oder Kleinschreibung\n"
    "gleich) oder eine hexadezimale Adresse mit wahlweisen Endbuchstaben: v (nur auf\n"
    "Anfrage gelesen), W (16-Bit-Paar, oberes Byte zuerst) oder w (Paar, unteres\n"
    "Byte zuerst); zum Beispiel 1Cw oder 0x004.\n"};
inline constexpr BilingualText kNamedBitsHelp = {
    "The named options of program, verify and read change one bit of the command's\n"
    "option byte after the byte itself: --program-options 0xFF --no-run is 0x7F.\n",
    "Die benannten Optionen von program, verify und read ändern ein Bit des\n"
    "Optionsbytes des Befehls, nach dem Byte selbst: --program-options 0xFF --no-run\n"
    "ist 0x7F.\n"};
inline constexpr BilingualText kManyBoardsHelp = {
    "Many boards at once: program, verify, identify, run, peek and poke run on every\n"
    "port at once, each on a thread and a link of its own; usb:VID:PID and\n"
    "serial:SERIAL then take every board of theirs that answers. Each port's lines\n"
    "come out whole when it ends, after the port's name (on a terminal, one\n"
    "progress line per port meanwhile); then a table of port, chip, result and time.\n"
    "The exit status is 0 when every board succeeded, else that of the first\n"
    "failing board in the order the ports were given and found. --repeat takes a\n"
    "board once: it is taken again only after its port was seen without a boot\n"
    "loader answering; a set starts when new boards answer and two looks 500 ms\n"
    "apart see the same new boards.\n",
    "Viele Platinen zugleich: program, verify, identify, run, peek und poke laufen\n"
    "an jedem Anschluss zugleich, jeder mit eigenem Thread und eigener Verbindung;\n"
    "usb:VID:PID und serial:SERIAL nehmen dann jede ihrer Platinen, die antwortet.\n"
    "Die Zeilen eines Anschlusses kommen am Ende ganz heraus, nach seinem Namen (auf\n"
    "einem Terminal derweil eine Fortschrittszeile je Anschluss); dann eine Tabelle\n"
    "aus Anschluss, Chip, Ergebnis und Zeit. Der Exit-Status ist 0, wenn jede\n"
    "Platine erfolgreich war, sonst der der ersten fehlgeschlagenen Platine in der\n"
    "Reihenfolge, in der die Anschlüsse angegeben und gefunden wurden. --repeat\n"
    "nimmt eine Platine einmal: erneut erst, nachdem ihr Anschluss ohne antwortenden\n"
    "Urlader gesehen wurde; ein Satz beginnt, wenn neue Platinen antworten und zwei\n"
    "Blicke im Abstand von 500 ms dieselben neuen Platinen sehen.\n"};
inline constexpr BilingualText kExitStatusHelp = {
    "Exit status: 0 on success, 64 for a usage error (also when boot loaders answer\n"
    "on several ports), 65 when program had nothing to write, otherwise the number\n"
    "of the message shown, for example 7 \"Cannot open COM port\" (also when none\n"
    "answers) or 25 for a verify difference; 11 for any status byte the boot loader\n"
    "does not define, shown as \"Unknown reply r from the boot loader\".\n",
    "Exit-Status: 0 bei Erfolg, 64 bei einem Bedienfehler (auch wenn Urlader an\n"
    "mehreren Anschlüssen antworten), 65, wenn program nichts zu schreiben hatte,\n"
    "sonst die Nummer der gezeigten Meldung, zum Beispiel 7 \"COM-Anschluss kann\n"
    "nicht geöffnet werden\" (auch wenn keiner antwortet) oder 25 für einen\n"
    "Unterschied bei verify; 11 für jedes Statusbyte, das der Urlader nicht\n"
    "festlegt, gezeigt als \"Unbekannte Antwort r vom Urlader\".\n"};

// Why the command line was refused (exit status 64), after "velmo-cli: ".
inline constexpr BilingualText kNoCommand = {"no command given", "kein Befehl angegeben"};
inline constexpr BilingualText kUnknownCommand = {"unknown command '%s'", "unbekannter Befehl '%s'"};
inline constexpr BilingualText kUnknownOption = {"unknown option '%s'", "unbekannte Option '%s'"};
// After an unknown command, option or register name: the nearest known one.
inline constexpr BilingualText kDidYouMean = {"; did you mean %s?", "; war %s gemeint?"};
inline constexpr BilingualText kTakesNoValue = {"option '%s' takes no value", "Option '%s' nimmt keinen Wert"};
inline constexpr BilingualText kNeedsValue = {"option '%s' needs a value", "Option '%s' braucht einen Wert"};
// An option given to a command it is not for: the option, its commands, the command.
inline constexpr BilingualText kOptionNotFor = {"%s is for %s, not %s", "%s gilt für %s, nicht für %s"};
// The commands of an option, as kOptionNotFor and the help's headings name them.
inline constexpr BilingualText kBoardCommandsText = {"the commands that talk to a board",
                                                     "die Befehle, die mit einer Platine sprechen"};
inline constexpr BilingualText kAnd = {" and ", " und "};
// The command's arguments, as its usage names them: the command, the arguments.
inline constexpr BilingualText kTakesNoArgument = {"%s takes no argument", "%s nimmt kein Argument"};
inline constexpr BilingualText kTakesAtMost = {"%s takes at most %s", "%s nimmt höchstens %s"};
inline constexpr BilingualText kNeedsArguments = {"%s needs %s", "%s braucht %s"};
// A command or --svg given an empty file name.
inline constexpr BilingualText kEmptyFileName = {"%s: the file name is empty", "%s: der Dateiname ist leer"};
inline constexpr BilingualText kBadAddress = {
    "cannot read the address '%s' (a register name such as PORTA, or hexadecimal such as 0x004w)",
    "die Adresse '%s' ist nicht lesbar (ein Registername wie PORTA oder hexadezimal wie 0x004w)"};
inline constexpr BilingualText kBadByteValue = {"cannot read the value '%s' (hexadecimal, 0 to FF)",
                                                "der Wert '%s' ist nicht lesbar (hexadezimal, 0 bis FF)"};
inline constexpr BilingualText kBadPairValue = {"cannot read the value '%s' (hexadecimal, 0 to FFFF)",
                                                "der Wert '%s' ist nicht lesbar (hexadezimal, 0 bis FFFF)"};
inline constexpr BilingualText kBadUsbId = {
    "cannot read the USB ID '%s' (VID:PID in hexadecimal, such as 04d8:000b)",
    "die USB-ID '%s' ist nicht lesbar (VID:PID hexadezimal, etwa 04d8:000b)"};
inline constexpr BilingualText kReadOnRequest = {
    "watch: %s is read only on request, since reading it has side effects (--force watches it anyway)",
    "watch: %s wird nur auf Anfrage gelesen, da sein Lesen Nebenwirkungen hat (--force beobachtet es trotzdem)"};
inline constexpr BilingualText kGivenTwice = {"watch: %s is given twice", "watch: %s ist zweimal angegeben"};
inline constexpr BilingualText kCsvAndJson = {"watch: --csv and --json exclude each other",
                                              "watch: --csv und --json schließen einander aus"};
// An option's value that cannot be read: the value (and for an option byte, the option).
inline constexpr BilingualText kBadOptionByte = {
    "invalid value '%s' for %s (0 to 255, decimal or 0x hexadecimal)",
    "ungültiger Wert '%s' für %s (0 bis 255, dezimal oder 0x hexadezimal)"};
inline constexpr BilingualText kBadPort = {
    "invalid port '%s' (a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL)",
    "ungültiger Anschluss '%s' (ein Gerätepfad, eine Anschlussnummer ab 1, auto, all, usb:VID:PID oder "
    "serial:SERIAL)"};
inline constexpr BilingualText kBadPortWindows = {
    "invalid port '%s' (COMn, a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL)",
    "ungültiger Anschluss '%s' (COMn, ein Gerätepfad, eine Anschlussnummer ab 1, auto, all, usb:VID:PID oder "
    "serial:SERIAL)"};
inline constexpr BilingualText kBadWait = {"invalid wait '%s' (seconds, 0 to 86400)",
                                           "ungültige Wartezeit '%s' (Sekunden, 0 bis 86400)"};
inline constexpr BilingualText kBadLanguage = {"invalid language '%s' (en or de)", "ungültige Sprache '%s' (en oder de)"};
inline constexpr BilingualText kBadChip = {"invalid chip '%s' (1454, 1455 or 1459)",
                                           "ungültiger Chip '%s' (1454, 1455 oder 1459)"};
inline constexpr BilingualText kBadPeriod = {
    "invalid period '%s' (milliseconds from 0, the shortest the link allows, to %d)",
    "ungültige Periode '%s' (Millisekunden von 0, der kürzesten, die die Verbindung zulässt, bis %d)"};
inline constexpr BilingualText kBadCount = {"invalid count '%s' (a number of reads from 1)",
                                            "ungültige Anzahl '%s' (eine Anzahl Leserunden ab 1)"};
inline constexpr BilingualText kBadDuration = {"invalid duration '%s' (seconds such as 10 or 2.5, more than 0)",
                                               "ungültige Dauer '%s' (Sekunden wie 10 oder 2.5, mehr als 0)"};
inline constexpr BilingualText kBadVelmoPort = {
    "invalid VELMO_PORT '%s' (a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL)",
    "ungültiger VELMO_PORT '%s' (ein Gerätepfad, eine Anschlussnummer ab 1, auto, all, usb:VID:PID oder "
    "serial:SERIAL)"};
inline constexpr BilingualText kReadDashWithJson = {
    "read - writes the HEX file to standard output, where --json writes its objects",
    "read - schreibt die HEX-Datei auf die Standardausgabe, wohin --json seine Objekte schreibt"};
// After the usage: the command that shows the help.
inline constexpr BilingualText kTryHelp = {"Try '%s'.", "Mehr mit '%s'."};
}  // namespace cli_text

// Named texts of the desktop program's command line; formatted with formatMessage.
// Its usage errors say what velmo-cli's say, in the same words.
namespace start_text {
// The option the program does not know.
using cli_text::kUnknownOption;
// --port or --open at the end of the line, without its value.
using cli_text::kNeedsValue;
// After the usage line: the command that shows the help.
using cli_text::kTryHelp;
}  // namespace start_text

}  // namespace velmo
