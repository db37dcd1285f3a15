// The output file on Windows: a temporary file moved over its target, or a device written directly.
#include "base/output_file.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <utility>

#include "base/utf16_text.h"
#include "base/win32_calls.h"

namespace velmo {

namespace {

using Kind = FileFailure::Kind;

constexpr int kTemporaryNameTries = 100;

std::wstring wideSuffix(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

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

FileFailure::Kind fileFailureKind(unsigned long error, const wchar_t* path, bool writing) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return Kind::Missing;
    case ERROR_ACCESS_DENIED: {
      const DWORD attributes =
          path == nullptr || *path == L'\0' ? INVALID_FILE_ATTRIBUTES : sys::win32Calls().getFileAttributes(path);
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

bool OutputFile::failWithSystemError(int systemError) {
  return fail(fileFailureKind(static_cast<DWORD>(systemError), nullptr, true), systemError);
}

bool OutputFile::create(const std::string& path, unsigned /*newFileMode*/) {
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
    if (error != ERROR_FILE_NOT_FOUND)
      return fail(fileFailureKind(error, wide.c_str(), true), static_cast<int>(error));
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
  // A new file beside the target under a name no one else has (CREATE_NEW), opened exclusively.
  std::wstring temp;
  h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kTemporaryNameTries && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target + wideSuffix(temporarySuffix());
    h = os.createFile(temp.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) break;
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return failWithSystemError(static_cast<int>(GetLastError()));
  handle_ = h;
  target_ = std::move(target);
  temp_ = std::move(temp);
  return true;
}

bool OutputFile::writeOut(const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!sys::win32Calls().writeFile(static_cast<HANDLE>(handle_), p, chunk, &written, nullptr))
      return failWithSystemError(static_cast<int>(GetLastError()));
    if (written == 0) return fail(Kind::WriteFailed, 0);
    p += written;
    n -= written;
  }
  return true;
}

bool OutputFile::close() {
  if (handle_ == nullptr) return false;
  const bool written = !broken_ && flush();
  HANDLE h = static_cast<HANDLE>(std::exchange(handle_, nullptr));
  sys::Win32Calls& os = sys::win32Calls();
  if (temp_.empty()) {
    if (os.closeHandle(h) || !written) return written;
    return failWithSystemError(static_cast<int>(GetLastError()));
  }

  // The first failed step is the one that says why.
  bool ok = written;
  DWORD error = 0;
  auto step = [&](BOOL done) {
    if (done || !ok) return;
    ok = false;
    error = GetLastError();
  };
  step(ok ? os.flushFileBuffers(h) : TRUE);
  const BOOL closed = os.closeHandle(h);
  step(closed);
  if (ok) step(os.moveFileEx(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  if (!ok) os.deleteFile(temp_.c_str());
  temp_.clear();
  target_.clear();
  if (ok) return true;
  return written ? failWithSystemError(static_cast<int>(error)) : false;
}

void OutputFile::discard() noexcept {
  sys::Win32Calls& os = sys::win32Calls();
  if (handle_ != nullptr) os.closeHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  if (!temp_.empty()) os.deleteFile(temp_.c_str());
  temp_.clear();
  target_.clear();
  buffered_ = 0;
  broken_ = false;
}

bool OutputFile::isOpen() const { return handle_ != nullptr; }

}  // namespace velmo

#endif
