// The watch's loop over the deadline grid: one round of reads per row, a missed deadline counted and skipped.
#include "cli/watch_loop.h"

#include <algorithm>

namespace velmo::cli {

using std::chrono::microseconds;

// Example with a 10 ms period: the round of row 2 ends at 45 ms, so `ahead` is 5 and deadlines 3
// and 4 count as missed. Ending at exactly 30 ms gives index 3 and none missed.
NextDeadline nextDeadline(long long dueIndex, microseconds elapsed, microseconds period) {
  NextDeadline next;
  next.index = dueIndex + 1;
  if (period.count() > 0) {
    // The first deadline at or after `elapsed`: rounded up.
    const long long ahead = (elapsed.count() + period.count() - 1) / period.count();
    // A round that ends in the same microsecond it was due rounds up to its own index; the max
    // keeps that row from running twice.
    next.index = std::max(next.index, ahead);
  }
  next.missed = static_cast<unsigned long>(next.index - dueIndex - 1);
  return next;
}

WatchOutcome runWatch(WatchDriver& driver, const std::vector<WatchColumn>& columns, const WatchPlan& plan,
                      const WatchCallbacks& callbacks) {
  WatchOutcome outcome;
  const WatchClock::time_point start = driver.now();
  const auto sinceStart = [&](WatchClock::time_point t) { return std::chrono::duration_cast<microseconds>(t - start); };

  WatchRow row;
  row.values.resize(columns.size());
  long long index = 0;
  microseconds due{0};
  unsigned long missed = 0;
  ResultCode previous = rc::kOk;
  for (;;) {
    // Both limits are checked before the sleep, so the watch ends without waiting for a row it
    // will not read. The duration is exclusive: 1 s at 100 ms gives ten rows, the last due at 900
    // ms.
    if (plan.count && outcome.rows >= *plan.count) break;
    if (plan.duration && due >= *plan.duration) break;
    if (!driver.sleepUntil(start + due)) {
      outcome.interrupted = true;
      break;
    }
    row.time = sinceStart(driver.now());
    row.deadline = due;
    row.missed = missed;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const RegisterValue v = driver.read(columns[i].choice);
      if (v.result == rc::kOk) {
        row.values[i] = v.value;
      } else {
        row.values[i].reset();
        if (outcome.firstFailure == rc::kOk) outcome.firstFailure = v.result;
        // `previous` carries over from column to column and row to row, so a lasting failure is
        // reported once, and again after a good read in between.
        if (v.result != previous && callbacks.failure) callbacks.failure(v.result);
      }
      previous = v.result;
    }
    ++outcome.rows;
    // The row is counted already, even when the callback could not put it out.
    if (callbacks.row && !callbacks.row(row)) {
      outcome.interrupted = true;
      break;
    }

    const microseconds ended = sinceStart(driver.now());
    // The next sleep then returns at once but still notices an interrupt; `missed` stays 0.
    if (plan.period.count() == 0) {
      due = ended;
      continue;
    }
    const NextDeadline next = nextDeadline(index, ended, plan.period);
    index = next.index;
    missed = next.missed;
    // Multiplied from the index, not added to `due`, so that the grid stays anchored at the start.
    due = plan.period * index;
  }
  return outcome;
}

}  // namespace velmo::cli
