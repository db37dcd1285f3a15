// Strings the page's scripts hand the program: made in the program's memory with allocateUTF8, for it to free.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace velmo::web {

// The text of such a string, its memory freed; nothing for a null one (the script had none).
inline std::optional<std::string> takeScriptString(char* text) {
  if (text == nullptr) return std::nullopt;
  std::string s(text);
  std::free(text);
  return s;
}

}  // namespace velmo::web
