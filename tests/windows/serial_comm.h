// A COM port entered in HARDWARE\DEVICEMAP\SERIALCOMM for one test, as a serial driver enters its ports, and taken out afterwards.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace velmo::test {

// Wine maps COMn to the simulator's pty without entering it there (SetupAPI
// does not list it either), which a serial driver on Windows does.
class SerialCommEntry {
 public:
  explicit SerialCommEntry(unsigned com)
      : value_(L"\\Device\\VelmoTest" + std::to_wstring(com)), name_(L"COM" + std::to_wstring(com)) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
      return;
    ok_ = ::RegSetValueExW(key, value_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name_.c_str()),
                           static_cast<DWORD>((name_.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    ::RegCloseKey(key);
  }
  ~SerialCommEntry() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    ::RegDeleteValueW(key, value_.c_str());
    ::RegCloseKey(key);
  }
  SerialCommEntry(const SerialCommEntry&) = delete;
  SerialCommEntry& operator=(const SerialCommEntry&) = delete;

  bool ok() const { return ok_; }

 private:
  static constexpr const wchar_t* kKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
  std::wstring value_;
  std::wstring name_;
  bool ok_ = false;
};

}  // namespace velmo::test
