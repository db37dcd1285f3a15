// velmo-cli's gang: one thread, context and reporter per board, a set of boards at a time, and --repeat.
#include "cli/gang.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/messages.h"
#include "base/text.h"
#include "cli/gang_boards.h"
#include "cli/link_trace.h"
#include "cli/terminal.h"
#include "firmware/file_io.h"
#include "firmware/hex_reader.h"
#include "firmware/option_bits.h"
#include "registers/chip_identification.h"

namespace velmo::cli {

namespace {

using Clock = std::chrono::steady_clock;

// One board while it runs; its result read only after it has ended.
struct Board {
  Target target;
  std::unique_ptr<PortBackend> port;  // of its link; none for an entry that found no board
  BoardResult result;
};

// The chip the command identified, from the configuration block it read.
std::string chipOf(const FlashImage& image) {
  const auto id = decodeDeviceId(image.configWords[kDeviceIdWord]);
  return id ? id->name : std::string();
}

void runBoard(Board& b, CliContext& base, std::size_t tagWidth, Clock::time_point start) {
  CliContext c(base.options, base.reporter.output());
  c.lang = base.lang;
  c.config = base.config;
  c.hexText = base.hexText;
  c.hexGiven = base.hexGiven;
  c.portSource = base.portSource;
  c.reporter.setPort(b.target.shown);
  c.reporter.setTagged(tagWidth);
  int status;
  if (b.target.missing != nullptr) {
    status = reportNoBoard(c, *b.target.missing, b.target.search);
  } else {
    c.reporter.working();
    c.link.port = std::move(b.port);
    c.link.deviceName = [device = b.target.device] { return device; };
    c.link.onClosed = [&c] { c.chipVariant = 0; };
    c.started = Clock::now();
    traceLink(c.link, c.reporter, c.started);
    status = runCommand(c, PortSelector{});
    closeLink(c.link);
  }
  c.reporter.endProgress();
  BoardResult& r = b.result;
  r.port = b.target.shown;
  r.status = status;
  r.chip = chipOf(c.image);
  if (status != 0) r.message = c.reporter.reported();
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

// Every target at once, each on a thread of its own.
std::vector<BoardResult> runSet(CliContext& base, const std::vector<Target>& set, const GangEnvironment& env) {
  std::vector<std::unique_ptr<Board>> boards;
  std::size_t tagWidth = 0;
  for (const Target& t : set) {
    boards.push_back(std::make_unique<Board>());
    boards.back()->target = t;
    tagWidth = std::max(tagWidth, utf8Chars(t.shown));
  }
  const Clock::time_point start = Clock::now();
  for (const auto& b : boards)
    if (b->target.missing == nullptr) b->port = env.makePort ? env.makePort() : makeSystemPort();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < boards.size(); ++i) {
    try {
      threads.emplace_back([&, i] { runBoard(*boards[i], base, tagWidth, start); });
    } catch (const std::system_error&) {
      runBoard(*boards[i], base, tagWidth, start);  // no thread to be had: this board runs now, the others meanwhile
    }
  }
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

double secondsFrom(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int runOnce(CliContext& base, const std::vector<PortSelector>& selectors, const GangEnvironment& env) {
  const unsigned long waitSeconds = base.options.waitSeconds;
  const Clock::time_point start = Clock::now();
  Look l;
  {
    std::optional<InterruptibleWait> wait;
    if (waitSeconds > 0 && !env.sleepUntil) wait.emplace();
    const auto deadline = Clock::now() + std::chrono::seconds(waitSeconds);
    bool announced = false;
    for (;;) {
      // A wait probes the named devices too, as one port's wait does.
      l = look(selectors, waitSeconds > 0, env.find);
      if (waitSeconds == 0 || complete(selectors, l)) break;
      if (!announced) base.reporter.note(TextId::GangWaitingFirst, {std::to_string(waitSeconds)});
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
  const std::vector<BoardResult> results = runSet(base, set, env);
  base.reporter.summary(results, secondsFrom(start));
  return gangStatus(results);
}

int runRepeat(CliContext& base, const std::vector<PortSelector>& selectors, const GangEnvironment& env) {
  // Made before any board's thread, which then holds the interrupt back as
  // well: Ctrl+C is seen only while waiting for the next boards.
  std::optional<InterruptibleWait> wait;
  if (!env.sleepUntil) wait.emplace();
  NextSet next;
  Totals totals;
  base.reporter.note(TextId::GangWaitingNext);
  for (;;) {
    const Clock::time_point at = Clock::now();
    const std::vector<Target> answering = targets(selectors, look(selectors, true, env.find), true);
    std::vector<std::string> identities;
    for (const Target& t : answering) identities.push_back(t.identity);
    const std::vector<std::string> chosen = next.poll(identities);
    if (!chosen.empty()) {
      std::vector<Target> set;
      for (const Target& t : answering)
        if (std::find(chosen.begin(), chosen.end(), t.identity) != chosen.end()) set.push_back(t);
      std::vector<BoardResult> results = runSet(base, set, env);
      // A board that stopped answering (a reset does that) is not ready: not
      // counted, and taken again by the next set it answers in.
      for (std::size_t i = 0; i < results.size(); ++i) {
        if (!stoppedAnswering(results[i].status)) continue;
        results[i].notReady = true;
        next.release(set[i].identity);
      }
      totals.add(results);
      base.reporter.summary(results, secondsFrom(at), totals.passes);
      base.reporter.note(TextId::GangPassDone,
                         {std::to_string(totals.passes), std::to_string(totals.boards), std::to_string(totals.failed)},
                         true);
      base.reporter.note(TextId::GangWaitingNext);
    }
    if (!(env.sleepUntil ? env.sleepUntil(at + kRepeatPoll) : wait->sleepUntil(at + kRepeatPoll))) break;
  }
  base.reporter.note(TextId::GangEnded,
                     {std::to_string(totals.passes), std::to_string(totals.boards), std::to_string(totals.failed)}, true);
  return totals.status;
}

}  // namespace

bool isGang(const CliOptions& options, const PortSelector& selector) {
  return options.repeat || options.ports.size() > 1 || selector.kind == PortSelector::Kind::All;
}

int runGang(CliContext& base, const std::vector<PortSelector>& selectors, const GangEnvironment& env) {
  const CliOptions& o = base.options;
  if (o.command == Command::Read || o.command == Command::Watch)
    return base.reporter.usageError(
        namedText(TextId::GangOneBoard, base.lang, {o.command == Command::Read ? "read" : "watch"}));
  for (const PortSelector& s : selectors)
    if (s.kind == PortSelector::Kind::Auto) return base.reporter.usageError(namedText(TextId::GangAutoIsOne, base.lang));
  if (o.repeat && o.waitSeconds > 0) return base.reporter.usageError(namedText(TextId::GangRepeatWaits, base.lang));

  // The file, read once for every board; a file that cannot be read or
  // parsed stops before any board is touched. The boards' own parses then
  // compare it with their chips.
  FileContent hex;
  std::uint8_t hexOptions = 0;
  if (readsFile(base, hexOptions)) {
    if (!base.hexGiven) {
      if (!hex.open(o.file)) {
        base.fileFailure = hex.failure();
        return report(base, rc::kCannotLoadFile);
      }
      base.hexText = std::span<const std::uint8_t>(hex.begin(), hex.size());
      base.hexGiven = true;
    }
    FlashImage unchecked;
    int line = 1;
    const ResultCode parsed = parseHex(HexCursor{base.hexText.data(), base.hexText.data() + base.hexText.size()},
                                       hexOptions, 0, unchecked, line);
    if (parsed < 0) return report(base, parsed, {static_cast<long long>(line)});
  }
  return o.repeat ? runRepeat(base, selectors, env) : runOnce(base, selectors, env);
}

}  // namespace velmo::cli
