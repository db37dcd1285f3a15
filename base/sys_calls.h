// The system-call seam: every POSIX call of the port and file layers goes through one table that tests can replace.
//
// Principles of operation: production code calls sys::calls().read(...) and so
// on instead of ::read. The table holds the real calls; a test installs its own
// (a subclass that overrides the calls it wants to fail) with ScopedSystemCalls
// for as long as the guard lives. Only tests replace it, and only while no
// other thread is inside a call; the program itself never does.
#pragma once

#ifndef _WIN32

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include "base/call_table.h"

namespace velmo::sys {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual ssize_t read(int fd, void* buf, std::size_t n);
  virtual ssize_t write(int fd, const void* buf, std::size_t n);
  virtual int poll(pollfd* fds, nfds_t n, int timeoutMs);
  virtual int fstat(int fd, struct stat* st);
  virtual int fsync(int fd);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
  virtual int ftruncate(int fd, off_t length);
  virtual int mkdir(const char* path, mode_t mode);
  // Discards what the terminal has received and not yet been read (TCIFLUSH).
  virtual int tcflush(int fd, int queue);

  // For the output file, which replaces the file a path names (through links),
  // and the settings file with the folders it lives in.
  virtual int stat(const char* path, struct stat* st);
  virtual int lstat(const char* path, struct stat* st);
  virtual ssize_t readlink(const char* path, char* buf, std::size_t n);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  virtual int fcntl(int fd, int cmd, int arg);

  // For the port: its exclusive use and its line settings.
  virtual int ioctl(int fd, unsigned long request);  // requests without an argument: TIOCEXCL, TIOCNXCL
  virtual int flock(int fd, int operation);
  virtual int tcgetattr(int fd, termios* settings);
  virtual int tcsetattr(int fd, int when, const termios* settings);
};

// The table in use: the real calls unless a test has put its own there.
inline SystemCalls& calls() { return CallTable<SystemCalls>::current(); }

// Installs a replacement table for the guard's lifetime.
using ScopedSystemCalls = CallTable<SystemCalls>::Scoped;

// Retries a call that a signal interrupted before it did anything. Not for
// close(): Linux releases the descriptor even when close reports EINTR, so
// descriptors are closed once, by UniqueFd (base/unique_fd.h).
template <typename F>
auto retryEintr(F f) {
  decltype(f()) r;
  do r = f();
  while (r == -1 && errno == EINTR);
  return r;
}

}  // namespace velmo::sys

#endif
