// velmo-cli's reporter and its renderers: text on a terminal or not, JSON Lines, and a gang's tagged form of each.
#include "cli/reporter.h"

#include <algorithm>

#include "app/file_error.h"
#include "app/port_error.h"
#include "base/text.h"
#include "cli/option_table.h"
#include "cli/progress_bar.h"
#include "cli/result_text.h"

namespace velmo::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The lines of text, each after "PORT: ".
std::string taggedLines(const std::string& port, std::string_view text) {
  // Text that already ends in a line feed gets no extra tagged line, because the loop stops once
  // from reaches the size; text without one gains it. With port COM3, "a\nb" becomes "COM3:
  // a\nCOM3: b\n". Empty text gives an empty string.
  std::string s;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t nl = text.find('\n', from);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    s += port;
    s += ": ";
    s.append(text.substr(from, end - from));
    s += '\n';
    from = end + 1;
  }
  return s;
}

// Empty text would come back as a lone line feed, which is why writeLines returns before calling
// this for empty text.
std::string withLineFeed(std::string text) {
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

// Without a line feed, find gives npos and substr then returns the whole string.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// A failure of the port or of the chip's answers, where the port the user did not name on the command line counts.
bool isPortFailure(ResultCode code) {
  // The rc constants compared here are negated because messageNumber gives the positive number.
  // Comparing numbers instead of codes lets codes that share a message count alike.
  const int n = messageNumber(code);
  return n == -rc::kNoAnswer || n == -rc::kCannotSend || n == -rc::kCannotOpenPort || n == -rc::kNoReadData;
}

// What stands under a failure's message: why the port did not open, why the
// file failed, or what keeps a chip from answering; "" for any other code.
std::string failureDetail(ResultCode code, const OpenFailure& open, const FileFailure& file, Language lang) {
  // The order matters only for the text chosen: one cause is returned, and the caller decides
  // which language it is in, English for JSON and the run's language for text.
  if (messageNumber(code) == -rc::kCannotOpenPort) return openFailureText(open, lang);
  if (isFileFailureCode(code)) return fileFailureText(file, lang);
  if (messageNumber(code) == -rc::kNoAnswer) return namedText(TextId::NoAnswerReason, lang);
  return {};
}

// The text with the detail on a line of its own under it, when there is one.
void appendDetail(std::string& text, const std::string& detail) {
  if (!detail.empty()) text += "\n" + detail;
}

}  // namespace

std::string escapedText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The line feed is exempt because it separates lines in what the callers pass; other control
    // characters are measured in bytes, 0 meaning that none starts here.
    const std::size_t control = text[i] == '\n' ? 0 : controlCharLength(text, i);
    if (control == 0) {
      s += text[i];
      continue;
    }
    // A control character of several bytes is written out byte by byte: U+009B, stored as C2 9B,
    // gives two \x groups. The loop's own ++i steps over the last of them, hence control - 1
    // below.
    for (std::size_t k = 0; k < control; ++k) s += "\\x" + hexDigits(static_cast<unsigned char>(text[i + k]), 2);
    i += control - 1;
  }
  return s;
}

// ---- Output ----

Output::~Output() {
  // Takes the progress block off the terminal, so that whatever is printed after the run starts on
  // a clean line. A Reporter calls into its Output when destroyed, so the Output has to outlive
  // its reporters.
  std::lock_guard<std::mutex> lock(mutex_);
  clearBlock();
}

bool Output::write(std::FILE* to, std::string_view lines, bool raw) {
  // JSON passes unescaped, since \xNN is not a valid escape inside a JSON string. The text is
  // prepared before the lock is taken, so that other boards' threads wait just for the writing.
  const std::string text = raw || s_.json ? std::string(lines) : escapedText(lines);
  std::lock_guard<std::mutex> lock(mutex_);
  // The block is lifted even when the lines go to standard output, because both streams may be the
  // same terminal and the lines would otherwise land behind the progress text.
  clearBlock();
  // Flushing here keeps the order on the terminal right when the block is redrawn through the
  // other stream, and brings a write failure to light now instead of at a later call. A short
  // write skips the flush and gives false at once.
  const bool ok = std::fwrite(text.data(), 1, text.size(), to) == text.size() && std::fflush(to) == 0 &&
                  !std::ferror(to);
  if (!progress_.empty()) drawBlock();
  return ok;
}

void Output::setProgress(const void* key, std::string line, bool now) {
  if (s_.columns < kNarrowestTerminal) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Entries keep the order in which their keys first appeared, so a board's line holds its place
  // in the block while its text changes.
  auto it = std::find_if(progress_.begin(), progress_.end(), [key](const auto& p) { return p.first == key; });
  if (line.empty()) {
    // Removing a key that has no line is harmless; endProgress relies on this, as it runs in
    // finish and again in the Reporter's destructor.
    if (it == progress_.end()) return;
    progress_.erase(it);
    now = true;
  } else if (it == progress_.end()) {
    progress_.emplace_back(key, std::move(line));
    now = true;
  } else {
    it->second = std::move(line);
  }
  // The new text is already stored at this point, so an update that comes too early is merely not
  // drawn yet: 20 ms after a draw it waits for the next draw, whichever board causes it. Added and
  // removed lines set now, because the block's height changes.
  if (!now && Clock::now() - lastDraw_ < kRedraw) return;
  clearBlock();
  drawBlock();
}

// The caller must hold mutex_; shown_ and the terminal have to change together.
void Output::clearBlock() {
  if (shown_ == 0) return;
  // Back to the block's first line, and everything from there wiped.
  std::string s = "\r";
  // The cursor rests on the block's last line, so a block of 3 lines needs 2 steps up. For a
  // single line the sequence is left out, since terminals take a count of 0 as 1 and would move
  // into the text above.
  if (shown_ > 1) s += "\x1b[" + std::to_string(shown_ - 1) + "A";
  s += "\x1b[J";
  std::fputs(s.c_str(), s_.err);
  std::fflush(s_.err);
  shown_ = 0;
}

// The caller must hold mutex_ and have cleared the old block, because drawing starts at the
// cursor's present place.
void Output::drawBlock() {
  if (progress_.empty()) return;
  // One column short of the width: a line that fills it wraps on some
  // terminals. The cursor stays at the end of the last line, so that the
  // block takes no line of its own below it.
  const std::size_t fit = static_cast<std::size_t>(std::max(s_.columns - 1, 1));
  std::string s;
  for (std::size_t i = 0; i < progress_.size(); ++i) {
    if (i > 0) s += '\n';
    // Escaping comes before cutting, as it makes the text longer: on 80 columns at most 79
    // characters of the escaped form remain. A line feed would survive both steps, so a progress
    // line must not contain one, or shown_ would no longer match the lines on the terminal.
    s += std::string(firstUtf8Chars(escapedText(progress_[i].second), fit));
  }
  std::fputs(s.c_str(), s_.err);
  std::fflush(s_.err);
  shown_ = static_cast<int>(progress_.size());
  lastDraw_ = Clock::now();
}

// ---- Reporter ----

JsonObject Reporter::about() const {
  JsonObject o;
  if (port_.empty())
    o.addNull("port");
  else
    o.addString("port", port_);
  o.addString("command", commandRow(command_).name);
  return o;
}

// Empty text writes nothing and counts as success, so callers can pass optional text without
// testing it.
bool Reporter::writeLines(std::FILE* to, const std::string& text, bool raw) {
  if (text.empty()) return true;
  return output_.write(to, tagged_ ? taggedLines(port_, text) : withLineFeed(text), raw);
}

void Reporter::writeJson(std::FILE* to, const JsonObject& o) { output_.write(to, o.text() + "\n", true); }

bool Reporter::line(const std::string& text) {
  // True, because nothing was attempted and so nothing failed; callers read false as a broken
  // stream.
  if (json()) return true;
  return writeLines(output_.settings().out, text);
}

bool Reporter::data(const std::string& lines, bool raw) {
  if (lines.empty()) return true;
  // Raw bytes leave before any tagging, since a port name or an added line feed would corrupt the
  // file's contents.
  if (raw) return output_.write(output_.settings().out, lines, true);
  // Untagged rows go out exactly as given, with no line feed added, so the caller has to end the
  // last row itself.
  return output_.write(output_.settings().out, tagged_ ? taggedLines(port_, lines) : lines, json());
}

// Splices text instead of parsing it: the closing brace of about() becomes a comma and the row
// loses its opening brace. {"port":"COM3","command":"x"} and {"time":0.1} join to
// {"port":"COM3","command":"x","time":0.1}.
bool Reporter::jsonRows(const std::string& lines) {
  std::string head = about().text();
  head.back() = ',';  // the fields of about, then the row's own
  std::string out;
  for (std::size_t from = 0; from < lines.size();) {
    const std::size_t nl = lines.find('\n', from);
    const std::size_t end = nl == std::string::npos ? lines.size() : nl;
    const std::string_view row(lines.data() + from, end - from);
    // An empty object {} is passed on unchanged, because splicing it would leave a comma before
    // the closing brace. Rows that do not start with a brace are passed on too.
    if (row.size() > 2 && row.front() == '{') {
      out += head;
      out.append(row.substr(1));
    } else {
      out.append(row);
    }
    out += '\n';
    from = end + 1;
  }
  return output_.write(output_.settings().out, out, true);
}

// Writes JSON whatever form the run has, so the caller must check json() first.
bool Reporter::record(const JsonObject& fields) {
  JsonObject o = about();
  o.append(fields);
  return output_.write(output_.settings().out, o.text() + "\n", true);
}

void Reporter::toError(const char* key, const std::string& text, const std::string& jsonText) {
  if (json()) {
    JsonObject o = about();
    o.addString(key, jsonText);
    writeJson(output_.settings().err, o);
    return;
  }
  writeLines(output_.settings().err, text);
}

void Reporter::noteText(const std::string& text, const std::string& english, bool always) {
  if (quiet() && !always) return;
  toError("note", text, english);
}

void Reporter::note(TextId id, std::initializer_list<MessageArg> args, bool always) {
  // Tested here as well as in noteText, to spare formatting a text that would be dropped. The
  // English version is built for JSON alone, since toError ignores it in text form.
  if (quiet() && !always) return;
  noteText(namedText(id, lang(), args), json() ? namedText(id, Language::English, args) : std::string(), always);
}

void Reporter::message(ResultCode code, const OpenFailure& open, const FileFailure& file) {
  if (json()) {
    const ResultMessage m = resultMessage(code, Language::English);
    if (!m.shown) return;
    JsonObject o = about();
    o.addNumber("code", m.id).addString("message", m.text);
    if (const std::string detail = failureDetail(code, open, file, Language::English); !detail.empty())
      o.addString("detail", detail);
    writeJson(output_.settings().err, o);
    return;
  }
  ResultMessage m = resultMessage(code, lang());
  appendDetail(m.text, failureDetail(code, open, file, lang()));
  if (!m.shown) return;
  // Kept to the first line, so that the detail appended above stays out of what reported()
  // returns.
  reported_ = firstLine(m.text);
  writeLines(output_.settings().err, m.text);
}

void Reporter::progress(FirmwarePhase phase, int done, int total) {
  phase_ = phase;
  if (quiet()) return;
  const auto now = Clock::now();
  // The clock starts at the first report and again whenever done is 0, so a phase that begins with
  // a report of 0 gets its own elapsed time rather than one that includes the phase before.
  if (lastDone_ < 0 || done == 0) progressStart_ = now;
  lastDone_ = done;
  const std::chrono::nanoseconds elapsed = now - progressStart_;
  if (json()) {
    writeJson(output_.settings().err, progressObject(about(), phase, done, total, elapsed));
    return;
  }
  if (output_.settings().columns < kNarrowestTerminal) return;
  std::string text = progressLine(phase, done, total, elapsed, lang());
  if (tagged_) text = padded(port_, tagWidth_) + "  " + text;
  // The last block is drawn at once; under the kRedraw limit the line could otherwise stop short
  // of its end.
  output_.setProgress(this, std::move(text), done == total);
}

void Reporter::working() {
  if (quiet() || json() || output_.settings().columns < kNarrowestTerminal) return;
  // Uses the same key as progress, so the first real progress line takes the place of this one.
  output_.setProgress(this, padded(port_, tagWidth_) + "  " + namedText(TextId::ProgressWorking, lang()), true);
}

void Reporter::endProgress() { output_.setProgress(this, {}); }

void Reporter::trace(const std::string& line) {
  if (verbose()) toError("trace", line, line);
}

int Reporter::finish(CommandResult r) {
  // The progress line goes first, so that the block is not redrawn with it under the final
  // message.
  endProgress();
  // A status set by the command wins over the one derived from the code.
  const int status = r.status ? *r.status : exitStatus(r.code);
  const Language lang = this->lang();
  if (json()) {
    JsonObject o = about();
    o.addNumber("code", status);
    std::string detail;
    // The message comes from the first source present: ownText, then ownMessage, then the code's
    // own message. The text form below follows the same order.
    if (r.ownText) {
      o.addString("message", namedText(*r.ownText, Language::English, r.ownArgs));
    } else if (!r.ownMessage.empty()) {
      o.addString("message", r.ownMessageEnglish.empty() ? r.ownMessage : r.ownMessageEnglish);
    } else {
      const ResultMessage m = resultMessage(r.code, Language::English, r.args);
      // A code whose message is not meant to be shown still needs a message in the object, so it
      // takes the text of code 0.
      o.addString("message", (m.shown ? m.text : messageText(0, Language::English)) + r.afterMessageEnglish);
      detail = failureDetail(r.code, r.openFailure, r.fileFailure, Language::English);
      if (!r.portSource.empty() && isPortFailure(r.code))
        detail += (detail.empty() ? "" : "\n") + namedText(TextId::FromVelmoPort, Language::English, {r.portSource});
    }
    if (!r.prefaceEnglish.empty()) detail = r.prefaceEnglish + (detail.empty() ? "" : "\n" + detail);
    // A mismatch supplies its own detail further down; leaving this one out keeps the key from
    // appearing twice in the object.
    if (!detail.empty() && !r.mismatch) o.addString("detail", detail);
    o.append(r.data);
    if (r.mismatch) {
      o.addObject("mismatch", mismatchJson(*r.mismatch, command_, r.verifyOptions));
      o.addString("detail", mismatchNote(*r.mismatch, command_, r.verifyOptions, Language::English));
    }
    o.addDecimal("seconds", r.seconds, 3);
    writeJson(output_.settings().out, o);
    if (status != 0) {
      ResultMessage m = resultMessage(r.code, lang, r.args);
      // The object is in English, but reported() promises the run's language, so the failure text
      // is formatted a second time.
      reported_ = r.ownText            ? namedText(*r.ownText, lang, r.ownArgs)
                  : !r.ownMessage.empty() ? firstLine(r.ownMessage)
                                          : firstLine(m.text);
    }
    return status;
  }
  std::FILE* const err = output_.settings().err;
  if (!r.preface.empty()) writeLines(err, r.preface);
  if (r.ownText) {
    const std::string text = namedText(*r.ownText, lang, r.ownArgs);
    reported_ = firstLine(text);
    if (!r.messageShown) writeLines(err, text);
  } else if (!r.ownMessage.empty()) {
    reported_ = firstLine(r.ownMessage);
    writeLines(err, r.ownMessage);
  } else if (!r.messageShown) {
    ResultMessage m = resultMessage(r.code, lang, r.args);
    m.text += r.afterMessage;
    // Taken before the detail is appended, but after afterMessage, which belongs to the message's
    // own line when it holds no line feed.
    if (m.shown) reported_ = firstLine(m.text);
    appendDetail(m.text, failureDetail(r.code, r.openFailure, r.fileFailure, lang));
    if (!r.portSource.empty() && isPortFailure(r.code)) m.text += "\n" + namedText(TextId::FromVelmoPort, lang, {r.portSource});
    // Messages marked as warnings go to standard error, the rest to standard output.
    if (m.shown) writeLines(m.warning ? err : output_.settings().out, m.text);
  }
  if (r.mismatch) writeLines(err, mismatchNote(*r.mismatch, command_, r.verifyOptions, lang));
  if (status == 0 && r.closing && !quiet()) {
    Closing closing = *r.closing;
    // The closing line shows the result's run time, whatever seconds the command left in its
    // Closing.
    closing.seconds = r.seconds;
    writeLines(err, closingLine(closing, lang));
  }
  return status;
}

int Reporter::usageError(const std::string& reason, const std::string& tryText) {
  output_.write(output_.settings().err,
                "velmo-cli: " + reason + "\n" + formatMessage(cli_text::kTryHelp.in(lang()), {tryText}) + "\n");
  if (json()) {
    JsonObject o = about();
    o.addNumber("code", kExitUsage).addString("message", reason);
    writeJson(output_.settings().out, o);
  }
  return kExitUsage;
}

void Reporter::summary(const std::vector<BoardResult>& results, double seconds, std::optional<long> pass) {
  const int status = gangStatus(results);
  if (json()) {
    JsonObject o;
    o.addString("command", "summary").addNumber("code", status);
    o.addString("message", status == 0 ? messageText(0, Language::English) : summaryClosing(results, Language::English));
    o.addNumber("boards", static_cast<long long>(results.size()));
    std::string ports = "[";
    std::string failed = "[";
    for (const BoardResult& b : results) {
      // The string starts as "[", so a size above 1 means that an entry is there already and a
      // comma is due.
      ports += (ports.size() > 1 ? "," : "") + jsonString(b.port);
      // Goes by status alone, so a board that was not ready with a status other than 0 is listed
      // as failed here, while summaryClosing names it apart.
      if (b.status != 0) failed += (failed.size() > 1 ? "," : "") + jsonString(b.port);
    }
    o.addRaw("ports", ports + "]").addRaw("failed", failed + "]");
    if (pass) o.addNumber("pass", *pass);
    o.addDecimal("seconds", seconds, 3);
    writeJson(output_.settings().out, o);
    return;
  }
  if (quiet() && status == 0) return;
  output_.write(output_.settings().err, summaryText(results, lang()));
}

// ---- the summary ----

int exitStatus(ResultCode code) {
  if (code == rc::kOk || code == rc::kSuccessful) return 0;
  const int n = messageNumber(code);
  // POSIX systems keep just the low 8 bits of an exit status, so 256 would arrive as 0 and look
  // like success.
  return n > 255 ? 1 : n;
}

int gangStatus(const std::vector<BoardResult>& results) {
  // The order of results decides, not the size of the status: 0, 11, 5 gives 11.
  for (const BoardResult& r : results)
    if (r.status != 0) return r.status;
  return 0;
}

namespace {

std::string secondsCell(double s, Language lang) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  std::string t = buf;
  if (lang == Language::German) std::replace(t.begin(), t.end(), '.', ',');
  return namedText(TextId::Seconds, lang, {t});
}

std::string resultCell(const BoardResult& r, Language lang) {
  if (r.status == 0) return namedText(TextId::GangOk, lang);
  return namedText(r.notReady ? TextId::GangNotReady : TextId::GangFailed, lang,
                   {static_cast<long long>(r.status), r.message});
}

}  // namespace

std::string summaryText(const std::vector<BoardResult>& results, Language lang) {
  const std::string header = namedText(TextId::GangHeader, lang);
  std::vector<std::vector<std::string>> rows;
  {
    std::vector<std::string> h;
    for (std::size_t from = 0;;) {
      const std::size_t bar = header.find('|', from);
      // For the last cell bar is npos; the count is then larger than what remains, and substr
      // stops at the end of the header.
      h.push_back(header.substr(from, bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    rows.push_back(h);
  }
  for (const BoardResult& r : results)
    rows.push_back({r.port, r.chip.empty() ? "-" : r.chip, resultCell(r, lang), secondsCell(r.seconds, lang)});
  // Four columns are fixed here and in the rows below, so the header text must split into exactly
  // four cells: more would write past widths, fewer would make row[3] invalid.
  std::vector<std::size_t> widths(4, 0);
  for (const auto& row : rows)
    for (std::size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], utf8Chars(row[k]));

  std::string s;
  for (const auto& row : rows) {
    // The time stands right-aligned after the result.
    std::string line;
    for (std::size_t k = 0; k < 3; ++k) line += padded(row[k], widths[k]) + "  ";
    // The subtraction cannot wrap below zero, because widths[3] is the largest character count in
    // this column, the header's included. Characters are counted, not bytes, so that UTF-8 text
    // lines up.
    line += std::string(widths[3] - utf8Chars(row[3]), ' ') + row[3];
    s += line + "\n";
  }
  return s + summaryClosing(results, lang) + "\n";
}

std::string summaryClosing(const std::vector<BoardResult>& results, Language lang) {
  std::vector<std::string> failing;
  std::vector<std::string> notReady;
  // Boards with status 0 are skipped, and each of the others lands in exactly one of the two
  // lists.
  for (const BoardResult& r : results)
    if (r.status != 0) (r.notReady ? notReady : failing).push_back(r.port);
  // Boards that were not ready are left out of the count: of 4 boards with 1 failed and 1 not
  // ready, 3 are counted, 2 as succeeded and 1 as failed.
  const auto counted = static_cast<long long>(results.size() - notReady.size());
  std::string s = namedText(counted == 1 ? TextId::GangBoardOne : TextId::GangBoardMany, lang, {counted});
  // With no board counted, neither "all succeeded" nor "some failed" would fit, so the bare count
  // stands and the list of boards not ready follows.
  if (counted == 0) {
  } else if (failing.empty()) {
    s += ": " + namedText(TextId::GangAllSucceeded, lang);
  } else {
    s += ": " + namedText(TextId::GangSomeFailed, lang,
                          {std::to_string(counted - static_cast<long long>(failing.size())),
                           std::to_string(failing.size())});
    for (std::size_t i = 0; i < failing.size(); ++i) s += (i == 0 ? "" : ", ") + failing[i];
  }
  if (!notReady.empty()) {
    s += namedText(TextId::GangNotReadyAgain, lang);
    for (std::size_t i = 0; i < notReady.size(); ++i) s += (i == 0 ? "" : ", ") + notReady[i];
  }
  return s;
}

}  // namespace velmo::cli
