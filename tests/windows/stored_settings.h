// The settings key of the Windows tests, emptied for one case and put back as it was afterwards.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/utf16_text.h"

namespace velmo::test {

// Takes the values of one registry key into memory, deletes the key, and writes them back when the
// object goes out of scope. In between a test plants values with set or setConfig and inspects
// them with get, text and snapshot. These are static and work on the live key, not on the saved
// copy, so they need no access to the object. An object must therefore exist before the first set,
// or the planted value is saved as if it were the user's.
class StoredSettings {
 public:
  static constexpr const wchar_t* kKey = L"Software\\quorn\\velmo";
  struct Value {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
  };

  StoredSettings() : existed_(read(saved_)) { ::RegDeleteKeyW(HKEY_CURRENT_USER, kKey); }
  ~StoredSettings() {
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    // A key that was absent before stays absent; otherwise set creates it anew with the first
    // value.
    if (existed_) {
      for (const Value& v : saved_) set(v);
    }
  }
  StoredSettings(const StoredSettings&) = delete;
  StoredSettings& operator=(const StoredSettings&) = delete;

  static bool set(const Value& v) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return false;
    const bool ok = ::RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(),
                                     static_cast<DWORD>(v.data.size())) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return ok;
  }

  // The stored ConfigRecord for COMn with these program options; the other fields at their start values.
  static bool setConfig(unsigned com, BYTE programOptions) {
    // Byte 4 counts ports from zero: COM5 is stored as 4 and COM256 as 255, the most a byte holds.
    return set({L"Config", REG_BINARY,
                {0, 0, 0, 0, static_cast<BYTE>(com - 1), 0, 0, 0, 0, 0, 0x3C, programOptions, 0x7D, 10}});
  }

  static std::optional<Value> get(const wchar_t* name) {
    std::vector<Value> values;
    if (!read(values)) return std::nullopt;
    for (const Value& v : values) {
      // The comparison is exact, upper and lower case included, and the key's default value has
      // the empty name.
      if (v.name == name) return v;
    }
    return std::nullopt;
  }

  static std::wstring text(const Value& v) {
    std::wstring s(reinterpret_cast<const wchar_t*>(v.data.data()), v.data.size() / sizeof(wchar_t));
    // A REG_SZ value may be stored with or without its terminator; cutting at the first NUL gives
    // the same text for both.
    if (const auto nul = s.find(L'\0'); nul != std::wstring::npos) s.resize(nul);
    return s;
  }

  // What the key holds now: each value's name, type and bytes in one text.
  static std::string snapshot() {
    std::vector<Value> values;
    // Keeps a missing key apart from one without values, which gives an empty text.
    if (!read(values)) return "(no key)";
    std::string text;
    for (const Value& v : values) {
      text += toUtf8(v.name) + ":" + std::to_string(v.type) + ":";
      for (BYTE b : v.data) text += std::to_string(b) + ",";
      text += "\n";
    }
    return text;
  }

 private:
  static bool read(std::vector<Value>& values) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
      Value v;
      std::array<wchar_t, 256> name{};
      // RegEnumValueW overwrites both sizes with the actual lengths, so they are set to the full
      // capacity again for each value.
      DWORD nameLen = static_cast<DWORD>(name.size());
      DWORD size = static_cast<DWORD>(data.size());
      if (::RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &v.type, data.data(), &size) != ERROR_SUCCESS)
        break;
      v.name.assign(name.data(), nameLen);
      v.data.assign(data.begin(), data.begin() + size);
      values.push_back(v);
    }
    ::RegCloseKey(key);
    return true;
  }

  // Must stay declared before existed_: members are initialized in this order, and the initializer
  // of existed_ fills this vector through read.
  std::vector<Value> saved_;
  bool existed_;
};

}  // namespace velmo::test
