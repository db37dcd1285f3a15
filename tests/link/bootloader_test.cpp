// The boot loader's requests byte for byte, over a scripted port that records what was sent.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/bootloader.h"

using namespace velmo;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A drain as `events` logs it: "discard FIRST/SETTLE/LIMIT", in milliseconds.
std::string discardEvent(const DrainTimes& t) {
  return "discard " + std::to_string(t.firstByteMs) + "/" + std::to_string(t.settleMs) + "/" +
         std::to_string(t.limitMs);
}

// Records every write as one request and answers each with the next scripted
// reply (nullopt: nothing comes back). `events` logs the drains and closes in
// their order.
class ScriptedPort : public PortBackend {
 public:
  // One entry per write call, so a block write shows its header and its data phase as two entries.
  std::vector<Bytes> sent;
  // Taken from the front, one per successful write. An empty queue acts like nullopt: the request
  // gets no answer.
  std::deque<std::optional<Bytes>> replies;
  std::vector<std::string> events;
  bool canOpen = true;
  // When false, write reports 0 bytes, records nothing and leaves the scripted replies in place.
  bool canWrite = true;
  // Counts successful opens; a refused one is not included.
  int opens = 0;

  bool open(const std::string&) override {
    if (!canOpen) return false;
    ++opens;
    open_ = true;
    return true;
  }
  // Leaves pending_ alone, so bytes not drained before the close would still be there for a later
  // read.
  bool close() override {
    events.push_back("close");
    open_ = false;
    return true;
  }
  bool isOpen() const override { return open_; }
  // The reply is queued at once, behind any bytes still unread, so a stale byte would be read
  // ahead of the new reply.
  std::size_t write(const std::uint8_t* d, std::size_t n, int) override {
    if (!canWrite) return 0;
    sent.emplace_back(d, d + n);
    if (!replies.empty()) {
      if (replies.front()) pending_.insert(pending_.end(), replies.front()->begin(), replies.front()->end());
      replies.pop_front();
    }
    return n;
  }
  // Ignores the time-out and returns what is there; a count below n, down to 0, stands for a
  // time-out.
  std::size_t read(std::uint8_t* d, std::size_t n, int) override {
    std::size_t k = std::min(n, pending_.size());
    std::copy(pending_.begin(), pending_.begin() + static_cast<long>(k), d);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(k));
    return k;
  }
  // Logs the times instead of waiting, and returns how many bytes it threw away.
  std::size_t discardInput(const DrainTimes& times) override {
    events.push_back(discardEvent(times));
    const std::size_t k = pending_.size();
    pending_.clear();
    return k;
  }

 private:
  bool open_ = false;
  Bytes pending_;
};

// The link owns the port; the raw pointer lets a test script and inspect it, and stays good as
// long as link.port is not replaced. onClosed captures this, so a Fixture must not be copied or
// moved. The link starts closed.
struct Fixture {
  SerialLink link;
  ScriptedPort* port;
  int closes = 0;
  Fixture() {
    auto p = std::make_unique<ScriptedPort>();
    port = p.get();
    link.port = std::move(p);
    link.deviceName = [] { return std::string("sim"); };
    link.onClosed = [this] { ++closes; };
  }
};

// Builds the 64 bytes of a block, low byte first: 0x1234 becomes 0x34, 0x12. The words after those
// in first are filled with rest, up to 32 words; a list longer than 32 would not be cut.
Bytes blockOfWords(std::initializer_list<std::uint16_t> first, std::uint16_t rest) {
  Bytes b;
  std::size_t i = 0;
  for (auto w : first) {
    b.push_back(static_cast<std::uint8_t>(w));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
    ++i;
  }
  for (; i < 32; ++i) {
    b.push_back(static_cast<std::uint8_t>(rest));
    b.push_back(static_cast<std::uint8_t>(rest >> 8));
  }
  return b;
}

}  // namespace

TEST(ByteRequests, SendTheirBytesAndMapTheReply) {
  Fixture f;
  ASSERT_TRUE(openLink(f.link));
  f.port->replies = {Bytes{0xFF}, Bytes{0x00}};
  // Values come back as 0 to 255, which keeps a 0xFF byte apart from the negative failure codes.
  EXPECT_EQ(readByte(f.link, 0x8200), 255);
  EXPECT_EQ(readByte(f.link, 0x2001), 0);
  // The address goes low byte first: 0x8200 is sent as 0x00, 0x82.
  EXPECT_EQ(f.port->sent[0], (Bytes{0x00, 0x82}));
  EXPECT_EQ(f.port->sent[1], (Bytes{0x01, 0x20}));

  // Status 1 is success and stays 1; 2, 3 and 4 become 10 + status.
  struct Case {
    std::uint8_t status;
    ResultCode want;
  };
  // Statuses the boot loader does not define become unknown replies, 1000 + status,
  // never another message's number (10, 17 and 25 were reached that way once).
  for (Case c : {Case{1, 1}, Case{2, 12}, Case{3, 13}, Case{4, 14}, Case{0, 1000}, Case{5, 1005}, Case{7, 1007},
                 Case{15, 1015}, Case{22, 1022}, Case{0xFF, 1255}}) {
    // Cleared so that indexes 0 and 1 below are the two requests of this status.
    f.port->sent.clear();
    // One reply for the byte write and one for the run request.
    f.port->replies = {Bytes{c.status}, Bytes{c.status}};
    EXPECT_EQ(writeByte(f.link, 0x0E94, 0x5A), c.want) << int(c.status);
    EXPECT_EQ(runApplication(f.link), c.want) << int(c.status);
    EXPECT_EQ(f.port->sent[0], (Bytes{0x94, 0x0E, 0x5A}));
    EXPECT_EQ(f.port->sent[1], (Bytes{'R'}));
  }
  EXPECT_TRUE(linkIsOpen(f.link)) << "a refusal keeps the link open";
  EXPECT_EQ(f.closes, 0);

  // No reply at all is a transfer failure, not a refusal: the result is negative, the link closes
  // and onClosed runs once.
  f.port->replies = {std::nullopt};
  EXPECT_EQ(writeByte(f.link, 0x0000, 1), -2);
  EXPECT_FALSE(linkIsOpen(f.link));
  EXPECT_EQ(f.closes, 1);
}

TEST(ReadBlock, OpensTheLinkAndNeedsAllSixtyFourBytes) {
  Fixture f;
  Bytes block = blockOfWords({0x1234, 0x3020}, 0x3FFF);
  f.port->replies = {block};
  std::uint8_t dest[64] = {};
  EXPECT_EQ(readBlock(f.link, 0x8000, dest), 1);
  EXPECT_EQ(f.port->opens, 1);
  // A block read request is the address, low byte first, then a zero byte and 'R'.
  EXPECT_EQ(f.port->sent[0], (Bytes{0x00, 0x80, 0x00, 'R'}));
  EXPECT_EQ(Bytes(dest, dest + 64), block);

  // 40 of 64 bytes: a partial block has a code of its own, -18, and closes the link like a missing
  // reply.
  f.port->replies = {Bytes(40, 0x00)};
  EXPECT_EQ(readBlock(f.link, 0x1FE0, dest), -18);
  EXPECT_EQ(f.port->sent[1], (Bytes{0xE0, 0x1F, 0x00, 'R'}));
  EXPECT_FALSE(linkIsOpen(f.link));
  EXPECT_EQ(f.closes, 1);

  // The failure above closed the link, so this call has to open it again, and a refused open gives
  // -7. f.port is still valid because closing does not replace the port.
  f.port->canOpen = false;
  EXPECT_EQ(readBlock(f.link, 0x0000, dest), -7);
}

// The checksum brings the sum of the counted data bytes to a multiple of 256. For erased words, 32
// * (0xFF + 0x3F) = 0x27C0, and 0x100 - 0xC0 = 0x40.
TEST(WriteBlock, SendsHeaderAndOnlyNonBlankData) {
  struct Case {
    const char* what;
    std::uint16_t address;
    Bytes data;
    std::uint8_t checksum;
    bool dataPhase;
  };
  // Words count with 14 bits, so 0xFFFF gives the same 0x40 as 0x3FFF and is blank too. In the
  // block at 0x8000 just the four user IDs count: 4 * 0x13E = 0x4F8 gives 0x08, and 1 + 2 + 3 + 4
  // = 0x0A gives 0xF6.
  const Case cases[] = {
      {"erased words", 0x0200, blockOfWords({}, 0x3FFF), 0x40, false},
      {"bits 14 and 15 do not count", 0x0220, blockOfWords({}, 0xFFFF), 0x40, false},
      {"one word programmed", 0x1FE0, blockOfWords({0x3FFE}, 0x3FFF), 0x41, true},
      {"sum a multiple of 256", 0x0400, blockOfWords({}, 0x0000), 0x00, true},
      {"blank user IDs, other config words set", 0x8000, blockOfWords({0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x2003, 0x3023}, 0x0000), 0x08, false},
      {"user IDs 1 2 3 4", 0x8000, blockOfWords({1, 2, 3, 4}, 0x3FFF), 0xF6, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(openLink(f.link));
    // Two replies for both kinds of row; without a data phase the second one stays in the queue.
    f.port->replies = {Bytes{1}, Bytes{1}};
    EXPECT_EQ(writeBlock(f.link, c.address, c.data.data()), 1) << c.what;
    // Fatal, because sent[1] is read below when a data phase is expected.
    ASSERT_EQ(f.port->sent.size(), c.dataPhase ? 2u : 1u) << c.what;
    EXPECT_EQ(f.port->sent[0], (Bytes{static_cast<std::uint8_t>(c.address), static_cast<std::uint8_t>(c.address >> 8),
                                      c.checksum, 'E'}))
        << c.what;
    if (c.dataPhase) {
      // In the user ID row too, the data phase carries the whole 64-byte block, not just the four
      // words that count.
      EXPECT_EQ(f.port->sent[1], c.data) << c.what;
    }
  }
}

TEST(WriteBlock, RefusalsAndFailuresStopTheRequest) {
  // One programmed word makes the block non-blank, so an accepted header has to be followed by a
  // data phase.
  Bytes data = blockOfWords({0x0000}, 0x3FFF);
  {
    Fixture f;  // never opened: the boot loader's area is refused before any traffic
    // This block ends at 0x01FF, just below the application area.
    EXPECT_EQ(writeBlock(f.link, 0x01E0, data.data()), 17);
    EXPECT_EQ(f.port->opens, 0);
    EXPECT_TRUE(f.port->sent.empty());
  }
  {
    Fixture f;
    ASSERT_TRUE(openLink(f.link));
    f.port->replies = {Bytes{3}};
    EXPECT_EQ(writeBlock(f.link, 0x0200, data.data()), 13);
    EXPECT_EQ(f.port->sent.size(), 1u) << "no data phase after a refused header";
    EXPECT_TRUE(linkIsOpen(f.link));
  }
  {
    Fixture f;
    ASSERT_TRUE(openLink(f.link));
    // The header is accepted and the data phase refused; the second status is mapped like the
    // first, 4 to 14.
    f.port->replies = {Bytes{1}, Bytes{4}};
    EXPECT_EQ(writeBlock(f.link, 0x0200, data.data()), 14);
  }
  {
    Fixture f;
    ASSERT_TRUE(openLink(f.link));
    f.port->replies = {Bytes{15}};
    EXPECT_EQ(writeBlock(f.link, 0x0200, data.data()), rc::kUnknownReplyBase + 15);
    EXPECT_EQ(f.port->sent.size(), 1u);
    // The header is accepted this time, so status 0 answers the data phase. It is an unknown reply
    // and not a success, although it is zero.
    f.port->replies = {Bytes{1}, Bytes{0}};
    EXPECT_EQ(writeBlock(f.link, 0x0200, data.data()), rc::kUnknownReplyBase + 0);
    EXPECT_TRUE(linkIsOpen(f.link)) << "an unknown reply is a refusal: the link stays open";
  }
  {
    Fixture f;
    ASSERT_TRUE(openLink(f.link));
    f.port->replies = {Bytes{1}, std::nullopt};
    EXPECT_EQ(writeBlock(f.link, 0x0200, data.data()), -2);
    EXPECT_FALSE(linkIsOpen(f.link));
    EXPECT_EQ(f.closes, 1);
  }
}

// A time-out leaves the chip's reply (or the rest of a block) on its way: the
// link drains it before it lets go of the port, so that nothing later takes it
// for its own reply. Answers and refusals leave the line clean: no drain.
TEST(Resync, EveryTransferFailureDrainsBeforeItCloses) {
  // Built from kResyncDrain itself, so the test follows the constant when its times change.
  const std::string drain = discardEvent(kResyncDrain);
  std::uint8_t dest[kBlockBytes] = {};
  const Bytes data = blockOfWords({0x0000}, 0x3FFF);
  const struct {
    const char* what;
    std::vector<std::optional<Bytes>> replies;
    bool canWrite;
    std::function<int(SerialLink&)> request;
    int want;
    // The order matters: drain, then close. An empty list means that the link stays open, and the
    // expected number of onClosed calls is derived from it.
    std::vector<std::string> events;
  } cases[] = {
      {"byte read without reply", {std::nullopt}, true, [](SerialLink& l) { return readByte(l, 0x8200); }, -2,
       {drain, "close"}},
      {"byte write not sent", {}, false, [](SerialLink& l) { return writeByte(l, 0x0020, 1); }, -3, {drain, "close"}},
      {"data phase without status", {Bytes{1}, std::nullopt}, true,
       [&](SerialLink& l) { return writeBlock(l, 0x0200, data.data()); }, -2, {drain, "close"}},
      {"short block", {Bytes(40, 0x00)}, true, [&](SerialLink& l) { return readBlock(l, 0x0200, dest); }, -18,
       {drain, "close"}},
      {"block request not sent", {}, false, [&](SerialLink& l) { return readBlock(l, 0x0200, dest); }, -3,
       {drain, "close"}},
      {"whole block", {Bytes(64, 0x00)}, true, [&](SerialLink& l) { return readBlock(l, 0x0200, dest); }, 1, {}},
      {"status 3", {Bytes{3}}, true, [](SerialLink& l) { return writeByte(l, 0x0020, 1); }, 13, {}},
      {"reply 0xFF", {Bytes{0xFF}}, true, [](SerialLink& l) { return readByte(l, 0x8200); }, 255, {}},
  };
  const std::string startDrain = discardEvent(kStartDrain);
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(openLink(f.link));
    // Every open listens out a reply time first (a killed run's reply).
    EXPECT_EQ(f.port->events, std::vector<std::string>{startDrain});
    // Drops the opening drain, so that the list below holds just what the request caused.
    f.port->events.clear();
    f.port->replies.assign(c.replies.begin(), c.replies.end());
    f.port->canWrite = c.canWrite;
    EXPECT_EQ(c.request(f.link), c.want) << c.what;
    EXPECT_EQ(f.port->events, c.events) << c.what;
    EXPECT_EQ(f.closes, c.events.empty() ? 0 : 1) << c.what;
  }
}

// The trace sees each transfer as it went: what was sent and received, how
// much of what was asked, and the drain after a failure.
TEST(Trace, SeesEveryTransferAsItWent) {
  // One call of the trace: bytes is what really moved, asked is how much was wanted. A block cut
  // off after 3 bytes shows as those 3 with asked at 64.
  struct Seen {
    TraceDirection direction;
    Bytes bytes;
    std::size_t asked;
    bool operator==(const Seen&) const = default;
  };
  using D = TraceDirection;
  std::uint8_t dest[kBlockBytes] = {};
  const Bytes data = blockOfWords({0x0000}, 0x3FFF);
  // A request that could not be sent is traced too, with no bytes and its full length: two address
  // bytes and one value make 3. In the byte lists 0x52 is 'R' and 0x45 is 'E'.
  const struct {
    const char* what;
    std::vector<std::optional<Bytes>> replies;
    bool canWrite;
    std::function<int(SerialLink&)> request;
    std::vector<Seen> want;
  } cases[] = {
      {"byte read", {Bytes{0x3F}}, true, [](SerialLink& l) { return readByte(l, 0x8200); },
       {{D::Sent, {0x00, 0x82}, 2}, {D::Received, {0x3F}, 1}}},
      {"short block", {Bytes(3, 0xAB)}, true, [&](SerialLink& l) { return readBlock(l, 0x0220, dest); },
       {{D::Sent, {0x20, 0x02, 0x00, 0x52}, 4}, {D::Received, {0xAB, 0xAB, 0xAB}, 64}, {D::Discarded, {}, 0}}},
      {"not sent", {}, false, [](SerialLink& l) { return writeByte(l, 0x0020, 7); },
       {{D::Sent, {}, 3}, {D::Discarded, {}, 0}}},
      {"data phase without status", {Bytes{1}, std::nullopt}, true,
       [&](SerialLink& l) { return writeBlock(l, 0x0200, data.data()); },
       {{D::Sent, {0x00, 0x02, blockChecksum(0x0200, data.data()), 0x45}, 4},
        {D::Received, {0x01}, 1},
        {D::Sent, data, 64},
        {D::Received, {}, 1},
        {D::Discarded, {}, 0}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::vector<Seen> seen;
    // Set before the link opens, yet no row has an entry for the opening drain: when that one
    // finds nothing, it must not reach the trace, unlike the drain after a failure.
    f.link.trace = [&](TraceDirection d, const std::uint8_t* bytes, std::size_t n, std::size_t asked) {
      // A drain passes a null pointer, so the pointer is tested before any bytes are copied from
      // it.
      seen.push_back({d, bytes ? Bytes(bytes, bytes + n) : Bytes{}, asked});
      if (!bytes) {
        EXPECT_EQ(n, 0u) << c.what << ": the scripted port had nothing left to drain";
      }
    };
    ASSERT_TRUE(openLink(f.link));
    f.port->replies.assign(c.replies.begin(), c.replies.end());
    f.port->canWrite = c.canWrite;
    // The result is not looked at; this test is about the sequence of trace calls.
    c.request(f.link);
    EXPECT_EQ(seen, c.want) << c.what;
  }
}
