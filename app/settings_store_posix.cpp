// The POSIX settings store: one small file per user, replaced atomically on every save.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/settings_store.h"
#include "base/unique_fd.h"

namespace velmo {
namespace {

// Larger than any file we write by far; a bigger one is not ours.
constexpr off_t kMaxSettingsFileBytes = 64 * 1024;

std::string resolvedLocation(const SettingsLocation& where) {
  if (!where.empty()) return where;
  std::string path = settingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (path.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      path = settingsFilePath(nullptr, pw->pw_dir);
    }
  }
  return path;
}

std::string parentFolder(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p with mode 0700 for every folder it has to create.
bool makeFolders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = parentFolder(folder);
  if (parent != folder && !makeFolders(parent)) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool loadSettings(ConfigRecord& config, std::string& hexPath, const SettingsLocation& where) {
  AddedSettings ignored;
  return loadSettings(config, hexPath, ignored, where);
}

bool loadSettings(ConfigRecord& config, std::string& hexPath, AddedSettings& added, const SettingsLocation& where) {
  std::string path = resolvedLocation(where);
  if (path.empty()) return false;
  // Non-blocking so that a FIFO in its place cannot stall the start.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsFileBytes) {
    return false;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  applySettingsFileText(text, config, hexPath, added);
  return true;
}

bool saveSettings(const ConfigRecord& config, const std::string& hexPath,
                  const std::string& windowCaption, const SettingsLocation& where) {
  return saveSettings(config, hexPath, windowCaption, AddedSettings{}, where);
}

bool saveSettings(const ConfigRecord& config, const std::string& hexPath, const std::string& windowCaption,
                  const AddedSettings& added, const SettingsLocation& where) {
  std::string path = resolvedLocation(where);
  if (path.empty()) return false;

  // A settings file that is a link (kept with the user's dotfiles) stays a
  // link: the file it points at is the one replaced.
  struct stat st {};
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    path = real;
    std::free(real);
    exists = ::stat(path.c_str(), &st) == 0;
  }

  std::string folder = parentFolder(path);
  if (!makeFolders(folder)) return false;

  std::string temp = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return false;
  bool ok = (!exists || ::fchmod(fd.get(), st.st_mode & 07777) == 0) &&
            writeAll(fd.get(), settingsFileText(config, hexPath, windowCaption, added)) &&
            ::fsync(fd.get()) == 0;
  // A write error the system reports late shows in close.
  ok = fd.close() && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Makes the rename itself durable; the new file is in place either way.
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return true;
}

}  // namespace velmo
