// The POSIX port backend: an exclusive raw-mode terminal, every transfer bounded with poll().
//
// Principles of operation: the device is opened non-blocking, locked against
// other openers (TIOCEXCL for other programs, flock for other instances, which
// also holds for root), and put into raw mode so that every byte passes
// unchanged; whatever was waiting in its input before is flushed. A transfer
// gathers partial reads or writes until its count is complete or its deadline
// passes; waiting is always poll() on the descriptor, never a sleep. After a
// failed transfer discardInput reads the line until it is quiet and flushes
// it. The original terminal settings are restored on close. open, close,
// read, write, poll and tcflush go through the system-call seam, so tests can
// make them fail.
#include <cerrno>
#include <chrono>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "base/sys_calls.h"
#include "base/unique_fd.h"
#include "link/port_backend.h"

namespace velmo {

namespace {

using Clock = std::chrono::steady_clock;
using sys::calls;
using sys::retryEintr;

// Milliseconds left until the deadline, rounded up so poll() never spins on 0.
int msLeft(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(ms);
}

OpenFailure::Kind kindOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:  // a device node whose hardware is gone
    case ENOTDIR:
      return OpenFailure::Kind::Missing;
    case EACCES:
    case EPERM:
      return OpenFailure::Kind::Permission;
    case EBUSY:  // TIOCEXCL of another opener
      return OpenFailure::Kind::Busy;
    case EISDIR:
      return OpenFailure::Kind::NotTerminal;
    default:
      return OpenFailure::Kind::Other;
  }
}

class PosixPort final : public PortBackend {
 public:
  ~PosixPort() override { close(); }

  bool open(const std::string& device) override {
    if (fd_) return true;
    failure_ = OpenFailure{OpenFailure::Kind::Missing, 0, device};
    if (device.empty()) return false;
    UniqueFd fd(
        retryEintr([&] { return calls().open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0); }));
    if (!fd) {
      failure_ = OpenFailure{kindOfOpenError(errno), errno, device};
      return false;
    }
    if (!::isatty(fd.get())) {
      failure_ = OpenFailure{OpenFailure::Kind::NotTerminal, errno, device};
      return false;
    }
    if (!lockAndConfigure(fd.get(), device)) return false;
    // Bytes that came before us (from an earlier client's exchange) are no reply of ours.
    calls().tcflush(fd.get(), TCIFLUSH);
    fd_ = std::move(fd);
    failure_ = OpenFailure{OpenFailure::Kind::None, 0, device};
    return true;
  }

  bool close() override {
    if (!fd_) return true;
    if (haveSaved_) ::tcsetattr(fd_.get(), TCSANOW, &saved_);
    ::ioctl(fd_.get(), TIOCNXCL);
    haveSaved_ = false;
    // The descriptor is released even when close reports an error, so the
    // port is never held after this.
    return fd_.close();
  }

  bool isOpen() const override { return static_cast<bool>(fd_); }

  std::size_t write(const std::uint8_t* data, std::size_t n, int timeoutMs) override {
    return transfer(const_cast<std::uint8_t*>(data), n, timeoutMs, true);
  }

  std::size_t read(std::uint8_t* data, std::size_t n, int timeoutMs) override {
    return transfer(data, n, timeoutMs, false);
  }

  std::size_t discardInput(const DrainTimes& times) override {
    if (!fd_) return 0;
    const auto start = Clock::now();
    const auto limit = start + std::chrono::milliseconds(times.limitMs);
    auto quietUntil = start + std::chrono::milliseconds(times.firstByteMs);
    std::size_t dropped = 0;
    std::uint8_t scratch[256];
    for (;;) {
      const int wait = msLeft(quietUntil < limit ? quietUntil : limit);
      if (wait == 0) break;
      pollfd p{fd_.get(), POLLIN, 0};
      if (retryEintr([&] { return calls().poll(&p, 1, wait); }) <= 0) break;  // quiet long enough
      if (p.revents & (POLLERR | POLLNVAL)) break;
      if (!(p.revents & POLLIN)) break;  // hung up, nothing left to read
      const ssize_t r = retryEintr([&] { return calls().read(fd_.get(), scratch, sizeof scratch); });
      if (r > 0) {
        dropped += static_cast<std::size_t>(r);
        quietUntil = Clock::now() + std::chrono::milliseconds(times.settleMs);
      } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        break;  // the device hung up or failed
      }
    }
    calls().tcflush(fd_.get(), TCIFLUSH);
    return dropped;
  }

  OpenFailure lastOpenFailure() const override { return failure_; }

 private:
  bool lockAndConfigure(int fd, const std::string& device) {
    if (::ioctl(fd, TIOCEXCL) != 0) return configureFailed(device);
    if (retryEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      // Another Velmo holds it (flock also stops root, whom TIOCEXCL lets through).
      failure_ = OpenFailure{errno == EWOULDBLOCK ? OpenFailure::Kind::Busy : OpenFailure::Kind::Other, errno, device};
      return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return configureFailed(device);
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
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return configureFailed(device);
    // Read the settings back: tcsetattr succeeds if any one of them took.
    termios check{};
    if (::tcgetattr(fd, &check) != 0) return configureFailed(device);
    const bool raw = (check.c_lflag & (ICANON | ECHO | ISIG)) == 0 && check.c_cc[VMIN] == 0 &&
                     check.c_cc[VTIME] == 0 && (check.c_iflag & (IXON | IXOFF)) == 0;
    if (!raw) failure_ = OpenFailure{OpenFailure::Kind::Other, 0, device};
    return raw;
  }

  bool configureFailed(const std::string& device) {
    failure_ = OpenFailure{OpenFailure::Kind::Other, errno, device};
    return false;
  }

  std::size_t transfer(std::uint8_t* buf, std::size_t n, int timeoutMs, bool out) {
    if (!fd_) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    bool polledReady = false;
    while (done < n) {
      const ssize_t r = retryEintr([&] {
        return out ? calls().write(fd_.get(), buf + done, n - done) : calls().read(fd_.get(), buf + done, n - done);
      });
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        polledReady = false;
        continue;
      }
      if (r == 0 && !out) {
        // With VMIN=0 an empty read means no data yet; right after poll()
        // reported the descriptor readable it means the device hung up.
        if (polledReady) break;
      } else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        break;  // the device failed or vanished
      }
      int wait = msLeft(deadline);
      if (wait == 0) break;
      pollfd p{fd_.get(), static_cast<short>(out ? POLLOUT : POLLIN), 0};
      int pr = retryEintr([&] { return calls().poll(&p, 1, wait); });
      if (pr <= 0) break;  // deadline passed
      if (p.revents & (POLLERR | POLLNVAL)) break;
      if ((p.revents & POLLHUP) && !(p.revents & (out ? POLLOUT : POLLIN))) break;
      polledReady = true;
    }
    return done;
  }

  UniqueFd fd_;
  termios saved_{};
  bool haveSaved_ = false;
  OpenFailure failure_;
};

}  // namespace

std::unique_ptr<PortBackend> makeSystemPort() { return std::make_unique<PosixPort>(); }

std::string portDeviceName(unsigned portIndex) { return "/dev/ttyACM" + std::to_string(portIndex); }

}  // namespace velmo
