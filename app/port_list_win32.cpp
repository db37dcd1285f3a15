// The Windows port list: the present devices of the Ports class and their "PortName" values, in enumeration order.
#include <initguid.h>  // defines GUID_DEVCLASS_PORTS in this file
#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include "app/port_list.h"
#include "link/win32_text.h"

namespace velmo {

namespace {

// Releases the device set on every path.
class DeviceSet {
 public:
  DeviceSet() : set_(::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT)) {}
  ~DeviceSet() {
    if (ok()) ::SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
  bool ok() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The decimal number at the start of text, as StrToIntW reads it: 0 when no digit comes first.
int leadingNumber(const wchar_t* text) {
  long long n = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) n = n < 100000000 ? n * 10 + (*text - L'0') : n;
  return static_cast<int>(n);
}

}  // namespace

std::vector<PortEntry> listPorts() {
  std::vector<PortEntry> entries;
  DeviceSet devices;
  if (!devices.ok()) return entries;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices.get(), i, &info); ++i) {
    HKEY key = ::SetupDiOpenDevRegKey(devices.get(), &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    // 16 characters with the terminator; a longer name is not taken, so it is not listed.
    wchar_t name[16] = {};
    DWORD size = 32;
    if (::RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size) != ERROR_SUCCESS)
      name[0] = L'\0';
    ::RegCloseKey(key);
    name[15] = L'\0';
    if (name[0] != L'C') continue;
    // The number after the three letters of "COM"; CNCA0 reads 0 and gives -1.
    const int number = name[1] && name[2] ? leadingNumber(name + 3) : 0;
    entries.push_back({toUtf8(name), number - 1});
  }
  return entries;
}

}  // namespace velmo
