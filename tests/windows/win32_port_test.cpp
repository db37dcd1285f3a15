// The Win32 port backend without a device: port names, what it refuses to open, a closed port.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "link/port_backend.h"
#include "link/serial_link.h"

using namespace velmo;

namespace {

// A scratch folder with one ordinary file in it, removed afterwards.
class Scratch {
 public:
  Scratch() {
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, base);
    // The process id keeps test runs going on at the same time out of each other's folder.
    dir_ = std::wstring(base) + L"velmo-port-test-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(dir_.c_str(), nullptr);
    file_ = dir_ + L"\\image.hex";
    HANDLE h = ::CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(h, ":00000001FF\r\n", 13, &written, nullptr);
    ::CloseHandle(h);
  }
  // The file goes first, because RemoveDirectoryW removes only an empty folder.
  ~Scratch() {
    ::DeleteFileW(file_.c_str());
    ::RemoveDirectoryW(dir_.c_str());
  }
  static std::string utf8(const std::wstring& w) {
    // Passing -1 makes the count include the terminating null, so a three-letter ASCII name gives
    // n = 4 and a string of length 3. A failed conversion gives 0 and an empty string.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
  }
  std::string dir() const { return utf8(dir_); }
  std::string file() const { return utf8(file_); }

 private:
  std::wstring dir_;
  std::wstring file_;
};

// The index is zero-based, so 9 gives COM10. The device prefix is expected on every name, since
// Windows needs it from COM10 upwards.
TEST(Win32Port, DeviceNamesCountFromOne) {
  const struct {
    unsigned portIndex;
    const char* want;
  } cases[] = {
      {0, "\\\\.\\COM1"},
      {4, "\\\\.\\COM5"},
      {9, "\\\\.\\COM10"},
      {255, "\\\\.\\COM256"},
  };
  for (const auto& c : cases) EXPECT_EQ(portDeviceName(c.portIndex), c.want) << c.portIndex;
}

TEST(Win32Port, RefusesWhatIsNotASerialPort) {
  Scratch scratch;
  using Kind = OpenFailure::Kind;
  const struct {
    std::string device;
    Kind kind;
  } cases[] = {
      {"", Kind::Missing},
      {"\\\\.\\COM250", Kind::Missing},  // no such port in the prefix
      {"COM251", Kind::Missing},
      {scratch.file(), Kind::NotTerminal},  // a file would read its own bytes as replies
      {scratch.dir(), Kind::NotTerminal},   // refused as "access denied", which means busy for a port
  };
  // Each name gets a fresh port, so the failure read back belongs to this open and not to an
  // earlier one. The device must come back exactly as it was passed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    auto port = makeSystemPort();
    EXPECT_FALSE(port->open(c.device));
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->lastOpenFailure().kind, c.kind);
    EXPECT_EQ(port->lastOpenFailure().device, c.device);
  }
}

TEST(Win32Port, ClosedPortMovesNothing) {
  auto port = makeSystemPort();
  std::uint8_t buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(port->write(buf, sizeof buf, kTransferTimeoutMs), 0u);
  EXPECT_EQ(port->read(buf, sizeof buf, kTransferTimeoutMs), 0u);
  // A read on a closed port must leave the caller's buffer alone, so the first byte keeps its
  // initial value.
  EXPECT_EQ(buf[0], 1);
  // Closing a port that was never opened counts as success.
  EXPECT_TRUE(port->close());
  EXPECT_FALSE(port->isOpen());
}

TEST(Win32Port, LinkOnAMissingPortStaysClosed) {
  int closes = 0;
  SerialLink link;
  // Index 249 names COM250, which the test expects to be absent on the machine.
  link.deviceName = [] { return portDeviceName(249); };
  link.onClosed = [&closes] { ++closes; };
  EXPECT_FALSE(openLink(link));
  const std::uint8_t request[2] = {0x00, 0x82};
  EXPECT_EQ(transact(link, request, sizeof request), -3);
  closeLink(link);
  // The link never opened, so neither the failed exchange nor closeLink() may report a closing.
  EXPECT_EQ(closes, 0);
}

}  // namespace
