// Port discovery on Windows: the Ports class through SetupAPI with each port's USB identity, then SERIALCOMM's further COM ports.
#include <initguid.h>  // defines GUID_DEVCLASS_PORTS and the DEVPKEYs in this file
#include <windows.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

#include <array>

#include "link/port_discovery.h"
#include "base/utf16_text.h"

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

// Closes the key on every path.
class RegKey {
 public:
  explicit RegKey(HKEY key = nullptr) : key_(key) {}
  ~RegKey() {
    if (key_ != nullptr && key_ != INVALID_HANDLE_VALUE) ::RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  bool ok() const { return key_ != nullptr && key_ != INVALID_HANDLE_VALUE; }
  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_;
};

// The decimal number at the start of text, as StrToIntW reads it: 0 when no digit comes first.
int leadingNumber(const wchar_t* text) {
  long long n = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) n = n < 100000000 ? n * 10 + (*text - L'0') : n;
  return static_cast<int>(n);
}

// A port of the list: names that begin with C, at most 15 characters
// (longer ones do not fit the name buffer and are not taken).
bool takeName(const wchar_t* name, PortCandidate& c) {
  if (name[0] != L'C') return false;
  c.name = toUtf8(name);
  c.device = "\\\\.\\" + c.name;
  // The number after the three letters of "COM"; CNCA0 reads 0 and gives -1.
  c.portIndex = (name[1] && name[2] ? leadingNumber(name + 3) : 0) - 1;
  return true;
}

std::wstring registryText(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  std::array<wchar_t, 512> buf{};
  DWORD type = 0;
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, reinterpret_cast<BYTE*>(buf.data()),
                                           static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t)), nullptr))
    return {};
  // The first string of a multi-string (the most specific hardware ID).
  return std::wstring(buf.data());
}

std::wstring propertyText(HDEVINFO set, SP_DEVINFO_DATA& info, const DEVPROPKEY& key) {
  std::array<wchar_t, 512> buf{};
  DEVPROPTYPE type = 0;
  if (!::SetupDiGetDevicePropertyW(set, &info, &key, &type, reinterpret_cast<BYTE*>(buf.data()),
                                   static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t)), nullptr, 0) ||
      type != DEVPROP_TYPE_STRING)
    return {};
  return std::wstring(buf.data());
}

// The USB device's serial number: in its own instance ID, or in its parent's
// when the port is one interface of a composite device ("&MI_").
std::string usbSerial(HDEVINFO set, SP_DEVINFO_DATA& info) {
  std::array<wchar_t, MAX_DEVICE_ID_LEN + 1> id{};
  if (!::SetupDiGetDeviceInstanceIdW(set, &info, id.data(), static_cast<DWORD>(id.size() - 1), nullptr)) return {};
  std::string own = toUtf8(id.data());
  if (own.find("&MI_") == std::string::npos && own.find("&mi_") == std::string::npos)
    return serialFromInstanceId(own);
  DEVINST parent = 0;
  std::array<wchar_t, MAX_DEVICE_ID_LEN + 1> parentId{};
  if (::CM_Get_Parent(&parent, info.DevInst, 0) != CR_SUCCESS ||
      ::CM_Get_Device_IDW(parent, parentId.data(), static_cast<ULONG>(parentId.size() - 1), 0) != CR_SUCCESS)
    return {};
  return serialFromInstanceId(toUtf8(parentId.data()));
}

void addPortsClass(std::vector<PortCandidate>& out) {
  DeviceSet devices;
  if (!devices.ok()) return;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices.get(), i, &info); ++i) {
    RegKey key(::SetupDiOpenDevRegKey(devices.get(), &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (!key.ok()) continue;
    // 16 characters with the terminator; a longer name is not taken, so it is not listed.
    wchar_t name[16] = {};
    DWORD size = 32;
    if (::RegQueryValueExW(key.get(), L"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size) !=
        ERROR_SUCCESS)
      name[0] = L'\0';
    name[15] = L'\0';
    PortCandidate c;
    if (!takeName(name, c)) continue;
    c.friendlyName = toUtf8(registryText(devices.get(), info, SPDRP_FRIENDLYNAME));
    UsbIdentity usb;
    if (parseHardwareId(toUtf8(registryText(devices.get(), info, SPDRP_HARDWAREID)), usb.vendorId, usb.productId)) {
      usb.serial = usbSerial(devices.get(), info);
      usb.product = toUtf8(propertyText(devices.get(), info, DEVPKEY_Device_BusReportedDeviceDesc));
      c.usb = usb;
    }
    out.push_back(std::move(c));
  }
}

bool listed(const std::vector<PortCandidate>& list, const std::string& name) {
  for (const PortCandidate& c : list)
    if (::CompareStringOrdinal(toWide(c.name).c_str(), -1, toWide(name).c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  return false;
}

// Every serial port driver enters its ports here, also those of other device classes.
void addSerialComm(std::vector<PortCandidate>& out) {
  RegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, key.out()) !=
      ERROR_SUCCESS)
    return;
  for (DWORD i = 0;; ++i) {
    wchar_t valueName[256];
    DWORD nameChars = 256;
    wchar_t name[16] = {};
    DWORD size = 32;
    DWORD type = 0;
    const LONG r = ::RegEnumValueW(key.get(), i, valueName, &nameChars, nullptr, &type,
                                   reinterpret_cast<BYTE*>(name), &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    name[15] = L'\0';
    PortCandidate c;
    if (takeName(name, c) && !listed(out, c.name)) out.push_back(std::move(c));
  }
}

}  // namespace

std::vector<PortCandidate> findPortCandidates(const std::string&) {
  std::vector<PortCandidate> out;
  addPortsClass(out);
  addSerialComm(out);
  return out;
}

std::vector<std::vector<PortHolder>> findPortHolders(const std::vector<std::string>& devices, const std::string&) {
  return std::vector<std::vector<PortHolder>>(devices.size());
}

AccessCheck checkPortAccess(const std::string& device) {
  std::wstring path = toWide(device);
  if (path.empty()) return {PortAccess::Missing, ERROR_FILE_NOT_FOUND};
  if (path.find(L'\\') == std::wstring::npos) path.insert(0, L"\\\\.\\");
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return {PortAccess::Missing, static_cast<int>(error)};
      // A COM port that another program has open refuses every other opener so.
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        return {PortAccess::Busy, static_cast<int>(error)};
      default:
        return {PortAccess::Failed, static_cast<int>(error)};
    }
  }
  AccessCheck result;
  if (::GetFileType(h) != FILE_TYPE_CHAR) result = {PortAccess::NotTerminal, 0};
  ::CloseHandle(h);
  return result;
}

namespace {

// The system's text in the language asked for (0: the user's own), "" when it has none in it.
std::wstring formatted(int systemError, DWORD languageId) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(systemError), languageId, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  return message;
}

}  // namespace

std::string systemErrorText(int systemError, Language lang) {
  if (systemError == 0) return {};
  if (lang != Language::German) return systemErrorText(systemError);
  std::wstring message = formatted(systemError, MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  return message.empty() ? systemErrorText(systemError) : toUtf8(message);
}

std::string systemErrorText(int systemError) {
  if (systemError == 0) return {};
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(systemError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(systemError) : toUtf8(message);
}

}  // namespace velmo
