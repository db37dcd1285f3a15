// The SetupAPI port list under wine, with a simulated chip behind COMn: only present ports, numbered from their names, nothing kept.
//
// Whether wine reports the COMn of its dosdevices folder as a device of the
// Ports class depends on its version; the test says what it saw and checks
// what holds either way.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/port_list.h"
#include "link/win32_text.h"

namespace velmo {
namespace {

unsigned& mappedCom() {
  static unsigned n = 5;
  return n;
}

// The number after "COM", or -1 for a name of another form.
int comNumberOf(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return -1;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// A port that is there but in use (or not ours to open) still exists.
bool deviceExists(const std::string& name) {
  const std::wstring device = L"\\\\.\\" + toWide(name);
  HANDLE h = ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return true;
  }
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

TEST(PortList, ListsOnlyPresentPortsWithTheirNumbers) {
  const std::vector<PortEntry> ports = listPorts();
  bool mappedListed = false;
  for (const PortEntry& p : ports) {
    SCOPED_TRACE(p.displayName);
    ASSERT_FALSE(p.displayName.empty());
    EXPECT_EQ(p.displayName[0], 'C');
    EXPECT_LE(p.displayName.size(), 15u);
    if (const int n = comNumberOf(p.displayName); n >= 0) {
      EXPECT_EQ(p.itemData, n - 1);
      EXPECT_TRUE(deviceExists(p.displayName)) << "listed, but no such device";
    }
    mappedListed = mappedListed || p.displayName == "COM" + std::to_string(mappedCom());
  }
  std::printf("SetupAPI lists %zu port(s); the simulated chip's COM%u %s\n", ports.size(), mappedCom(),
              mappedListed ? "among them" : "not among them");
  ASSERT_TRUE(deviceExists("COM" + std::to_string(mappedCom()))) << "the script mapped no port";
  EXPECT_FALSE(deviceExists("COM" + std::to_string(mappedCom() + 100)));
}

TEST(PortList, EveryCallReleasesItsDeviceSetAndKeys) {
  listPorts();  // the first call loads what SetupAPI keeps for the process
  DWORD before = 0;
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &before));
  for (int i = 0; i < 20; ++i) listPorts();
  DWORD after = 0;
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &after));
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace velmo

// Options after gtest's own: --com N, the port that the script mapped.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--com") == 0 && i + 1 < argc) {
      velmo::mappedCom() = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
