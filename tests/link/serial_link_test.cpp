// The serial link over a real pseudo-terminal: exclusive open, raw bytes, deadlines, hang-ups.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/serial_link.h"
#include "pty_peer.h"

using namespace velmo;
using velmo::test::PtyPeer;

namespace {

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
  EXPECT_EQ(lastOpenFailure(first).kind, OpenFailure::Kind::None);

  char tmpl[] = "/tmp/velmo-link-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  using Kind = OpenFailure::Kind;
  const struct {
    std::string path;
    Kind kind;
    int systemError;  // -1: whatever the system says
  } cases[] = {
      {peer.path(), Kind::Busy, -1},  // EBUSY from TIOCEXCL, or EWOULDBLOCK from flock for root
      {"/dev/does-not-exist-velmo", Kind::Missing, ENOENT},
      {std::string(tmpl) + "/ttyACM0", Kind::Missing, ENOTDIR},
      {tmpl, Kind::NotTerminal, -1},
      {"/dev/null", Kind::NotTerminal, -1},
      {"/tmp", Kind::NotTerminal, EISDIR},
      {"", Kind::Missing, 0},
  };
  for (const auto& c : cases) {
    SerialLink other = linkTo(c.path);
    EXPECT_FALSE(openLink(other)) << c.path;
    EXPECT_FALSE(linkIsOpen(other));
    const OpenFailure f = lastOpenFailure(other);
    EXPECT_EQ(f.kind, c.kind) << c.path;
    EXPECT_EQ(f.device, c.path);
    if (c.systemError >= 0) {
      EXPECT_EQ(f.systemError, c.systemError) << c.path;
    }
  }
  ::unlink(tmpl);

  closeLink(first);
  SerialLink second = linkTo(peer.path());
  EXPECT_TRUE(openLink(second)) << "the port is free again after closeLink";
  EXPECT_EQ(lastOpenFailure(second).kind, OpenFailure::Kind::None);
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

// The chip does one request at a time: a reply that misses its deadline is
// still sent, and sent before the answer to whatever is asked next. Either
// order must leave the later replies right: the link waits out the late byte
// and throws it away before it lets go of the port.
TEST(SerialLinkResync, LateReplyIsNotTakenByTheNextRequest) {
  const std::uint8_t request[2] = {0x00, 0x82};
  for (const bool sameLink : {false, true}) {
    SCOPED_TRACE(sameLink ? "the same link opens again (one command)" : "a new link opens the port (the next command)");
    PtyPeer peer;
    int closes = 0;
    SerialLink first = linkTo(peer.path(), &closes);
    SerialLink second = linkTo(peer.path());
    SerialLink& next = sameLink ? first : second;
    ASSERT_TRUE(openLink(first));
    std::thread chip([&] {
      EXPECT_EQ(peer.receive(2).size(), 2u);
      // 80 ms past the link's deadline, then the next request's own answer.
      std::this_thread::sleep_for(std::chrono::milliseconds(kTransferTimeoutMs + 80));
      peer.send({0xAA});
      EXPECT_EQ(peer.receive(2, 3000).size(), 2u);
      peer.send({0x55});
    });
    EXPECT_EQ(transact(first, request, 2), -2);
    EXPECT_FALSE(linkIsOpen(first));
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(openLink(next));
    EXPECT_EQ(transact(next, request, 2), 0x55) << "0xAA is the late reply to the request before";
    chip.join();
  }
}

TEST(SerialLinkResync, TheRestOfAShortBlockIsThrownAway) {
  PtyPeer peer;
  SerialLink link = linkTo(peer.path());
  std::uint8_t block[64] = {};
  ASSERT_TRUE(openLink(link));
  std::thread chip([&] {
    EXPECT_EQ(peer.receive(4).size(), 4u);
    peer.send(std::vector<std::uint8_t>(40, 0x11));
    std::this_thread::sleep_for(std::chrono::milliseconds(kTransferTimeoutMs + 50));
    peer.send(std::vector<std::uint8_t>(24, 0x11));
    EXPECT_EQ(peer.receive(4, 3000).size(), 4u);
    peer.send(std::vector<std::uint8_t>(64, 0x22));
  });
  const std::uint8_t req[4] = {0x00, 0x02, 0x00, 'R'};
  ASSERT_EQ(timedWrite(link, req, 4, kTransferTimeoutMs), 4u);
  EXPECT_EQ(timedRead(link, block, 64, kTransferTimeoutMs), 40u);
  closeAfterFailure(link);
  EXPECT_FALSE(linkIsOpen(link));

  ASSERT_TRUE(openLink(link));
  ASSERT_EQ(timedWrite(link, req, 4, kTransferTimeoutMs), 4u);
  EXPECT_EQ(timedRead(link, block, 64, kTransferTimeoutMs), 64u);
  EXPECT_EQ(std::count(block, block + 64, 0x22), 64) << "the whole block is the new reply";
  chip.join();
}

// What an earlier client left unread on the terminal is no reply to us.
TEST(SerialLinkResync, OpeningFlushesWhatWasWaiting) {
  PtyPeer peer;
  peer.send({0xEE, 0xEE, 0xEE});
  SerialLink link = linkTo(peer.path());
  ASSERT_TRUE(openLink(link));
  std::thread chip([&] {
    EXPECT_EQ(peer.receive(2).size(), 2u);
    peer.send({0x42});
  });
  const std::uint8_t request[2] = {0x00, 0x82};
  EXPECT_EQ(transact(link, request, 2), 0x42);
  chip.join();
}

// A killed run's reply that comes after the next run has opened and flushed
// the port (a board sends it once the port is read again) is thrown away by
// the open, which listens until the line has been quiet for a reply time.
TEST(SerialLinkResync, AReplyArrivingJustAfterOpenIsThrownAway) {
  PtyPeer peer;
  SerialLink link = linkTo(peer.path());
  std::atomic<bool> opening{false};
  std::thread chip([&] {
    while (!opening) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    peer.send(std::vector<std::uint8_t>(64, 0x11));  // the block the killed run asked for
    EXPECT_EQ(peer.receive(4, 3000).size(), 4u);
    peer.send(std::vector<std::uint8_t>(64, 0x22));
  });
  std::size_t discarded = 0;
  link.trace = [&](TraceDirection d, const std::uint8_t*, std::size_t n, std::size_t) {
    if (d == TraceDirection::Discarded) discarded += n;
  };
  opening = true;
  ASSERT_TRUE(openLink(link));
  EXPECT_EQ(discarded, 64u);
  std::uint8_t block[64] = {};
  const std::uint8_t req[4] = {0x00, 0x04, 0x00, 'R'};
  ASSERT_EQ(timedWrite(link, req, 4, kTransferTimeoutMs), 4u);
  EXPECT_EQ(timedRead(link, block, 64, kTransferTimeoutMs), 64u);
  EXPECT_EQ(std::count(block, block + 64, 0x22), 64) << "the whole block is the reply to this request";
  chip.join();
}

// A device that never falls silent cannot hold the link: the drain gives up
// at its limit while the device is still talking.
TEST(SerialLinkResync, AChatteringDeviceDoesNotHoldTheDrain) {
  PtyPeer peer;
  int closes = 0;
  SerialLink link = linkTo(peer.path(), &closes);
  ASSERT_TRUE(openLink(link));
  std::atomic<bool> stop{false};
  std::atomic<bool> talking{true};
  std::thread chip([&] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop && std::chrono::steady_clock::now() < giveUp) {
      peer.send({0x5A});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    talking = false;
  });
  std::uint8_t block[64] = {};
  const std::uint8_t req[4] = {0x00, 0x02, 0x00, 'R'};
  ASSERT_EQ(timedWrite(link, req, 4, kTransferTimeoutMs), 4u);
  EXPECT_LT(timedRead(link, block, 64, kTransferTimeoutMs), 64u);
  closeAfterFailure(link);
  EXPECT_TRUE(talking) << "the drain waited until the device stopped";
  EXPECT_FALSE(linkIsOpen(link));
  EXPECT_EQ(closes, 1);
  stop = true;
  chip.join();
}

TEST(SerialLink, PortNumbersNameTheAcmDevices) {
  EXPECT_EQ(portDeviceName(0), "/dev/ttyACM0");
  EXPECT_EQ(portDeviceName(255), "/dev/ttyACM255");
}
