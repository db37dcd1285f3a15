// Windows file access for the HEX reader and writer: read-only file mapping, and an output file moved into place when complete.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "firmware/file_io.h"
#include "base/utf16_text.h"
#include "base/win32_calls.h"

namespace velmo {

namespace {

using Kind = FileFailure::Kind;

// Our word for a system error; what neither names falls to the direction.
// Windows refuses to open a folder as a file with "access denied": the
// path's attributes tell that case apart.
Kind kindOf(DWORD error, const std::wstring& path, bool writing) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return Kind::Missing;
    case ERROR_ACCESS_DENIED: {
      const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : sys::win32Calls().getFileAttributes(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Kind::Folder;
      return Kind::Permission;
    }
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Kind::InUse;
    case ERROR_WRITE_PROTECT: return Kind::ReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Kind::DiskFull;
    default: return writing ? Kind::WriteFailed : Kind::ReadFailed;
  }
}

}  // namespace

bool FileContent::fail(const std::string& path, FileFailure::Kind kind, int systemError) {
  failure_ = FileFailure{kind, systemError, path};
  return false;
}

bool FileContent::open(const std::string& path) {
  release();
  failure_ = FileFailure{};
  std::wstring wide = toWide(path);
  if (wide.empty()) return fail(path, Kind::Missing, 0);
  sys::Win32Calls& os = sys::win32Calls();
  HANDLE file = os.createFile(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return fail(path, kindOf(error, wide, false), static_cast<int>(error));
  }
  // Closes the file on every path below; the view keeps what it maps.
  struct Closer {
    HANDLE h;
    ~Closer() { sys::win32Calls().closeHandle(h); }
  } closer{file};
  if (os.getFileType(file) != FILE_TYPE_DISK) return fail(path, Kind::NotFile, 0);
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file, &length)) return fail(path, Kind::ReadFailed, static_cast<int>(GetLastError()));
  // A file of length 0 cannot be mapped.
  if (length.QuadPart <= 0) return fail(path, Kind::Empty, 0);
  if (static_cast<unsigned long long>(length.QuadPart) > kMaxContentBytes) return fail(path, Kind::TooLarge, 0);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return fail(path, Kind::ReadFailed, static_cast<int>(GetLastError()));
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const DWORD viewError = view == nullptr ? GetLastError() : 0;
  CloseHandle(mapping);  // the view keeps the mapping alive
  if (view == nullptr) return fail(path, Kind::ReadFailed, static_cast<int>(viewError));
  data_ = static_cast<const std::uint8_t*>(view);
  size_ = static_cast<std::size_t>(length.QuadPart);
  return true;
}

void FileContent::release() noexcept {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

namespace {

constexpr int kTemporaryNameTries = 100;

std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A new file beside target under a name no one else has (CREATE_NEW), opened
// exclusively. INVALID_HANDLE_VALUE on failure, with the last error saying why.
HANDLE createTemporary(const std::wstring& target, std::wstring& temp) {
  static constexpr wchar_t kChars[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<std::uint64_t> serial{0};
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    std::uint64_t x = mixed(static_cast<std::uint64_t>(GetCurrentProcessId()) << 32 ^
                            static_cast<std::uint64_t>(now.QuadPart) ^ mixed(serial++));
    temp = target + L".";
    for (int i = 0; i < 6; ++i, x /= 36) temp += kChars[x % 36];
    HANDLE h = sys::win32Calls().createFile(temp.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) break;
  }
  const DWORD e = GetLastError();
  temp.clear();
  SetLastError(e);
  return INVALID_HANDLE_VALUE;
}

// The path of the file an open handle names, links resolved; empty on failure.
std::wstring finalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n);  // n is the size needed, terminating NUL included
  }
}

}  // namespace

bool OutputFile::fail(FileFailure::Kind kind, int systemError) {
  failure_ = FileFailure{kind, systemError, path_};
  return false;
}

bool OutputFile::create(const std::string& path) {
  discard();
  path_ = path;
  failure_ = FileFailure{};
  std::wstring wide = toWide(path);
  if (wide.empty()) return fail(Kind::Missing, 0);
  // Opened for writing without being changed: the same right to write and
  // the same exclusive access that replacing the file needs, and the kind of
  // thing the path names. A folder cannot be opened this way.
  sys::Win32Calls& os = sys::win32Calls();
  HANDLE h = os.createFile(wide.c_str(), GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  std::wstring target = wide;
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return fail(kindOf(error, wide, true), static_cast<int>(error));
  } else if (os.getFileType(h) != FILE_TYPE_DISK) {
    handle_ = h;  // a device such as NUL or a pipe: written directly
    return true;
  } else {
    // Through a symbolic link the file it names is replaced; the link stays.
    const DWORD attributes = os.getFileAttributes(wide.c_str());
    DWORD error = 0;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      target = finalPath(h);
      if (target.empty()) error = GetLastError();
    }
    os.closeHandle(h);
    if (target.empty()) return fail(Kind::WriteFailed, static_cast<int>(error));
  }
  std::wstring temp;
  h = createTemporary(target, temp);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return fail(kindOf(error, {}, true), static_cast<int>(error));
  }
  handle_ = h;
  target_ = std::move(target);
  temp_ = std::move(temp);
  return true;
}

bool OutputFile::write(const void* data, std::size_t n) {
  if (handle_ == nullptr) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!sys::win32Calls().writeFile(static_cast<HANDLE>(handle_), p, chunk, &written, nullptr)) {
      const DWORD error = GetLastError();
      return fail(kindOf(error, {}, true), static_cast<int>(error));
    }
    if (written == 0) return fail(Kind::WriteFailed, 0);
    p += written;
    n -= written;
  }
  return true;
}

bool OutputFile::close() {
  if (handle_ == nullptr) return false;
  HANDLE h = static_cast<HANDLE>(handle_);
  handle_ = nullptr;
  sys::Win32Calls& os = sys::win32Calls();
  if (temp_.empty()) {
    if (os.closeHandle(h)) return true;
    const DWORD error = GetLastError();
    return fail(kindOf(error, {}, true), static_cast<int>(error));
  }

  // The first failed step is the one that says why.
  bool ok = true;
  DWORD error = 0;
  auto step = [&](BOOL done) {
    if (done || !ok) return;
    ok = false;
    error = GetLastError();
  };
  step(os.flushFileBuffers(h));
  step(os.closeHandle(h));
  if (ok) step(os.moveFileEx(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  if (!ok) os.deleteFile(temp_.c_str());
  temp_.clear();
  target_.clear();
  return ok || fail(kindOf(error, {}, true), static_cast<int>(error));
}

void OutputFile::discard() noexcept {
  sys::Win32Calls& os = sys::win32Calls();
  if (handle_ != nullptr) os.closeHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  if (!temp_.empty()) os.deleteFile(temp_.c_str());
  temp_.clear();
  target_.clear();
}

bool OutputFile::isOpen() const { return handle_ != nullptr; }

void OutputFile::take(OutputFile& other) noexcept {
  handle_ = other.handle_;
  path_ = std::move(other.path_);
  failure_ = std::move(other.failure_);
  target_ = std::move(other.target_);
  temp_ = std::move(other.temp_);
  other.handle_ = nullptr;
  other.target_.clear();
  other.temp_.clear();
}

}  // namespace velmo
