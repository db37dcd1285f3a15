// The page's settings: the settings file's fields kept in the browser's localStorage, one key each.
//
// The keys are the settings file's names under "velmo." ("velmo.Config",
// "velmo.HexFileName", "velmo.Caption", "velmo.BoardSerial"). Before the
// dialog starts they are written into the in-memory settings file, which the
// program's own store then reads with its own rules, so a broken or hostile
// stored value is refused exactly as in a settings file on disk; a value
// that would break its line (CR, LF, NUL) or is longer than any we write is
// refused before that. After the dialog has closed, the file it saved is
// copied back, key by key. Storage the browser refuses (private mode,
// blocked cookies) reads as empty and is written silently not at all.
#pragma once

#include <string>
#include <string_view>

namespace velmo::web {

// The settings file's text made of the stored values that pass.
std::string settingsTextFromStorage();
// Writes the file's values to storage; a name the file lacks is removed there.
void storeSettingsText(std::string_view fileText);

}  // namespace velmo::web
