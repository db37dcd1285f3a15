// Picks English or German from the user's language settings.
#include "base/language.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmo {

// Reduces the system's language setting, or a language code given as text, to English or German.
// On Windows detectLanguage asks the system; elsewhere it runs the variable rule here over getenv.
// Only the start of the deciding value counts: "de_AT.UTF-8" gives German, "en:de" English.
Language languageFromEnvironment(const std::function<const char*(const char*)>& lookup) {
  // The first variable that says anything decides, as gettext reads them.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = lookup(name);
    if (value == nullptr || value[0] == '\0') continue;
    return std::strncmp(value, "de", 2) == 0 ? Language::German : Language::English;
  }
  return Language::English;
}

Language detectLanguage() {
#ifdef _WIN32
  // Dropping the sublanguage makes Austrian and Swiss German count as German too.
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? Language::German
                                                                  : Language::English;
#else
  return languageFromEnvironment([](const char* name) { return std::getenv(name); });
#endif
}

// Matches exactly, so "de_DE" fails; on failure out keeps its value.
bool parseLanguage(const char* text, Language& out) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "en") == 0) {
    out = Language::English;
    return true;
  }
  if (std::strcmp(text, "de") == 0) {
    out = Language::German;
    return true;
  }
  return false;
}

}  // namespace velmo
