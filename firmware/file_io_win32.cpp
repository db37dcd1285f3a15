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

bool FileContent::open(const std::string& path) {
  release();
  std::wstring wide = toWide(path);
  if (wide.empty()) return false;
  sys::Win32Calls& os = sys::win32Calls();
  HANDLE file = os.createFile(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length{};
  bool ok = os.getFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length) && length.QuadPart > 0;
  if (ok) {
    // A file of length 0 cannot be mapped; it was refused above.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ok = mapping != nullptr;
    if (ok) {
      void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
      ok = view != nullptr;
      if (ok) {
        data_ = static_cast<const std::uint8_t*>(view);
        size_ = static_cast<std::size_t>(length.QuadPart);
      }
      CloseHandle(mapping);  // the view keeps the mapping alive
    }
  }
  os.closeHandle(file);
  return ok;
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
// exclusively. INVALID_HANDLE_VALUE on failure.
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
  temp.clear();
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

bool OutputFile::create(const std::string& path) {
  discard();
  std::wstring wide = toWide(path);
  if (wide.empty()) return false;
  // Opened for writing without being changed: the same right to write and
  // the same exclusive access that replacing the file needs, and the kind of
  // thing the path names. A folder cannot be opened this way.
  sys::Win32Calls& os = sys::win32Calls();
  HANDLE h = os.createFile(wide.c_str(), GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  std::wstring target = wide;
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  } else if (os.getFileType(h) != FILE_TYPE_DISK) {
    handle_ = h;  // a device such as NUL or a pipe: written directly
    return true;
  } else {
    // Through a symbolic link the file it names is replaced; the link stays.
    const DWORD attributes = os.getFileAttributes(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) target = finalPath(h);
    os.closeHandle(h);
    if (target.empty()) return false;
  }
  std::wstring temp;
  h = createTemporary(target, temp);
  if (h == INVALID_HANDLE_VALUE) return false;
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
    if (!sys::win32Calls().writeFile(static_cast<HANDLE>(handle_), p, chunk, &written, nullptr) || written == 0)
      return false;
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
  if (temp_.empty()) return os.closeHandle(h) != 0;

  bool ok = os.flushFileBuffers(h) != 0;
  ok = os.closeHandle(h) != 0 && ok;
  ok = ok && os.moveFileEx(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) os.deleteFile(temp_.c_str());
  temp_.clear();
  target_.clear();
  return ok;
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
  target_ = std::move(other.target_);
  temp_ = std::move(other.temp_);
  other.handle_ = nullptr;
  other.target_.clear();
  other.temp_.clear();
}

}  // namespace velmo
