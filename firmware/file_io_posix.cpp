// POSIX file input for the HEX reader: the whole file in one buffer, every call through the system-call seam.
#include <cerrno>
#include <cstdint>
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

Kind kindOf(int error) { return fileFailureKind(error, false); }

}  // namespace

bool FileContent::open(const std::string& path) {
  release();
  failure_ = FileFailure{};
  if (path.empty()) return fail(path, Kind::Missing, 0);
  UniqueFd fd(retryEintr([&] { return calls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0); }));
  if (!fd) return fail(path, kindOf(errno), errno);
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
      return fail(path, kindOf(error), error);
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

}  // namespace velmo
