// The POSIX port backend: an exclusive raw-mode terminal, every transfer bounded with poll().
//
// Principles of operation: the device is opened non-blocking, locked against
// other openers (TIOCEXCL for other programs, flock for other instances, which
// also holds for root), and put into raw mode so that every byte passes
// unchanged; whatever was waiting in its input before is flushed. A transfer
// gathers partial reads or writes until its count is complete or its deadline
// passes; waiting is always poll() on the descriptor, never a sleep. After a
// failed transfer discardInput reads the line until it is quiet and flushes
// it. The settings are read back after they are set, since tcsetattr
// succeeds when any one of them took; a port that keeps other settings is
// refused. The original settings are restored on close. Every system call
// but isatty goes through the system-call seam, so tests can make it fail.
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
#include "link/port_discovery.h"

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
      return refused();
    }
    if (!::isatty(fd.get())) {
      failure_ = OpenFailure{OpenFailure::Kind::NotTerminal, errno, device};
      return false;
    }
    if (!lockAndConfigure(fd.get(), device)) {
      release(fd.get());
      return refused();
    }
    // Bytes that came before us (from an earlier client's exchange) are no reply of ours.
    calls().tcflush(fd.get(), TCIFLUSH);
    fd_ = std::move(fd);
    failure_ = OpenFailure{OpenFailure::Kind::None, 0, device};
    return true;
  }

  bool close() override {
    if (!fd_) return true;
    release(fd_.get());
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
    if (calls().ioctl(fd, TIOCEXCL) != 0) return configureFailed(device);
    if (retryEintr([&] { return calls().flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      // Another Velmo holds it (flock also stops root, whom TIOCEXCL lets
      // through); the exclusive mark is the holder's and stays.
      failure_ = OpenFailure{errno == EWOULDBLOCK ? OpenFailure::Kind::Busy : OpenFailure::Kind::Other, errno, device};
      return false;
    }
    locked_ = true;
    termios tio{};
    if (retryEintr([&] { return calls().tcgetattr(fd, &tio); }) != 0) return configureFailed(device);
    const termios original = tio;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
#ifdef CRTSCTS
    tio.c_cflag &= ~CRTSCTS;
#endif
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (retryEintr([&] { return calls().tcsetattr(fd, TCSANOW, &tio); }) != 0) return configureFailed(device);
    // From here on the port is changed: close() puts the original back.
    saved_ = original;
    haveSaved_ = true;
    termios check{};
    if (retryEintr([&] { return calls().tcgetattr(fd, &check); }) != 0) return configureFailed(device);
    if (!isRaw(check)) {
      failure_ = OpenFailure{OpenFailure::Kind::Settings, 0, device};
      return false;
    }
    return true;
  }

  // Whether the settings read back are the raw mode asked for: every byte
  // passes unchanged, none is waited for, no flow control.
  static bool isRaw(const termios& t) {
    const tcflag_t inputChanges = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
    const tcflag_t lineDiscipline = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
    tcflag_t flowControl = 0;
#ifdef CRTSCTS
    flowControl = CRTSCTS;
#endif
    return (t.c_iflag & inputChanges) == 0 && (t.c_oflag & OPOST) == 0 && (t.c_lflag & lineDiscipline) == 0 &&
           (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & (PARENB | flowControl)) == 0 &&
           (t.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD) && t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
  }

  // Puts back what this port changed on the device: its settings and its exclusive mark.
  void release(int fd) {
    if (haveSaved_) calls().tcsetattr(fd, TCSANOW, &saved_);
    if (locked_) calls().ioctl(fd, TIOCNXCL);
    haveSaved_ = false;
    locked_ = false;
  }

  // After a failed open: false, and for a port that another program holds, who that is.
  bool refused() {
    if (failure_.kind == OpenFailure::Kind::Busy) failure_.holders = findPortHolders({failure_.device}).front();
    return false;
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
  bool locked_ = false;  // this port holds the lock and set the exclusive mark
  OpenFailure failure_;
};

}  // namespace

std::unique_ptr<PortBackend> makeSystemPort() { return std::make_unique<PosixPort>(); }

std::string portDeviceName(unsigned portIndex) { return "/dev/ttyACM" + std::to_string(portIndex); }

}  // namespace velmo
