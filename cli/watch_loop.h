// The watch's rounds: every register read once per period, on absolute deadlines that a late round does not shift.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cli/terminal.h"
#include "cli/watch_series.h"
#include "base/prompt_wake_ups.h"
#include "base/result_code.h"
#include "link/serial_link.h"
#include "registers/register_access.h"

namespace velmo::cli {

// Principles of operation: row k is due at start + k × period on the
// monotonic clock. The loop sleeps until a row's deadline, reads every
// register once in order, hands the row on, and takes as the next deadline
// the first one that has not passed yet: a round that overran its period
// misses the deadlines it overran (they are counted in the next row's
// `missed`), and the rows after it stay on the grid. Nothing is made up in a
// burst, and no lateness adds up. Period 0 reads round after round, each due
// when the one before it ended.

using WatchClock = std::chrono::steady_clock;

// The deadline grid: which deadline comes next after a round that ended at
// `elapsed` (time since the start), and how many were missed on the way.
struct NextDeadline {
  long long index = 0;
  unsigned long missed = 0;
};
NextDeadline nextDeadline(long long dueIndex, std::chrono::microseconds elapsed, std::chrono::microseconds period);

// What the loop needs of the world: the clock, the wait and the reads. Tests put a script of their own here.
class WatchDriver {
 public:
  virtual ~WatchDriver() = default;
  virtual WatchClock::time_point now() = 0;
  // True at the deadline (at once when it has passed), false when the watch was interrupted.
  virtual bool sleepUntil(WatchClock::time_point deadline) = 0;
  virtual RegisterValue read(const AddressChoice& choice) = 0;
};

// The link and the interruptible wait of velmo-cli. While it lives, the
// thread that made it wakes promptly at its deadlines (fine timer slack, short
// scheduler slice), so that a busy machine does not make the rows late.
class LinkWatchDriver : public WatchDriver {
 public:
  LinkWatchDriver(SerialLink& link, InterruptibleWait& wait) : link_(link), wait_(wait) {}
  WatchClock::time_point now() override { return WatchClock::now(); }
  bool sleepUntil(WatchClock::time_point deadline) override { return wait_.sleepUntil(deadline); }
  RegisterValue read(const AddressChoice& choice) override {
    return readRegister(link_, choice.address, choice.flags);
  }

 private:
  SerialLink& link_;
  InterruptibleWait& wait_;
  PromptWakeUps promptWakeUps_;
};

struct WatchPlan {
  std::chrono::microseconds period{100000};            // 0: round after round
  std::optional<unsigned long> count;                  // at most this many rows
  std::optional<std::chrono::microseconds> duration;   // only rows due before this time
};

struct WatchCallbacks {
  // False when the row could not be put out (nobody reads the output any
  // more): that ends the watch as an interrupt does.
  std::function<bool(const WatchRow&)> row;
  // A read failed, and the read before it (of any register) did not fail with the same result.
  std::function<void(ResultCode)> failure;
};

struct WatchOutcome {
  unsigned long rows = 0;
  ResultCode firstFailure = rc::kOk;  // the result of the first read that failed, else 1
  bool interrupted = false;
};

// Runs rows until the plan's count or duration is reached or the wait is
// interrupted. A failed read leaves its value empty and the watch goes on.
WatchOutcome runWatch(WatchDriver& driver, const std::vector<WatchColumn>& columns, const WatchPlan& plan,
                      const WatchCallbacks& callbacks);

}  // namespace velmo::cli
