// POSIX file access for the HEX reader and writer: the whole input in one buffer, and an output file put in place by rename.
//
// Principles of operation: every system call goes through the seam of
// base/sys_calls.h, so that tests can make any of them fail. The output file
// is written under a temporary name beside its target and renamed over it
// only after a successful fsync and close: rename replaces the old file in
// one step, so at every moment the path names either the old file or the
// complete new one. A symbolic link is followed to the file it finally names,
// which is the one replaced; the link itself is left as it is.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <utility>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sys_calls.h"
#include "base/unique_fd.h"
#include "firmware/file_io.h"

namespace velmo {

namespace {

using sys::calls;
using sys::retryEintr;

using Kind = FileFailure::Kind;

// Our word for a system error; what neither names falls to the direction.
Kind kindOf(int error, bool writing) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return Kind::Missing;
    case EACCES:
    case EPERM: return Kind::Permission;
    case EISDIR: return Kind::Folder;
    case EBUSY:
    case ETXTBSY: return Kind::InUse;
    case EROFS: return Kind::ReadOnly;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Kind::DiskFull;
    default: return writing ? Kind::WriteFailed : Kind::ReadFailed;
  }
}

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;
constexpr int kTemporaryNameTries = 100;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

enum class TargetKind { missing, regular, other };

// Follows symbolic links from path to the file they finally name: path
// becomes that file's path, st its status. A link whose file does not exist
// yet names a missing file there. False when the path cannot be looked up,
// with errno saying why.
bool finalTarget(std::string& path, struct stat& st, TargetKind& kind) {
  for (int links = 0;; ++links) {
    if (retryEintr([&] { return calls().lstat(path.c_str(), &st); }) != 0) {
      if (errno != ENOENT) return false;
      kind = TargetKind::missing;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      kind = S_ISREG(st.st_mode) ? TargetKind::regular : TargetKind::other;
      return true;
    }
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    char buf[PATH_MAX];
    const ssize_t n = retryEintr([&] { return calls().readlink(path.c_str(), buf, sizeof buf); });
    if (n < 0) return false;
    if (n == 0 || static_cast<std::size_t>(n) >= sizeof buf) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string to(buf, static_cast<std::size_t>(n));
    path = to[0] == '/' ? to : folderOf(path) + "/" + to;
  }
}

std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A new file beside target, made with O_EXCL under a name no one else has,
// with mode 0666 so that the umask applies as to any new file. None on
// failure, with errno saying why.
UniqueFd createTemporary(const std::string& target, std::string& temp) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<std::uint64_t> serial{0};
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::uint64_t x = mixed(static_cast<std::uint64_t>(::getpid()) << 32 ^
                            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                            mixed(serial++));
    temp = target + ".";
    for (int i = 0; i < 6; ++i, x /= 62) temp += kChars[x % 62];
    UniqueFd fd(retryEintr([&] {
      return calls().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    }));
    if (fd) return fd;
    if (errno != EEXIST) break;
  }
  temp.clear();
  return UniqueFd();
}

// Makes the rename itself durable; the new file is in place either way.
void syncFolder(const std::string& folder) {
  const UniqueFd fd(retryEintr([&] { return calls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }));
  if (fd) retryEintr([&] { return calls().fsync(fd.get()); });
}

}  // namespace

bool FileContent::fail(const std::string& path, FileFailure::Kind kind, int systemError) {
  failure_ = FileFailure{kind, systemError, path};
  return false;
}

bool FileContent::open(const std::string& path) {
  release();
  failure_ = FileFailure{};
  if (path.empty()) return fail(path, Kind::Missing, 0);
  UniqueFd fd(retryEintr([&] { return calls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0); }));
  if (!fd) return fail(path, kindOf(errno, false), errno);
  // One read into a buffer of our own rather than a mapping: a file that
  // another program truncates while we parse it must not fault the reader.
  struct stat st {};
  if (calls().fstat(fd.get(), &st) != 0) return fail(path, Kind::ReadFailed, errno);
  if (!S_ISREG(st.st_mode)) return fail(path, S_ISDIR(st.st_mode) ? Kind::Folder : Kind::NotFile, 0);
  if (st.st_size <= 0) return fail(path, Kind::Empty, 0);
  if (static_cast<unsigned long long>(st.st_size) > kMaxContentBytes) return fail(path, Kind::TooLarge, 0);
  const auto want = static_cast<std::size_t>(st.st_size);
  auto* buf = static_cast<std::uint8_t*>(std::malloc(want));
  if (buf == nullptr) return fail(path, Kind::ReadFailed, ENOMEM);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t r = retryEintr([&] { return calls().read(fd.get(), buf + got, want - got); });
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      break;  // the file shrank meanwhile: take what is there
    } else {
      const int error = errno;
      std::free(buf);
      return fail(path, kindOf(error, false), error);
    }
  }
  if (got == 0) {
    std::free(buf);
    return fail(path, Kind::Empty, 0);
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

bool OutputFile::fail(FileFailure::Kind kind, int systemError) {
  failure_ = FileFailure{kind, systemError, path_};
  return false;
}

bool OutputFile::create(const std::string& path) {
  discard();
  path_ = path;
  failure_ = FileFailure{};
  if (path.empty()) return fail(Kind::Missing, 0);
  std::string target = path;
  struct stat st {};
  TargetKind kind{};
  if (!finalTarget(target, st, kind)) return fail(kindOf(errno, true), errno);

  if (kind == TargetKind::other) {
    // A device or FIFO is written as it is: no O_CREAT or O_TRUNC, since
    // neither means anything there. O_NONBLOCK so that a FIFO without a
    // reader fails instead of hanging; writes block again afterwards.
    UniqueFd fd(
        retryEintr([&] { return calls().open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0); }));
    if (!fd) return fail(kindOf(errno, true), errno);
    if (calls().fstat(fd.get(), &st) != 0) return fail(Kind::WriteFailed, errno);
    // Replaced by a regular file since the look: not ours to write into.
    if (S_ISREG(st.st_mode)) return fail(Kind::WriteFailed, 0);
    const int flags = calls().fcntl(fd.get(), F_GETFL, 0);
    if (flags < 0 || calls().fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(Kind::WriteFailed, errno);
    fd_ = std::move(fd);
    return true;
  }

  if (kind == TargetKind::regular) {
    // Renaming over a file needs only the folder's permission; saving over
    // it also needs the file's, as writing into it did.
    const UniqueFd probe(
        retryEintr([&] { return calls().open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0); }));
    if (!probe) return fail(kindOf(errno, true), errno);
  }
  std::string temp;
  UniqueFd fd = createTemporary(target, temp);
  if (!fd) return fail(kindOf(errno, true), errno);
  if (kind == TargetKind::regular) {
    // The owner and group too, where we may set them (root saving a user's
    // file, a file of a group we belong to); otherwise they become ours.
    retryEintr([&] { return calls().fchown(fd.get(), st.st_uid, st.st_gid); });
    if (retryEintr([&] { return calls().fchmod(fd.get(), st.st_mode & 0777); }) != 0) {
      const int error = errno;
      fd.reset();
      calls().unlink(temp.c_str());
      return fail(kindOf(error, true), error);
    }
  }
  fd_ = std::move(fd);
  target_ = std::move(target);
  temp_ = std::move(temp);
  return true;
}

bool OutputFile::write(const void* data, std::size_t n) {
  if (!fd_) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t k = retryEintr([&] { return calls().write(fd_.get(), p, n); });
    if (k < 0) return fail(kindOf(errno, true), errno);
    if (k == 0) return fail(Kind::WriteFailed, 0);
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool OutputFile::close() {
  if (!fd_) return false;
  UniqueFd fd = std::move(fd_);
  if (temp_.empty()) return fd.close() || fail(kindOf(errno, true), errno);

  // A write error the system reports late shows in fsync or close; the
  // first failed step is the one that says why.
  int error = 0;
  if (retryEintr([&] { return calls().fsync(fd.get()); }) != 0) error = errno;
  if (!fd.close() && error == 0) error = errno;
  if (error == 0 && retryEintr([&] { return calls().rename(temp_.c_str(), target_.c_str()); }) != 0) error = errno;
  if (error != 0) {
    calls().unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
    return fail(kindOf(error, true), error);
  }
  temp_.clear();
  syncFolder(folderOf(target_));
  target_.clear();
  return true;
}

void OutputFile::discard() noexcept {
  fd_.reset();
  if (!temp_.empty()) calls().unlink(temp_.c_str());
  temp_.clear();
  target_.clear();
}

bool OutputFile::isOpen() const { return static_cast<bool>(fd_); }

void OutputFile::take(OutputFile& other) noexcept {
  fd_ = std::move(other.fd_);
  path_ = std::move(other.path_);
  failure_ = std::move(other.failure_);
  target_ = std::move(other.target_);
  temp_ = std::move(other.temp_);
  other.target_.clear();
  other.temp_.clear();
}

}  // namespace velmo
