// The Win32 port backend: the COM device opened exclusively for overlapped I/O, every transfer bounded by a wait on the port handle.
//
// Principles of operation: the port is used as the driver presents it; no
// line settings, driver time-outs or purges are applied, and the deadline is
// ours. Each transfer is one ReadFile or WriteFile of the whole count with a
// fresh zeroed OVERLAPPED and no event, so the port handle itself is signalled
// when the transfer completes (sound because at most one transfer is ever
// outstanding). Without driver time-outs a serial read completes only once
// all its bytes have arrived, so one ReadFile gathers the reply. At the
// deadline the transfer is cancelled, and then awaited: until the system
// reports it complete the driver may still write into the buffer and the
// OVERLAPPED, so neither may go out of scope before that.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <limits>
#include <string>

#include "link/port_backend.h"
#include "link/win32_text.h"

namespace velmo {

namespace {

// "COM12" as a user types it names a device only with the \\.\ prefix (the
// bare form works for COM1 to COM9 alone); other names pass unchanged.
std::wstring devicePath(const std::string& device) {
  std::wstring wide = toWide(device);
  if (wide.size() > 3 && (wide[0] == L'C' || wide[0] == L'c') && (wide[1] == L'O' || wide[1] == L'o') &&
      (wide[2] == L'M' || wide[2] == L'm') && wide.find_first_not_of(L"0123456789", 3) == std::wstring::npos) {
    wide.insert(0, L"\\\\.\\");
  }
  return wide;
}

class Win32Port final : public PortBackend {
 public:
  ~Win32Port() override { close(); }

  bool open(const std::string& device) override {
    if (handle_ != INVALID_HANDLE_VALUE) return true;
    const std::wstring path = devicePath(device);
    if (path.empty()) return false;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // A disk file or a pipe named by mistake would read its contents as replies.
    if (::GetFileType(h) != FILE_TYPE_CHAR) {
      ::CloseHandle(h);
      return false;
    }
    handle_ = h;
    return true;
  }

  bool close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    if (!::CloseHandle(handle_)) return false;
    handle_ = INVALID_HANDLE_VALUE;
    return true;
  }

  bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  std::size_t write(const std::uint8_t* data, std::size_t n, int timeoutMs) override {
    return transfer(const_cast<std::uint8_t*>(data), n, timeoutMs, true);
  }

  std::size_t read(std::uint8_t* data, std::size_t n, int timeoutMs) override {
    return transfer(data, n, timeoutMs, false);
  }

 private:
  std::size_t transfer(std::uint8_t* buf, std::size_t n, int timeoutMs, bool out) {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    if (n > std::numeric_limits<DWORD>::max()) return 0;
    OVERLAPPED ov{};
    DWORD count = 0;
    const DWORD len = static_cast<DWORD>(n);
    const BOOL done = out ? ::WriteFile(handle_, buf, len, &count, &ov) : ::ReadFile(handle_, buf, len, &count, &ov);
    if (done) return count;
    if (::GetLastError() != ERROR_IO_PENDING) return 0;

    const DWORD wait = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
    if (::WaitForSingleObject(handle_, wait) == WAIT_OBJECT_0) {
      count = 0;
      if (::GetOverlappedResult(handle_, &ov, &count, FALSE)) return count;
      // Finished with an error: nothing is outstanding any more.
      if (::GetLastError() != ERROR_IO_INCOMPLETE) return 0;
      // Signalled while the transfer still runs: treated like the deadline.
    }
    ::CancelIo(handle_);
    // The cancelled transfer may still complete; it has to before ov and buf
    // are released. Whatever it moved in the meantime counts as failed.
    DWORD late = 0;
    ::GetOverlappedResult(handle_, &ov, &late, TRUE);
    return 0;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<PortBackend> makeSystemPort() { return std::make_unique<Win32Port>(); }

std::string portDeviceName(unsigned portIndex) { return "\\\\.\\COM" + std::to_string(portIndex + 1); }

}  // namespace velmo
