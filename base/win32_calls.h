// The Win32 system-call seam: every Win32 call of the port and file layers goes through one table that tests can replace.
//
// Principles of operation: as base/sys_calls.h for POSIX. Production code
// calls sys::win32Calls().readFile(...) and so on instead of ::ReadFile. The
// table holds the real calls; a test installs its own (a subclass that
// overrides the calls it wants to fail, and sets the last error with
// SetLastError as the real call would) with ScopedWin32Calls for as long as the
// guard lives. Only tests replace it, and only while no other thread is inside
// a call; the program itself never does. The file-mapping calls of the HEX
// reader stay direct: a fault there is a refused file, as a failed open is.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/call_table.h"

namespace velmo::sys {

class Win32Calls {
 public:
  virtual ~Win32Calls() = default;

  virtual HANDLE createFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  virtual BOOL closeHandle(HANDLE h);
  virtual DWORD getFileType(HANDLE h);
  virtual DWORD getFileAttributes(const wchar_t* path);
  virtual BOOL readFile(HANDLE h, void* buf, DWORD n, DWORD* count, OVERLAPPED* ov);
  virtual BOOL writeFile(HANDLE h, const void* buf, DWORD n, DWORD* count, OVERLAPPED* ov);
  virtual BOOL flushFileBuffers(HANDLE h);
  virtual BOOL moveFileEx(const wchar_t* from, const wchar_t* to, DWORD flags);
  virtual BOOL deleteFile(const wchar_t* path);

  // The overlapped transfers of the COM port.
  virtual BOOL getOverlappedResult(HANDLE h, OVERLAPPED* ov, DWORD* count, BOOL wait);
  virtual DWORD waitForSingleObject(HANDLE h, DWORD timeoutMs);
  virtual BOOL cancelIo(HANDLE h);
  virtual BOOL purgeComm(HANDLE h, DWORD flags);
  virtual BOOL clearCommError(HANDLE h, DWORD* errors, COMSTAT* status);
};

// The table in use: the real calls unless a test has put its own there.
inline Win32Calls& win32Calls() { return CallTable<Win32Calls>::current(); }

// Installs a replacement table for the guard's lifetime.
using ScopedWin32Calls = CallTable<Win32Calls>::Scoped;

}  // namespace velmo::sys

#endif
