// Whole-file input as one read-only byte range, and an output file that replaces its target only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "firmware/file_failure.h"

#ifndef _WIN32
#include "base/unique_fd.h"
#endif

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
  bool fail(const std::string& path, FileFailure::Kind kind, int systemError);
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  FileFailure failure_;
};

// A file written whole or not at all. For a regular file, a missing one or a
// symbolic link to either, create() makes a temporary file in the folder of
// the file the path finally names, and close() puts it in place of that file
// once everything is written and synced; until then the old file is as it
// was, and a failure or discard() removes the temporary file, so a save that
// fails keeps what it would have replaced. A link stays a link. The new file
// gets the mode any new file would get (0666 less the umask), or the
// permission bits (and where allowed the owner and group) of the file it
// replaces. Anything else, such as a device or
// a FIFO, is written directly. Move-only; destroying an unclosed file
// discards it.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept { take(other); }
  OutputFile& operator=(OutputFile&& other) noexcept {
    if (this != &other) {
      discard();
      take(other);
    }
    return *this;
  }

  // False when the file cannot be written: the folder refuses a new file, an
  // existing file may not be written, or a device or FIFO cannot be opened
  // (a FIFO without a reader fails at once). Discards an earlier unclosed file.
  bool create(const std::string& path);
  // False unless all n bytes were written.
  bool write(const void* data, std::size_t n);
  // Completes the file: syncs, closes and moves the temporary file over the
  // target, or closes the device. False when any step fails; the temporary
  // file is then gone and the target as it was. The handle is gone either way.
  bool close();
  // Why the last create(), write() or close() failed, with the path create()
  // was given; Kind::None after a create() that succeeded, until a step fails.
  const FileFailure& failure() const { return failure_; }
  // Closes without completing; the temporary file is removed, a device only
  // closed. Nothing happens to the file the path names.
  void discard() noexcept;

  bool isOpen() const;

 private:
  void take(OutputFile& other) noexcept;
  bool fail(FileFailure::Kind kind, int systemError);
  std::string path_;  // as create() was given it, for failure()
  FileFailure failure_;
#ifdef _WIN32
  using Path = std::wstring;
#else
  using Path = std::string;
#endif
  Path target_;  // the file close() replaces; empty when writing directly
  Path temp_;    // the temporary file beside it while it is written
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  UniqueFd fd_;
#endif
};

}  // namespace velmo
