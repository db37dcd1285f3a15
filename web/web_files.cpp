// The page's files in memory, and the system-call seam over them: what the program's file code calls on the page.
//
// Nothing here calls through a pointer (shared_ptr's deleter would): Asyncify
// gives every function that might its bookkeeping, and no file call waits.
#include "web/web_files.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <list>
#include <string_view>

#include "base/sys_calls.h"

namespace velmo::web {

namespace {

// A folder or a regular file, with its name while it has one.
struct Node {
  std::string name;  // its path from the root ("/", "/uploads", "/uploads/blink.hex")
  bool named = false;
  bool folder = false;
  mode_t mode = 0;
  ino_t ino = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string bytes;  // a regular file's content
  int refusal = 0;    // a file put in over the bounds: opening it answers this
  int opens = 0;      // open file descriptions on it
};

// An open file description: what a descriptor and its copies share.
struct Description {
  Node* node = nullptr;
  int flags = 0;  // the access mode, O_APPEND and O_NONBLOCK
  std::size_t offset = 0;
  int refs = 0;  // descriptors on it; 0: free
};

constexpr int kFirstDescriptor = 3;  // 0, 1 and 2 are the C library's
constexpr int kMaxDescriptors = 64;
constexpr int kKeptFlags = O_ACCMODE | O_APPEND | O_NONBLOCK;

// The page keeps a handful of files: a list, looked through, is all the index they need.
class Store {
 public:
  Store() { name("/", make(true, 0755)); }

  Node* find(std::string_view name) {
    for (Node& node : nodes_)
      if (node.named && node.name == name) return &node;
    return nullptr;
  }
  Node* make(bool folder, mode_t mode) {
    Node& node = nodes_.emplace_back();
    node.folder = folder;
    node.mode = mode & 07777;
    node.ino = nextIno_++;
    return &node;
  }
  // Gives node the name, in place of whatever had it.
  void name(const std::string& name, Node* node) {
    if (Node* had = find(name); had != nullptr && had != node) unnamed(had);
    node->name = name;
    node->named = true;
  }
  void unname(const std::string& name) {
    if (Node* node = find(name)) unnamed(node);
  }
  bool hasChildren(const std::string& folder) {
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (const Node& node : nodes_)
      if (node.named && node.name.size() > prefix.size() && node.name.compare(0, prefix.size(), prefix) == 0)
        return true;
    return false;
  }
  // Moves the names under folder from to folder to.
  void moveChildren(const std::string& from, const std::string& to) {
    const std::string prefix = from + "/";
    for (Node& node : nodes_)
      if (node.named && node.name.compare(0, prefix.size(), prefix) == 0)
        node.name = to + node.name.substr(from.size());
  }

  // Resizes a regular file's content, new bytes zero: 0 or why not.
  int resize(Node& node, std::size_t n) {
    if (n > kMaxFileBytes) return EFBIG;
    if (n > node.bytes.size() && n - node.bytes.size() > room()) return ENOSPC;
    used_ = used_ - node.bytes.size() + n;
    node.bytes.resize(n);
    return 0;
  }
  // What all files together may still grow by.
  std::size_t room() const { return kMaxStoreBytes - used_; }

  // A new descriptor on node, -1 when all are taken.
  int open(Node* node, int flags) {
    Description* free = nullptr;
    for (Description& d : descriptions_) {
      if (d.refs == 0) {
        free = &d;
        break;
      }
    }
    const int fd = freeDescriptor(kFirstDescriptor);
    if (free == nullptr || fd < 0) return -1;
    *free = Description{node, flags & kKeptFlags, 0, 1};
    ++node->opens;
    descriptors_[fd - kFirstDescriptor] = free;
    return fd;
  }
  // A copy of fd, the lowest free descriptor from first on; -1 when all are taken.
  int copy(int fd, int first) {
    const int to = freeDescriptor(first);
    if (to < 0) return -1;
    Description* d = described(fd);
    ++d->refs;
    descriptors_[to - kFirstDescriptor] = d;
    return to;
  }
  bool close(int fd) {
    Description* d = described(fd);
    if (d == nullptr) return false;
    descriptors_[fd - kFirstDescriptor] = nullptr;
    if (--d->refs == 0 && --d->node->opens == 0) dropUnused(d->node);
    return true;
  }
  Description* described(int fd) const {
    if (fd < kFirstDescriptor || fd >= kFirstDescriptor + kMaxDescriptors) return nullptr;
    return descriptors_[fd - kFirstDescriptor];
  }

 private:
  int freeDescriptor(int first) const {
    for (int fd = std::max(first, kFirstDescriptor); fd < kFirstDescriptor + kMaxDescriptors; ++fd)
      if (descriptors_[fd - kFirstDescriptor] == nullptr) return fd;
    return -1;
  }
  void unnamed(Node* node) {
    node->named = false;
    dropUnused(node);
  }
  // A file that has lost its name lives while it is open.
  void dropUnused(Node* node) {
    if (node->named || node->opens > 0) return;
    used_ -= node->bytes.size();
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
      if (&*it == node) {
        nodes_.erase(it);
        return;
      }
    }
  }

  std::list<Node> nodes_;  // named or still open
  std::array<Description, kMaxDescriptors> descriptions_{};
  std::array<Description*, kMaxDescriptors> descriptors_{};
  ino_t nextIno_ = 1;
  std::size_t used_ = 0;  // all files' bytes together
};

Store& store() {
  static Store s;
  return s;
}

// A path looked up: its name from the root and the node there (null when
// there is none), or the error that stopped the walk.
struct Lookup {
  int error = 0;
  std::string name;
  Node* node = nullptr;
};

// Walks path from the root (the page's working folder): every folder on
// the way must be there; "." and ".." are taken as they come, as the page
// has no links. A name that ends in "/" must be a folder, if it is there.
Lookup lookUp(const char* path) {
  Lookup at;
  if (path == nullptr || *path == '\0') {
    at.error = ENOENT;
    return at;
  }
  const std::string_view text(path);
  if (text.size() >= PATH_MAX) {
    at.error = ENAMETOOLONG;
    return at;
  }
  Store& s = store();
  at.name = "/";
  at.node = s.find("/");
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (at.node == nullptr || !at.node->folder) {
      at.error = at.node == nullptr ? ENOENT : ENOTDIR;
      return at;
    }
    if (part.size() > NAME_MAX) {
      at.error = ENAMETOOLONG;
      return at;
    }
    if (part == ".") continue;
    if (part == "..") {
      const std::size_t slash = at.name.find_last_of('/');
      at.name.resize(slash == 0 ? 1 : slash);
    } else {
      if (at.name.size() > 1) at.name += '/';
      at.name += part;
    }
    at.node = s.find(at.name);
  }
  if (text.back() == '/' && at.node != nullptr && !at.node->folder) at.error = ENOTDIR;
  return at;
}

int failWith(int error) {
  errno = error;
  return -1;
}

void describe(const Node& node, struct stat* st) {
  *st = {};
  st->st_dev = 1;
  st->st_ino = node.ino;
  st->st_mode = (node.folder ? S_IFDIR : S_IFREG) | node.mode;
  st->st_nlink = node.folder ? 2 : node.named ? 1 : 0;
  st->st_uid = node.uid;
  st->st_gid = node.gid;
  st->st_size = static_cast<off_t>(node.bytes.size());
  st->st_blksize = 4096;
  st->st_blocks = static_cast<blkcnt_t>((node.bytes.size() + 511) / 512);
}

// The regular file at path with its bytes, or null.
const Node* readable(const char* path) {
  const Lookup at = lookUp(path);
  return at.error == 0 && at.node != nullptr && !at.node->folder && at.node->refusal == 0 ? at.node : nullptr;
}

// Makes the file at path n bytes long (zeros) in place of what was there:
// where its bytes are, to be filled at once, or null with error saying why.
// A file over the bounds keeps the name without its bytes (web_files.h).
char* makeFile(const char* path, std::size_t n, int& error) {
  const Lookup at = lookUp(path);
  error = at.error;
  if (error == 0 && at.node != nullptr && at.node->folder) error = EISDIR;
  if (error == 0 && at.node == nullptr && path[std::strlen(path) - 1] == '/') error = EISDIR;
  if (error != 0) return nullptr;
  // A new file, so that a descriptor still open on the older one keeps that;
  // the older one's bytes are given back before the new ones are counted.
  Store& s = store();
  const mode_t mode = at.node != nullptr ? at.node->mode : 0600;
  s.unname(at.name);
  Node* node = s.make(false, mode);
  node->refusal = error = n > kMaxFileBytes ? EOVERFLOW : s.resize(*node, n) != 0 ? ENOSPC : 0;
  s.name(at.name, node);
  return error == 0 ? node->bytes.data() : nullptr;
}

// unlink(): 0 or why not.
int removeFile(const char* path) {
  const Lookup at = lookUp(path);
  if (at.error != 0) return at.error;
  if (at.node == nullptr) return ENOENT;
  if (at.node->folder) return EISDIR;
  store().unname(at.name);
  return 0;
}

}  // namespace

void makeFileFolders() {
  for (const char* folder : {kUploadFolder, kDownloadFolder, "/settings"}) sys::calls().mkdir(folder, 0700);
}

bool fileExists(const std::string& path) { return readable(path.c_str()) != nullptr; }

bool readWholeFile(const std::string& path, std::string& bytes) {
  const Node* node = readable(path.c_str());
  if (node != nullptr) bytes = node->bytes;
  return node != nullptr;
}

int putFile(const std::string& path, const char* bytes, std::size_t n) {
  int error = 0;
  if (char* to = makeFile(path.c_str(), n, error)) std::memcpy(to, bytes, n);
  return error;
}

}  // namespace velmo::web

extern "C" EMSCRIPTEN_KEEPALIVE unsigned char* velmo_file_room(const char* path, int n) {
  if (n < 0) return nullptr;
  int error = 0;
  return reinterpret_cast<unsigned char*>(velmo::web::makeFile(path, static_cast<std::size_t>(n), error));
}

extern "C" EMSCRIPTEN_KEEPALIVE int velmo_file_limit() { return static_cast<int>(velmo::web::kMaxFileBytes); }

extern "C" EMSCRIPTEN_KEEPALIVE int velmo_file_size(const char* path) {
  const velmo::web::Node* node = velmo::web::readable(path);
  return node != nullptr ? static_cast<int>(node->bytes.size()) : -1;
}

extern "C" EMSCRIPTEN_KEEPALIVE const unsigned char* velmo_file_data(const char* path) {
  const velmo::web::Node* node = velmo::web::readable(path);
  return node != nullptr ? reinterpret_cast<const unsigned char*>(node->bytes.data()) : nullptr;
}

extern "C" EMSCRIPTEN_KEEPALIVE int velmo_file_remove(const char* path) { return velmo::web::removeFile(path); }

// The system calls the program's file code makes, answered from the store.
namespace velmo::sys {

using web::Description;
using web::failWith;
using web::Lookup;
using web::lookUp;
using web::Node;
using web::store;

int SystemCalls::open(const char* path, int flags, mode_t mode) {
  const Lookup at = lookUp(path);
  if (at.error != 0) return failWith(at.error);
  const int access = flags & O_ACCMODE;
  if (access != O_RDONLY && access != O_WRONLY && access != O_RDWR) return failWith(EINVAL);
  web::Store& s = store();
  Node* node = at.node;
  if (node != nullptr) {
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return failWith(EEXIST);
    if (node->folder && (access != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0)) return failWith(EISDIR);
    if (!node->folder && (flags & O_DIRECTORY) != 0) return failWith(ENOTDIR);
    if (node->refusal != 0) return failWith(node->refusal);
  } else {
    if ((flags & O_CREAT) == 0 || (flags & O_DIRECTORY) != 0) return failWith(ENOENT);
    if (std::string_view(path).back() == '/') return failWith(EISDIR);
    node = s.make(false, mode);
    s.name(at.name, node);
  }
  const int fd = s.open(node, flags);
  if (fd < 0) {
    if (at.node == nullptr) s.unname(at.name);
    return failWith(EMFILE);
  }
  if ((flags & O_TRUNC) != 0 && access != O_RDONLY) s.resize(*node, 0);
  return fd;
}

int SystemCalls::close(int fd) { return store().close(fd) ? 0 : failWith(EBADF); }

ssize_t SystemCalls::read(int fd, void* buf, std::size_t n) {
  Description* d = store().described(fd);
  if (d == nullptr || (d->flags & O_ACCMODE) == O_WRONLY) return failWith(EBADF);
  if (d->node->folder) return failWith(EISDIR);
  const std::string& bytes = d->node->bytes;
  if (d->offset >= bytes.size()) return 0;
  const std::size_t k = std::min(n, bytes.size() - d->offset);
  std::memcpy(buf, bytes.data() + d->offset, k);
  d->offset += k;
  return static_cast<ssize_t>(k);
}

// As much as fits; an error only when nothing does.
ssize_t SystemCalls::write(int fd, const void* buf, std::size_t n) {
  web::Store& s = store();
  Description* d = s.described(fd);
  if (d == nullptr || (d->flags & O_ACCMODE) == O_RDONLY) return failWith(EBADF);
  Node& node = *d->node;
  if ((d->flags & O_APPEND) != 0) d->offset = node.bytes.size();
  if (n == 0) return 0;
  if (d->offset >= web::kMaxFileBytes) return failWith(EFBIG);
  std::size_t k = std::min(n, web::kMaxFileBytes - d->offset);
  if (d->offset + k > node.bytes.size()) {
    const std::size_t largest = node.bytes.size() + s.room();
    if (largest <= d->offset) return failWith(ENOSPC);
    k = std::min(k, largest - d->offset);
    s.resize(node, d->offset + k);
  }
  std::memcpy(node.bytes.data() + d->offset, buf, k);
  d->offset += k;
  return static_cast<ssize_t>(k);
}

int SystemCalls::poll(pollfd*, nfds_t, int) { return failWith(ENOSYS); }

int SystemCalls::fstat(int fd, struct stat* st) {
  const Description* d = store().described(fd);
  if (d == nullptr) return failWith(EBADF);
  web::describe(*d->node, st);
  return 0;
}

// Nothing in memory is more durable than it already is.
int SystemCalls::fsync(int fd) { return store().described(fd) != nullptr ? 0 : failWith(EBADF); }

int SystemCalls::rename(const char* from, const char* to) {
  const Lookup source = lookUp(from);
  if (source.error != 0) return failWith(source.error);
  if (source.node == nullptr) return failWith(ENOENT);
  const Lookup target = lookUp(to);
  if (target.error != 0) return failWith(target.error);
  web::Store& s = store();
  if (source.name == "/" || target.name == "/") return failWith(EBUSY);
  if (source.node == target.node) return 0;
  const bool folder = source.node->folder;
  if (!folder && std::string_view(to).back() == '/') return failWith(ENOTDIR);
  if (target.node != nullptr) {
    if (!folder && target.node->folder) return failWith(EISDIR);
    if (folder && !target.node->folder) return failWith(ENOTDIR);
    if (folder && s.hasChildren(target.name)) return failWith(ENOTEMPTY);
  }
  if (folder && target.name.compare(0, source.name.size() + 1, source.name + "/") == 0) return failWith(EINVAL);
  s.name(target.name, source.node);  // a descriptor open on the file that had the name keeps it
  if (folder) s.moveChildren(source.name, target.name);
  return 0;
}

int SystemCalls::unlink(const char* path) {
  const int error = web::removeFile(path);
  return error == 0 ? 0 : failWith(error);
}

int SystemCalls::ftruncate(int fd, off_t length) {
  web::Store& s = store();
  const Description* d = s.described(fd);
  if (d == nullptr) return failWith(EBADF);
  if ((d->flags & O_ACCMODE) == O_RDONLY || d->node->folder || length < 0) return failWith(EINVAL);
  if (static_cast<unsigned long long>(length) > web::kMaxFileBytes) return failWith(EFBIG);
  const int error = s.resize(*d->node, static_cast<std::size_t>(length));
  return error == 0 ? 0 : failWith(error);
}

int SystemCalls::mkdir(const char* path, mode_t mode) {
  const Lookup at = lookUp(path);
  if (at.error == ENOTDIR && at.node != nullptr) return failWith(EEXIST);  // "file/": the name is taken
  if (at.error != 0) return failWith(at.error);
  if (at.node != nullptr) return failWith(EEXIST);
  web::Store& s = store();
  s.name(at.name, s.make(true, mode));
  return 0;
}

int SystemCalls::tcflush(int, int) { return failWith(ENOSYS); }

int SystemCalls::stat(const char* path, struct stat* st) {
  const Lookup at = lookUp(path);
  if (at.error != 0) return failWith(at.error);
  if (at.node == nullptr) return failWith(ENOENT);
  web::describe(*at.node, st);
  return 0;
}

// No name is a link.
int SystemCalls::lstat(const char* path, struct stat* st) { return stat(path, st); }

ssize_t SystemCalls::readlink(const char* path, char*, std::size_t) {
  const Lookup at = lookUp(path);
  if (at.error != 0) return failWith(at.error);
  return failWith(at.node != nullptr ? EINVAL : ENOENT);
}

int SystemCalls::fchmod(int fd, mode_t mode) {
  const Description* d = store().described(fd);
  if (d == nullptr) return failWith(EBADF);
  d->node->mode = mode & 07777;
  return 0;
}

int SystemCalls::fchown(int fd, uid_t owner, gid_t group) {
  const Description* d = store().described(fd);
  if (d == nullptr) return failWith(EBADF);
  if (owner != static_cast<uid_t>(-1)) d->node->uid = owner;
  if (group != static_cast<gid_t>(-1)) d->node->gid = group;
  return 0;
}

int SystemCalls::fcntl(int fd, int cmd, int arg) {
  web::Store& s = store();
  Description* d = s.described(fd);
  if (d == nullptr) return failWith(EBADF);
  switch (cmd) {
    case F_GETFL: return d->flags;
    case F_SETFL:
      d->flags = (d->flags & O_ACCMODE) | (arg & (O_APPEND | O_NONBLOCK));
      return 0;
    case F_GETFD:
    case F_SETFD: return 0;  // nothing here starts another program
    case F_DUPFD:
    case F_DUPFD_CLOEXEC: {
      if (arg < 0) return failWith(EINVAL);
      const int copy = s.copy(fd, arg);
      return copy >= 0 ? copy : failWith(EMFILE);
    }
    default: return failWith(EINVAL);
  }
}

// The page's port is the page's transport (web/web_port.h): no terminals here.
int SystemCalls::ioctl(int, unsigned long) { return failWith(ENOSYS); }
int SystemCalls::flock(int, int) { return failWith(ENOSYS); }
int SystemCalls::tcgetattr(int, termios*) { return failWith(ENOSYS); }
int SystemCalls::tcsetattr(int, int, const termios*) { return failWith(ENOSYS); }

}  // namespace velmo::sys
