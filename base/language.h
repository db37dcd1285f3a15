// The user-interface language: German when the user's language is German, English otherwise.
#pragma once

#include <functional>
#include <string_view>

namespace velmo {

enum class Language { English, German };

// A text of the program's own in both languages.
struct BilingualText {
  std::string_view english;
  std::string_view german;
  std::string_view in(Language lang) const { return lang == Language::German ? german : english; }
};

// Windows: the user's UI language. POSIX: the first of LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG that is set and not empty; German when it starts with "de".
Language detectLanguage();

// The POSIX rule over any variable lookup (getenv in the program, a table in
// tests); lookup returns nullptr for a variable that is not set.
Language languageFromEnvironment(const std::function<const char*(const char*)>& lookup);

// "en" / "de" (as on the command line); false for anything else.
bool parseLanguage(const char* text, Language& out);

}  // namespace velmo
