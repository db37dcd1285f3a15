// localStorage to the in-memory settings file and back.
#include "web/web_settings.h"

#include <emscripten.h>

#include <array>

#include "app/settings_store.h"
#include "web/script_string.h"

// clang-format off
// A new UTF-8 string (takeScriptString), 0 when the key is missing or storage is refused.
EM_JS(char*, velmo_storage_get, (const char* key), {
  let v = null;
  try { v = globalThis.localStorage ? localStorage.getItem(UTF8ToString(key)) : null; } catch (e) { v = null; }
  if (typeof v !== "string") return 0;
  return allocateUTF8(v);
});
EM_JS(void, velmo_storage_set, (const char* key, const char* value, int remove), {
  try {
    if (!globalThis.localStorage) return;
    if (remove) localStorage.removeItem(UTF8ToString(key));
    else localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
  } catch (e) {}
});
// clang-format on

namespace velmo::web {

namespace {

constexpr std::array<std::string_view, 4> kNames = {"Caption", "Config", "HexFileName", "BoardSerial"};
constexpr std::string_view kPrefix = "velmo.";
// Well above the longest value the program writes (a 259-character path in UTF-8).
constexpr std::size_t kMaxStoredBytes = 1100;

std::string key(std::string_view name) { return std::string(kPrefix) + std::string(name); }

// Stored value to settings file line: the line, or empty when refused.
std::string storedLine(std::string_view name, std::string_view value) {
  if (value.size() > kMaxStoredBytes || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return {};
  }
  return std::string(name) + "=" + std::string(value) + "\n";
}

}  // namespace

std::string settingsTextFromStorage() {
  std::string text;
  for (std::string_view name : kNames) {
    if (const auto value = takeScriptString(velmo_storage_get(key(name).c_str()))) text += storedLine(name, *value);
  }
  return text;
}

void storeSettingsText(std::string_view fileText) {
  for (std::string_view name : kNames) {
    bool found = false;
    std::size_t at = 0;
    while (at < fileText.size()) {
      std::size_t end = fileText.find('\n', at);
      if (end == std::string_view::npos) end = fileText.size();
      std::string_view line = fileText.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      at = end + 1;
      if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == '=') {
        velmo_storage_set(key(name).c_str(), std::string(line.substr(name.size() + 1)).c_str(), 0);
        found = true;
      }
    }
    if (!found) velmo_storage_set(key(name).c_str(), "", 1);
  }
}

}  // namespace velmo::web

namespace velmo {

// The page names its in-memory settings file every time (web_app.cpp): there is no default to look up.
std::string defaultSettingsPath() { return {}; }

}  // namespace velmo
