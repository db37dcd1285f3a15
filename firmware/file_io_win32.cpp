// Windows file input for the HEX reader: the whole file as a read-only mapping.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

#include "firmware/file_io.h"
#include "base/utf16_text.h"
#include "base/win32_calls.h"

namespace velmo {

namespace {

using Kind = FileFailure::Kind;

Kind kindOf(DWORD error, const std::wstring& path) { return fileFailureKind(error, path.c_str(), false); }

}  // namespace

bool FileContent::open(const std::string& path) {
  release();
  failure_ = FileFailure{};
  std::wstring wide = toWide(path);
  if (wide.empty()) return fail(path, Kind::Missing, 0);
  sys::Win32Calls& os = sys::win32Calls();
  HANDLE file = os.createFile(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return fail(path, kindOf(error, wide), static_cast<int>(error));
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

}  // namespace velmo
