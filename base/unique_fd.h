// UniqueFd: a POSIX file descriptor owned by one object, move-only, closed once through the system-call seam.
//
// Close is never retried. Linux releases the descriptor even when close()
// reports EINTR, and by then another thread may have been given the same
// number, so a second close could take someone else's file. EINTR therefore
// counts as closed; any other error (a write error the system reports late,
// EIO, ENOSPC on some file systems) is what close() says false for.
#pragma once

#ifndef _WIN32

#include <cerrno>

#include "base/sys_calls.h"

namespace velmo {

// Closes fd once; false when the system reports an error other than EINTR.
inline bool closeDescriptor(int fd) noexcept { return sys::calls().close(fd) == 0 || errno == EINTR; }

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes fd, or nothing when it is negative (a failed open's result).
  explicit UniqueFd(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what it holds, whatever the system reports, and takes fd.
  void reset(int fd = -1) noexcept {
    const int old = fd_;
    fd_ = fd < 0 ? -1 : fd;
    if (old >= 0) closeDescriptor(old);
  }
  // Closes now and says whether the system accepted it; holds nothing
  // afterwards either way. True when it held nothing.
  bool close() noexcept {
    if (fd_ < 0) return true;
    return closeDescriptor(release());
  }

 private:
  int fd_ = -1;
};

}  // namespace velmo

#endif
