// Prompt wake-ups for a thread whose sleeps end at deadlines: a fine timer slack and a short scheduler slice, while a guard lives.
//
// Principles of operation: a thread that sleeps until a deadline wakes late
// for two reasons. The timer may fire up to the thread's timer slack after
// the deadline (50 µs by default on Linux), and once awake the thread may
// wait for a busy CPU until the task running there has used up its slice
// (a few milliseconds). The guard asks for a timer slack of 1 µs and, for a
// thread of the normal policy, a slice of 0.1 ms: the scheduler then lets the
// woken thread in ahead of tasks that run long. Neither needs a privilege,
// neither changes the thread's nice value or share of the CPU; a kernel that
// does not know a request ignores it. The destructor puts back what it
// found. Elsewhere than Linux the guard does nothing.
#pragma once

namespace velmo {

class PromptWakeUps {
 public:
  PromptWakeUps();  // for the calling thread
  ~PromptWakeUps();
  PromptWakeUps(const PromptWakeUps&) = delete;
  PromptWakeUps& operator=(const PromptWakeUps&) = delete;

  // The slice asked for, in nanoseconds.
  static constexpr unsigned long long kSliceNs = 100000;
  // The timer slack asked for, in nanoseconds.
  static constexpr unsigned long kTimerSlackNs = 1000;

 private:
#ifdef __linux__
  // What the guard found, put back by the destructor. Elsewhere there is
  // nothing to keep (and an unused field is an error under -Werror).
  unsigned long savedSlackNs_ = 0;        // 0: the slack was not changed
  unsigned long long savedSliceNs_ = 0;   // 0: the slice was not changed
#endif
};

}  // namespace velmo
