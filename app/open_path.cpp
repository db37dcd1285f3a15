// The path --open names, made absolute as the desktop program's file dialogs give one (the web page, which has
// neither a working folder nor start arguments, brings its own).
#include <filesystem>
#include <system_error>

#include "app/start_arguments.h"

namespace velmo {

std::string absoluteOpenPath(const std::string& path) {
  const std::u8string given(reinterpret_cast<const char8_t*>(path.data()), path.size());
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(given), error);
  if (error || absolute.empty()) return path;
  absolute.make_preferred();  // Z:\fw\blink.hex on Windows, as its file dialogs give it
  const std::u8string out = absolute.u8string();
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

}  // namespace velmo
