// tamrin-sim: a simulated chip with the Tamrin boot loader behind a pseudo-terminal.
//
// Prints the terminal's path as the first line of stdout, then answers every
// request written to it until SIGINT, SIGTERM or SIGHUP. SIGUSR1 resets the
// chip into its boot loader, as the board's reset button would. One read of the
// master (plus whatever is immediately behind it) is one request; its reply is
// written at an absolute deadline measured from the request's arrival, so an
// injected latency adds exactly that much to a round trip.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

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
    "  --moving              make registers move as on a running chip: TMR0 counts every\n"
    "                        10 ms, ADRES follows a 5 s sine, PORTA bit 5 (RA5) blinks at 1 Hz\n"
    "  --log FILE            write one line per exchange to FILE\n"
    "  --link PATH           make PATH a symbolic link to the terminal while serving\n"
    "  --help                show this text\n"
    "\n"
    "Requests are counted from 1; a block write's data phase counts as a request.\n"
    "Once the application was started (\"R\") the chip answers nothing; SIGUSR1\n"
    "resets it into the boot loader, as the board's reset button would.\n"
    "Exit status: 0 when stopped by a signal, 64 bad option, 65 HEX file not loaded,\n"
    "71 system failure.\n";

struct Options {
  std::uint16_t deviceId = 0x3023;
  std::string hexPath;
  std::string logPath;
  std::string linkPath;
  long latencyMs = 0;
  bool moving = false;
  velmo::sim::Faults faults;
};

// Closes a descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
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
    if (name == "--moving") {
      if (haveValue) return usageError("option '--moving' takes no value");
      options.moving = true;
      continue;
    }
    static const char* const kWithValue[] = {"--chip",     "--device-id",   "--hex",         "--latency-ms",
                                             "--no-reply-from", "--late-reply", "--short-block", "--status",
                                             "--log",      "--link"};
    bool known = false;
    for (const char* option : kWithValue) known = known || name == option;
    if (!known) return usageError("unknown option '" + name + "'");
    if (!haveValue) {
      if (i + 1 >= argc) return usageError("option '" + name + "' needs a value");
      value = argv[++i];
    }

    long number = 0;
    long second = 0;
    const std::string bad = "invalid value '" + value + "' for " + name;
    if (name == "--chip") {
      const std::uint16_t id = velmo::sim::deviceIdForChipName(value);
      if (id == 0) return usageError("unknown chip '" + value + "' (1454, 1455, 1458, 1459, LF1454 ... LF1459)");
      options.deviceId = id;
    } else if (name == "--device-id") {
      if (!parseNumber(value, 0, 0x3FFF, number)) return usageError(bad + " (a 14-bit word such as 0x3023)");
      options.deviceId = static_cast<std::uint16_t>(number);
    } else if (name == "--hex") {
      options.hexPath = value;
    } else if (name == "--log") {
      options.logPath = value;
    } else if (name == "--link") {
      options.linkPath = value;
    } else if (name == "--latency-ms") {
      if (!parseNumber(value, 0, 60000, number)) return usageError(bad + " (0 to 60000)");
      options.latencyMs = number;
    } else if (name == "--no-reply-from") {
      if (!parseNumber(value, 1, LONG_MAX, number)) return usageError(bad + " (a request number from 1)");
      options.faults.noReplyFrom = number;
    } else if (name == "--late-reply") {
      second = options.faults.lateMs;
      if (!parsePair(value, number, second, 60000, false)) return usageError(bad + " (N or N:MS, MS up to 60000)");
      options.faults.lateReplyAt = number;
      options.faults.lateMs = static_cast<int>(second);
    } else if (name == "--short-block") {
      second = static_cast<long>(options.faults.shortBlockBytes);
      if (!parsePair(value, number, second, 63, false)) return usageError(bad + " (N or N:K, K from 0 to 63)");
      options.faults.shortBlockAt = number;
      options.faults.shortBlockBytes = static_cast<std::size_t>(second);
    } else if (name == "--status") {
      if (!parsePair(value, number, second, 255, true)) return usageError(bad + " (N:S, S from 0 to 255)");
      options.faults.statusAt = number;
      options.faults.status = static_cast<std::uint8_t>(second);
    }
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

// How long before a reply's deadline the simulator stops sleeping and watches the clock.
constexpr long kSpinUs = 200;

timespec addUs(timespec t, long us) {
  long long ns = static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec + us * 1000LL;
  t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return t;
}

int systemError(const char* what) {
  std::fprintf(stderr, "tamrin-sim: %s: %s\n", what, std::strerror(errno));
  return kExitSystem;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parseOptions(argc, argv, options); status != 0) return status < 0 ? 0 : status;

  velmo::sim::Chip chip(options.deviceId);
  if (!options.hexPath.empty()) {
    std::string error;
    if (!velmo::sim::preloadHex(chip.memory, options.hexPath, error)) {
      std::fprintf(stderr, "tamrin-sim: %s\n", error.c_str());
      return kExitBadHex;
    }
  }
  chip.faults = options.faults;
  chip.moving = options.moving;

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
  if (!options.logPath.empty()) {
    log.reset(std::fopen(options.logPath.c_str(), "w"));
    if (!log) return systemError(options.logPath.c_str());
    std::setvbuf(log.get(), nullptr, _IOLBF, 0);
  }

  // The signals stay blocked except while waiting for a request, so a stop
  // request is never lost between the check and the wait.
  sigset_t stopSignals;
  sigset_t waitMask;
  sigemptyset(&stopSignals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&stopSignals, s);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  action.sa_handler = onResetSignal;
  sigaction(SIGUSR1, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  Fd master(::posix_openpt(O_RDWR | O_NOCTTY));
  if (master.get() < 0) return systemError("posix_openpt");
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return systemError("grantpt/unlockpt");
  const char* name = ::ptsname(master.get());
  if (name == nullptr) return systemError("ptsname");
  const std::string slavePath = name;
  ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  if (::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK) != 0)
    return systemError("fcntl");

  // Holding the slave open keeps the terminal alive between clients: the
  // master never sees a hang-up when one of them closes.
  Fd slave(::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0) return systemError(slavePath.c_str());
  termios tio{};
  if (::tcgetattr(slave.get(), &tio) != 0) return systemError("tcgetattr");
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(slave.get(), TCSANOW, &tio) != 0) return systemError("tcsetattr");

  LinkGuard link;
  if (!options.linkPath.empty()) {
    std::string error;
    if (!link.make(options.linkPath, slavePath, error)) {
      std::fprintf(stderr, "tamrin-sim: %s\n", error.c_str());
      return kExitSystem;
    }
  }

#ifdef PR_SET_TIMERSLACK
  // Replies are due at exact deadlines; the default timer slack would add tens of microseconds.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif

  std::printf("%s\n", slavePath.c_str());
  std::fflush(stdout);

  // The moving registers count from here.
  timespec started{};
  clock_gettime(CLOCK_MONOTONIC, &started);

  std::vector<std::uint8_t> chunk(4096);
  std::vector<std::uint8_t> reply;
  reply.reserve(128);
  while (!stopRequested) {
    if (resetRequested) {
      resetRequested = 0;
      chip.resetIntoBootLoader();
    }
    pollfd p{master.get(), POLLIN, 0};
    const int ready = ::ppoll(&p, 1, nullptr, &waitMask);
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

    // A request written in one write() is one chunk: take what is already behind the first bytes.
    std::size_t n = 0;
    while (n < chunk.size()) {
      const ssize_t r = ::read(master.get(), chunk.data() + n, chunk.size() - n);
      if (r <= 0) break;
      n += static_cast<std::size_t>(r);
      pollfd more{master.get(), POLLIN, 0};
      if (::poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) break;
    }
    if (n == 0) continue;

    reply.clear();
    int delayMs = 0;
    chip.receive(chunk.data(), n, reply, delayMs);
    if (!reply.empty()) {
      const long waitMs = options.latencyMs + delayMs;
      if (waitMs > 0) {
        // A stop request may cut a long delay short; the reply is then never sent.
        const timespec deadline = addMs(arrival, waitMs);
        // Sleep until shortly before the deadline, then watch the clock for
        // the rest: a wake-up from sleep comes up to a few hundred
        // microseconds late, which would make every reply late by as much.
        const timespec early = addUs(deadline, -kSpinUs);
        sigprocmask(SIG_SETMASK, &waitMask, nullptr);
        while (!stopRequested && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &early, nullptr) == EINTR) {
        }
        sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
        timespec now{};
        do clock_gettime(CLOCK_MONOTONIC, &now);
        while (!stopRequested && (now.tv_sec < deadline.tv_sec ||
                                  (now.tv_sec == deadline.tv_sec && now.tv_nsec < deadline.tv_nsec)));
      }
      if (!stopRequested && !writeReply(master.get(), reply))
        std::fputs("tamrin-sim: a reply could not be delivered\n", stderr);
    }
    if (log)
      for (const auto& exchange : chip.log) logExchange(log.get(), exchange);
    chip.log.clear();
  }
  return 0;
}
