// Whole-file input as one read-only byte range, and an output file that can take itself back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
  FileContent(FileContent&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  FileContent& operator=(FileContent&& other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }

  // False when the file is missing or unreadable, is not a regular file, is
  // empty, is larger than kMaxContentBytes, or cannot be read. Releases any
  // earlier content.
  bool open(const std::string& path);

  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }

 private:
  void release() noexcept;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A file written from scratch: create() makes it or empties it. When the
// writing fails, discard() takes back what create() did where that is
// possible: a regular file that create() made or emptied is removed; a device
// or a pipe (for example /dev/full) is only closed. Move-only.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { closeHandle(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False when the file cannot be created or opened for writing.
  bool create(const std::string& path);
  // False unless all n bytes were written.
  bool write(const void* data, std::size_t n);
  // False when the system reports a failure; the handle is gone either way.
  bool close();
  // Closes and removes the file when it is the regular file that create()
  // made or emptied; anything else stays where it is.
  void discard();

  bool isOpen() const;

 private:
  void closeHandle() noexcept;
  std::string path_;
  bool regular_ = false;  // create() made or emptied a regular file
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  unsigned long long device_ = 0;  // identity of the file create() got, to remove
  unsigned long long inode_ = 0;   // that file and never one put there since
#endif
};

}  // namespace velmo
