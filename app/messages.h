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

enum class ChipWrites;  // firmware/firmware_session.h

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
// (messages 47, 52), and after 57.
inline constexpr BilingualText kBackToBootLoader = {"Reset the board to get it back; it is probed again when it reappears",
                                                    "Board zurücksetzen holt ihn zurück; dann wird er neu abgefragt"};
inline constexpr BilingualText kProbedWhenBack = {"It is probed again when it reappears",
                                                  "Er wird neu abgefragt, sobald er wieder erscheint"};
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
}  // namespace cli_text

// Named texts of the desktop program's command line; formatted with formatMessage.
namespace start_text {
// The option the program does not know.
inline constexpr BilingualText kUnknownOption = {"unknown option '%s'", "unbekannte Option '%s'"};
// After the usage line: the command that shows the help.
inline constexpr BilingualText kTryHelp = {"Try '%s'.", "Mehr mit '%s'."};
}  // namespace start_text

}  // namespace velmo
