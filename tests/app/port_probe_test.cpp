// Probing candidate ports: what each one answers or why it cannot, held ports left alone, all of them at once.
#include "app/port_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/chip.h"
#include "sim/sim_port.h"
#include "tests/support/bench_port.h"

namespace velmo {
namespace {

using test::Bench;
using test::BenchPort;

// Runs probePorts against simulated boards and a made-up system, so that each outcome can be
// produced without hardware. The environment supplies three functions: one makes a port, one says
// why a device cannot be used, one names the programs holding it. The first test pairs each device
// name with a wanted result. The second uses ports that wait for each other inside read, which
// works only if the probes run at the same time.
PortCandidate candidate(const std::string& device) {
  PortCandidate c;
  c.device = device;
  c.name = device;
  return c;
}

TEST(ProbePorts, EachCandidateSaysWhatAnswersAndWhyNot) {
  Bench bench;
  auto fresh = std::make_shared<sim::Chip>(0x3023);
  auto programmed = std::make_shared<sim::Chip>(0x3021);
  // A word at 0x200 is what makes this chip count as having an application; the fresh one has none
  // written.
  programmed->memory.program[0x200] = 0x3001;
  auto silent = std::make_shared<sim::Chip>(0x3023);
  // Faults count replies from 1, so this board never answers, while the next one answers once and
  // then falls silent.
  silent->faults.noReplyFrom = 1;
  auto byteOnly = std::make_shared<sim::Chip>(0x3023);
  byteOnly->faults.noReplyFrom = 2;  // answers the byte, not the configuration block
  // An id without a known name: the configuration is still read, so chipRead is true while the
  // name stays empty.
  auto unknown = std::make_shared<sim::Chip>(0x3028);
  // "held" shares the chip of "fresh" and would answer if it were opened, so a result of Busy
  // shows that the holder was respected.
  bench.boards = {{"fresh", fresh}, {"programmed", programmed}, {"silent", silent}, {"byte-only", byteOnly},
                  {"unknown", unknown}, {"held", fresh}};

  PortProbeEnvironment env;
  env.makePort = [&bench] { return std::make_unique<BenchPort>(bench); };
  // The last line would report even "fresh" as Missing, yet that port is expected to answer: this
  // verdict must not override a port that opened. "reopens" has no board but is reported as Ok,
  // which leaves no reason to give and ends as Failed with error 0.
  env.checkAccess = [](const std::string& device) {
    if (device == "refused") return AccessCheck{PortAccess::PermissionDenied, 13};
    if (device == "busy") return AccessCheck{PortAccess::Busy, 16};
    if (device == "plain") return AccessCheck{PortAccess::NotTerminal, 25};
    if (device == "reopens") return AccessCheck{PortAccess::Ok, 0};
    return AccessCheck{PortAccess::Missing, 2};
  };
  env.findHolders = [](const std::vector<std::string>& devices) {
    // The answer needs one list for each device, at the same position as in the question; an empty
    // list means nobody holds it.
    std::vector<std::vector<PortHolder>> h(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i)
      if (devices[i] == "held") h[i] = {{812, "ModemManager"}};
    return h;
  };

  // The order has to match the table of wanted results below, since both are read by the same
  // index.
  const std::vector<std::string> devices = {"fresh",  "programmed", "silent", "byte-only", "unknown", "held",
                                            "refused", "busy",      "plain",  "gone",      "reopens"};
  std::vector<PortCandidate> candidates;
  for (const std::string& d : devices) candidates.push_back(candidate(d));
  const std::vector<PortProbe> got = probePorts(candidates, env);

  const struct {
    PortStatus status;
    // The errno value from the access check. A port that is busy because a holder was found has 0
    // here, while "busy" passes on the 16.
    int systemError;
    bool application;
    bool chipRead;
    std::string chip;
  } want[] = {
      {PortStatus::Answers, 0, false, true, "PIC16F1459"},
      {PortStatus::Answers, 0, true, true, "PIC16F1455"},
      {PortStatus::NoAnswer, 0, false, false, ""},
      {PortStatus::Answers, 0, false, false, ""},
      {PortStatus::Answers, 0, false, true, ""},
      {PortStatus::Busy, 0, false, false, ""},
      {PortStatus::PermissionDenied, 13, false, false, ""},
      {PortStatus::Busy, 16, false, false, ""},
      {PortStatus::NotTerminal, 25, false, false, ""},
      {PortStatus::Missing, 2, false, false, ""},
      {PortStatus::Failed, 0, false, false, ""},
  };
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(devices[i]);
    // Results must come back in the order of the candidates, although the probes may finish in a
    // different one.
    EXPECT_EQ(got[i].port.device, devices[i]);
    EXPECT_EQ(got[i].status, want[i].status);
    EXPECT_EQ(got[i].systemError, want[i].systemError);
    EXPECT_EQ(got[i].applicationPresent, want[i].application);
    EXPECT_EQ(got[i].chip.readOk, want[i].chipRead);
    EXPECT_EQ(got[i].chip.name, want[i].chip);
  }
  EXPECT_EQ(got[4].chip.deviceId, 0x3028) << "an unknown chip still says its ID";
  ASSERT_EQ(got[5].holders.size(), 1u);
  EXPECT_EQ(got[5].holders[0].program, "ModemManager");
  EXPECT_EQ(std::count(bench.opened.begin(), bench.opened.end(), "held"), 0) << "a held port is never opened";

  // The four are fresh, programmed, byte-only and unknown: a single answered byte is enough.
  EXPECT_EQ(answeringCount(got), 4);
  // With more than one port answering there is no single choice, so the result is null; the next
  // run has exactly one.
  EXPECT_EQ(onlyAnswering(got), nullptr);
  const std::vector<PortProbe> one = probePorts({candidate("silent"), candidate("programmed")}, env);
  ASSERT_NE(onlyAnswering(one), nullptr);
  EXPECT_EQ(onlyAnswering(one)->port.device, "programmed");
  EXPECT_TRUE(probePorts({}, env).empty());
}

// A silent port whose read waits until every candidate's probe is reading at
// the same moment, or until a generous bound: probes one after another would
// never meet there.
struct Meeting {
  std::mutex mutex;
  std::condition_variable cv;
  int reading = 0;
  // The highest value that reading has reached. It never falls, unlike reading itself.
  int most = 0;
  int expected = 0;
};

class MeetingPort : public PortBackend {
 public:
  explicit MeetingPort(Meeting& m) : m_(m) {}
  bool open(const std::string&) override { return open_ = true; }
  bool close() override {
    open_ = false;
    return true;
  }
  bool isOpen() const override { return open_; }
  // Claims that everything was sent, so that the probe goes on to wait for an answer in read.
  std::size_t write(const std::uint8_t*, std::size_t n, int) override { return n; }
  std::size_t read(std::uint8_t*, std::size_t, int) override {
    std::unique_lock<std::mutex> lock(m_.mutex);
    // Counts this probe in and updates the peak under one lock, so no two probes can miss each
    // other's step.
    m_.most = std::max(m_.most, ++m_.reading);
    m_.cv.notify_all();
    // Waiting gives up the mutex, which lets the other probes in. The condition looks at the peak
    // and not at the current count, because probes that wake first leave again and would otherwise
    // strand the later ones. Probes run one by one would each give up after 2 seconds, and the
    // test would fail instead of hanging.
    m_.cv.wait_for(lock, std::chrono::seconds(2), [this] { return m_.most >= m_.expected; });
    --m_.reading;
    return 0;
  }
  // A silent board sends nothing late either.
  std::size_t discardInput(const DrainTimes&) override { return 0; }

 private:
  Meeting& m_;
  bool open_ = false;
};

TEST(ProbePorts, AllCandidatesAreAskedAtOnce) {
  Meeting meeting;
  meeting.expected = 8;
  PortProbeEnvironment env;
  env.makePort = [&meeting] { return std::make_unique<MeetingPort>(meeting); };
  env.findHolders = {};
  std::vector<PortCandidate> candidates;
  for (int i = 0; i < meeting.expected; ++i) candidates.push_back(candidate("silent" + std::to_string(i)));
  const std::vector<PortProbe> got = probePorts(candidates, env);
  // Read without the mutex, which relies on probePorts returning only after its probes are done.
  EXPECT_EQ(meeting.most, meeting.expected);
  for (const PortProbe& p : got) EXPECT_EQ(p.status, PortStatus::NoAnswer);
}

}  // namespace
}  // namespace velmo
