// End-to-end tests of the tamrin-sim program: a real pseudo-terminal, plain POSIX calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using velmo::test::Clock;
using velmo::test::msUntil;
using velmo::test::SimProcess;
using velmo::test::TempDir;

constexpr int kWaitMs = 5000;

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
    if (!send(request)) return {};
    return receive(want, waitMs);
  }

  bool send(const Bytes& request) {
    return ::write(fd_, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  }

  // Throws away what has come so far, as a program does when it opens the port.
  void flush() { ::tcflush(fd_, TCIFLUSH); }

  // Gathers up to `want` bytes within waitMs.
  Bytes receive(std::size_t want, int waitMs = kWaitMs) {
    Bytes reply;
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

TEST(TamrinSim, AnswersRequestsOverItsTerminalAndCleansUpOnSigterm) {
  TempDir dir("tamrin-sim");
  ASSERT_TRUE(dir.ok());
  const std::string link = dir.file("link");
  SimProcess sim(TAMRIN_SIM_PATH, {"--chip", "LF1455", "--link", link});
  const std::string path = sim.pty();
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
  SimProcess sim(TAMRIN_SIM_PATH, std::vector<std::string>{});
  const std::string path = sim.pty();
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

// A reset while a reply waits for its time: the reply is lost with the
// request, and the boot loader answers the next one.
TEST(TamrinSim, AResetLosesTheReplyStillWaitingForItsTime) {
  SimProcess sim(TAMRIN_SIM_PATH, std::vector<std::string>{"--latency-ms", "400"});
  const std::string path = sim.pty();
  ASSERT_FALSE(path.empty()) << "no terminal path printed";
  Terminal tty(path);
  ASSERT_TRUE(tty.isOpen()) << path;
  std::thread reset([&sim] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim.signal(SIGUSR1);
  });
  EXPECT_EQ(tty.exchange({0x00, 0x82}, 1, 900), Bytes{}) << "answered after the reset";
  reset.join();
  EXPECT_EQ(tty.exchange({0x00, 0x82}, 1, 900), Bytes{0xFF});
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.waitForExit(), 0);
}

// The reply waits out the latency from the request's arrival: a round trip is
// never shorter, whatever the simulator's early wake-ups before the deadline,
// and ordinarily not much longer. A late reply (--late-reply) adds its own delay
// and a stop signal during it ends the simulator at once.
TEST(TamrinSim, RepliesNoSoonerThanTheLatency) {
  constexpr int kLatencyMs = 3;
  SimProcess sim(TAMRIN_SIM_PATH, std::vector<std::string>{"--latency-ms", std::to_string(kLatencyMs), "--late-reply", "41:2000"});
  const std::string path = sim.pty();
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

// A program that is gone before its reply is ready: with --hold-replies the
// reply waits, as in a board's USB endpoint, and comes after the next program
// opened the terminal and flushed it; without it the reply lands while nobody
// listens and that flush throws it away.
TEST(TamrinSim, HoldRepliesKeepsAReplyUntilTheNextOpen) {
  for (const bool hold : {true, false}) {
    SCOPED_TRACE(hold ? "--hold-replies" : "without --hold-replies");
    std::vector<std::string> args = {"--latency-ms", "50"};
    if (hold) args.push_back("--hold-replies");
    SimProcess sim(TAMRIN_SIM_PATH, args);
    const std::string path = sim.pty();
    ASSERT_FALSE(path.empty()) << "no terminal path printed";
    {
      Terminal gone(path);
      ASSERT_TRUE(gone.send({0x00, 0x82}));
    }
    // Long after the reply was due.
    ::usleep(200 * 1000);
    Terminal next(path);
    ASSERT_TRUE(next.isOpen());
    next.flush();
    EXPECT_EQ(next.receive(1, 300), hold ? Bytes{0xFF} : Bytes{}) << "the gone program's reply";
    EXPECT_EQ(next.exchange({0x70, 0x00, 0x3C}, 1), Bytes{0x01}) << "then the next program's own";
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitForExit(), 0);
  }
}

TEST(TamrinSim, RejectsBadArguments) {
  TempDir dir("tamrin-sim");
  ASSERT_TRUE(dir.ok());
  const std::string badHex = dir.write("bad.hex", ":0400000034127856FF\n");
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
    SimProcess sim(TAMRIN_SIM_PATH, c.args);
    EXPECT_EQ(sim.waitForExit(), c.want) << c.args[0];
  }
}

}  // namespace
