// The user-interface language: German when the user's language is German, English otherwise.
#pragma once

namespace velmo {

enum class Language { English, German };

// Windows: the user's UI language. POSIX: the first of LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG that is set and not empty; German when it starts with "de".
Language detectLanguage();

// "en" / "de" (as on the command line); false for anything else.
bool parseLanguage(const char* text, Language& out);

}  // namespace velmo
