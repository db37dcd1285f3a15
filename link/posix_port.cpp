// The POSIX port backend: an exclusive raw-mode terminal, every transfer bounded with poll().
//
// Principles of operation: the device is opened non-blocking, locked against
// other openers (TIOCEXCL for other programs, flock for other instances, which
// also holds for root), and put into raw mode so that every byte passes
// unchanged. A transfer gathers partial reads or writes until its count is
// complete or its deadline passes; waiting is always poll() on the descriptor,
// never a sleep. The original terminal settings are restored on close.
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "link/port_backend.h"

namespace velmo {

namespace {

using Clock = std::chrono::steady_clock;

// Retries a system call that was interrupted by a signal.
template <typename F>
auto retryEintr(F f) {
  decltype(f()) r;
  do r = f();
  while (r == -1 && errno == EINTR);
  return r;
}

// Milliseconds left until the deadline, rounded up so poll() never spins on 0.
int msLeft(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(ms);
}

class PosixPort final : public PortBackend {
 public:
  ~PosixPort() override { close(); }

  bool open(const std::string& device) override {
    if (fd_ >= 0) return true;
    if (device.empty()) return false;
    int fd = retryEintr([&] { return ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return false;
    if (!::isatty(fd) || !lockAndConfigure(fd)) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    return true;
  }

  bool close() override {
    if (fd_ < 0) return true;
    if (haveSaved_) ::tcsetattr(fd_, TCSANOW, &saved_);
    ::ioctl(fd_, TIOCNXCL);
    // close() releases the descriptor even when it reports an error, so the
    // port is never held after this.
    int r = ::close(fd_);
    fd_ = -1;
    haveSaved_ = false;
    return r == 0 || errno == EINTR;
  }

  bool isOpen() const override { return fd_ >= 0; }

  std::size_t write(const std::uint8_t* data, std::size_t n, int timeoutMs) override {
    return transfer(const_cast<std::uint8_t*>(data), n, timeoutMs, true);
  }

  std::size_t read(std::uint8_t* data, std::size_t n, int timeoutMs) override {
    return transfer(data, n, timeoutMs, false);
  }

 private:
  bool lockAndConfigure(int fd) {
    if (::ioctl(fd, TIOCEXCL) != 0) return false;
    if (retryEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) return false;
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    saved_ = tio;
    haveSaved_ = true;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
#ifdef CRTSCTS
    tio.c_cflag &= ~CRTSCTS;
#endif
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    // Read the settings back: tcsetattr succeeds if any one of them took.
    termios check{};
    if (::tcgetattr(fd, &check) != 0) return false;
    return (check.c_lflag & (ICANON | ECHO | ISIG)) == 0 && check.c_cc[VMIN] == 0 && check.c_cc[VTIME] == 0 &&
           (check.c_iflag & (IXON | IXOFF)) == 0;
  }

  std::size_t transfer(std::uint8_t* buf, std::size_t n, int timeoutMs, bool out) {
    if (fd_ < 0) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    bool polledReady = false;
    while (done < n) {
      ssize_t r = out ? ::write(fd_, buf + done, n - done) : ::read(fd_, buf + done, n - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        polledReady = false;
        continue;
      }
      if (r == 0 && !out) {
        // With VMIN=0 an empty read means no data yet; right after poll()
        // reported the descriptor readable it means the device hung up.
        if (polledReady) break;
      } else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        break;  // the device failed or vanished
      }
      int wait = msLeft(deadline);
      if (wait == 0) break;
      pollfd p{fd_, static_cast<short>(out ? POLLOUT : POLLIN), 0};
      int pr = retryEintr([&] { return ::poll(&p, 1, wait); });
      if (pr <= 0) break;  // deadline passed
      if (p.revents & (POLLERR | POLLNVAL)) break;
      if ((p.revents & POLLHUP) && !(p.revents & (out ? POLLOUT : POLLIN))) break;
      polledReady = true;
    }
    return done;
  }

  int fd_ = -1;
  termios saved_{};
  bool haveSaved_ = false;
};

}  // namespace

std::unique_ptr<PortBackend> makeSystemPort() { return std::make_unique<PosixPort>(); }

std::string portDeviceName(unsigned portIndex) { return "/dev/ttyACM" + std::to_string(portIndex); }

}  // namespace velmo
