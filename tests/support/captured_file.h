// A temporary FILE* that a command writes its standard output or error to, read back afterwards.
#pragma once

#include <cstdio>
#include <string>

namespace velmo::test {

class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::FILE* get() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string s;
    char buf[512];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, file_)) s.append(buf, n);
    return s;
  }

 private:
  std::FILE* file_;
};

}  // namespace velmo::test
