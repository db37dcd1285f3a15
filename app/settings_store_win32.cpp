// The Windows settings store: three values under HKCU\Software\quorn\velmo.
#include <array>

#include "app/settings_store.h"
#include "base/utf16_text.h"

namespace velmo {

namespace {

// Loads and saves the settings as values of one registry key under the current user, the default
// key or the one the caller names. Both directions first turn the location into a key name and
// give up if it is empty or the key cannot be opened or created. After that each value stands
// alone: loading skips one it cannot read without touching the caller's data for it, and saving
// still tries the others when one fails.
constexpr wchar_t kDefaultKey[] = L"Software\\quorn\\velmo";

// Empty when where is not UTF-8: an empty path would name the user's root key itself.
std::wstring keyPath(const SettingsLocation& where) { return where.empty() ? kDefaultKey : toWide(where); }

// Closes the key on every path.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  // A copy would hold the same handle, and both destructors would close it.
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  // The open and create calls write the handle here. Use it once per object: a second handle would
  // overwrite the first, which then stays open.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool loadSettings(ConfigRecord& config, std::string& hexPath, const SettingsLocation& where) {
  AddedSettings ignored;
  return loadSettings(config, hexPath, ignored, where);
}

bool loadSettings(ConfigRecord& config, std::string& hexPath, AddedSettings& added, const SettingsLocation& where) {
  const std::wstring keyName = keyPath(where);
  RegKey key;
  if (keyName.empty() ||
      ::RegOpenKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
    return false;

  // A value larger than its buffer is not taken at all; its type is not looked at.
  std::array<std::uint8_t, kConfigRecordBytes> record{};
  // The query reads this as the buffer's size in bytes and overwrites it with the bytes it stored,
  // so a shorter record is passed on with its real length.
  DWORD size = static_cast<DWORD>(record.size());
  if (::RegQueryValueExW(key.get(), L"Config", nullptr, nullptr, record.data(), &size) == ERROR_SUCCESS)
    overlayConfigRecord(config, record.data(), size);

  std::array<wchar_t, kMaxHexPathChars + 1> path{};
  // The previous query changed size, so it is set again, in bytes rather than characters.
  size = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key.get(), L"HexFileName", nullptr, nullptr, reinterpret_cast<BYTE*>(path.data()), &size) ==
      ERROR_SUCCESS) {
    // The size comes back in bytes; the division drops an odd last byte.
    std::wstring_view text(path.data(), size / sizeof(wchar_t));
    // The stored text may or may not carry its terminator.
    if (auto nul = text.find(L'\0'); nul != std::wstring_view::npos) text = text.substr(0, nul);
    applyStoredHexPath(hexPath, toUtf8(text));
  }

  std::array<wchar_t, kMaxBoardSerialChars + 1> serial{};
  size = static_cast<DWORD>(serial.size() * sizeof(wchar_t));
  DWORD type = 0;
  if (::RegQueryValueExW(key.get(), L"BoardSerial", nullptr, &type, reinterpret_cast<BYTE*>(serial.data()), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    std::wstring_view text(serial.data(), size / sizeof(wchar_t));
    if (auto nul = text.find(L'\0'); nul != std::wstring_view::npos) text = text.substr(0, nul);
    applyStoredBoardSerial(added, toUtf8(text));
  }
  // True means that the key could be opened, even if it held none of the values.
  return true;
}

bool saveSettings(const ConfigRecord& config, const std::string& hexPath, const std::string& windowCaption,
                  const SettingsLocation& where) {
  return saveSettings(config, hexPath, windowCaption, AddedSettings{}, where);
}

bool saveSettings(const ConfigRecord& config, const std::string& hexPath, const std::string& windowCaption,
                  const AddedSettings& added, const SettingsLocation& where) {
  const std::wstring keyName = keyPath(where);
  RegKey key;
  if (keyName.empty() || ::RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_SET_VALUE, nullptr, key.out(), nullptr) != ERROR_SUCCESS)
    return false;
  // Registry sizes are in bytes and include the terminator: "ab" is stored as (2 + 1) * 2 = 6
  // bytes.
  auto setText = [&](const wchar_t* name, const std::string& utf8) {
    std::wstring text = toWide(utf8);
    return ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  };
  const auto record = encodeConfigRecord(config);
  // A null name addresses the key's unnamed default value.
  bool ok = setText(nullptr, windowCaption);
  ok = ::RegSetValueExW(key.get(), L"Config", 0, REG_BINARY, record.data(), static_cast<DWORD>(record.size())) ==
           ERROR_SUCCESS &&
       ok;
  // The call stands to the left of ok, so that an earlier failure does not short-circuit it away.
  ok = setText(L"HexFileName", hexPath) && ok;
  // No board chosen: no value, as a store from before it had none.
  if (added.boardSerial.empty())
    ::RegDeleteValueW(key.get(), L"BoardSerial");
  else
    ok = setText(L"BoardSerial", added.boardSerial) && ok;
  return ok;
}

}  // namespace velmo
