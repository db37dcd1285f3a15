// Timer slack (prctl) and the fair scheduler's slice request (sched_setattr) for the calling thread; nothing off Linux.
#include "base/prompt_wake_ups.h"

#ifdef __linux__
// The kernel's own definition of sched_attr; <sched.h> is not included here,
// its sched_param would clash with the kernel's.
#include <linux/sched.h>
#include <linux/sched/types.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace velmo {

#ifdef __linux__

namespace {

bool getAttr(sched_attr& attr) {
  attr = sched_attr{};
  return ::syscall(SYS_sched_getattr, 0, &attr, static_cast<unsigned>(sizeof attr), 0U) == 0;
}

// Policy, nice value and flags stay as they are; only the slice changes.
void setSlice(sched_attr attr, unsigned long long sliceNs) {
  attr.size = sizeof attr;
  attr.sched_runtime = sliceNs;
  attr.sched_flags &= SCHED_FLAG_RESET_ON_FORK;
  ::syscall(SYS_sched_setattr, 0, &attr, 0U);
}

}  // namespace

PromptWakeUps::PromptWakeUps() {
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  if (slack > 0 && ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0UL, 0UL, 0UL) == 0)
    savedSlackNs_ = static_cast<unsigned long>(slack);

  // A real-time, batch or idle thread keeps its scheduling as it was chosen.
  // A kernel before the slice request reports 0 here and is left alone too.
  sched_attr attr{};
  if (!getAttr(attr) || attr.sched_policy != SCHED_NORMAL || attr.sched_runtime == 0) return;
  const unsigned long long before = attr.sched_runtime;
  setSlice(attr, kSliceNs);
  if (getAttr(attr) && attr.sched_runtime == kSliceNs && before != kSliceNs) savedSliceNs_ = before;
}

PromptWakeUps::~PromptWakeUps() {
  if (savedSliceNs_ != 0) {
    sched_attr attr{};
    if (getAttr(attr) && attr.sched_policy == SCHED_NORMAL) setSlice(attr, savedSliceNs_);
  }
  if (savedSlackNs_ != 0) ::prctl(PR_SET_TIMERSLACK, savedSlackNs_, 0UL, 0UL, 0UL);
}

#else

PromptWakeUps::PromptWakeUps() = default;
PromptWakeUps::~PromptWakeUps() = default;

#endif

}  // namespace velmo
