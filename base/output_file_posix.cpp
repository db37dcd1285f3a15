// The output file on POSIX: a temporary file renamed over its target, or the target written in place.
//
// rename() replaces the old file in one step, so at every moment the path
// names either the old file or the complete new one; the new file's content
// is synced before the rename, so after a crash it is one or the other too.
// The links on the way are followed here, one by one (the kernel would not
// tell which file a link finally names), with the kernel's rule for links
// in shared folders. Whether the path names a regular file at all is asked
// of the kernel: a name such as /proc/self/fd/1 reads as a link to
// "pipe:[1234]", which names nothing a walk of link texts can find.
#include "base/output_file.h"

#ifndef _WIN32

#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sys_calls.h"

namespace velmo {

namespace {

using sys::calls;
using sys::retryEintr;

using Kind = FileFailure::Kind;

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;
constexpr int kTemporaryNameTries = 100;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// This process's descriptor that path names ("/dev/stdout", "/dev/stderr",
// "/dev/fd/N", "/proc/self/fd/N"), or -1.
int namedDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  std::string_view digits;
  for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"})
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
      digits = std::string_view(path).substr(folder.size());
  if (digits.empty() || digits.size() > 9) return -1;
  int fd = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

enum class TargetKind { missing, regular, other };

// Makes a rename durable; the new file is in place either way, so a folder
// that cannot be opened or synced (some file systems refuse) fails nothing.
void syncFolder(const std::string& folder) {
  const UniqueFd fd(retryEintr([&] { return calls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }));
  if (fd) retryEintr([&] { return calls().fsync(fd.get()); });
}

// The kernel's protected_symlinks rule: in a folder that is sticky and
// writable by everyone, only a link of our own or of the folder's owner is
// followed. False with errno 0 when the rule refuses, with errno set when
// the folder cannot be looked at.
bool mayFollow(const std::string& link, const struct stat& linkStatus) {
  if (linkStatus.st_uid == ::geteuid()) return true;
  struct stat folder {};
  if (retryEintr([&] { return calls().stat(folderOf(link).c_str(), &folder); }) != 0) return false;
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  if (folder.st_uid == linkStatus.st_uid) return true;
  errno = 0;
  return false;
}

// Writes block, whatever the descriptor was opened with.
bool setBlocking(int fd) {
  const int flags = calls().fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ((flags & O_NONBLOCK) == 0 || calls().fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0);
}

}  // namespace

FileFailure::Kind fileFailureKind(int error, bool writing) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return Kind::Missing;
    case EACCES:
    case EPERM: return Kind::Permission;
    case EISDIR: return Kind::Folder;
    case EBUSY:
    case ETXTBSY: return Kind::InUse;
    case EROFS: return Kind::ReadOnly;
    // A file too large to be opened (beyond off_t, or beyond what the page keeps).
    case EOVERFLOW: return writing ? Kind::WriteFailed : Kind::TooLarge;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Kind::DiskFull;
    default: return writing ? Kind::WriteFailed : Kind::ReadFailed;
  }
}

bool OutputFile::failWithSystemError(int systemError) { return fail(fileFailureKind(systemError, true), systemError); }

namespace {

// Follows symbolic links from path to the file they finally name: path
// becomes that file's path, st its status. A link whose file does not exist
// yet names a missing file there. False when the path cannot be looked up,
// with errno saying why, or when a link may not be followed (errno 0, link
// naming it).
bool finalTarget(std::string& path, struct stat& st, TargetKind& kind, std::string& link) {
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
    if (!mayFollow(path, st)) {
      if (errno == 0) link = path;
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

// A new file beside target, made with O_EXCL under a name no one else has.
// None on failure, with errno saying why.
UniqueFd createTemporary(const std::string& target, mode_t mode, std::string& temp,
                         std::string (*suffix)()) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temp = target + suffix();
    UniqueFd fd(retryEintr([&] {
      return calls().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    }));
    if (fd) return fd;
    if (errno != EEXIST) break;
  }
  temp.clear();
  return UniqueFd();
}

}  // namespace

bool OutputFile::create(const std::string& path, unsigned newFileMode) {
  discard();
  path_ = path;
  failure_ = FileFailure{};
  if (path.empty()) return fail(Kind::Missing, 0);

  if (const int named = namedDescriptor(path); named >= 0) {
    // Our own descriptor, shared with whoever gave it to us: a copy of it,
    // left as it is (offset, append mode, blocking).
    UniqueFd fd(calls().fcntl(named, F_DUPFD_CLOEXEC, 0));
    if (!fd) return failWithSystemError(errno);
    fd_ = std::move(fd);
    return true;
  }

  std::string target = path;
  std::string link;
  struct stat st {};
  TargetKind kind{};
  if (!finalTarget(target, st, kind, link)) {
    if (!link.empty()) {
      failure_ = FileFailure{Kind::SharedLink, 0, path_, link};
      return false;
    }
    return failWithSystemError(errno);
  }

  // What the kernel finds at the path decides whether it is replaced: a
  // regular file only when it is the one the links above led to.
  struct stat named {};
  const bool found = retryEintr([&] { return calls().stat(path.c_str(), &named); }) == 0;
  if (!found && errno != ENOENT) return failWithSystemError(errno);
  const bool sameFile = kind == TargetKind::regular && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
  const bool replace = kind != TargetKind::other && (!found || (S_ISREG(named.st_mode) && sameFile));
  if (!replace) {
    // Written as it is: no O_CREAT or O_TRUNC. O_NONBLOCK so that a FIFO
    // without a reader fails instead of hanging; writes block afterwards.
    UniqueFd fd(
        retryEintr([&] { return calls().open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0); }));
    if (!fd) return failWithSystemError(errno);
    struct stat opened {};
    if (calls().fstat(fd.get(), &opened) != 0) return failWithSystemError(errno);
    // A regular file is written over only when it is the one the kernel
    // named at the look (through a descriptor's name); one that has taken a
    // device's place since is not ours to write into.
    const bool regular = S_ISREG(opened.st_mode);
    if (regular && !(S_ISREG(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino))
      return fail(Kind::WriteFailed, 0);
    if (!setBlocking(fd.get())) return failWithSystemError(errno);
    fd_ = std::move(fd);
    truncatePending_ = regular;
    return true;
  }

  mode_t mode = static_cast<mode_t>(newFileMode & 0777);
  if (kind == TargetKind::regular) {
    // Renaming over a file needs only the folder's permission; saving over
    // it also needs the file's, as writing into it did.
    const UniqueFd probe(
        retryEintr([&] { return calls().open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0); }));
    if (!probe) return failWithSystemError(errno);
    mode = 0600;  // until it has the old file's bits
  }
  std::string temp;
  UniqueFd fd = createTemporary(target, mode, temp, &OutputFile::temporarySuffix);
  if (!fd) return failWithSystemError(errno);
  if (kind == TargetKind::regular) {
    // The owner and group too, where we may set them (root saving a user's
    // file, a file of a group we belong to); otherwise they become ours.
    retryEintr([&] { return calls().fchown(fd.get(), st.st_uid, st.st_gid); });
    if (retryEintr([&] { return calls().fchmod(fd.get(), st.st_mode & 0777); }) != 0) {
      const int error = errno;
      fd.reset();
      calls().unlink(temp.c_str());
      return failWithSystemError(error);
    }
  }
  fd_ = std::move(fd);
  target_ = std::move(target);
  temp_ = std::move(temp);
  return true;
}

bool OutputFile::writeOut(const std::uint8_t* p, std::size_t n) {
  if (truncatePending_) {
    if (retryEintr([&] { return calls().ftruncate(fd_.get(), 0); }) != 0) return failWithSystemError(errno);
    truncatePending_ = false;
  }
  while (n > 0) {
    const ssize_t k = retryEintr([&] { return calls().write(fd_.get(), p, n); });
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor we were given may not block: wait until it takes more.
      pollfd ready{fd_.get(), POLLOUT, 0};
      if (retryEintr([&] { return calls().poll(&ready, 1, -1); }) < 0) return failWithSystemError(errno);
      continue;
    }
    if (k < 0) return failWithSystemError(errno);
    if (k == 0) return fail(Kind::WriteFailed, 0);
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool OutputFile::close() {
  if (!fd_) return false;
  bool ok = !broken_ && flush();
  if (ok && truncatePending_) ok = writeOut(nullptr, 0);  // nothing was written: empty, as asked
  UniqueFd fd = std::move(fd_);
  truncatePending_ = false;
  if (temp_.empty()) {
    if (!fd.close() && ok) return failWithSystemError(errno);
    return ok;
  }

  // A write error the system reports late shows in fsync or close; the
  // first failed step is the one that says why.
  int error = 0;
  if (ok && retryEintr([&] { return calls().fsync(fd.get()); }) != 0) error = errno;
  if (!fd.close() && ok && error == 0) error = errno;
  if (ok && error == 0 && retryEintr([&] { return calls().rename(temp_.c_str(), target_.c_str()); }) != 0)
    error = errno;
  if (!ok || error != 0) {
    calls().unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
    return ok ? failWithSystemError(error) : false;
  }
  // Success is told only once the rename itself is on the disk: without
  // the folder's sync a crash just after could bring the old file back.
  syncFolder(folderOf(target_));
  temp_.clear();
  target_.clear();
  return true;
}

void OutputFile::discard() noexcept {
  fd_.reset();
  if (!temp_.empty()) calls().unlink(temp_.c_str());
  temp_.clear();
  target_.clear();
  buffered_ = 0;
  broken_ = false;
  truncatePending_ = false;
}

bool OutputFile::isOpen() const { return static_cast<bool>(fd_); }

}  // namespace velmo

#endif
