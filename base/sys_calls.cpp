// The real system calls behind the seam (base/call_table.h swaps them for a test's).
#include "base/sys_calls.h"

#ifndef _WIN32

#include <cstdio>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmo::sys {

int SystemCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SystemCalls::close(int fd) { return ::close(fd); }
ssize_t SystemCalls::read(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }
ssize_t SystemCalls::write(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
int SystemCalls::poll(pollfd* fds, nfds_t n, int timeoutMs) { return ::poll(fds, n, timeoutMs); }
int SystemCalls::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int SystemCalls::fsync(int fd) { return ::fsync(fd); }
int SystemCalls::rename(const char* from, const char* to) { return std::rename(from, to); }
int SystemCalls::unlink(const char* path) { return ::unlink(path); }
int SystemCalls::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int SystemCalls::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int SystemCalls::tcflush(int fd, int queue) { return ::tcflush(fd, queue); }
int SystemCalls::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int SystemCalls::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
ssize_t SystemCalls::readlink(const char* path, char* buf, std::size_t n) { return ::readlink(path, buf, n); }
int SystemCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SystemCalls::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int SystemCalls::fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }

int SystemCalls::ioctl(int fd, unsigned long request) { return ::ioctl(fd, request); }
int SystemCalls::flock(int fd, int operation) { return ::flock(fd, operation); }
int SystemCalls::tcgetattr(int fd, termios* settings) { return ::tcgetattr(fd, settings); }
int SystemCalls::tcsetattr(int fd, int when, const termios* settings) { return ::tcsetattr(fd, when, settings); }

}  // namespace velmo::sys

#endif
