// The POSIX port's system calls failing on purpose, through the seam: interrupted, would-block, short, failed, hung up.
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/sys_calls.h"
#include "link/bootloader.h"
#include "link/serial_link.h"
#include "pty_peer.h"

using namespace velmo;
using velmo::test::PtyPeer;

namespace {

// What one call does instead of the real thing.
struct Fault {
  enum What { Fail, Cap, Revents, Ignore } what = Fail;
  int value = 0;  // Fail: errno. Cap: the most bytes moved per call. Revents: poll's answer. Ignore: reports success, does nothing.
  int times = 1;  // how many calls in a row it hits; -1 every call
  int after = 0;  // calls let through before it hits
};

std::string errnoName(int e) {
  switch (e) {
    case EINTR: return "EINTR";
    case EAGAIN: return "EAGAIN";
    case EIO: return "EIO";
    case EACCES: return "EACCES";
    case ENOENT: return "ENOENT";
    case EBUSY: return "EBUSY";
    case ENXIO: return "ENXIO";
    case EPERM: return "EPERM";
    default: return "errno " + std::to_string(e);
  }
}

std::string reventsName(short r) {
  std::string s;
  if (r & POLLIN) s += "POLLIN";
  if (r & POLLOUT) s += "POLLOUT";
  if (r & POLLHUP) s += "POLLHUP";
  if (r & POLLERR) s += "POLLERR";
  return s;
}

// The real calls with faults on top, each call written to one log line:
// "write:2 read:EAGAIN poll:POLLIN read:1 ..." (a count, an errno name, or
// what poll reported).
class FaultyCalls : public sys::SystemCalls {
 public:
  std::map<std::string, Fault> faults;
  std::string log;

  int open(const char* path, int flags, mode_t mode) override {
    if (fail("open")) return -1;
    return note("open", SystemCalls::open(path, flags, mode));
  }
  int close(int fd) override { return note("close", SystemCalls::close(fd)); }
  ssize_t read(int fd, void* buf, std::size_t n) override {
    if (fail("read")) return -1;
    return note("read", SystemCalls::read(fd, buf, capped("read", n)));
  }
  ssize_t write(int fd, const void* buf, std::size_t n) override {
    if (fail("write")) return -1;
    return note("write", SystemCalls::write(fd, buf, capped("write", n)));
  }
  int poll(pollfd* fds, nfds_t n, int timeoutMs) override {
    if (fail("poll")) return -1;
    if (Fault* f = active("poll", Fault::Revents)) {
      fds[0].revents = static_cast<short>(f->value);
      use(*f);
      log += "poll:" + reventsName(fds[0].revents) + " ";
      return 1;
    }
    const int r = SystemCalls::poll(fds, n, timeoutMs);
    if (r > 0) {
      log += "poll:" + reventsName(fds[0].revents) + " ";
      return r;
    }
    return note("poll", r);
  }
  int ioctl(int fd, unsigned long request) override {
    if (fail("ioctl")) return -1;
    return note("ioctl", SystemCalls::ioctl(fd, request));
  }
  int flock(int fd, int operation) override {
    if (fail("flock")) return -1;
    return note("flock", SystemCalls::flock(fd, operation));
  }
  int tcgetattr(int fd, termios* settings) override {
    if (fail("tcgetattr")) return -1;
    return note("tcgetattr", SystemCalls::tcgetattr(fd, settings));
  }
  int tcsetattr(int fd, int when, const termios* settings) override {
    if (fail("tcsetattr")) return -1;
    if (Fault* f = active("tcsetattr", Fault::Ignore)) {
      use(*f);
      log += "tcsetattr:ignored ";
      return 0;
    }
    return note("tcsetattr", SystemCalls::tcsetattr(fd, when, settings));
  }
  int tcflush(int fd, int queue) override {
    log += queue == TCIFLUSH ? "tcflush:TCIFLUSH " : "tcflush:other ";
    return SystemCalls::tcflush(fd, queue);
  }

 private:
  Fault* active(const std::string& call, Fault::What what) {
    auto it = faults.find(call);
    if (it == faults.end() || it->second.what != what || it->second.times == 0) return nullptr;
    if (it->second.after > 0) {
      --it->second.after;
      return nullptr;
    }
    return &it->second;
  }
  static void use(Fault& f) {
    if (f.times > 0) --f.times;
  }
  bool fail(const std::string& call) {
    Fault* f = active(call, Fault::Fail);
    if (!f) return false;
    use(*f);
    log += call + ":" + errnoName(f->value) + " ";
    errno = f->value;
    return true;
  }
  std::size_t capped(const std::string& call, std::size_t n) {
    Fault* f = active(call, Fault::Cap);
    if (!f) return n;
    use(*f);
    return std::min(n, static_cast<std::size_t>(f->value));
  }
  template <typename R>
  R note(const std::string& call, R r) {
    log += call + ":" + (r < 0 ? errnoName(errno) : std::to_string(r)) + " ";
    return r;
  }
};

// True when every piece of `want` occurs in `log`, in this order.
bool inOrder(const std::string& log, const std::vector<std::string>& want) {
  std::size_t at = 0;
  for (const std::string& piece : want) {
    const std::size_t found = log.find(piece, at);
    if (found == std::string::npos) return false;
    at = found + piece.size();
  }
  return true;
}

enum class Request { Byte, Block };

// Every fault on the way of one request to a pty whose far end answers (or
// not): what the request returns, whether the link survives, and the calls
// that show how the port dealt with it.
TEST(PosixPortFaults, TransfersUnderFailingSystemCalls) {
  const struct {
    const char* what;
    std::string call;
    Fault fault;
    Request request;
    bool answered;
    int want;
    bool staysOpen;
    std::vector<std::string> calls;
  } cases[] = {
      {"interrupted reads are retried at once", "read", {Fault::Fail, EINTR, 3}, Request::Byte, true, 0x42, true,
       {"read:EINTR read:EINTR read:EINTR read:"}},
      {"interrupted writes are retried at once", "write", {Fault::Fail, EINTR, 3}, Request::Byte, true, 0x42, true,
       {"write:EINTR write:EINTR write:EINTR write:2 "}},
      {"an interrupted wait waits again", "poll", {Fault::Fail, EINTR, 2}, Request::Byte, true, 0x42, true,
       {"poll:EINTR poll:EINTR poll:POLLIN read:1 "}},
      {"a read that would block waits with poll", "read", {Fault::Fail, EAGAIN, 2}, Request::Byte, true, 0x42, true,
       {"read:EAGAIN poll:POLLIN read:EAGAIN poll:POLLIN read:1 "}},
      {"a write that would block waits with poll", "write", {Fault::Fail, EAGAIN, 1}, Request::Byte, true, 0x42, true,
       {"write:EAGAIN poll:POLLOUT write:2 "}},
      {"short writes are gathered", "write", {Fault::Cap, 1, -1}, Request::Block, true, rc::kOk, true,
       {"write:1 write:1 write:1 write:1 read:"}},
      {"short reads are gathered", "read", {Fault::Cap, 7, -1}, Request::Block, true, rc::kOk, true,
       {"read:7 read:7 read:7 read:7 read:7 read:7 read:7 read:7 read:7 read:1 "}},
      // The answer the chip sends all the same is read by the drain and thrown away.
      {"a failed read ends the transfer", "read", {Fault::Fail, EIO, 1}, Request::Byte, true, rc::kNoAnswer, false,
       {"read:EIO poll:POLLIN read:1 poll:0 tcflush:TCIFLUSH tcsetattr:0 ioctl:0 close:0 "}},
      {"a failed write ends the transfer", "write", {Fault::Fail, EIO, 1}, Request::Byte, true, rc::kCannotSend, false,
       {"write:EIO ", "tcflush:TCIFLUSH tcsetattr:0 ioctl:0 close:0 "}},
      {"a failed block read ends it short", "read", {Fault::Fail, EIO, 1}, Request::Block, true, rc::kNoReadData, false,
       {"read:EIO poll:POLLIN read:64 poll:0 tcflush:TCIFLUSH tcsetattr:0 ioctl:0 close:0 "}},
      {"a hang-up ends the transfer", "poll", {Fault::Revents, POLLHUP, 1}, Request::Byte, true, rc::kNoAnswer, false,
       {"poll:POLLHUP ", "poll:POLLIN read:1 ", "tcflush:TCIFLUSH tcsetattr:0 ioctl:0 close:0 "}},
      {"a port error ends the transfer", "poll", {Fault::Revents, POLLERR, 1}, Request::Byte, true, rc::kNoAnswer,
       false, {"poll:POLLERR ", "tcflush:TCIFLUSH tcsetattr:0 ioctl:0 close:0 "}},
      // Flushed on open; after the time-out the drain listens, hears nothing, flushes;
      // the close puts the settings and the exclusive mark back.
      {"no answer", "", {}, Request::Byte, false, rc::kNoAnswer, false,
       {"open:", "tcflush:TCIFLUSH write:2 ", "poll:0 ", "poll:0 tcflush:TCIFLUSH tcsetattr:0 ioctl:0 close:0 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPeer peer;
    FaultyCalls calls;
    sys::ScopedSystemCalls seam(calls);

    int closes = 0;
    SerialLink link;
    const std::string path = peer.path();
    link.deviceName = [path] { return path; };
    link.onClosed = [&closes] { ++closes; };
    ASSERT_TRUE(openLink(link)) << calls.log;
    // The faults are of the request's transfers, not of the wait for a stale reply on open.
    if (!c.call.empty()) calls.faults[c.call] = c.fault;

    const std::vector<std::uint8_t> byteRequest = {0x00, 0x82};
    const std::vector<std::uint8_t> blockRequest = {0x00, 0x02, 0x00, 'R'};
    const std::vector<std::uint8_t>& sent = c.request == Request::Byte ? byteRequest : blockRequest;
    std::vector<std::uint8_t> block(kBlockBytes);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 3);
    std::vector<std::uint8_t> received;
    std::thread chip([&] {
      received = peer.receive(sent.size(), 500);
      // A fault of the wait needs the port to wait: the answer must not be
      // there already when the port first tries to read it.
      if (c.call == "poll") std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (c.answered && received == sent)
        peer.send(c.request == Request::Byte ? std::vector<std::uint8_t>{0x42} : block);
    });
    std::uint8_t dest[kBlockBytes] = {};
    const int got = c.request == Request::Byte ? readByte(link, 0x8200) : readBlock(link, 0x0200, dest);
    chip.join();

    EXPECT_EQ(got, c.want);
    EXPECT_EQ(linkIsOpen(link), c.staysOpen);
    EXPECT_EQ(closes, c.staysOpen ? 0 : 1);
    if (c.call != "write" || c.fault.value != EIO) {
      EXPECT_EQ(received, sent) << "the request reached the chip whole";
    }
    if (c.request == Request::Block && got == rc::kOk) {
      EXPECT_EQ(std::vector<std::uint8_t>(dest, dest + kBlockBytes), block);
    }
    EXPECT_TRUE(inOrder(calls.log, c.calls)) << calls.log;
    closeLink(link);
  }
}

// open() refused by the system: the link stays closed and says why.
TEST(PosixPortFaults, RefusedOpenNamesTheCause) {
  using Kind = OpenFailure::Kind;
  const struct {
    int error;
    Kind kind;
  } cases[] = {
      {EACCES, Kind::Permission},  // what an unprivileged user meets on a root-owned port
      {EPERM, Kind::Permission},
      {ENOENT, Kind::Missing},
      {ENXIO, Kind::Missing},      // the node is there, the device behind it is gone
      {EBUSY, Kind::Busy},         // held exclusively by another program
      {EIO, Kind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(errnoName(c.error));
    PtyPeer peer;
    FaultyCalls calls;
    calls.faults["open"] = {Fault::Fail, c.error, -1};
    sys::ScopedSystemCalls seam(calls);
    SerialLink link;
    const std::string path = peer.path();
    link.deviceName = [path] { return path; };
    EXPECT_FALSE(openLink(link));
    EXPECT_FALSE(linkIsOpen(link));
    const OpenFailure f = lastOpenFailure(link);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.systemError, c.error);
    EXPECT_EQ(f.device, path);
  }

  // Interrupted opens are tried again, and the failure of before is forgotten.
  PtyPeer peer;
  FaultyCalls calls;
  calls.faults["open"] = {Fault::Fail, EINTR, 2};
  sys::ScopedSystemCalls seam(calls);
  SerialLink link;
  const std::string path = peer.path();
  link.deviceName = [path] { return path; };
  EXPECT_TRUE(openLink(link)) << calls.log;
  EXPECT_TRUE(inOrder(calls.log, {"open:EINTR open:EINTR open:"})) << calls.log;
  EXPECT_EQ(lastOpenFailure(link).kind, OpenFailure::Kind::None);
}

// The port's own calls failing, and settings that report success but do not
// take (tcsetattr succeeds when any one of them took): each refuses the open
// with its cause, and leaves the device with the settings it had and free.
TEST(PosixPortFaults, LockAndSettingsThatFailRefuseTheOpen) {
  using Kind = OpenFailure::Kind;
  const struct {
    const char* call;
    Fault fault;
    Kind kind;
    int error;
  } cases[] = {
      {"ioctl", {Fault::Fail, EIO}, Kind::Other, EIO},                  // TIOCEXCL
      {"flock", {Fault::Fail, EWOULDBLOCK}, Kind::Busy, EWOULDBLOCK},   // another Velmo has it
      {"tcgetattr", {Fault::Fail, EIO}, Kind::Other, EIO},
      {"tcsetattr", {Fault::Fail, EIO}, Kind::Other, EIO},
      {"tcsetattr", {Fault::Ignore}, Kind::Settings, 0},
      {"tcgetattr", {Fault::Fail, EIO, 1, 1}, Kind::Other, EIO},        // the read-back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + (c.fault.what == Fault::Ignore ? "ignored" : errnoName(c.fault.value)));
    PtyPeer peer;
    const std::string path = peer.path();
    // The device starts cooked, so that a change left behind shows.
    const int watcher = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(watcher, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::tcsetattr(watcher, TCSANOW, &cooked), 0);

    SerialLink link;
    link.deviceName = [path] { return path; };
    {
      FaultyCalls calls;
      calls.faults[c.call] = c.fault;
      sys::ScopedSystemCalls seam(calls);
      EXPECT_FALSE(openLink(link)) << calls.log;
      EXPECT_FALSE(linkIsOpen(link));
      const OpenFailure f = lastOpenFailure(link);
      EXPECT_EQ(f.kind, c.kind) << calls.log;
      EXPECT_EQ(f.systemError, c.error);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(watcher, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO}) << "the settings it had are put back";
    EXPECT_TRUE(openLink(link)) << "the refused open holds nothing";
    closeLink(link);
    ::close(watcher);
  }
}

}  // namespace
