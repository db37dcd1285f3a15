// velmo-cli's gang: finding the boards, one thread and context per board, their buffered lines, the progress block, the summary and --repeat.
#include "cli/gang.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/messages.h"
#include "cli/progress_bar.h"
#include "cli/terminal.h"
#include "firmware/file_io.h"
#include "firmware/hex_reader.h"
#include "firmware/option_bits.h"
#include "registers/chip_identification.h"

namespace velmo::cli {

namespace {

using Clock = std::chrono::steady_clock;

// How often the progress block is redrawn.
constexpr std::chrono::milliseconds kRedraw{100};

enum class T {
  Ok,
  Failed,
  Working,
  Header,
  Board,
  Boards,
  AllSucceeded,
  SomeFailed,
  WaitingFirst,
  WaitingNext,
  PassDone,
  Ended,
  NotReady,
  NotReadyAgain,
};

const char* text(T id, Language lang) {
  const bool de = lang == Language::German;
  switch (id) {
    case T::Ok: return "ok";
    case T::Failed: return de ? "Fehler" : "failed";
    case T::Working: return de ? "l\xC3\xA4uft" : "working";
    case T::Header: return de ? "Anschluss|Chip|Ergebnis|Zeit" : "port|chip|result|time";
    case T::Board: return de ? "Platine" : "board";
    case T::Boards: return de ? "Platinen" : "boards";
    case T::AllSucceeded: return de ? "alle erfolgreich" : "all succeeded";
    case T::SomeFailed: return de ? "%s erfolgreich, %s fehlgeschlagen: " : "%s succeeded, %s failed: ";
    case T::WaitingFirst:
      return de ? "velmo-cli: warte bis zu %s s, bis an jedem Anschluss ein Urlader antwortet\n"
                : "velmo-cli: waiting up to %s s for a boot loader to answer on every port\n";
    case T::WaitingNext:
      return de ? "velmo-cli: warte auf die n\xC3\xA4" "chsten Platinen (Strg+C beendet)\n"
                : "velmo-cli: waiting for the next boards (Ctrl+C ends)\n";
    case T::PassDone:
      return de ? "velmo-cli: Durchgang %s fertig; Platinen bisher: %s, fehlgeschlagen: %s\n"
                : "velmo-cli: pass %s done; boards so far: %s, failed: %s\n";
    case T::Ended:
      return de ? "velmo-cli: beendet; Durchg\xC3\xA4nge: %s, Platinen: %s, fehlgeschlagen: %s\n"
                : "velmo-cli: ended; passes: %s, boards: %s, failed: %s\n";
    case T::NotReady: return de ? "nicht bereit" : "not ready";
    case T::NotReadyAgain: return de ? "; nicht bereit, im n\xC3\xA4" "chsten Satz wieder: " : "; not ready, tried again in the next set: ";
  }
  return "";
}

std::string formatted(T id, Language lang, std::initializer_list<MessageArg> args) {
  return formatMessage(text(id, lang), args);
}

void print(std::FILE* to, const std::string& s) {
  std::fputs(s.c_str(), to);
  std::fflush(to);
}

int usageError(CliContext& base, const std::string& reason) {
  std::fprintf(base.err, "velmo-cli: %s\nTry 'velmo-cli --help'.\n", reason.c_str());
  std::fflush(base.err);
  return kExitUsage;
}

std::string seconds(double s, Language lang) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", s);
  std::string t = buf;
  if (lang == Language::German) std::replace(t.begin(), t.end(), '.', ',');
  return t;
}

// Characters, not bytes: a German text is UTF-8.
std::size_t width(const std::string& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& s, std::size_t w) {
  const std::size_t have = width(s);
  return have < w ? s + std::string(w - have, ' ') : s;
}

// At most `columns` characters.
std::string cut(const std::string& s, std::size_t columns) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (n++ == columns) return s.substr(0, i);
  }
  return s;
}

// A buffer that a FILE* writes into, read back when its port has ended.
class BufferedOutput {
 public:
  BufferedOutput() {
#ifdef _WIN32
    file_ = std::tmpfile();
#else
    file_ = ::open_memstream(&data_, &size_);
#endif
  }
  ~BufferedOutput() {
    if (file_ != nullptr) std::fclose(file_);
#ifndef _WIN32
    std::free(data_);
#endif
  }
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  // Where the port writes; the shared stream when no buffer could be made,
  // so that nothing is lost, though it may then come out between other lines.
  std::FILE* file(std::FILE* fallback) const { return file_ != nullptr ? file_ : fallback; }

  std::string text() {
    if (file_ == nullptr) return {};
    std::fflush(file_);
#ifdef _WIN32
    const long end = std::ftell(file_);
    std::string s(end > 0 ? static_cast<std::size_t>(end) : 0, '\0');
    std::rewind(file_);
    s.resize(std::fread(s.data(), 1, s.size(), file_));
    std::fseek(file_, 0, SEEK_END);
    return s;
#else
    return data_ != nullptr ? std::string(data_, size_) : std::string();
#endif
  }

 private:
  std::FILE* file_ = nullptr;
#ifndef _WIN32
  char* data_ = nullptr;
  std::size_t size_ = 0;
#endif
};

// How the lines name a port: its path on Linux, COMn on Windows.
std::string shownName(const PortCandidate& c) {
#ifdef _WIN32
  const std::string& name = c.name.empty() ? c.device : c.name;
  return name.starts_with("\\\\.\\") ? name.substr(4) : name;
#else
  return c.device;
#endif
}

// A board to run, or an entry that found none.
struct Target {
  std::string device;                     // what the link opens
  std::string shown;
  std::string identity;                   // the port, and the USB serial number where known
  const PortSelector* missing = nullptr;  // all, usb: or serial: that no board answered for
  PortSearch search;                      // what that entry found instead
};

// One look at the ports: those present, and the probes of those an entry may take.
struct Look {
  std::vector<PortCandidate> present;
  std::vector<PortProbe> probes;
};

bool isFilter(const PortSelector& s) { return s.kind != PortSelector::Kind::Device; }

// The present candidate the device names (by its path or an alias), else the device alone.
PortCandidate candidateFor(const std::string& device, const std::vector<PortCandidate>& present) {
  for (const PortCandidate& c : present)
    if (c.device == device || std::find(c.aliases.begin(), c.aliases.end(), device) != c.aliases.end()) return c;
  PortCandidate only;
  only.device = device;
  only.name = device;
  return only;
}

bool isPresent(const std::string& device, const std::vector<PortCandidate>& present) {
  return std::any_of(present.begin(), present.end(), [&](const PortCandidate& c) { return c.device == device; });
}

const PortProbe* probeOf(const std::string& device, const Look& l) {
  for (const PortProbe& p : l.probes)
    if (p.port.device == device) return &p;
  return nullptr;
}

// The candidates of the filters, and with probeDevices the named devices
// too, probed all at once.
Look look(const std::vector<PortSelector>& selectors, bool probeDevices, const GangEnvironment& env) {
  Look l;
  const bool filters = std::any_of(selectors.begin(), selectors.end(), isFilter);
  if (filters && env.find.candidates) l.present = env.find.candidates();
  std::vector<PortCandidate> asked;
  for (const PortCandidate& c : l.present)
    if (std::any_of(selectors.begin(), selectors.end(),
                    [&](const PortSelector& s) { return isFilter(s) && matchesFilter(c, s.filter); }))
      asked.push_back(c);
  if (probeDevices) {
    for (const PortSelector& s : selectors) {
      if (isFilter(s)) continue;
      const PortCandidate c = candidateFor(s.device, l.present);
      if (std::none_of(asked.begin(), asked.end(), [&](const PortCandidate& a) { return a.device == c.device; }))
        asked.push_back(c);
    }
  }
  if (!asked.empty()) l.probes = probePorts(asked, env.find.probe);
  return l;
}

bool answers(const PortProbe* p) { return p != nullptr && p->status == PortStatus::Answers; }

// The boards of the entries in order, each once. answeringOnly leaves out a
// device whose boot loader did not answer and an entry that found nothing.
std::vector<Target> targets(const std::vector<PortSelector>& selectors, const Look& l, bool answeringOnly) {
  std::vector<Target> out;
  auto add = [&out](const PortCandidate& c) {
    for (const Target& t : out)
      if (t.missing == nullptr && t.device == c.device) return;
    Target t;
    t.device = c.device;
    t.shown = shownName(c);
    t.identity = c.device + (c.usb && !c.usb->serial.empty() ? "#" + c.usb->serial : "");
    out.push_back(t);
  };
  for (const PortSelector& s : selectors) {
    if (!isFilter(s)) {
      const PortCandidate c = candidateFor(s.device, l.present);
      if (!answeringOnly || answers(probeOf(c.device, l))) add(c);
      continue;
    }
    Target none;
    none.missing = &s;
    none.search.present = l.present;
    bool found = false;
    for (const PortProbe& p : l.probes) {
      if (!isPresent(p.port.device, l.present) || !matchesFilter(p.port, s.filter)) continue;
      none.search.matching.push_back(p.port);
      none.search.probes.push_back(p);
      if (p.status == PortStatus::Answers) {
        add(p.port);
        found = true;
      }
    }
    if (!found && !answeringOnly) {
      none.shown = s.text;
      out.push_back(none);
    }
  }
  return out;
}

// Whether every entry has a board that answers: what --wait waits for.
bool complete(const std::vector<PortSelector>& selectors, const Look& l) {
  for (const PortSelector& s : selectors) {
    if (!isFilter(s)) {
      if (!answers(probeOf(candidateFor(s.device, l.present).device, l))) return false;
      continue;
    }
    const bool any = std::any_of(l.probes.begin(), l.probes.end(), [&](const PortProbe& p) {
      return p.status == PortStatus::Answers && isPresent(p.port.device, l.present) && matchesFilter(p.port, s.filter);
    });
    if (!any) return false;
  }
  return true;
}

// One board while it runs: written by its thread, its progress read by the
// block; everything else read only after it has ended.
struct Board {
  Target target;
  std::unique_ptr<PortBackend> port;  // of its link; none for an entry that found no board
  BufferedOutput out;
  BufferedOutput err;
  std::atomic<int> done{0};
  std::atomic<int> total{0};
  std::atomic<FirmwarePhase> phase{FirmwarePhase::Write};
  BoardResult result;
};

// The chip the command identified, from the configuration block it read.
std::string chipOf(const FlashImage& image) {
  const auto id = decodeDeviceId(image.configWords[kDeviceIdWord]);
  return id ? id->name : std::string();
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

void runBoard(Board& b, CliContext& base, const FileContent* hex, Clock::time_point start) {
  CliContext c(base.options);
  c.lang = base.lang;
  c.config = base.config;
  c.out = b.out.file(base.out);
  c.err = b.err.file(base.err);
  c.hexContent = hex;
  c.onProgress = [&b](int done, int total) {
    b.total = total;
    b.done = done;
  };
  c.onPhase = [&b](FirmwarePhase phase) { b.phase = phase; };
  int status;
  if (b.target.missing != nullptr) {
    status = reportNoBoard(c, *b.target.missing, b.target.search);
  } else {
    c.link.port = std::move(b.port);
    c.link.deviceName = [device = b.target.device] { return device; };
    c.link.onClosed = [&c] { c.chipVariant = 0; };
    status = runCommand(c, PortSelector{});
    closeLink(c.link);
  }
  std::fflush(c.out);
  std::fflush(c.err);
  BoardResult& r = b.result;
  r.port = b.target.shown;
  r.status = status;
  r.chip = chipOf(c.image);
  if (status != 0) {
    r.message = !c.reported.empty() ? c.reported : firstLine(b.err.text());
    if (r.message.empty()) r.message = "exit status " + std::to_string(status);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

std::string resultText(const BoardResult& r, Language lang) {
  if (r.status == 0) return text(T::Ok, lang);
  return std::string(text(r.notReady ? T::NotReady : T::Failed, lang)) + " (" + std::to_string(r.status) +
         "): " + r.message;
}

// What a board said, each line after its name; a board that said nothing gets a line of its own.
void printEnded(Board& b, const CliContext& base) {
  const std::string out = b.out.text();
  const std::string err = b.err.text();
  if (!out.empty()) print(base.out, prefixedLines(b.result.port, out));
  if (!err.empty()) print(base.err, prefixedLines(b.result.port, err));
  if (out.empty() && err.empty() && !base.options.quiet)
    print(base.err, b.result.port + ": " + resultText(b.result, base.lang) + " (" + seconds(b.result.seconds, base.lang) +
                        ")\n");
}

std::vector<std::string> progressLines(const std::vector<std::unique_ptr<Board>>& boards,
                                       const std::vector<bool>& ended, Clock::time_point start, Language lang) {
  std::size_t w = 0;
  for (const auto& b : boards) w = std::max(w, width(b->target.shown));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < boards.size(); ++i) {
    if (ended[i]) continue;
    const Board& b = *boards[i];
    const int total = b.total;
    const std::string state = total > 0 ? progressLine(b.phase, b.done, total, elapsed, lang)
                                        : std::string(text(T::Working, lang)) + ", " + seconds(
                                              std::chrono::duration<double>(elapsed).count(), lang);
    lines.push_back(padded(b.target.shown, w) + "  " + state);
  }
  return lines;
}

// Every target at once, each on a thread of its own; each board's lines as it ends.
std::vector<BoardResult> runSet(CliContext& base, const std::vector<Target>& set, const FileContent* hex,
                                const GangEnvironment& env) {
  std::vector<std::unique_ptr<Board>> boards;
  for (const Target& t : set) {
    boards.push_back(std::make_unique<Board>());
    boards.back()->target = t;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::size_t> endedOrder;
  const Clock::time_point start = Clock::now();

  for (const auto& b : boards)
    if (b->target.missing == nullptr) b->port = env.makePort ? env.makePort() : makeSystemPort();
  auto work = [&](std::size_t i) {
    runBoard(*boards[i], base, hex, start);
    std::lock_guard<std::mutex> lock(mutex);
    endedOrder.push_back(i);
    changed.notify_one();
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < boards.size(); ++i) {
    try {
      threads.emplace_back(work, i);
    } catch (const std::system_error&) {
      work(i);  // no thread to be had: this board runs now, the others meanwhile
    }
  }

  StatusBlock block(base.err, env.terminalColumns);
  std::vector<bool> ended(boards.size(), false);
  std::size_t printed = 0;
  while (printed < boards.size()) {
    std::vector<std::size_t> newly;
    {
      std::unique_lock<std::mutex> lock(mutex);
      const auto more = [&] { return endedOrder.size() > printed; };
      if (env.terminalColumns > 0)
        changed.wait_for(lock, kRedraw, more);
      else
        changed.wait(lock, more);
      newly.assign(endedOrder.begin() + static_cast<std::ptrdiff_t>(printed), endedOrder.end());
    }
    if (!newly.empty()) block.clear();
    for (const std::size_t i : newly) {
      ended[i] = true;
      printEnded(*boards[i], base);
    }
    printed += newly.size();
    if (env.terminalColumns > 0) block.draw(progressLines(boards, ended, start, base.lang));
  }
  block.clear();
  for (std::thread& t : threads) t.join();

  std::vector<BoardResult> results;
  for (const auto& b : boards) results.push_back(b->result);
  return results;
}

// Whether the command reads FILE, and with which options of the HEX reader.
bool readsFile(const CliContext& base, std::uint8_t& hexOptions) {
  switch (base.options.command) {
    case Command::Program: {
      const auto options = static_cast<std::uint8_t>(base.config.programOptions | opt::kProgramReadHex);
      hexOptions = programHexOptions(options);
      return (options & (opt::kProgramWriteFlash | opt::kProgramWriteUserId)) != 0;
    }
    case Command::Verify:
      hexOptions = verifyHexOptions(static_cast<std::uint8_t>(base.config.verifyOptions | opt::kVerifyReadHex));
      return true;
    default:
      return false;
  }
}

struct Totals {
  long passes = 0;
  long boards = 0;
  long failed = 0;
  int status = 0;  // of the first board that failed
  void add(const std::vector<BoardResult>& results) {
    ++passes;
    for (const BoardResult& r : results) {
      if (r.notReady) continue;
      ++boards;
      if (r.status == 0) continue;
      ++failed;
      if (status == 0) status = r.status;
    }
  }
};

int runOnce(CliContext& base, const std::vector<PortSelector>& selectors, const FileContent* hex,
            const GangEnvironment& env) {
  const unsigned long waitSeconds = base.options.waitSeconds;
  Look l;
  {
    std::optional<InterruptibleWait> wait;
    if (waitSeconds > 0 && !env.sleepUntil) wait.emplace();
    const auto deadline = Clock::now() + std::chrono::seconds(waitSeconds);
    bool announced = false;
    for (;;) {
      // A wait probes the named devices too, as one port's wait does.
      l = look(selectors, waitSeconds > 0, env);
      if (waitSeconds == 0 || complete(selectors, l)) break;
      if (!announced && !base.options.quiet)
        print(base.err, formatted(T::WaitingFirst, base.lang, {MessageArg{std::to_string(waitSeconds)}}));
      announced = true;
      const auto now = Clock::now();
      if (now >= deadline) break;
      const auto next = std::min(now + kWaitRoundMs, deadline);
      if (!(env.sleepUntil ? env.sleepUntil(next) : wait->sleepUntil(next))) break;
    }
  }
  const std::vector<Target> set = targets(selectors, l, false);
  // Nothing answers at all: said as for one board.
  if (std::all_of(set.begin(), set.end(), [](const Target& t) { return t.missing != nullptr; }))
    return reportNoBoard(base, *set.front().missing, set.front().search);
  const std::vector<BoardResult> results = runSet(base, set, hex, env);
  print(base.err, summaryText(results, base.lang));
  return gangStatus(results);
}

int runRepeat(CliContext& base, const std::vector<PortSelector>& selectors, const FileContent* hex,
              const GangEnvironment& env) {
  // Made before any board's thread, which then holds the interrupt back as
  // well: Ctrl+C is seen only while waiting for the next boards.
  std::optional<InterruptibleWait> wait;
  if (!env.sleepUntil) wait.emplace();
  const Language lang = base.lang;
  const bool quiet = base.options.quiet;
  NextSet next;
  Totals totals;
  if (!quiet) print(base.err, text(T::WaitingNext, lang));
  for (;;) {
    const Clock::time_point at = Clock::now();
    const std::vector<Target> answering = targets(selectors, look(selectors, true, env), true);
    std::vector<std::string> identities;
    for (const Target& t : answering) identities.push_back(t.identity);
    const std::vector<std::string> chosen = next.poll(identities);
    if (!chosen.empty()) {
      std::vector<Target> set;
      for (const Target& t : answering)
        if (std::find(chosen.begin(), chosen.end(), t.identity) != chosen.end()) set.push_back(t);
      std::vector<BoardResult> results = runSet(base, set, hex, env);
      for (std::size_t i = 0; i < results.size(); ++i) {
        if (!stoppedAnswering(results[i].status)) continue;
        results[i].notReady = true;
        next.release(set[i].identity);
      }
      totals.add(results);
      print(base.err, summaryText(results, lang));
      print(base.err, formatted(T::PassDone, lang,
                                {MessageArg{std::to_string(totals.passes)}, MessageArg{std::to_string(totals.boards)},
                                 MessageArg{std::to_string(totals.failed)}}));
      if (!quiet) print(base.err, text(T::WaitingNext, lang));
    }
    if (!(env.sleepUntil ? env.sleepUntil(at + kRepeatPoll) : wait->sleepUntil(at + kRepeatPoll))) break;
  }
  print(base.err, formatted(T::Ended, lang,
                            {MessageArg{std::to_string(totals.passes)}, MessageArg{std::to_string(totals.boards)},
                             MessageArg{std::to_string(totals.failed)}}));
  return totals.status;
}

}  // namespace

bool isGang(const CliOptions& options, const PortSelector& selector) {
  return options.repeat || options.ports.size() > 1 || selector.kind == PortSelector::Kind::All;
}

int runGang(CliContext& base, const std::vector<PortSelector>& selectors, const GangEnvironment& env) {
  const CliOptions& o = base.options;
  if (o.command == Command::Read || o.command == Command::Watch)
    return usageError(base, std::string(o.command == Command::Read ? "read" : "watch") +
                                " works on one board: give one --port, without --repeat");
  for (const PortSelector& s : selectors)
    if (s.kind == PortSelector::Kind::Auto)
      return usageError(base, "--port auto is the one board that answers; --port all takes every board that answers");
  if (o.repeat && o.waitSeconds > 0) return usageError(base, "--repeat waits for the boards itself; leave out --wait");

  // The file, read once for every board; a file that cannot be read or
  // parsed stops before any board is touched. The boards' own parses then
  // compare it with their chips.
  FileContent hex;
  const FileContent* shared = nullptr;
  std::uint8_t hexOptions = 0;
  if (readsFile(base, hexOptions)) {
    if (!hex.open(o.file)) {
      base.fileFailure = hex.failure();
      return report(base, rc::kCannotLoadFile);
    }
    FlashImage unchecked;
    int line = 1;
    const ResultCode parsed = parseHex(HexCursor{hex.begin(), hex.end()}, hexOptions, 0, unchecked, line);
    if (parsed < 0) return report(base, parsed, {static_cast<long long>(line)});
    shared = &hex;
  }
  return o.repeat ? runRepeat(base, selectors, shared, env) : runOnce(base, selectors, shared, env);
}

int gangStatus(const std::vector<BoardResult>& results) {
  for (const BoardResult& r : results)
    if (r.status != 0) return r.status;
  return 0;
}

std::string summaryText(const std::vector<BoardResult>& results, Language lang) {
  const std::string header = text(T::Header, lang);
  std::vector<std::vector<std::string>> rows;
  {
    std::vector<std::string> h;
    for (std::size_t from = 0;;) {
      const std::size_t bar = header.find('|', from);
      h.push_back(header.substr(from, bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    rows.push_back(h);
  }
  for (const BoardResult& r : results)
    rows.push_back({r.port, r.chip.empty() ? "-" : r.chip, resultText(r, lang), seconds(r.seconds, lang)});
  std::vector<std::size_t> widths(4, 0);
  for (const auto& row : rows)
    for (std::size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], width(row[k]));

  std::string s;
  for (const auto& row : rows) {
    // The time stands right-aligned after the result.
    std::string line;
    for (std::size_t k = 0; k < 3; ++k) line += padded(row[k], widths[k]) + "  ";
    line += std::string(widths[3] - width(row[3]), ' ') + row[3];
    s += line + "\n";
  }
  std::vector<std::string> failing, notReady;
  for (const BoardResult& r : results)
    if (r.status != 0) (r.notReady ? notReady : failing).push_back(r.port);
  const std::size_t counted = results.size() - notReady.size();
  s += std::to_string(counted) + " " + text(counted == 1 ? T::Board : T::Boards, lang);
  if (counted == 0) {
  } else if (failing.empty()) {
    s += std::string(": ") + text(T::AllSucceeded, lang);
  } else {
    s += ": ";
    s += formatted(T::SomeFailed, lang,
                   {MessageArg{std::to_string(counted - failing.size())}, MessageArg{std::to_string(failing.size())}});
    for (std::size_t i = 0; i < failing.size(); ++i) s += (i == 0 ? "" : ", ") + failing[i];
  }
  if (!notReady.empty()) {
    s += text(T::NotReadyAgain, lang);
    for (std::size_t i = 0; i < notReady.size(); ++i) s += (i == 0 ? "" : ", ") + notReady[i];
  }
  return s + "\n";
}

bool stoppedAnswering(int status) {
  for (const ResultCode code : {rc::kNoAnswer, rc::kCannotSend, rc::kNoReadData, rc::kCannotOpenPort})
    if (status == exitStatus(code)) return true;
  return false;
}

std::string prefixedLines(const std::string& port, const std::string& text) {
  std::string s;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t nl = text.find('\n', from);
    const std::size_t end = nl == std::string::npos ? text.size() : nl;
    s += port + ": " + text.substr(from, end - from) + "\n";
    from = end + 1;
  }
  return s;
}

std::vector<std::string> NextSet::poll(const std::vector<std::string>& answering) {
  // A board not seen now has gone: when it answers again it is a new one.
  for (auto it = taken_.begin(); it != taken_.end();)
    it = std::find(answering.begin(), answering.end(), *it) == answering.end() ? taken_.erase(it) : std::next(it);
  std::vector<std::string> fresh;
  for (const std::string& b : answering)
    if (!taken_.contains(b)) fresh.push_back(b);
  if (fresh.empty() || fresh != waiting_) {
    waiting_ = fresh;
    return {};
  }
  waiting_.clear();
  taken_.insert(fresh.begin(), fresh.end());
  return fresh;
}

void StatusBlock::draw(const std::vector<std::string>& lines) {
  if (columns_ <= 0) return;
  std::string s;
  if (shown_ > 0) s += "\x1b[" + std::to_string(shown_) + "A";
  s += "\r";
  // One column short of the width: a line that fills it would wrap on some terminals.
  const std::size_t fit = static_cast<std::size_t>(std::max(columns_ - 1, 1));
  for (const std::string& line : lines) s += "\x1b[2K" + cut(line, fit) + "\n";
  // What a longer block left below.
  s += "\x1b[J";
  print(stream_, s);
  shown_ = static_cast<int>(lines.size());
}

void StatusBlock::clear() {
  if (columns_ <= 0 || shown_ == 0) return;
  print(stream_, "\x1b[" + std::to_string(shown_) + "A\r\x1b[J");
  shown_ = 0;
}

}  // namespace velmo::cli
