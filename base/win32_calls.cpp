// The real Win32 calls behind the seam (base/call_table.h swaps them for a test's).
#include "base/win32_calls.h"

#ifdef _WIN32

namespace velmo::sys {

// Security attributes and template file are passed as null, so child processes do not inherit the
// handle. Failure is INVALID_HANDLE_VALUE, not null.
HANDLE Win32Calls::createFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}
BOOL Win32Calls::closeHandle(HANDLE h) { return ::CloseHandle(h); }
DWORD Win32Calls::getFileType(HANDLE h) { return ::GetFileType(h); }
DWORD Win32Calls::getFileAttributes(const wchar_t* path) { return ::GetFileAttributesW(path); }
// On an overlapped handle, FALSE with ERROR_IO_PENDING means the read has started, not failed; buf
// and ov must then stay valid until it completes.
BOOL Win32Calls::readFile(HANDLE h, void* buf, DWORD n, DWORD* count, OVERLAPPED* ov) {
  return ::ReadFile(h, buf, n, count, ov);
}
BOOL Win32Calls::writeFile(HANDLE h, const void* buf, DWORD n, DWORD* count, OVERLAPPED* ov) {
  return ::WriteFile(h, buf, n, count, ov);
}
BOOL Win32Calls::flushFileBuffers(HANDLE h) { return ::FlushFileBuffers(h); }
BOOL Win32Calls::moveFileEx(const wchar_t* from, const wchar_t* to, DWORD flags) {
  return ::MoveFileExW(from, to, flags);
}
BOOL Win32Calls::deleteFile(const wchar_t* path) { return ::DeleteFileW(path); }
// With wait FALSE, a transfer still running gives FALSE and ERROR_IO_INCOMPLETE.
BOOL Win32Calls::getOverlappedResult(HANDLE h, OVERLAPPED* ov, DWORD* count, BOOL wait) {
  return ::GetOverlappedResult(h, ov, count, wait);
}
DWORD Win32Calls::waitForSingleObject(HANDLE h, DWORD timeoutMs) { return ::WaitForSingleObject(h, timeoutMs); }
// Cancels only what the calling thread started on h, and returns before those transfers have
// ended, so their buffers must outlive the completion.
BOOL Win32Calls::cancelIo(HANDLE h) { return ::CancelIo(h); }
BOOL Win32Calls::purgeComm(HANDLE h, DWORD flags) { return ::PurgeComm(h, flags); }
BOOL Win32Calls::clearCommError(HANDLE h, DWORD* errors, COMSTAT* status) {
  return ::ClearCommError(h, errors, status);
}

}  // namespace velmo::sys

#endif
