// A folder of the test's own under the system's temporary folder, removed with everything in it afterwards.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmo::test {

// Names are UTF-8 on every system, as the program's own paths are: on
// Windows they go through the wide file functions, not the ANSI code page.
inline std::filesystem::path utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8Text(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "velmo") {
    namespace fs = std::filesystem;
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    // create_directory fails when the name is taken, so a clash just tries the next one.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      fs::path p = base / utf8Path(prefix + "-" + std::to_string(stamp) + "-" + std::to_string(serial++));
      if (fs::create_directory(p, ec)) path_ = p;
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // The folder and a file in it, as UTF-8 text.
  std::string text() const { return utf8Text(path_); }
  std::string file(const std::string& name) const { return utf8Text(path_ / utf8Path(name)); }
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(utf8Path(file(name)), std::ios::binary) << content;
    return file(name);
  }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(utf8Path(path), std::ios::binary) << content;
}

// The names of what a folder holds, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(utf8Path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmo::test
