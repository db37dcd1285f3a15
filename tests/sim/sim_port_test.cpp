// Tests of SimPort: reply queues, late and missing replies, unplugging, and the link's requests through it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/bootloader.h"
#include "link/serial_link.h"
#include "sim/sim_port.h"

namespace velmo::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The test and the port share one chip, so a test can set faults and inspect memory while the
// bytes travel through the port.
struct PortFixture : testing::Test {
  std::shared_ptr<Chip> chip = std::make_shared<Chip>();
  SimPort port{chip};

  // Every test starts with an open port, as a closed one accepts no bytes.
  void SetUp() override { ASSERT_TRUE(port.open("/dev/sim")); }

  std::size_t send(const Bytes& request) { return port.write(request.data(), request.size(), 100); }
  Bytes receive(std::size_t n, int timeoutMs = 100) {
    Bytes got(n);
    // The read fills the full-sized buffer before resize cuts it to the count received. A timeout
    // therefore gives an empty vector.
    got.resize(port.read(got.data(), n, timeoutMs));
    return got;
  }
};

TEST_F(PortFixture, ReadReturnsWhatIsReadyUpToN) {
  EXPECT_EQ(send({0x00, 0x80, 0x00, 'R'}), 4u);
  const Bytes first = receive(10);
  // A read may ask for more than is ready: of the 64 bytes, 10 are gone and 54 come back. Index 2
  // here is byte 12 of the block.
  const Bytes rest = receive(64);
  ASSERT_EQ(first.size(), 10u);
  ASSERT_EQ(rest.size(), 54u);
  EXPECT_EQ(first[0], static_cast<std::uint8_t>(chip->memory.config[0]));
  EXPECT_EQ(rest[2], 0x23) << "byte 12 of the block: device ID low byte";
  EXPECT_TRUE(receive(1).empty());
}

TEST_F(PortFixture, LateReplyIsMissedAndBecomesTheNextReadsByte) {
  chip->faults.lateReplyAt = 1;
  // The delay exceeds the 100 ms timeout of the first read, so that read gives up. The reply is
  // kept and queues ahead of the answer to the next request.
  chip->faults.lateMs = 250;
  send({0x00, 0x82});
  EXPECT_TRUE(receive(1).empty());
  send({0x20, 0x00, 0x11});
  EXPECT_EQ(receive(1), Bytes{0xFF}) << "the stale byte comes first";
  EXPECT_EQ(receive(1), Bytes{0x01});
}

TEST_F(PortFixture, LateReplyWithinTheTimeoutArrives) {
  chip->faults.lateReplyAt = 1;
  chip->faults.lateMs = 50;
  send({0x00, 0x82});
  EXPECT_EQ(receive(1, 100), Bytes{0xFF});
}

TEST_F(PortFixture, LateReplySurvivesReopeningButReceivedBytesDoNot) {
  send({0x00, 0x80, 0x00, 'R'});  // 64 bytes that nobody reads
  ASSERT_TRUE(port.close());
  ASSERT_TRUE(port.open("/dev/sim"));
  // The block read was request 1. Closing and reopening the port does not restart the chip's
  // count, so this byte read is request 2.
  chip->faults.lateReplyAt = 2;
  send({0x00, 0x82});
  EXPECT_TRUE(receive(1).empty()) << "late byte missed";
  ASSERT_TRUE(port.close());
  ASSERT_TRUE(port.open("/dev/sim"));
  send({0x20, 0x00});
  // The late 0xFF comes first, then the 0x00 read from 0x20. None of the 64 unread block bytes is
  // left.
  EXPECT_EQ(receive(2), (Bytes{0xFF, 0x00}));
}

// The drain listens firstByteMs after the read that gave up: a reply that
// comes in that time is thrown away, one that comes later still arrives.
TEST_F(PortFixture, DiscardInputDropsWhatArrivesWhileItListens) {
  const struct {
    int lateMs;
    std::size_t wantDropped;  // the late byte and the block behind it, or nothing
    Bytes wantNext;           // what the next request reads first
  } cases[] = {
      {150, 65, {0x01}},
      {100 + kResyncDrain.firstByteMs, 65, {0x01}},
      {101 + kResyncDrain.firstByteMs, 0, {0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lateMs);
    ASSERT_TRUE(port.close());
    ASSERT_TRUE(port.open("/dev/sim"));
    // The chip lives through all the cases and keeps counting, so the fault is set relative to the
    // current count.
    chip->faults.lateReplyAt = chip->requestCount() + 1;
    chip->faults.lateMs = c.lateMs;
    send({0x00, 0x82});
    EXPECT_TRUE(receive(1, 100).empty());
    send({0x00, 0x80, 0x00, 'R'});  // its block queues behind the late byte
    EXPECT_EQ(port.discardInput(kResyncDrain), c.wantDropped);
    send({0x20, 0x00, 0x11});
    EXPECT_EQ(receive(1), c.wantNext);
    // Empties the queue for the next case. After the last one up to 65 bytes remain, the block and
    // a status, and 70 covers them.
    receive(70);
  }
}

TEST_F(PortFixture, OpeningDropsWhatWasReceivedAndDiscardNeedsAnOpenPort) {
  send({0x00, 0x82});
  ASSERT_TRUE(port.close());
  // On a closed port the call returns 0 and is not counted in `discards`.
  EXPECT_EQ(port.discardInput(kResyncDrain), 0u);
  EXPECT_EQ(port.discards, 0);
  ASSERT_TRUE(port.open("/dev/sim"));
  EXPECT_TRUE(receive(1).empty());
  send({0x00, 0x82});
  EXPECT_EQ(port.discardInput(kResyncDrain), 1u);
  EXPECT_EQ(port.discards, 1);
  EXPECT_TRUE(receive(1).empty());
}

TEST_F(PortFixture, NoReplyLeavesNothingToRead) {
  chip->faults.noReplyFrom = 1;
  // The write still reports both bytes as sent; a silent chip shows only at the read.
  EXPECT_EQ(send({0x00, 0x82}), 2u);
  EXPECT_TRUE(receive(1).empty());
}

TEST_F(PortFixture, UnpluggedDeviceFailsEveryTransferAndOpen) {
  send({0x00, 0x82});
  port.unplugged = true;
  // Even a reply that was already waiting is lost once the device is unplugged.
  EXPECT_TRUE(receive(1).empty());
  EXPECT_EQ(send({0x00, 0x82}), 0u);
  // The second write never reached the chip, so only the first request is counted.
  EXPECT_EQ(chip->requestCount(), 1);
  ASSERT_TRUE(port.close());
  EXPECT_FALSE(port.open("/dev/sim"));
}

TEST(SimPort, OpenAndCloseFollowTheFlags) {
  auto chip = std::make_shared<Chip>();
  SimPort port(chip);
  std::uint8_t byte = 0;
  EXPECT_EQ(port.write(&byte, 1, 100), 0u) << "closed port";
  port.missingDevices = {"/dev/ttyACM0"};
  EXPECT_FALSE(port.open("/dev/ttyACM0"));
  EXPECT_EQ(port.lastOpenFailure().kind, OpenFailure::Kind::Missing);
  EXPECT_EQ(port.lastOpenFailure().device, "/dev/ttyACM0");
  port.refuseOpen = true;
  EXPECT_FALSE(port.open("/dev/ttyACM1"));
  EXPECT_EQ(port.lastOpenFailure().kind, OpenFailure::Kind::Busy);
  port.refusedAs = OpenFailure::Kind::Permission;
  EXPECT_FALSE(port.open("/dev/ttyACM1"));
  EXPECT_EQ(port.lastOpenFailure().kind, OpenFailure::Kind::Permission);
  port.refuseOpen = false;
  EXPECT_TRUE(port.open("/dev/ttyACM1"));
  // A successful open clears the failure recorded before it.
  EXPECT_EQ(port.lastOpenFailure().kind, OpenFailure::Kind::None);
  EXPECT_TRUE(port.open("/dev/ttyACM2")) << "an open port stays open";
  // Neither the failed attempts nor the call on an already open port count, and that last call
  // leaves the device name alone.
  EXPECT_EQ(port.opens, 1);
  EXPECT_EQ(port.lastDevice, "/dev/ttyACM1");
  port.refuseClose = true;
  EXPECT_FALSE(port.close());
  // A refused close leaves the port open, so it can be closed later.
  EXPECT_TRUE(port.isOpen());
  port.refuseClose = false;
  EXPECT_TRUE(port.close());
  EXPECT_FALSE(port.isOpen());
}

// The link's requests against the chip: the two ends must agree on every byte.
struct LinkFixture : testing::Test {
  std::shared_ptr<Chip> chip = std::make_shared<Chip>(0x3027);
  SerialLink link;

  void SetUp() override {
    // The link owns its port, while the chip stays shared with the test. Port and device name must
    // both be in place before openLink.
    link.port = std::make_unique<SimPort>(chip);
    link.deviceName = [] { return std::string("/dev/sim"); };
    ASSERT_TRUE(openLink(link));
  }
};

TEST_F(LinkFixture, BlocksWrittenThroughTheLinkReadBackUnchanged) {
  std::array<std::uint8_t, kBlockBytes> program{};
  // Odd bytes are the high halves of words and are limited to 0x3F. Without that the chip would
  // drop bits 14 and 15, and the block would not read back equal.
  for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<std::uint8_t>(i % 2 ? i & 0x3F : 0xC3 + i);
  ASSERT_EQ(writeBlock(link, 0x0240, program.data()), rc::kOk);

  std::array<std::uint8_t, kBlockBytes> config{};
  // The block is read first so that everything behind the user IDs holds the chip's own values.
  // Only the first 8 bytes get written, and the comparison below covers all 64.
  ASSERT_EQ(readBlock(link, kConfigBlock, config.data()), rc::kOk);
  const std::uint8_t userIds[8] = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
  std::copy(std::begin(userIds), std::end(userIds), config.begin());
  ASSERT_EQ(writeBlock(link, kConfigBlock, config.data()), rc::kOk);

  std::array<std::uint8_t, kBlockBytes> back{};
  ASSERT_EQ(readBlock(link, 0x0240, back.data()), rc::kOk);
  EXPECT_EQ(back, program);
  ASSERT_EQ(readBlock(link, kConfigBlock, back.data()), rc::kOk);
  EXPECT_EQ(back, config);
  EXPECT_EQ(back[12], 0x27);
}

TEST_F(LinkFixture, FaultsReachTheLinkAsResultCodes) {
  chip->faults.shortBlockAt = 1;
  std::array<std::uint8_t, kBlockBytes> block{};
  EXPECT_EQ(readBlock(link, 0x0200, block.data()), rc::kNoReadData);
  EXPECT_FALSE(linkIsOpen(link));

  // The short block read was request 1 and openLink adds none, so the byte write is request 2 and
  // the byte read after it request 3.
  chip->faults.statusAt = 2;
  chip->faults.status = 3;
  ASSERT_TRUE(openLink(link));
  EXPECT_EQ(writeByte(link, 0x0020, 1), rc::kStatusBase + 3);

  chip->faults.noReplyFrom = 3;
  EXPECT_EQ(readByte(link, 0x8200), rc::kNoAnswer);
  EXPECT_FALSE(linkIsOpen(link));
}

// A late probe reply, then the configuration block: the block is the chip's own.
TEST_F(LinkFixture, LateReplyIsNotTheNextRequestsReply) {
  chip->faults.lateReplyAt = 1;
  EXPECT_EQ(readByte(link, 0x8200), rc::kNoAnswer);
  std::array<std::uint8_t, kBlockBytes> config{};
  // This works without another call to openLink after the failed read. If the late 0xFF were taken
  // as the first byte, the whole block would shift by one and the device ID check would fail.
  ASSERT_EQ(readBlock(link, kConfigBlock, config.data()), rc::kOk);
  EXPECT_EQ(config[12] | (config[13] << 8), 0x3027);
  EXPECT_EQ(readByte(link, 0x8200), 0xFF);
}


// A run killed while it waited for a reply leaves the reply on its way: it
// arrives after the next run has opened the port (and flushed it), up to one
// reply time later. The next run's first request must get its own reply, not
// the killed run's, whichever request each was.
TEST(StartOfCommand, AReplyForAKilledRunIsNotTakenByTheNext) {
  const struct {
    const char* name;
    Bytes killed;    // the killed run's last request, sent but never read
    int lateMs;      // how long after it the reply comes, within a reply time
    bool nextReadsBlock;  // the next run's first request: block 0x0400, or byte 0x8201
  } cases[] = {
      {"a block read, then a block read", {0x00, 0x02, 0x00, 'R'}, 60, true},
      {"a block read, then a byte read", {0x00, 0x02, 0x00, 'R'}, 1, false},
      {"a byte read, then a block read", {0x00, 0x82}, 99, true},
      {"a write header (status 1), then a byte read", {0x00, 0x04, 0x00, 'E'}, 30, false},
  };
  for (const auto& c : cases) {
    for (const bool startDrain : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (startDrain ? "" : ", without the wait on open"));
      auto chip = std::make_shared<Chip>();
      for (std::size_t w = 0; w < 32; ++w) {
        chip->memory.program[0x200 + w] = static_cast<std::uint16_t>(0x1140 + w);
        chip->memory.program[0x400 + w] = static_cast<std::uint16_t>(0x2200 + w);
      }
      chip->memory.program[0x200] = 0x0A5;
      chip->faults.lateReplyAt = 1;
      chip->faults.lateMs = c.lateMs;

      SerialLink killed;
      killed.port = std::make_unique<SimPort>(chip);
      killed.deviceName = [] { return std::string("/dev/sim"); };
      ASSERT_TRUE(openLink(killed));
      ASSERT_EQ(timedWrite(killed, c.killed.data(), c.killed.size(), kTransferTimeoutMs), c.killed.size());
      closeLink(killed);  // the process ends: nothing reads the reply

      SerialLink next;
      next.port = std::move(killed.port);  // the same device, with the reply still on its way
      next.deviceName = killed.deviceName;
      if (!startDrain) next.startDrain = kProbeOnlyDrain;
      std::size_t discarded = 0;
      next.trace = [&](TraceDirection d, const std::uint8_t*, std::size_t n, std::size_t) {
        if (d == TraceDirection::Discarded) discarded += n;
      };
      ASSERT_TRUE(openLink(next));
      bool right;
      if (c.nextReadsBlock) {
        std::array<std::uint8_t, kBlockBytes> block{};
        const ResultCode r = readBlock(next, 0x0400, block.data());
        right = r == rc::kOk && block[0] == 0x00 && block[1] == 0x22 && block[63] == 0x22;
      } else {
        right = readByte(next, 0x8201) == 0x41;
      }
      if (startDrain) {
        EXPECT_TRUE(right) << "the first request got its own reply";
        EXPECT_EQ(discarded, c.killed.size() == 4 && c.killed[3] == 'R' ? kBlockBytes : 1u);
        EXPECT_TRUE(linkIsOpen(next));
      } else {
        EXPECT_FALSE(right) << "the fixture shows the fault: the killed run's reply comes first";
      }
    }
  }
}

}  // namespace
}  // namespace velmo::sim
