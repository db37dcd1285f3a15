// Windows file access for the HEX reader and writer: read-only file mapping, and an output file that can be discarded.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "firmware/file_io.h"
#include "link/win32_text.h"

namespace velmo {

bool FileContent::open(const std::string& path) {
  release();
  std::wstring wide = toWide(path);
  if (wide.empty()) return false;
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length{};
  bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length) && length.QuadPart > 0;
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
  CloseHandle(file);
  return ok;
}

void FileContent::release() noexcept {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

bool OutputFile::create(const std::string& path) {
  closeHandle();
  regular_ = false;
  path_ = path;
  std::wstring wide = toWide(path);
  if (wide.empty()) return false;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A device such as NUL refuses DELETE access.
    h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    return true;
  }
  regular_ = GetFileType(h) == FILE_TYPE_DISK;
  handle_ = h;
  return true;
}

bool OutputFile::write(const void* data, std::size_t n) {
  if (handle_ == nullptr) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    n -= written;
  }
  return true;
}

bool OutputFile::close() {
  if (handle_ == nullptr) return false;
  HANDLE h = static_cast<HANDLE>(handle_);
  handle_ = nullptr;
  return CloseHandle(h) != 0;
}

void OutputFile::discard() {
  if (regular_ && handle_ != nullptr) {
    // Deleting through the handle removes the file this save made, whatever
    // the path names by now.
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileDispositionInfo, &info, sizeof info);
  } else if (regular_) {
    DeleteFileW(toWide(path_).c_str());
  }
  regular_ = false;
  closeHandle();
}

bool OutputFile::isOpen() const { return handle_ != nullptr; }

void OutputFile::closeHandle() noexcept {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

}  // namespace velmo
