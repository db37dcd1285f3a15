// The serial link over a real pseudo-terminal: exclusive open, raw bytes, deadlines, hang-ups.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/serial_link.h"

using namespace velmo;

namespace {

// The far end of a pty: the test plays the chip on the master side.
class PtyPeer {
 public:
  PtyPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    path_ = ptsname(master_);
    // Hold the slave open so the master does not see a hang-up between clients.
    holder_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(holder_, &t);
    cfmakeraw(&t);
    tcsetattr(holder_, TCSANOW, &t);
  }
  ~PtyPeer() {
    if (holder_ >= 0) ::close(holder_);
    if (master_ >= 0) ::close(master_);
  }
  const std::string& path() const { return path_; }

  // Reads what the link sent, waiting up to timeoutMs for n bytes.
  std::vector<std::uint8_t> receive(std::size_t n, int timeoutMs = 1000) {
    std::vector<std::uint8_t> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) break;
      std::uint8_t buf[256];
      ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
  void send(std::vector<std::uint8_t> bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  void hangUp() {
    ::close(holder_);
    holder_ = -1;
    ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int holder_ = -1;
  std::string path_;
};

SerialLink linkTo(const std::string& path, int* closes = nullptr) {
  SerialLink link;
  link.deviceName = [path] { return path; };
  if (closes) link.onClosed = [closes] { ++*closes; };
  return link;
}

}  // namespace

TEST(SerialLink, OpensOnlyTerminalsThatExistAndAreFree) {
  PtyPeer peer;
  SerialLink first = linkTo(peer.path());
  ASSERT_TRUE(openLink(first));
  EXPECT_TRUE(openLink(first));  // already open: kept as it is

  SerialLink second = linkTo(peer.path());
  EXPECT_FALSE(openLink(second)) << "a second opener must be refused";

  char tmpl[] = "/tmp/velmo-link-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (std::string path : {std::string("/dev/does-not-exist-velmo"), std::string(tmpl), std::string("/dev/null"),
                           std::string()}) {
    SerialLink other = linkTo(path);
    EXPECT_FALSE(openLink(other)) << path;
    EXPECT_FALSE(linkIsOpen(other));
  }
  ::unlink(tmpl);

  closeLink(first);
  EXPECT_TRUE(openLink(second)) << "the port is free again after closeLink";
}

TEST(SerialLink, TransactReturnsTheReplyByteAsIs) {
  PtyPeer peer;
  SerialLink link = linkTo(peer.path());
  ASSERT_TRUE(openLink(link));
  for (std::uint8_t reply : {0x00, 0x01, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x7F, 0xFF}) {
    const std::uint8_t req[3] = {reply, 0x0D, 0x0A};
    std::thread chip([&] {
      auto got = peer.receive(3);
      EXPECT_EQ(got, std::vector<std::uint8_t>(req, req + 3)) << "raw mode passes every byte unchanged";
      peer.send({reply});
    });
    EXPECT_EQ(transact(link, req, 3), reply);
    chip.join();
  }
  EXPECT_TRUE(linkIsOpen(link));
}

TEST(SerialLink, NoReplyClosesTheLinkOnceWithinTheDeadline) {
  PtyPeer peer;
  int closes = 0;
  SerialLink link = linkTo(peer.path(), &closes);
  ASSERT_TRUE(openLink(link));
  const std::uint8_t req[2] = {0x00, 0x82};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(transact(link, req, 2), -2);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(2)) << "bounded, not hanging";
  EXPECT_FALSE(linkIsOpen(link));
  EXPECT_EQ(closes, 1);
  closeLink(link);
  EXPECT_EQ(closes, 1) << "closing a closed link does nothing";

  // Not open at all: the write fails at once and the hook is not run.
  EXPECT_EQ(transact(link, req, 2), -3);
  EXPECT_EQ(closes, 1);
}

TEST(SerialLink, TimedReadGathersPartialReplies) {
  PtyPeer peer;
  SerialLink link = linkTo(peer.path());
  ASSERT_TRUE(openLink(link));
  std::thread chip([&] {
    std::vector<std::uint8_t> a(24, 0x11), b(40, 0x22);
    peer.send(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.send(b);
  });
  std::uint8_t buf[64] = {};
  EXPECT_EQ(timedRead(link, buf, 64, kTransferTimeoutMs), 64u);
  chip.join();
  EXPECT_EQ(buf[0], 0x11);
  EXPECT_EQ(buf[23], 0x11);
  EXPECT_EQ(buf[24], 0x22);
  EXPECT_EQ(buf[63], 0x22);

  // Fewer bytes than asked for: the count that came before the deadline.
  peer.send({1, 2, 3});
  EXPECT_EQ(timedRead(link, buf, 64, 30), 3u);
}

TEST(SerialLink, DeviceThatVanishesFailsTheTransferAndClosesTheLink) {
  auto peer = std::make_unique<PtyPeer>();
  int closes = 0;
  SerialLink link = linkTo(peer->path(), &closes);
  ASSERT_TRUE(openLink(link));
  peer->hangUp();
  const std::uint8_t req[2] = {0x00, 0x82};
  int r = transact(link, req, 2);
  EXPECT_TRUE(r == -2 || r == -3) << r;
  EXPECT_FALSE(linkIsOpen(link));
  EXPECT_EQ(closes, 1);
}

TEST(SerialLink, PortNumbersNameTheAcmDevices) {
  EXPECT_EQ(portDeviceName(0), "/dev/ttyACM0");
  EXPECT_EQ(portDeviceName(255), "/dev/ttyACM255");
}
