// The page's in-memory files: folders, and whole-file reads and writes for the settings mirror.
#include "web/web_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace velmo::web {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void makeFileFolders() {
  for (const char* folder : {kUploadFolder, kDownloadFolder, "/settings"}) ::mkdir(folder, 0700);
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readWholeFile(const std::string& path, std::string& bytes) {
  const File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  bytes.clear();
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
  return std::ferror(f.get()) == 0;
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  return std::fclose(f.release()) == 0 && written;
}

}  // namespace velmo::web
