// UniqueFd: each descriptor closed exactly once, whatever close reports, and never retried.
#include "base/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace velmo {
namespace {

// The real close; the first one then reports the errno the case asks for, as
// Linux does having released the descriptor all the same. Keeps every
// descriptor it was asked to close.
class RecordingCalls : public sys::SystemCalls {
 public:
  int close(int fd) override {
    closed.push_back(fd);
    const int r = SystemCalls::close(fd);
    if (error == 0 || closed.size() > 1) return r;
    errno = error;
    return -1;
  }
  int error = 0;
  std::vector<int> closed;
};

// A descriptor of our own to hand over: one end of a pipe, the other closed at once.
int freshDescriptor() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  ::close(ends[1]);
  return ends[0];
}

bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, CloseSaysWhatTheSystemReportedAndNeverRetries) {
  struct {
    const char* name;
    int error;
    bool want;
  } const cases[] = {
      {"closed", 0, true},
      // The descriptor is gone already: a retry could close one another thread was just given.
      {"interrupted", EINTR, true},
      {"late write error", EIO, false},
      {"disk full", ENOSPC, false},
  };
  for (const auto& c : cases) {
    RecordingCalls calls;
    calls.error = c.error;
    sys::ScopedSystemCalls seam(calls);
    const int raw = freshDescriptor();
    ASSERT_GE(raw, 0);
    UniqueFd fd(raw);
    EXPECT_EQ(fd.close(), c.want) << c.name;
    EXPECT_FALSE(fd) << c.name << ": holds nothing after close";
    EXPECT_EQ(fd.get(), -1) << c.name;
    EXPECT_TRUE(fd.close()) << c.name << ": a second close has nothing to do";
    EXPECT_EQ(calls.closed, std::vector<int>{raw}) << c.name << ": closed once";
    EXPECT_FALSE(isOpenDescriptor(raw)) << c.name;
  }
}

TEST(UniqueFd, EveryDescriptorIsClosedOnceByWhoeverHoldsItLast) {
  RecordingCalls calls;
  calls.error = EIO;  // the destructor ignores what close reports
  sys::ScopedSystemCalls seam(calls);
  const int a = freshDescriptor();
  const int b = freshDescriptor();
  const int c = freshDescriptor();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  {
    UniqueFd first(a);
    UniqueFd moved(std::move(first));
    EXPECT_FALSE(first);  // the moved-from handle holds nothing
    EXPECT_EQ(moved.get(), a);

    UniqueFd second(b);
    second = std::move(moved);  // b goes now, a stays with second
    EXPECT_EQ(calls.closed, std::vector<int>{b});
    EXPECT_EQ(second.get(), a);
    EXPECT_TRUE(isOpenDescriptor(a));

    second.reset(c);  // a goes, c is held
    EXPECT_EQ(calls.closed, (std::vector<int>{b, a}));

    UniqueFd none(-1);  // a failed open's result
    EXPECT_FALSE(none);
  }
  EXPECT_EQ(calls.closed, (std::vector<int>{b, a, c}));
  for (int fd : {a, b, c}) EXPECT_FALSE(isOpenDescriptor(fd)) << fd;
}

TEST(UniqueFd, ReleaseGivesTheDescriptorUpUnclosed) {
  RecordingCalls calls;
  sys::ScopedSystemCalls seam(calls);
  const int raw = freshDescriptor();
  ASSERT_GE(raw, 0);
  {
    UniqueFd fd(raw);
    EXPECT_EQ(fd.release(), raw);
    EXPECT_FALSE(fd);
  }
  EXPECT_TRUE(calls.closed.empty());
  EXPECT_TRUE(isOpenDescriptor(raw));
  ::close(raw);
}

}  // namespace
}  // namespace velmo
