// tamrin-sim: a simulated chip with the Tamrin boot loader behind a pseudo-terminal.
//
// Prints the terminal's path as the first line of stdout, then answers every
// request written to it until SIGINT, SIGTERM or SIGHUP. SIGUSR1 resets the
// chip into its boot loader, as the board's reset button would: what the chip
// has not answered yet is lost (a request still unread, a reply still waiting
// for its time, the data phase of a block write whose header came before),
// never half answered. One read of the
// master (plus whatever is immediately behind it) is one request; its reply is
// written at an absolute deadline measured from the request's arrival, so an
// injected latency adds that much to a round trip, to within a few microseconds
// on average. With --hold-replies a reply that is ready while no program has
// the terminal open waits, as a board keeps it in its USB endpoint until the
// port is read again, and goes out just after the next program opened it
// (inotify tells the opens and closes of the terminal).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/prompt_wake_ups.h"
#include "base/unique_fd.h"
#include "sim/chip.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitBadHex = 65;
constexpr int kExitSystem = 71;

volatile sig_atomic_t stopRequested = 0;
extern "C" void onStopSignal(int) { stopRequested = 1; }
volatile sig_atomic_t resetRequested = 0;
extern "C" void onResetSignal(int) { resetRequested = 1; }

const char kUsage[] =
    "Usage: tamrin-sim [OPTION]...\n"
    "A simulated PIC16F145x with the Tamrin USB boot loader, behind a pseudo-terminal.\n"
    "Prints the terminal's path as the first line, then serves until interrupted.\n"
    "\n"
    "  --chip NAME           1454, 1455, 1458, 1459, LF1454, LF1455, LF1458 or LF1459 (default 1459)\n"
    "  --device-id ID        device ID word, e.g. 0x3023 (the later of --chip and --device-id counts)\n"
    "  --hex FILE            preload program memory and configuration words from an Intel HEX file\n"
    "  --latency-ms N        answer every request N ms after it arrived\n"
    "  --no-reply-from N     from request N on, hang: nothing is carried out or answered\n"
    "  --late-reply N[:MS]   answer request N MS ms late (default 250)\n"
    "  --short-block N[:K]   if request N is a block read, answer only K bytes (default 40)\n"
    "  --status N:S          answer status S to request N (a write, start or unknown request)\n"
    "  --hold-replies        a reply that is ready while no program has the terminal open\n"
    "                        waits, as in a board's USB endpoint, and goes out 2 ms after\n"
    "                        the next program opened it\n"
    "  --moving              make registers move as on a running chip: TMR0 counts every\n"
    "                        10 ms, ADRES follows a 5 s sine, PORTA bit 5 (RA5) blinks at 1 Hz\n"
    "  --log FILE            write one line per exchange to FILE\n"
    "  --link PATH           make PATH a symbolic link to the terminal while serving\n"
    "  --help                show this text\n"
    "\n"
    "Requests are counted from 1; a block write's data phase counts as a request.\n"
    "Once the application was started (\"R\") the chip answers nothing; SIGUSR1\n"
    "resets it into the boot loader, as the board's reset button would. What it\n"
    "has not answered then is lost, never half answered.\n"
    "Exit status: 0 when stopped by a signal, 64 bad option, 65 HEX file not loaded,\n"
    "71 system failure.\n";

struct Options {
  std::uint16_t deviceId = 0x3023;
  std::string hexPath;
  std::string logPath;
  std::string linkPath;
  long latencyMs = 0;
  bool moving = false;
  bool holdReplies = false;
  velmo::sim::Faults faults;
};

// Removes the symbolic link on exit, but only while it still points at our terminal.
class LinkGuard {
 public:
  LinkGuard() = default;
  ~LinkGuard() {
    if (path_.empty()) return;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path_.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == target_) ::unlink(path_.c_str());
  }
  LinkGuard(const LinkGuard&) = delete;
  LinkGuard& operator=(const LinkGuard&) = delete;

  // A stale link left by an earlier run is replaced; any other file is not.
  bool make(const std::string& path, const std::string& target, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        error = path + " exists and is not a symbolic link";
        return false;
      }
      ::unlink(path.c_str());
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    path_ = path;
    target_ = target;
    return true;
  }

 private:
  std::string path_;
  std::string target_;
};

bool parseNumber(const std::string& text, long min, long max, long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < min || value > max) return false;
  out = value;
  return true;
}

// "N" or "N:M"; M keeps its default when absent unless it is required.
bool parsePair(const std::string& text, long& first, long& second, long secondMax, bool secondRequired) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return !secondRequired && parseNumber(text, 1, LONG_MAX, first);
  return parseNumber(text.substr(0, colon), 1, LONG_MAX, first) &&
         parseNumber(text.substr(colon + 1), 0, secondMax, second);
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "tamrin-sim: %s\nTry 'tamrin-sim --help'.\n", message.c_str());
  return kExitUsage;
}

// The options that take a value, each with what it does to the options; an
// apply returns the complaint about a value it refuses, empty when it takes it.
// `bad` is the complaint's start: "invalid value 'V' for --NAME".
struct ValueOption {
  const char* name;
  std::string (*apply)(const std::string& value, const std::string& bad, Options& options);
};

const ValueOption kValueOptions[] = {
    {"--chip",
     [](const std::string& value, const std::string&, Options& o) -> std::string {
       const std::uint16_t id = velmo::sim::deviceIdForChipName(value);
       if (id == 0) return "unknown chip '" + value + "' (1454, 1455, 1458, 1459, LF1454 ... LF1459)";
       o.deviceId = id;
       return {};
     }},
    {"--device-id",
     [](const std::string& value, const std::string& bad, Options& o) -> std::string {
       long number = 0;
       if (!parseNumber(value, 0, 0x3FFF, number)) return bad + " (a 14-bit word such as 0x3023)";
       o.deviceId = static_cast<std::uint16_t>(number);
       return {};
     }},
    {"--hex",
     [](const std::string& value, const std::string&, Options& o) -> std::string {
       o.hexPath = value;
       return {};
     }},
    {"--latency-ms",
     [](const std::string& value, const std::string& bad, Options& o) -> std::string {
       long number = 0;
       if (!parseNumber(value, 0, 60000, number)) return bad + " (0 to 60000)";
       o.latencyMs = number;
       return {};
     }},
    {"--no-reply-from",
     [](const std::string& value, const std::string& bad, Options& o) -> std::string {
       long number = 0;
       if (!parseNumber(value, 1, LONG_MAX, number)) return bad + " (a request number from 1)";
       o.faults.noReplyFrom = number;
       return {};
     }},
    {"--late-reply",
     [](const std::string& value, const std::string& bad, Options& o) -> std::string {
       long number = 0;
       long ms = o.faults.lateMs;
       if (!parsePair(value, number, ms, 60000, false)) return bad + " (N or N:MS, MS up to 60000)";
       o.faults.lateReplyAt = number;
       o.faults.lateMs = static_cast<int>(ms);
       return {};
     }},
    {"--short-block",
     [](const std::string& value, const std::string& bad, Options& o) -> std::string {
       long number = 0;
       long bytes = static_cast<long>(o.faults.shortBlockBytes);
       if (!parsePair(value, number, bytes, 63, false)) return bad + " (N or N:K, K from 0 to 63)";
       o.faults.shortBlockAt = number;
       o.faults.shortBlockBytes = static_cast<std::size_t>(bytes);
       return {};
     }},
    {"--status",
     [](const std::string& value, const std::string& bad, Options& o) -> std::string {
       long number = 0;
       long status = 0;
       if (!parsePair(value, number, status, 255, true)) return bad + " (N:S, S from 0 to 255)";
       o.faults.statusAt = number;
       o.faults.status = static_cast<std::uint8_t>(status);
       return {};
     }},
    {"--log",
     [](const std::string& value, const std::string&, Options& o) -> std::string {
       o.logPath = value;
       return {};
     }},
    {"--link",
     [](const std::string& value, const std::string&, Options& o) -> std::string {
       o.linkPath = value;
       return {};
     }},
};

const ValueOption* findValueOption(const std::string& name) {
  for (const ValueOption& option : kValueOptions)
    if (name == option.name) return &option;
  return nullptr;
}

// 0 when the options are sound, -1 after --help, else the exit status.
int parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    bool haveValue = false;
    if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      haveValue = true;
    }
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    }
    if (name == "--moving" || name == "--hold-replies") {
      if (haveValue) return usageError("option '" + name + "' takes no value");
      (name == "--moving" ? options.moving : options.holdReplies) = true;
      continue;
    }
    const ValueOption* option = findValueOption(name);
    if (option == nullptr) return usageError("unknown option '" + name + "'");
    if (!haveValue) {
      if (i + 1 >= argc) return usageError("option '" + name + "' needs a value");
      value = argv[++i];
    }
    const std::string complaint = option->apply(value, "invalid value '" + value + "' for " + name, options);
    if (!complaint.empty()) return usageError(complaint);
  }
  return 0;
}

void logExchange(std::FILE* log, const velmo::sim::Exchange& exchange) {
  std::fprintf(log, "#%ld ->", exchange.number);
  for (std::uint8_t b : exchange.request) std::fprintf(log, " %02X", b);
  std::fputs(" | <-", log);
  if (exchange.reply.empty()) std::fputs(" (none)", log);
  for (std::uint8_t b : exchange.reply) std::fprintf(log, " %02X", b);
  if (exchange.delayMs > 0) std::fprintf(log, " (late %d ms)", exchange.delayMs);
  std::fputc('\n', log);
}

// Writes the whole reply; a client that stops reading for a second loses it.
bool writeReply(int fd, const std::vector<std::uint8_t>& reply) {
  std::size_t done = 0;
  while (done < reply.size()) {
    const ssize_t r = ::write(fd, reply.data() + done, reply.size() - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
  }
  return true;
}

timespec addMs(timespec t, long ms) {
  t.tv_sec += ms / 1000;
  t.tv_nsec += (ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  return t;
}

long long nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

timespec fromNanoseconds(long long ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return t;
}

// How long before a reply's deadline the simulator stops sleeping and
// watches the clock. A wake-up from sleep comes late, by some tens of
// microseconds on an idle machine and by a few hundred now and then on a busy
// one; a reply sent on waking would be late by as much. The lead follows the
// average lateness of the recent wake-ups, so that most of them come just
// before the deadline and watch the clock for a few microseconds, and the
// others are late by a few. A lead that covered nearly every wake-up would
// cost more than it gains: sixteen simulators watching the clock for 200 us
// each round trip kept two cores busy, and that competition made every
// process's wake-ups later, the replies included.
class WakeLead {
 public:
  static constexpr long long kMostNs = 200000;

  long long ns() const { return leadNs_; }

  // A wake-up came lateNs after the time asked for.
  void saw(long long lateNs) {
    const long long late = std::clamp(lateNs, 0LL, kMostNs);
    leadNs_ += (late - leadNs_) / 16;
  }

 private:
  long long leadNs_ = 50000;
};

int systemError(const char* what) {
  std::fprintf(stderr, "tamrin-sim: %s: %s\n", what, std::strerror(errno));
  return kExitSystem;
}

// The chip the options describe, its memory preloaded from --hex. 0 or the exit status.
int setUpChip(const Options& options, velmo::sim::Chip& chip) {
  if (!options.hexPath.empty()) {
    std::string error;
    if (!velmo::sim::preloadHex(chip.memory, options.hexPath, error)) {
      std::fprintf(stderr, "tamrin-sim: %s\n", error.c_str());
      return kExitBadHex;
    }
  }
  chip.faults = options.faults;
  chip.moving = options.moving;
  return 0;
}

using LogFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The exchange log of --log, line-buffered; none without it. 0 or the exit status.
int openLog(const Options& options, LogFile& log) {
  if (options.logPath.empty()) return 0;
  log.reset(std::fopen(options.logPath.c_str(), "w"));
  if (!log) return systemError(options.logPath.c_str());
  std::setvbuf(log.get(), nullptr, _IOLBF, 0);
  return 0;
}

// The signals stay blocked except while waiting for a request, so a stop
// request is never lost between the check and the wait.
struct StopSignals {
  sigset_t stop;  // SIGINT, SIGTERM, SIGHUP, and SIGUSR1 (reset)
  sigset_t wait;  // the mask while waiting: as before blocking them
};

StopSignals setUpSignals() {
  StopSignals signals{};
  sigemptyset(&signals.stop);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&signals.stop, s);
  sigprocmask(SIG_BLOCK, &signals.stop, &signals.wait);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  action.sa_handler = onResetSignal;
  sigaction(SIGUSR1, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return signals;
}

struct Terminal {
  velmo::UniqueFd master;
  // Holding the slave open keeps the terminal alive between clients: the
  // master never sees a hang-up when one of them closes.
  velmo::UniqueFd slave;
  std::string slavePath;
};

// A raw pseudo-terminal, its master non-blocking. 0 or the exit status.
int openTerminal(Terminal& terminal) {
  terminal.master = velmo::UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY));
  const int master = terminal.master.get();
  if (master < 0) return systemError("posix_openpt");
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return systemError("grantpt/unlockpt");
  const char* name = ::ptsname(master);
  if (name == nullptr) return systemError("ptsname");
  terminal.slavePath = name;
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) return systemError("fcntl");

  terminal.slave = velmo::UniqueFd(::open(terminal.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.slave.get() < 0) return systemError(terminal.slavePath.c_str());
  termios tio{};
  if (::tcgetattr(terminal.slave.get(), &tio) != 0) return systemError("tcgetattr");
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(terminal.slave.get(), TCSANOW, &tio) != 0) return systemError("tcsetattr");
  return 0;
}

// Waits until waitMs after arrival; a stop or reset request may cut it short. Sleeps
// until the lead before the deadline, then watches the clock for the rest.
void waitForReplyTime(const timespec& arrival, long waitMs, const StopSignals& signals, WakeLead& lead) {
  const long long deadline = nanoseconds(addMs(arrival, waitMs));
  const long long wakeAt = deadline - lead.ns();
  const timespec early = fromNanoseconds(wakeAt);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (nanoseconds(now) < wakeAt) {
    sigprocmask(SIG_SETMASK, &signals.wait, nullptr);
    int slept = EINTR;
    while (!stopRequested && !resetRequested &&
           (slept = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &early, nullptr)) == EINTR) {
    }
    sigprocmask(SIG_BLOCK, &signals.stop, nullptr);
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Only a sleep that ran its course tells how late a wake-up comes.
    if (slept == 0) lead.saw(nanoseconds(now) - wakeAt);
  }
  while (!stopRequested && !resetRequested && nanoseconds(now) < deadline) clock_gettime(CLOCK_MONOTONIC, &now);
}

// A request written in one write() is one chunk: takes what is already behind the first bytes.
std::size_t readRequest(int fd, std::vector<std::uint8_t>& chunk) {
  std::size_t n = 0;
  while (n < chunk.size()) {
    const ssize_t r = ::read(fd, chunk.data() + n, chunk.size() - n);
    if (r <= 0) break;
    n += static_cast<std::size_t>(r);
    pollfd more{fd, POLLIN, 0};
    if (::poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) break;
  }
  return n;
}

// How many programs besides this one have the terminal open, from the
// terminal's open and close events; the simulator's own descriptor was
// opened before the watch began.
class Clients {
 public:
  // Without a watch (no --hold-replies, or inotify refused) the terminal always counts as open.
  bool watch(const std::string& slavePath) {
    fd_ = velmo::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_) return false;
    return ::inotify_add_watch(fd_.get(), slavePath.c_str(), IN_OPEN | IN_CLOSE) >= 0;
  }

  // Takes the events that came; with waitMs, waits that long for the first.
  void update(int waitMs) {
    if (!fd_) return;
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t r = ::read(fd_.get(), buf, sizeof buf);
      if (r <= 0) return;
      for (ssize_t at = 0; at < r;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_OPEN) ++open_;
        if ((e->mask & IN_CLOSE) && open_ > 0) --open_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  bool anyOpen() const { return !fd_ || open_ > 0; }

 private:
  velmo::UniqueFd fd_;
  int open_ = 0;
};

// With --hold-replies: while no program has the terminal open, the reply
// waits for the next one, and goes out 2 ms after it opened the terminal
// (after the flush of its open). A stop request cuts the wait short.
void holdWhileClosed(Clients& clients) {
  clients.update(0);
  if (clients.anyOpen()) return;
  while (!stopRequested && !clients.anyOpen()) clients.update(50);
  timespec soon{0, 2000000};
  while (!stopRequested && clock_nanosleep(CLOCK_MONOTONIC, 0, &soon, &soon) == EINTR) {
  }
}

// Answers requests on the master until a stop signal: 0, or the exit status
// when the terminal fails.
int serve(int master, velmo::sim::Chip& chip, const Options& options, std::FILE* log, const StopSignals& signals,
          Clients& clients) {
  // The moving registers count from here.
  timespec started{};
  clock_gettime(CLOCK_MONOTONIC, &started);

  WakeLead lead;
  std::vector<std::uint8_t> chunk(4096);
  std::vector<std::uint8_t> reply;
  reply.reserve(128);
  while (!stopRequested) {
    if (resetRequested) {
      resetRequested = 0;
      chip.resetIntoBootLoader();
      // Requests that came before the reset went to what ran then.
      ::tcflush(master, TCIFLUSH);
    }
    pollfd p{master, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, nullptr, &signals.wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return systemError("poll");
    }
    if (p.revents & (POLLERR | POLLNVAL | POLLHUP)) {
      std::fputs("tamrin-sim: the terminal failed\n", stderr);
      return kExitSystem;
    }
    timespec arrival{};
    clock_gettime(CLOCK_MONOTONIC, &arrival);
    chip.advanceTo(std::chrono::microseconds((arrival.tv_sec - started.tv_sec) * 1000000LL +
                                             (arrival.tv_nsec - started.tv_nsec) / 1000));

    const std::size_t n = readRequest(master, chunk);
    if (n == 0) continue;
    // A reset that came with the request: the request is lost with the rest.
    if (resetRequested) continue;

    reply.clear();
    int delayMs = 0;
    chip.receive(chunk.data(), n, reply, delayMs);
    bool send = false;
    if (!reply.empty()) {
      const long waitMs = options.latencyMs + delayMs;
      // A stop or reset during the wait means the reply is never sent.
      if (waitMs > 0) waitForReplyTime(arrival, waitMs, signals, lead);
      if (options.holdReplies) holdWhileClosed(clients);
      send = !stopRequested && !resetRequested;
    }
    // Logged before the reply goes out: a client that has its reply finds
    // the exchange in the log already.
    if (log)
      for (const auto& exchange : chip.log) logExchange(log, exchange);
    chip.log.clear();
    if (send && !writeReply(master, reply)) std::fputs("tamrin-sim: a reply could not be delivered\n", stderr);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parseOptions(argc, argv, options); status != 0) return status < 0 ? 0 : status;

  velmo::sim::Chip chip(options.deviceId);
  if (const int status = setUpChip(options, chip); status != 0) return status;
  LogFile log(nullptr, std::fclose);
  if (const int status = openLog(options, log); status != 0) return status;

  const StopSignals signals = setUpSignals();
  Terminal terminal;
  if (const int status = openTerminal(terminal); status != 0) return status;

  LinkGuard link;
  if (!options.linkPath.empty()) {
    std::string error;
    if (!link.make(options.linkPath, terminal.slavePath, error)) {
      std::fprintf(stderr, "tamrin-sim: %s\n", error.c_str());
      return kExitSystem;
    }
  }

  // Replies are due at exact deadlines: the default timer slack would add tens
  // of microseconds, and a busy machine's long slices milliseconds.
  const velmo::PromptWakeUps promptWakeUps;

  // Watched before anyone is told where the terminal is, so that no open goes uncounted.
  Clients clients;
  if (options.holdReplies && !clients.watch(terminal.slavePath)) return systemError("inotify");
  std::printf("%s\n", terminal.slavePath.c_str());
  std::fflush(stdout);
  return serve(terminal.master.get(), chip, options, log.get(), signals, clients);
}
