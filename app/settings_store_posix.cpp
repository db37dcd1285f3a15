// The POSIX settings store: one small file per user, replaced through the one output file on every save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/settings_store.h"
#include "base/output_file.h"
#include "base/sys_calls.h"
#include "base/unique_fd.h"

namespace velmo {
namespace {

// Larger than any file we write by far; a bigger one is not ours.
constexpr off_t kMaxSettingsFileBytes = 64 * 1024;

std::string resolvedLocation(const SettingsLocation& where) { return where.empty() ? defaultSettingsPath() : where; }

std::string parentFolder(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p with mode 0700 for every folder it has to create.
bool makeFolders(const std::string& folder) {
  struct stat st {};
  if (sys::calls().stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = parentFolder(folder);
  if (parent != folder && !makeFolders(parent)) return false;
  return sys::calls().mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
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
  const UniqueFd fd(
      sys::retryEintr([&] { return sys::calls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0); }));
  if (!fd) return false;
  struct stat st {};
  if (sys::calls().fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsFileBytes) {
    return false;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = sys::retryEintr([&] { return sys::calls().read(fd.get(), text.data() + got, text.size() - got); });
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
  // link: the file it points at is the one replaced, and a link to a device
  // writes into the device. Its folder is the one the link is in.
  if (!makeFolders(parentFolder(path))) return false;
  OutputFile file;
  const std::string text = settingsFileText(config, hexPath, windowCaption, added);
  return file.create(path, 0600) && file.write(text.data(), text.size()) && file.close();
}

}  // namespace velmo
