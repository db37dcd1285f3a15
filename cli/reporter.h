// velmo-cli's one output channel: results, progress, data rows, notes, traces and usage errors, rendered as text or JSON Lines.
//
// Principles of operation: a run has one Output over its two streams. It
// knows the form (text or JSON Lines), the filters (-q drops notes, progress
// and closing lines; -v lets traces through) and, when standard error is a
// terminal, its width. Every board has a Reporter over that Output; the
// commands tell the reporter what happened and never write to a stream
// themselves. In a gang each board's reporter is tagged: every text line it
// puts out starts with the board's port, and its progress is one line of the
// block at the bottom of the terminal. The boards' threads share the Output,
// which writes whole lines under one lock.
//
// Text: results and data rows on standard output, failures, notes, progress
// and traces on standard error. Characters that would steer a terminal
// (control characters of text from outside: file names, USB strings, chip
// data) are shown escaped as \xNN. Progress is drawn only on a terminal,
// redrawn in place and cut to its width so that it never wraps; a pipe or a
// file gets no carriage return and no escape sequence.
//
// JSON Lines: every line on standard output is one object; a result names
// its port and command. Notes, progress and traces go to standard error as
// objects that carry the port too, and nothing else goes there.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "base/language.h"
#include "base/result_code.h"
#include "cli/cli_options.h"
#include "cli/closing_line.h"
#include "cli/json_output.h"
#include "base/file_failure.h"
#include "firmware/firmware_session.h"
#include "firmware/hex_reader.h"
#include "link/port_backend.h"

namespace velmo::cli {

// Text for a terminal: every control character but the line feed (C0, DEL
// and the C1 controls as UTF-8: controlCharLength) as \xNN a byte;
// everything else as it is.
std::string escapedText(std::string_view text);

struct OutputSettings {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  // The width of the terminal on standard error; 0 when it is not one (or
  // under --json, -q or -v): then no progress is drawn.
  int columns = 0;
  Language lang = Language::English;
};

// The narrowest terminal progress is drawn for.
inline constexpr int kNarrowestTerminal = 20;

// The streams of one run, shared by every board.
class Output {
 public:
  explicit Output(const OutputSettings& settings) : s_(settings) {}
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const OutputSettings& settings() const { return s_; }

  // Whole lines, each ending in a line feed, on one stream; the progress
  // block is lifted while they are written. Text is escaped unless raw.
  // False when the stream failed (a pipe whose reader has gone).
  bool write(std::FILE* to, std::string_view lines, bool raw = false);

  // The progress line of one key (a board's reporter); drawn when standard
  // error is a terminal, at most every kRedraw unless `now`. An empty line
  // removes the key's line.
  void setProgress(const void* key, std::string line, bool now = false);

  static constexpr std::chrono::milliseconds kRedraw{50};

 private:
  void clearBlock();
  void drawBlock();
  OutputSettings s_;
  std::mutex mutex_;
  std::vector<std::pair<const void*, std::string>> progress_;
  int shown_ = 0;  // lines of the block on the terminal now
  std::chrono::steady_clock::time_point lastDraw_{};
};

// How a command ended, for its text (message, notes, closing line) or its
// JSON object. Filled by the command, put out by Reporter::finish.
struct CommandResult {
  ResultCode code = rc::kOk;             // 1 and 0 are success
  std::vector<MessageArg> args;          // the message's argument (HEX line, word address)
  std::optional<int> status;             // an exit status of velmo-cli's own (65), instead of the message number's
  std::optional<TextId> ownText;         // the text of such a status, instead of a message
  std::vector<MessageArg> ownArgs;
  std::string ownMessage;                // or a text of its own made already, in the run's language
  std::string ownMessageEnglish;         // and in English, for JSON
  bool messageShown = false;             // the text says it already (watch's failed reads, the preface): no message line
  std::optional<HexMismatch> mismatch;   // -23 / -24: which word, both values
  std::uint8_t verifyOptions = 0;        // for the mismatch note: the byte verify would need
  std::optional<Closing> closing;        // the closing line, told on success
  std::string afterMessage;              // text's "; the chip holds a partial program" after the message (in lang)
  std::string afterMessageEnglish;       // the same for JSON's message
  OpenFailure openFailure;               // why the port did not open, for "Cannot open COM port"
  FileFailure fileFailure;               // why the file did not load or save
  std::string portSource;                // the VELMO_PORT value the port came from; "" for --port or auto
  // Lines said before the message (why no board was found), in the run's
  // language for text and in English as JSON's detail.
  std::string preface;
  std::string prefaceEnglish;
  JsonObject data;                       // the command's own fields of its JSON object
  double seconds = 0;                    // the command's run time
};

// One board of a gang as its summary row tells it.
struct BoardResult {
  std::string port;     // as the lines name it
  std::string chip;     // "PIC16F1459"; empty when the command did not identify the chip
  int status = 0;       // the command's exit status
  std::string message;  // of a failure: the first line of its message, in the run's language
  double seconds = 0;
  bool notReady = false;  // --repeat: the chip stopped answering; tried again in the next set
};

// 0 for the codes of success (1 and 0), else the number of the message shown
// (messageNumber: 11 for every unknown reply of the boot loader); a number
// too large for an exit status gives 1.
int exitStatus(ResultCode code);

// 0 when every board succeeded, else the status of the first that failed.
int gangStatus(const std::vector<BoardResult>& results);

// The table of the boards and a closing line that names every failing port.
std::string summaryText(const std::vector<BoardResult>& results, Language lang);
// Its closing line alone: "3 boards: 2 succeeded, 1 failed: /dev/ttyACM1".
std::string summaryClosing(const std::vector<BoardResult>& results, Language lang);

// What a command says, for one board.
class Reporter {
 public:
  Reporter(Output& output, Command command) : output_(output), command_(command) {}
  ~Reporter() { endProgress(); }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // The port as the lines name it (the device path, COMn on Windows).
  void setPort(std::string port) { port_ = std::move(port); }
  const std::string& port() const { return port_; }
  // In a gang: every text line starts with "PORT: ", the port padded to width in the progress block.
  void setTagged(std::size_t width) {
    tagged_ = true;
    tagWidth_ = width;
  }

  Output& output() const { return output_; }
  bool json() const { return output_.settings().json; }
  bool quiet() const { return output_.settings().quiet; }
  bool verbose() const { return output_.settings().verbose; }
  Language lang() const { return output_.settings().lang; }
  Command command() const { return command_; }

  // port (null while none) and command: how every JSON object starts.
  JsonObject about() const;

  // Lines of the command's answer on standard output, in text only (JSON
  // carries the same facts in the result). False when they could not be written.
  bool line(const std::string& text);
  // The command's data in the form asked for (CSV, JSON rows); raw: a
  // file's bytes (read -), which go out untouched and untagged.
  bool data(const std::string& lines, bool raw = false);
  // Rows that are JSON objects already ({"time":0.100,...}, one a line):
  // each after port and command, so that every object names its board.
  bool jsonRows(const std::string& lines);
  // One JSON object of its own on standard output after port and command (JSON only).
  bool record(const JsonObject& fields);
  // A note on standard error of what velmo-cli is doing or found; -q drops
  // it unless `always`. JSON: {"port", "command", "note"}, in English.
  void note(TextId id, std::initializer_list<MessageArg> args = {}, bool always = false);
  void noteText(const std::string& text, const std::string& english, bool always = false);
  // A failure that does not end the command (a watch's failed read): its
  // message on standard error, as text or as {"port", "command", "code", "message"}.
  void message(ResultCode code, const OpenFailure& open = {}, const FileFailure& file = {});
  // What the blocks that follow are for.
  void phase(FirmwarePhase phase) { phase_ = phase; }
  // A block of a long operation done; drawn only on a terminal, and as JSON objects under --json.
  void progress(FirmwarePhase phase, int done, int total);
  // A line that the board is at work, for the progress block of a gang.
  void working();
  void endProgress();
  // One line of -v's trace.
  void trace(const std::string& line);

  // Puts out how the command ended and returns its exit status: as text the
  // message (success on standard output, failures on standard error), the
  // mismatch note, and on success the closing line unless -q; with --json
  // one object on standard output with port, command, code (the exit
  // status), message (English), detail, the result's data and seconds.
  int finish(CommandResult result);

  // A usage error, as text on standard error, and under --json also as an
  // object with code 64 on standard output.
  int usageError(const std::string& reason, const std::string& tryText = "velmo-cli --help");

  // The gang's summary: the table on standard error (only when a board
  // failed under -q), or one object with "command":"summary".
  void summary(const std::vector<BoardResult>& results, double seconds, std::optional<long> pass = std::nullopt);

  // The first line of the failure message put out last, in the run's language.
  const std::string& reported() const { return reported_; }

 private:
  bool writeLines(std::FILE* to, const std::string& text, bool raw = false);
  // A line of standard error: text, or under --json {"port", "command", key: jsonText}.
  void toError(const char* key, const std::string& text, const std::string& jsonText);
  void writeJson(std::FILE* to, const JsonObject& o);
  Output& output_;
  Command command_;
  std::string port_;
  bool tagged_ = false;
  std::size_t tagWidth_ = 0;
  std::string reported_;
  FirmwarePhase phase_ = FirmwarePhase::Read;
  std::chrono::steady_clock::time_point progressStart_{};
  int lastDone_ = -1;
};

}  // namespace velmo::cli
