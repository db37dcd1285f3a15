// The prompt wake-up guard against what the kernel itself reports for the thread: slack and slice while it lives, policy and nice untouched, all put back.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/prompt_wake_ups.h"

namespace velmo {
namespace {

// One "name : value" line of /proc/thread-self/sched; nothing where the kernel does not show it.
std::optional<long long> schedField(const std::string& name) {
  std::ifstream in("/proc/thread-self/sched");
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(' ') + 1);
    if (key == name) return std::stoll(line.substr(colon + 1));
  }
  return std::nullopt;
}

struct Seen {
  long slack = 0;
  std::optional<long long> slice;
  int policy = -1;
  int nice = 0;
};

Seen seen() {
  Seen s;
  s.slack = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  s.slice = schedField("se.slice");
  s.policy = ::sched_getscheduler(0);
  s.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  return s;
}

TEST(PromptWakeUps, FineSlackAndShortSliceWhileItLivesWithoutTouchingPolicyOrNice) {
  const struct {
    const char* what;
    int policy;
    int nice;
    bool sliceChanges;
  } cases[] = {
      {"normal thread", SCHED_OTHER, 0, true},
      {"niced thread: keeps its nice value", SCHED_OTHER, 7, true},
      {"batch thread: keeps its scheduling", SCHED_BATCH, 0, false},
  };
  for (const auto& c : cases) {
    // Each case on a thread of its own: nice and policy are per thread on Linux and cannot always be taken back.
    std::thread([&] {
      const sched_param none{};
      ASSERT_EQ(::sched_setscheduler(0, c.policy, &none), 0) << c.what;
      ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), c.nice), 0) << c.what;
      const Seen before = seen();
      ASSERT_GT(before.slack, 1000) << c.what << ": a thread starts with a coarser slack";
      {
        PromptWakeUps guard;
        const Seen during = seen();
        EXPECT_EQ(during.slack, 1000) << c.what;
        EXPECT_EQ(during.policy, c.policy) << c.what;
        EXPECT_EQ(during.nice, c.nice) << c.what;
        if (before.slice && c.sliceChanges) {
          EXPECT_EQ(*during.slice, 100000) << c.what;
        } else if (before.slice) {
          EXPECT_EQ(*during.slice, *before.slice) << c.what;
        }
      }
      const Seen after = seen();
      EXPECT_EQ(after.slack, before.slack) << c.what;
      EXPECT_EQ(after.slice, before.slice) << c.what;
      EXPECT_EQ(after.policy, c.policy) << c.what;
      EXPECT_EQ(after.nice, c.nice) << c.what;
    }).join();
  }
  if (!schedField("se.slice")) GTEST_SKIP() << "this kernel does not show the slice; only slack, policy and nice were checked";
}

}  // namespace
}  // namespace velmo
