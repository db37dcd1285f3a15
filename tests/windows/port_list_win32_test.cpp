// The Windows port discovery under wine, with a simulated chip behind COMn: only present ports, numbered from their names, nothing kept.
//
// Whether wine reports the COMn of its dosdevices folder as a device of the
// Ports class depends on its version; the test says what it saw and checks
// what holds either way.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/port_list.h"
#include "link/port_discovery.h"
#include "serial_comm.h"
#include "windows_test_support.h"
#include "base/utf16_text.h"

namespace velmo {
namespace {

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
  const std::string mapped = "COM" + std::to_string(test::comNumber());
  ASSERT_TRUE(deviceExists(mapped)) << "the script mapped no port";
  auto check = [&](const std::vector<PortCandidate>& ports) -> bool {
    bool mappedListed = false;
    for (const PortCandidate& p : ports) {
      SCOPED_TRACE(p.name);
      EXPECT_EQ(p.name.substr(0, 1), "C");
      EXPECT_LE(p.name.size(), 15u);
      EXPECT_EQ(p.device, "\\\\.\\" + p.name);
      if (const int n = comNumberOf(p.name); n >= 0) {
        EXPECT_EQ(p.portIndex, n - 1);
        EXPECT_TRUE(deviceExists(p.name)) << "listed, but no such device";
      }
      mappedListed = mappedListed || p.name == mapped;
    }
    return mappedListed;
  };
  const bool bySetupApi = check(findPortCandidates());
  std::printf("SetupAPI and SERIALCOMM list %zu port(s); the simulated chip's %s %s\n", findPortCandidates().size(),
              mapped.c_str(), bySetupApi ? "among them" : "not among them");
  EXPECT_FALSE(deviceExists("COM" + std::to_string(test::comNumber() + 100)));

  // Entered as a serial driver enters its ports, it is listed once, with no USB identity.
  {
    const test::SerialCommEntry entry(test::comNumber());
    ASSERT_TRUE(entry.ok());
    const std::vector<PortCandidate> ports = findPortCandidates();
    EXPECT_TRUE(check(ports));
    EXPECT_EQ(std::count_if(ports.begin(), ports.end(), [&](const PortCandidate& p) { return p.name == mapped; }), 1);
    for (const PortCandidate& p : ports) {
      if (p.name == mapped) {
        EXPECT_FALSE(p.usb);
      }
    }
    const std::vector<PortEntry> entries = listPorts();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const PortEntry& e) {
      return e.displayName == mapped && e.itemData == static_cast<int>(test::comNumber()) - 1 && e.details == "\\\\.\\" + mapped;
    })) << "the port list shows it as the drop-down would";
  }
  EXPECT_EQ(check(findPortCandidates()), bySetupApi) << "the entry went with the test";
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
  if (!velmo::test::takeComOption(argc, argv)) return 2;
  return RUN_ALL_TESTS();
}
