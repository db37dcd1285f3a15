// Whole-file input as one read-only byte range; output goes through OutputFile (base/output_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/file_failure.h"
#include "base/output_file.h"

namespace velmo {

// The content of a file as one read-only byte range (a read-only mapping on
// Windows, one read into a buffer on POSIX). Released by the destructor on
// every path; move-only.
class FileContent {
 public:
  // Far beyond any HEX file for these chips; a bigger file is refused
  // rather than read into memory.
  static constexpr unsigned long long kMaxContentBytes = 256ull << 20;

  FileContent() = default;
  ~FileContent() { release(); }
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;
  FileContent(FileContent&& other) noexcept
      : data_(other.data_), size_(other.size_), failure_(std::move(other.failure_)) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  FileContent& operator=(FileContent&& other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      size_ = other.size_;
      failure_ = std::move(other.failure_);
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }

  // False when the file is missing or unreadable, is not a regular file, is
  // empty, is larger than kMaxContentBytes, or cannot be read; failure() then
  // says why. Releases any earlier content.
  bool open(const std::string& path);

  // Why the last open() failed; Kind::None after one that succeeded.
  const FileFailure& failure() const { return failure_; }

  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }

 private:
  void release() noexcept;
  // Records why open() failed; false, for open() to return.
  bool fail(const std::string& path, FileFailure::Kind kind, int systemError) {
    failure_ = FileFailure{kind, systemError, path};
    return false;
  }
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  FileFailure failure_;
};

}  // namespace velmo
