// End-to-end tests of the tamrin-sim program: a real pseudo-terminal, plain POSIX calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 5000;

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// One run of tamrin-sim; the child is stopped and reaped on every path.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv{const_cast<char*>(TAMRIN_SIM_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TAMRIN_SIM_PATH, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    stdout_ = out[0];
  }
  ~SimProcess() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The first line of its output, or "" when none came in time.
  std::string firstLine() {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    char c = 0;
    while (stdout_ >= 0) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, msUntil(deadline)) <= 0 || ::read(stdout_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }

  // Its exit status, or -1 when it did not end in time (it is then killed).
  int waitForExit() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (pid_ > 0 && status_ < 0) {
      int raw = 0;
      const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (r < 0 || msUntil(deadline) == 0) break;
      ::poll(nullptr, 0, 10);
    }
    return status_;
  }

  void signal(int sig) {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int status_ = -1;
};

class Terminal {
 public:
  explicit Terminal(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios tio{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  bool isOpen() const { return fd_ >= 0; }

  // Writes the request in one write and gathers up to `want` reply bytes within waitMs.
  Bytes exchange(const Bytes& request, std::size_t want, int waitMs = kWaitMs) {
    Bytes reply;
    if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return reply;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (reply.size() < want) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, msUntil(deadline)) <= 0) break;
      std::uint8_t buf[128];
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, want - reply.size()));
      if (n <= 0) break;
      reply.insert(reply.end(), buf, buf + n);
    }
    return reply;
  }

 private:
  int fd_;
};

std::string tempPath(const char* name) {
  return testing::TempDir() + "tamrin_sim_" + std::to_string(::getpid()) + "_" + name;
}

TEST(TamrinSim, AnswersRequestsOverItsTerminalAndCleansUpOnSigterm) {
  const std::string link = tempPath("link");
  SimProcess sim({"--chip", "LF1455", "--link", link});
  const std::string path = sim.firstLine();
  ASSERT_FALSE(path.empty()) << "no terminal path printed";

  char target[256] = {};
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(path, target);

  {
    Terminal tty(path);
    ASSERT_TRUE(tty.isOpen()) << path;
    EXPECT_EQ(tty.exchange({0x00, 0x82}, 1), Bytes{0xFF}) << "low byte of the erased word 0x200";
    EXPECT_EQ(tty.exchange({0x70, 0x00, 0x3C}, 1), Bytes{0x01});
    EXPECT_EQ(tty.exchange({0xF0, 0x0F}, 1), Bytes{0x3C}) << "common RAM seen from bank 31";
    const Bytes config = tty.exchange({0x00, 0x80, 0x00, 'R'}, 64);
    ASSERT_EQ(config.size(), 64u);
    EXPECT_EQ(config[12], 0x25);
    EXPECT_EQ(config[13], 0x30);
  }
  {
    Terminal again(path);  // a second client after the first closed
    ASSERT_TRUE(again.isOpen());
    EXPECT_EQ(again.exchange({0x70, 0x00}, 1), Bytes{0x3C});
  }

  sim.signal(SIGTERM);
  EXPECT_EQ(sim.waitForExit(), 0);
  struct stat st {};
  EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link left behind";
}

// "R" hands the chip to the application, which answers nothing; SIGUSR1 is the
// board's reset into the boot loader, which answers again.
TEST(TamrinSim, SigusrOneResetsTheChipIntoItsBootLoader) {
  SimProcess sim({});
  const std::string path = sim.firstLine();
  ASSERT_FALSE(path.empty()) << "no terminal path printed";
  Terminal tty(path);
  ASSERT_TRUE(tty.isOpen()) << path;
  EXPECT_EQ(tty.exchange({'R'}, 1), Bytes{0x01});
  // A silent chip: whatever would come, comes well within the 100 ms of a transfer.
  constexpr int kSilenceMs = 300;
  EXPECT_EQ(tty.exchange({0x00, 0x82}, 1, kSilenceMs), Bytes{});
  sim.signal(SIGUSR1);
  // The signal may come after a request already on its way, which then goes unanswered.
  Bytes answer;
  for (int attempt = 0; attempt < 20 && answer.empty(); ++attempt) answer = tty.exchange({0x00, 0x82}, 1, kSilenceMs);
  EXPECT_EQ(answer, Bytes{0xFF});
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.waitForExit(), 0);
}

// The reply waits out the latency from the request's arrival: a round trip is
// never shorter, whatever the simulator's early wake-ups before the deadline,
// and ordinarily not much longer. A late reply (--late-reply) adds its own delay
// and a stop signal during it ends the simulator at once.
TEST(TamrinSim, RepliesNoSoonerThanTheLatency) {
  constexpr int kLatencyMs = 3;
  SimProcess sim({"--latency-ms", std::to_string(kLatencyMs), "--late-reply", "41:2000"});
  const std::string path = sim.firstLine();
  ASSERT_FALSE(path.empty()) << "no terminal path printed";
  Terminal tty(path);
  ASSERT_TRUE(tty.isOpen()) << path;
  const auto latency = std::chrono::milliseconds(kLatencyMs);
  std::vector<Clock::duration> trips;
  for (int i = 0; i < 40; ++i) {
    // Read and write requests alternately: a byte, then a status.
    const bool read = i % 2 == 0;
    const auto start = Clock::now();
    const Bytes reply = read ? tty.exchange({0x70, 0x00}, 1) : tty.exchange({0x70, 0x00, 0x3C}, 1);
    trips.push_back(Clock::now() - start);
    ASSERT_EQ(reply.size(), 1u) << "request " << i + 1;
    EXPECT_GE(trips.back(), latency) << "request " << i + 1 << " answered early";
  }
  std::sort(trips.begin(), trips.end());
  EXPECT_LT(trips[trips.size() / 2], latency + std::chrono::milliseconds(2)) << "the median round trip";

  const auto start = Clock::now();
  EXPECT_EQ(tty.exchange({0x70, 0x00}, 1, 300), Bytes{}) << "request 41 is answered 2 s late";
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.waitForExit(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)) << "the stop waited for the late reply";
}

TEST(TamrinSim, RejectsBadArguments) {
  const std::string badHex = tempPath("bad.hex");
  {
    const int fd = ::open(badHex.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const char text[] = ":0400000034127856FF\n";
    ASSERT_EQ(::write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    ::close(fd);
  }
  const struct {
    std::vector<std::string> args;
    int want;
  } cases[] = {
      {{"--chip", "1460"}, 64},
      {{"--device-id", "0x4000"}, 64},
      {{"--latency-ms", "-1"}, 64},
      {{"--status", "3"}, 64},
      {{"--late-reply", "0"}, 64},
      {{"--short-block", "2:64"}, 64},
      {{"--no-reply-from"}, 64},
      {{"--frobnicate"}, 64},
      {{"--moving=yes"}, 64},
      {{"--hex", badHex}, 65},
      {{"--help"}, 0},
  };
  for (const auto& c : cases) {
    SimProcess sim(c.args);
    EXPECT_EQ(sim.waitForExit(), c.want) << c.args[0];
  }
  ::unlink(badHex.c_str());
}

}  // namespace
