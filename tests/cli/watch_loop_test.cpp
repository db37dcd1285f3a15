// The watch's deadline grid and loop on a scripted clock: rows on time, late rounds, missed periods, ends and failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/watch_loop.h"

namespace velmo::cli {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Checks the watch's timing without real time passing: nextDeadline is tried on bare numbers
// first, then runWatch runs on a ScriptedDriver whose clock moves only through its own sleeps and
// reads. The run helper gathers rows, failures and the outcome through the callbacks, and two
// small helpers reduce the rows to lists to compare. The driver's clock and counters carry on from
// call to call, so each scenario needs a fresh one.
TEST(WatchDeadlines, ALateRoundSkipsTheDeadlinesItOverranAndKeepsTheGrid) {
  const struct {
    // An index on the grid, not a time: due 2 with a 10 ms period stands at 20 ms, and endedUs
    // counts from index 0.
    long long due;
    long long endedUs;
    long long periodUs;
    long long wantIndex;
    // In each case the gap between the two indexes less one: 5 after 2 leaves out 3 and 4, so 2.
    unsigned long wantMissed;
  } cases[] = {
      {0, 1000, 10000, 1, 0},     // on time
      {0, 10000, 10000, 1, 0},    // ended right at the next deadline: still on time
      {0, 10001, 10000, 2, 1},    // just after it: that one is missed
      {2, 46000, 10000, 5, 2},    // row 2 due at 20 ms ended at 46 ms: 30 and 40 ms missed, 50 ms next
      {7, 71000, 10000, 8, 0},    // a row that started late but ended in its period
      {3, 1000, 10000, 4, 0},     // a clock before the deadline changes nothing
      {0, 250000, 100000, 3, 2},
  };
  for (const auto& c : cases) {
    const NextDeadline n = nextDeadline(c.due, microseconds{c.endedUs}, microseconds{c.periodUs});
    EXPECT_EQ(n.index, c.wantIndex) << c.due << " " << c.endedUs;
    EXPECT_EQ(n.missed, c.wantMissed) << c.due << " " << c.endedUs;
  }
}

// A clock that moves only when the loop sleeps or reads: each read takes
// `readCost` unless `costOf` says otherwise for that read (counted from 0).
class ScriptedDriver : public WatchDriver {
 public:
  WatchClock::time_point now() override { return now_; }
  // False stands for an interrupt and leaves the clock where it was. The count is compared before
  // it goes up, so interruptAtSleep = 2 lets sleeps 0 and 1 pass, and the default -1 matches none.
  bool sleepUntil(WatchClock::time_point deadline) override {
    if (sleeps++ == interruptAtSleep) return false;
    // A deadline already behind the clock returns at once; setting it anyway would turn time back
    // and hide a late round.
    if (deadline > now_) now_ = deadline;
    return true;
  }
  RegisterValue read(const AddressChoice& choice) override {
    const long index = reads++;
    now_ += costOf ? costOf(index) : readCost;
    readAddresses.push_back(choice.address);
    RegisterValue v;
    v.result = resultOf ? resultOf(index) : rc::kOk;
    // The read's own number is the value, so a test can tell which read filled which cell. It is
    // set on failed reads too, so a gap in a row has to come from the result code.
    v.value = static_cast<std::uint16_t>(index);
    return v;
  }

  microseconds readCost{1000};
  std::function<microseconds(long)> costOf;
  std::function<ResultCode(long)> resultOf;
  long interruptAtSleep = -1;
  long sleeps = 0;
  long reads = 0;
  std::vector<std::uint16_t> readAddresses;

 private:
  WatchClock::time_point now_{};
};

std::vector<WatchColumn> columns(std::vector<std::uint16_t> addresses) {
  std::vector<WatchColumn> out;
  for (std::uint16_t a : addresses) {
    WatchColumn c;
    c.choice = {a, 0x07};
    out.push_back(c);
  }
  return out;
}

struct Recorded {
  std::vector<WatchRow> rows;
  std::vector<ResultCode> failures;
  WatchOutcome outcome;
};

Recorded run(ScriptedDriver& driver, const std::vector<WatchColumn>& cols, const WatchPlan& plan) {
  Recorded r;
  WatchCallbacks callbacks;
  callbacks.row = [&](const WatchRow& row) {
    r.rows.push_back(row);
    return true;
  };
  callbacks.failure = [&](ResultCode code) { r.failures.push_back(code); };
  r.outcome = runWatch(driver, cols, plan, callbacks);
  return r;
}

std::vector<long long> deadlinesMs(const Recorded& r) {
  std::vector<long long> out;
  // Integer division drops any part of a millisecond, so the wanted lists suit only deadlines that
  // fall on whole milliseconds.
  for (const WatchRow& row : r.rows) out.push_back(row.deadline.count() / 1000);
  return out;
}
std::vector<unsigned long> missedOf(const Recorded& r) {
  std::vector<unsigned long> out;
  for (const WatchRow& row : r.rows) out.push_back(row.missed);
  return out;
}

TEST(WatchLoop, RowsKeepTheirDeadlinesAndALateRoundMarksWhatItMissed) {
  const struct {
    const char* what;
    long long periodMs;
    std::optional<unsigned long> count;
    std::optional<long long> durationMs;
    std::function<microseconds(long)> costOf;  // two registers: reads 2k and 2k + 1 make row k
    std::vector<long long> wantDeadlinesMs;
    std::vector<unsigned long> wantMissed;
  } cases[] = {
      {"on time", 10, 5, std::nullopt, nullptr, {0, 10, 20, 30, 40}, {0, 0, 0, 0, 0}},
      {"row 2 takes 25.5 ms", 10, 5, std::nullopt,
       [](long i) { return i == 4 ? microseconds{25000} : microseconds{500}; },
       {0, 10, 20, 50, 60}, {0, 0, 0, 2, 0}},
      {"every round overruns a little", 10, 4, std::nullopt, [](long) { return microseconds{5500}; },
       {0, 20, 40, 60}, {0, 1, 1, 1}},
      {"duration counts the deadlines, not the rows", 10, std::nullopt, 35,
       [](long i) { return i == 2 ? microseconds{15000} : microseconds{500}; },
       {0, 10, 30}, {0, 0, 1}},
      {"duration alone", 10, std::nullopt, 35, nullptr, {0, 10, 20, 30}, {0, 0, 0, 0}},
      {"count before duration", 10, 2, 1000, nullptr, {0, 10}, {0, 0}},
      {"period 0: round after round", 0, 3, std::nullopt, nullptr, {0, 2, 4}, {0, 0, 0}},
  };
  // In the second case row 2 starts at 20 ms and ends at 45.5, so 30 and 40 are gone and the next
  // row, at 50, carries the 2. In the first duration case row 1 ends at 25.5, so 20 is skipped;
  // after 30 comes 40, past the 35, which leaves three rows.
  for (const auto& c : cases) {
    ScriptedDriver driver;
    // A null function leaves the default 1 ms a read, so a row of two registers takes 2 ms: hence
    // the deadlines 0, 2, 4 with period 0.
    driver.costOf = c.costOf;
    WatchPlan plan;
    plan.period = milliseconds{c.periodMs};
    plan.count = c.count;
    if (c.durationMs) plan.duration = milliseconds{*c.durationMs};
    const Recorded r = run(driver, columns({0x00C, 0x015}), plan);
    EXPECT_EQ(deadlinesMs(r), c.wantDeadlinesMs) << c.what;
    EXPECT_EQ(missedOf(r), c.wantMissed) << c.what;
    EXPECT_EQ(r.outcome.rows, r.rows.size()) << c.what;
    EXPECT_FALSE(r.outcome.interrupted) << c.what;
    for (const WatchRow& row : r.rows) EXPECT_EQ(row.time, row.deadline) << c.what << ": the clock waits exactly";
  }
}

TEST(WatchLoop, EachRowReadsEveryRegisterOnceInOrder) {
  ScriptedDriver driver;
  WatchPlan plan;
  plan.period = milliseconds{10};
  plan.count = 3;
  // 0x09B stands before 0x015, so reading in address order would fail the check.
  const Recorded r = run(driver, columns({0x00C, 0x09B, 0x015}), plan);
  EXPECT_EQ(driver.readAddresses, (std::vector<std::uint16_t>{0x00C, 0x09B, 0x015, 0x00C, 0x09B, 0x015, 0x00C,
                                                              0x09B, 0x015}));
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[2].values, (std::vector<std::optional<std::uint16_t>>{6, 7, 8}));
}

TEST(WatchLoop, AFailedReadIsAGapTheWatchGoesOnAndEachNewFailureIsToldOnce) {
  // Reads in order: ok, -2, -2, ok | -2, -7, -7, ok | ok ...
  const std::vector<ResultCode> results = {rc::kOk,       rc::kNoAnswer,     rc::kNoAnswer,     rc::kOk,
                                           rc::kNoAnswer, rc::kCannotOpenPort, rc::kCannotOpenPort, rc::kOk};
  ScriptedDriver driver;
  driver.resultOf = [&](long i) { return i < static_cast<long>(results.size()) ? results[i] : rc::kOk; };
  WatchPlan plan;
  plan.period = milliseconds{100};
  plan.count = 3;
  const Recorded r = run(driver, columns({0x00C, 0x015, 0x016, 0x018}), plan);
  ASSERT_EQ(r.rows.size(), 3u);
  using V = std::vector<std::optional<std::uint16_t>>;
  EXPECT_EQ(r.rows[0].values, (V{0, std::nullopt, std::nullopt, 3}));
  EXPECT_EQ(r.rows[1].values, (V{std::nullopt, std::nullopt, std::nullopt, 7}));
  EXPECT_EQ(r.rows[2].values, (V{8, 9, 10, 11}));
  // Read 1 is told, read 2 repeats its code and stays silent, and the good read 3 ends that
  // failure, so read 4 tells the same code anew. Read 5 brings another code and is told; read 6
  // repeats it.
  EXPECT_EQ(r.failures, (std::vector<ResultCode>{rc::kNoAnswer, rc::kNoAnswer, rc::kCannotOpenPort}));
  EXPECT_EQ(r.outcome.firstFailure, rc::kNoAnswer);
}

TEST(WatchLoop, AnInterruptEndsTheWatchBeforeTheNextRow) {
  ScriptedDriver driver;
  driver.interruptAtSleep = 2;
  WatchPlan plan;
  plan.period = milliseconds{10};
  // The plan sets neither count nor duration, so the interrupt has to end this run. Two rows after
  // sleeps 0 and 1 show one sleep ahead of each row, the first included.
  const Recorded r = run(driver, columns({0x00C}), plan);
  EXPECT_EQ(r.rows.size(), 2u);
  EXPECT_TRUE(r.outcome.interrupted);
  EXPECT_EQ(r.outcome.firstFailure, rc::kOk);

  ScriptedDriver first;
  first.interruptAtSleep = 0;
  EXPECT_EQ(run(first, columns({0x00C}), plan).rows.size(), 0u) << "interrupted before the first row";
}

}  // namespace
}  // namespace velmo::cli
