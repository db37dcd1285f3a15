// The Win32 serial link against a simulated chip behind a COM port of the wine prefix.
//
// scripts/wine-sim-test.sh maps COMn to a tamrin-sim pty and runs one suite
// per behaviour of the simulated chip: ComAnswering (a fresh chip),
// ComSilent (answers nothing) and ComLate (answers after the deadline).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "link/bootloader.h"
#include "link/serial_link.h"

using namespace velmo;

namespace {

// What the script tells about the mapped port and the simulated chip.
struct Target {
  unsigned portIndex = 4;        // COM5
  unsigned deviceId = 0x3023;    // PIC16F1459
  int lateMs = 200;              // the late chip's reply delay
};

Target& target() {
  static Target t;
  return t;
}

SerialLink linkTo(const std::string& device, int* closes) {
  SerialLink link;
  link.deviceName = [device] { return device; };
  link.onClosed = [closes] { ++*closes; };
  return link;
}

std::string designName() { return portDeviceName(target().portIndex); }

// "COM41" as a user would type it.
std::string shortName() { return "COM" + std::to_string(target().portIndex + 1); }

TEST(ComAnswering, IdentifiesTheChipThroughEitherName) {
  for (const std::string& name : {designName(), shortName()}) {
    SCOPED_TRACE(name);
    int closes = 0;
    SerialLink link = linkTo(name, &closes);
    ASSERT_TRUE(openLink(link));
    // A fresh chip has no application: the first word after the boot loader is erased.
    EXPECT_EQ(readByte(link, 0x8200), 0xFF);
    std::uint8_t block[kBlockBytes] = {};
    ASSERT_EQ(readBlock(link, kConfigBlock, block), rc::kOk);
    EXPECT_EQ(block[12] | (block[13] << 8), static_cast<int>(target().deviceId));
    EXPECT_TRUE(linkIsOpen(link));
    closeLink(link);
    EXPECT_FALSE(linkIsOpen(link));
    EXPECT_EQ(closes, 1);
  }
}

TEST(ComAnswering, WrittenByteReadsBack) {
  int closes = 0;
  SerialLink link = linkTo(designName(), &closes);
  ASSERT_TRUE(openLink(link));
  const std::uint16_t address = 0x2010;  // linear view of general-purpose RAM
  for (std::uint8_t value : {std::uint8_t{0x5A}, std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    ASSERT_EQ(writeByte(link, address, value), rc::kOk);
    EXPECT_EQ(readByte(link, address), value);
  }
  EXPECT_EQ(closes, 0);
}

TEST(ComSilent, NoAnswerClosesTheLinkAndReleasesThePort) {
  int closes = 0;
  SerialLink link = linkTo(designName(), &closes);
  // Every round cancels a pending read; the port opens again each time, so
  // the handle of the round before was released.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(openLink(link));
    EXPECT_EQ(readByte(link, 0x8200), rc::kNoAnswer);
    EXPECT_FALSE(linkIsOpen(link));
    EXPECT_EQ(closes, round);
  }
  std::uint8_t block[kBlockBytes] = {};
  EXPECT_EQ(readBlock(link, kConfigBlock, block), rc::kNoReadData);
  EXPECT_FALSE(linkIsOpen(link));
  EXPECT_EQ(closes, 4);
}

// A read cancelled at its deadline must not take the reply that comes later:
// the byte stays with the driver for the next read, and the abandoned buffer
// is left as it was.
TEST(ComLate, LateReplyGoesToTheNextReadNotTheCancelledOne) {
  auto port = makeSystemPort();
  ASSERT_TRUE(port->open(designName()));
  const std::uint8_t request[2] = {0x00, 0x82};
  ASSERT_EQ(port->write(request, sizeof request, kTransferTimeoutMs), sizeof request);

  std::array<std::uint8_t, 8> abandoned;
  abandoned.fill(0xA5);
  EXPECT_EQ(port->read(abandoned.data(), 1, kTransferTimeoutMs), 0u);

  std::uint8_t reply = 0;
  EXPECT_EQ(port->read(&reply, 1, 10 * target().lateMs), 1u);
  EXPECT_EQ(reply, 0xFF);
  for (std::uint8_t b : abandoned) EXPECT_EQ(b, 0xA5);
  EXPECT_TRUE(port->close());
  EXPECT_FALSE(port->isOpen());
}

TEST(ComLate, LateReplyCountsAsNoAnswer) {
  int closes = 0;
  SerialLink link = linkTo(designName(), &closes);
  ASSERT_TRUE(openLink(link));
  EXPECT_EQ(readByte(link, 0x8200), rc::kNoAnswer);
  EXPECT_FALSE(linkIsOpen(link));
  EXPECT_EQ(closes, 1);
}

// The link waits out a late reply after its time-out and throws it away, so
// the next client of the port reads its own reply and not the stale byte.
TEST(ComLate, TheLinkThrowsTheLateReplyAway) {
  int closes = 0;
  SerialLink link = linkTo(designName(), &closes);
  ASSERT_TRUE(openLink(link));
  EXPECT_EQ(readByte(link, 0x8200), rc::kNoAnswer);  // 0xFF, the probe's reply, comes late
  EXPECT_EQ(closes, 1);

  auto port = makeSystemPort();
  ASSERT_TRUE(port->open(designName()));
  const std::uint8_t request[2] = {0x10, 0x20};  // linear RAM 0x2010, 0 on a fresh chip
  ASSERT_EQ(port->write(request, sizeof request, kTransferTimeoutMs), sizeof request);
  std::uint8_t reply = 0xA5;
  EXPECT_EQ(port->read(&reply, 1, 10 * target().lateMs), 1u);
  EXPECT_EQ(reply, 0x00) << "0xFF is the late reply to the request before";
  EXPECT_TRUE(port->close());
}

bool parseUnsigned(const char* text, unsigned& out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 0);
  if (end == text || *end != '\0') return false;
  out = static_cast<unsigned>(v);
  return true;
}

}  // namespace

// Options after gtest's own: --port-index N, --device-id ID, --late-ms N.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; i += 2) {
    unsigned v = 0;
    if (!parseUnsigned(argv[i + 1], v)) {
      std::fprintf(stderr, "bad value for %s: %s\n", argv[i], argv[i + 1]);
      return 2;
    }
    if (std::strcmp(argv[i], "--port-index") == 0) target().portIndex = v;
    else if (std::strcmp(argv[i], "--device-id") == 0) target().deviceId = v;
    else if (std::strcmp(argv[i], "--late-ms") == 0) target().lateMs = static_cast<int>(v);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
