// System-call tables for tests: one that makes a chosen call fail, and one that keeps every change inside a folder.
#pragma once

#ifndef _WIN32

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>

#include "base/sys_calls.h"

namespace velmo::test {

enum class Call { open, read, write, fsync, close, rename, fchmod, fchown };

inline constexpr int kForever = 1 << 30;
inline constexpr int kShort = -1;    // instead of an error: a short transfer (write 5 bytes, read 3)
inline constexpr int kNothing = -2;  // instead of an error: a transfer of 0 bytes

struct Fault {
  Call call;
  int from = 1;          // the first matching call that misbehaves, counted from 1
  int count = kForever;  // how many do, from there on
  int error = EIO;       // the errno they report, or kShort / kNothing
  // Opens that count: those with all these flags. O_CREAT picks the new file
  // the writer makes; 0 takes every open.
  int openFlags = O_CREAT;
};

// The real calls, except for the one kind the fault names. Writes, syncs,
// closes, mode and owner changes count only on the descriptor of the file that an
// open with fault.openFlags made; reads on any descriptor. Keeps the
// descriptors it has seen opened and not closed, and counts the writes.
class FaultyCalls : public sys::SystemCalls {
 public:
  explicit FaultyCalls(Fault f) : fault_(f) {}

  int open(const char* path, int flags, mode_t mode) override {
    const bool counts = (flags & fault_.openFlags) == fault_.openFlags;
    if (counts && misbehaves(Call::open)) return failWith(fault_.error);
    const int fd = SystemCalls::open(path, flags, mode);
    if (fd >= 0) {
      open_.insert(fd);
      if (counts) file_ = fd;
    }
    return fd;
  }
  ssize_t read(int fd, void* buf, std::size_t n) override {
    if (misbehaves(Call::read)) {
      if (fault_.error == kShort) return SystemCalls::read(fd, buf, std::min<std::size_t>(n, 3));
      if (fault_.error == kNothing) return 0;
      return failWith(fault_.error);
    }
    return SystemCalls::read(fd, buf, n);
  }
  ssize_t write(int fd, const void* buf, std::size_t n) override {
    if (fd == file_) ++writes_;
    if (fd == file_ && misbehaves(Call::write)) {
      if (fault_.error == kShort) return SystemCalls::write(fd, buf, std::min<std::size_t>(n, 5));
      if (fault_.error == kNothing) return 0;
      return failWith(fault_.error);
    }
    return SystemCalls::write(fd, buf, n);
  }
  int fsync(int fd) override {
    if (fd == file_ && misbehaves(Call::fsync)) return failWith(fault_.error);
    return SystemCalls::fsync(fd);
  }
  int close(int fd) override {
    const bool fails = fd == file_ && misbehaves(Call::close);
    // The descriptor is released whatever close reports, as on Linux.
    const int r = SystemCalls::close(fd);
    if (r == 0) open_.erase(fd);
    return fails ? failWith(fault_.error) : r;
  }
  int rename(const char* from, const char* to) override {
    if (misbehaves(Call::rename)) return failWith(fault_.error);
    return SystemCalls::rename(from, to);
  }
  int fchmod(int fd, mode_t mode) override {
    if (fd == file_ && misbehaves(Call::fchmod)) return failWith(fault_.error);
    return SystemCalls::fchmod(fd, mode);
  }
  int fchown(int fd, uid_t owner, gid_t group) override {
    if (fd == file_ && misbehaves(Call::fchown)) return failWith(fault_.error);
    return SystemCalls::fchown(fd, owner, group);
  }

  int fired() const { return fired_; }
  // Write calls on the file the fault's open made.
  int writes() const { return writes_; }
  const std::set<int>& stillOpen() const { return open_; }

 private:
  bool misbehaves(Call call) {
    if (call != fault_.call) return false;
    ++seen_;
    const bool hit = seen_ >= fault_.from && seen_ - fault_.from < fault_.count;
    fired_ += hit ? 1 : 0;
    return hit;
  }
  static int failWith(int error) {
    errno = error;
    return -1;
  }

  Fault fault_;
  int seen_ = 0;
  int fired_ = 0;
  int writes_ = 0;
  int file_ = -1;
  std::set<int> open_;
};

// The real calls, except that nothing outside folder may be created, emptied,
// renamed, removed or have its mode or owner changed: such a call fails with
// EPERM and is counted. Lets a test aim the writer at a device such as
// /dev/null without any risk to it, and still see whether it tried.
class ConfinedCalls : public sys::SystemCalls {
 public:
  explicit ConfinedCalls(std::string folder) : folder_(std::move(folder) + "/") {}

  int open(const char* path, int flags, mode_t mode) override {
    if ((flags & (O_CREAT | O_TRUNC)) != 0 && outside(path)) return refuse();
    const int fd = SystemCalls::open(path, flags, mode);
    if (fd >= 0 && outside(path)) outsideFds_.insert(fd);
    return fd;
  }
  int close(int fd) override {
    outsideFds_.erase(fd);
    return SystemCalls::close(fd);
  }
  int fcntl(int fd, int cmd, int arg) override {
    const int r = SystemCalls::fcntl(fd, cmd, arg);
    if (r >= 0 && cmd == F_DUPFD_CLOEXEC) outsideFds_.insert(r);  // whatever it names, it is not ours
    return r;
  }
  int rename(const char* from, const char* to) override {
    if (outside(from) || outside(to)) return refuse();
    return SystemCalls::rename(from, to);
  }
  int unlink(const char* path) override { return outside(path) ? refuse() : SystemCalls::unlink(path); }
  int mkdir(const char* path, mode_t mode) override { return outside(path) ? refuse() : SystemCalls::mkdir(path, mode); }
  int fchmod(int fd, mode_t mode) override {
    return outsideFds_.count(fd) != 0 ? refuse() : SystemCalls::fchmod(fd, mode);
  }
  int fchown(int fd, uid_t owner, gid_t group) override {
    return outsideFds_.count(fd) != 0 ? refuse() : SystemCalls::fchown(fd, owner, group);
  }
  int ftruncate(int fd, off_t length) override {
    return outsideFds_.count(fd) != 0 ? refuse() : SystemCalls::ftruncate(fd, length);
  }

  // How many changes outside the folder were tried.
  int refused() const { return refused_; }

 private:
  bool outside(const char* path) const { return std::string(path).compare(0, folder_.size(), folder_) != 0; }
  int refuse() {
    ++refused_;
    errno = EPERM;
    return -1;
  }

  std::string folder_;
  std::set<int> outsideFds_;
  int refused_ = 0;
};

}  // namespace velmo::test

#endif
