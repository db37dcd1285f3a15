// POSIX file access for the HEX reader and writer: the whole input in one buffer, and an output file that can be discarded.
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "firmware/file_io.h"

namespace velmo {

namespace {

int closeRetrying(int fd) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux; retrying could close someone else's.
  return ::close(fd) == 0 || errno == EINTR ? 0 : -1;
}

}  // namespace

bool FileContent::open(const std::string& path) {
  release();
  if (path.empty()) return false;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // One read into a buffer of our own rather than a mapping: a file that
  // another program truncates while we parse it must not fault the reader.
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<unsigned long long>(st.st_size) <= kMaxContentBytes;
  std::uint8_t* buf = nullptr;
  std::size_t got = 0;
  if (ok) {
    const auto want = static_cast<std::size_t>(st.st_size);
    buf = static_cast<std::uint8_t*>(std::malloc(want));
    ok = buf != nullptr;
    while (ok && got < want) {
      ssize_t r = ::read(fd, buf + got, want - got);
      if (r > 0) {
        got += static_cast<std::size_t>(r);
      } else if (r == 0) {
        break;  // the file shrank meanwhile: take what is there
      } else if (errno != EINTR) {
        ok = false;
      }
    }
    ok = ok && got > 0;
  }
  closeRetrying(fd);
  if (!ok) {
    std::free(buf);
    return false;
  }
  data_ = buf;
  size_ = got;
  return true;
}

void FileContent::release() noexcept {
  std::free(const_cast<std::uint8_t*>(data_));
  data_ = nullptr;
  size_ = 0;
}

bool OutputFile::create(const std::string& path) {
  closeHandle();
  regular_ = false;
  path_ = path;
  if (path.empty()) return false;
  // O_NONBLOCK so that a FIFO without a reader fails instead of hanging.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    regular_ = true;
    device_ = static_cast<unsigned long long>(st.st_dev);
    inode_ = static_cast<unsigned long long>(st.st_ino);
  }
  fd_ = fd;
  return true;
}

bool OutputFile::write(const void* data, std::size_t n) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    ssize_t k = ::write(fd_, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool OutputFile::close() {
  if (fd_ < 0) return false;
  int fd = fd_;
  fd_ = -1;
  return closeRetrying(fd) == 0;
}

void OutputFile::discard() {
  if (regular_) {
    struct stat st {};
    bool samePath = ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<unsigned long long>(st.st_dev) == device_ &&
                    static_cast<unsigned long long>(st.st_ino) == inode_;
    if (samePath) {
      ::unlink(path_.c_str());
    } else if (fd_ >= 0) {
      // Reached through a symbolic link: the link stays, and the file it
      // names is left empty rather than half written.
      [[maybe_unused]] const bool emptied = ::ftruncate(fd_, 0) == 0;
    }
  }
  regular_ = false;
  closeHandle();
}

bool OutputFile::isOpen() const { return fd_ >= 0; }

void OutputFile::closeHandle() noexcept {
  if (fd_ >= 0) closeRetrying(fd_);
  fd_ = -1;
}

}  // namespace velmo
