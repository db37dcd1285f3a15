// The Win32 port backend: the COM device opened exclusively for overlapped I/O, every transfer bounded by a wait on the port handle.
//
// Principles of operation: the port is used as the driver presents it; no
// line settings or driver time-outs are applied, and the deadline is ours.
// What the driver holds unread is purged on open and after a failed transfer
// (discardInput, which first waits out a late reply). Each transfer is one
// ReadFile or WriteFile of the whole count with a fresh zeroed OVERLAPPED and
// no event, so the port handle itself is signalled when the transfer
// completes (sound because at most one transfer is ever outstanding). Without
// driver time-outs a serial read completes only once all its bytes have
// arrived, so one ReadFile gathers the reply. At the deadline the transfer is
// cancelled, and then awaited: until the system reports it complete the
// driver may still write into the buffer and the OVERLAPPED, so neither may
// go out of scope before that.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "link/port_backend.h"
#include "base/utf16_text.h"
#include "base/win32_calls.h"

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

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// ERROR_ACCESS_DENIED on a COM port means that another program has it open.
OpenFailure::Kind kindOfOpenError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return OpenFailure::Kind::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return OpenFailure::Kind::Busy;
    default:
      return OpenFailure::Kind::Other;
  }
}

class Win32Port final : public PortBackend {
 public:
  ~Win32Port() override { close(); }

  bool open(const std::string& device) override {
    if (handle_ != INVALID_HANDLE_VALUE) return true;
    failure_ = OpenFailure{OpenFailure::Kind::Missing, 0, device};
    const std::wstring path = devicePath(device);
    if (path.empty()) return false;
    sys::Win32Calls& os = sys::win32Calls();
    HANDLE h = os.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      failure_ = OpenFailure{kindOfOpenError(error), static_cast<int>(error), device};
      // A folder is refused as "access denied" too; it is no port, not a busy one.
      const DWORD attributes = os.getFileAttributes(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        failure_ = OpenFailure{OpenFailure::Kind::NotTerminal, 0, device};
      return false;
    }
    // A disk file or a pipe named by mistake would read its contents as replies.
    if (os.getFileType(h) != FILE_TYPE_CHAR) {
      os.closeHandle(h);
      failure_ = OpenFailure{OpenFailure::Kind::NotTerminal, 0, device};
      return false;
    }
    // Bytes that came before us (from an earlier client's exchange) are no reply of ours.
    os.purgeComm(h, PURGE_RXCLEAR);
    handle_ = h;
    failure_ = OpenFailure{OpenFailure::Kind::None, 0, device};
    return true;
  }

  bool close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    if (!sys::win32Calls().closeHandle(handle_)) return false;
    handle_ = INVALID_HANDLE_VALUE;
    stuck_ = false;
    return true;
  }

  bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  std::size_t write(const std::uint8_t* data, std::size_t n, int timeoutMs) override {
    return transfer(const_cast<std::uint8_t*>(data), n, timeoutMs, true);
  }

  std::size_t read(std::uint8_t* data, std::size_t n, int timeoutMs) override {
    return transfer(data, n, timeoutMs, false);
  }

  // One byte read at a time tells when the line is quiet; whatever came with
  // it is purged at once, so a chattering device costs one read per burst.
  std::size_t discardInput(const DrainTimes& times) override {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    const auto start = Clock::now();
    const auto limit = start + std::chrono::milliseconds(times.limitMs);
    auto quietUntil = start + std::chrono::milliseconds(times.firstByteMs);
    std::size_t dropped = 0;
    for (;;) {
      const int wait = msLeft(quietUntil < limit ? quietUntil : limit);
      if (wait == 0) break;
      std::uint8_t byte = 0;
      if (transfer(&byte, 1, wait, false) != 1) break;
      dropped += 1 + queuedBytes();
      sys::win32Calls().purgeComm(handle_, PURGE_RXCLEAR);
      quietUntil = Clock::now() + std::chrono::milliseconds(times.settleMs);
    }
    dropped += queuedBytes();
    sys::win32Calls().purgeComm(handle_, PURGE_RXCLEAR);
    return dropped;
  }

  OpenFailure lastOpenFailure() const override { return failure_; }

 private:
  std::size_t transfer(std::uint8_t* buf, std::size_t n, int timeoutMs, bool out) {
    if (handle_ == INVALID_HANDLE_VALUE || stuck_) return 0;
    // The boot loader's transfers are a few dozen bytes; more would be no reply of ours.
    if (n > io_.size()) return 0;
    // The transfer works on the port's own buffer and OVERLAPPED, so that one
    // whose cancel never completes cannot write into memory that is gone.
    ov_ = OVERLAPPED{};
    if (out) std::copy(buf, buf + n, io_.begin());
    DWORD count = 0;
    const DWORD len = static_cast<DWORD>(n);
    sys::Win32Calls& os = sys::win32Calls();
    const BOOL done =
        out ? os.writeFile(handle_, io_.data(), len, &count, &ov_) : os.readFile(handle_, io_.data(), len, &count, &ov_);
    if (done) return finished(buf, count, out);
    if (::GetLastError() != ERROR_IO_PENDING) return 0;

    const DWORD wait = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
    if (os.waitForSingleObject(handle_, wait) == WAIT_OBJECT_0) {
      count = 0;
      if (os.getOverlappedResult(handle_, &ov_, &count, FALSE)) return finished(buf, count, out);
      // Finished with an error: nothing is outstanding any more.
      if (::GetLastError() != ERROR_IO_INCOMPLETE) return 0;
      // Signalled while the transfer still runs: treated like the deadline.
    }
    os.cancelIo(handle_);
    // The cancelled transfer completes in a moment; whatever it moved counts
    // as failed. Should it not (seen under load with wine), the port takes no
    // further transfer and the link, which closes after this failure, ends it.
    if (os.waitForSingleObject(handle_, kCancelWaitMs) != WAIT_OBJECT_0) {
      stuck_ = true;
      return 0;
    }
    DWORD late = 0;
    if (!os.getOverlappedResult(handle_, &ov_, &late, FALSE) && ::GetLastError() == ERROR_IO_INCOMPLETE) stuck_ = true;
    return 0;
  }

  std::size_t finished(std::uint8_t* buf, DWORD count, bool out) {
    if (!out) std::copy(io_.begin(), io_.begin() + count, buf);
    return count;
  }

  static constexpr DWORD kCancelWaitMs = 1000;

  // Bytes the driver has received and nobody has read yet; 0 when it cannot tell.
  std::size_t queuedBytes() const {
    DWORD errors = 0;
    COMSTAT status{};
    return sys::win32Calls().clearCommError(handle_, &errors, &status) ? status.cbInQue : 0;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  OpenFailure failure_;
  OVERLAPPED ov_{};
  std::array<std::uint8_t, 256> io_{};
  bool stuck_ = false;  // a cancelled transfer has not completed: only close() is left
};

}  // namespace

std::unique_ptr<PortBackend> makeSystemPort() { return std::make_unique<Win32Port>(); }

std::string portDeviceName(unsigned portIndex) { return "\\\\.\\COM" + std::to_string(portIndex + 1); }

}  // namespace velmo
