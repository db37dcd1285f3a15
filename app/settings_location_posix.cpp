// Where the POSIX settings file lives when the program names none: from the environment, else the user's passwd entry.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/settings_store.h"

namespace velmo {

std::string defaultSettingsPath() {
  std::string path = settingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (path.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      path = settingsFilePath(nullptr, pw->pw_dir);
    }
  }
  return path;
}

}  // namespace velmo
