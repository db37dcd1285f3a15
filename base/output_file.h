// OutputFile: the one way files are written, replacing a regular file only when the new content is complete.
//
// Principles of operation: create() decides how the path is written.
//  - A regular file, a missing one or a symbolic link to either is replaced:
//    the content goes to a temporary file beside the file the path finally
//    names, which close() syncs and renames over it. Until then the old file
//    is as it was; a failure, discard() or destroying the object removes the
//    temporary file, so a save that fails keeps what it would have replaced.
//    A link stays a link. The new file gets newFileMode less the umask, or
//    the permission bits (and where allowed the owner and group) of the file
//    it replaces.
//  - Anything else (a device, a FIFO, a socket, a terminal) is written in
//    place, opened as it is: never truncated, renamed over or replaced by a
//    regular file. "/dev/stdout", "/dev/stderr" and "/dev/fd/N" name this
//    process's own descriptors and write into them as they are, whatever
//    they lead to.
//  - Links are followed as the kernel's protected_symlinks rule has it: in
//    a sticky folder that everyone may write to, a link that belongs neither
//    to the folder's owner nor to the user running us is not followed, and
//    create() fails with FileFailure::Kind::SharedLink naming the link.
// Writes are gathered in a fixed buffer (taken once per file) and go out in
// large pieces; every piece's write is checked, and so are the sync, close
// and rename. On POSIX every system call goes through base/sys_calls.h, on
// Windows through base/win32_calls.h, so that tests can make any of them fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/file_failure.h"

#ifndef _WIN32
#include "base/unique_fd.h"
#endif

namespace velmo {

class OutputFile {
 public:
  // Larger than any HEX file of these chips, so one of them is one write.
  static constexpr std::size_t kBufferBytes = 64 * 1024;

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
  // existing file may not be written, a link is not followed, or a device or
  // FIFO cannot be opened (a FIFO without a reader fails at once). Discards
  // an earlier unclosed file. newFileMode: the permission bits a file that
  // was not there gets, less the umask (POSIX only).
  bool create(const std::string& path, unsigned newFileMode = 0666);
  // False unless all n bytes were taken; after a false every later write and
  // close() is false too. The bytes may wait in the buffer until close().
  bool write(const void* data, std::size_t n);
  // Completes the file: writes what is buffered, syncs, closes and moves the
  // temporary file over the target, or closes what is written in place.
  // False when any step fails; the temporary file is then gone and the
  // target as it was. The handle is gone either way.
  bool close();
  // Why the last create(), write() or close() failed, with the path create()
  // was given; Kind::None after a create() that succeeded, until a step fails.
  const FileFailure& failure() const { return failure_; }
  // Closes without completing; the temporary file is removed, what is written
  // in place only closed. Nothing happens to the file the path names.
  void discard() noexcept;

  bool isOpen() const;
  // After a create() that succeeded: true when the path is written in place
  // rather than replaced.
  bool inPlace() const { return isOpen() && temp_.empty(); }

 private:
  bool fail(FileFailure::Kind kind, int systemError);
  bool failWithSystemError(int systemError);
  // The buffer's bytes to the file; false (and failure() set) when that fails.
  bool flush();
  // Writes n bytes to the handle, all of them or false with failure() set.
  bool writeOut(const std::uint8_t* p, std::size_t n);
  void take(OutputFile& other) noexcept;
  // "." and six letters or digits, different at every call: the name of a
  // temporary file is the target's name and this. Letters of one case only,
  // so that the name stays unique where case does not count.
  static std::string temporarySuffix();

  std::string path_;  // as create() was given it, for failure()
  FileFailure failure_;
#ifdef _WIN32
  using Path = std::wstring;
#else
  using Path = std::string;
#endif
  Path target_;  // the file close() replaces; empty when writing in place
  Path temp_;    // the temporary file beside it while it is written
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buffered_ = 0;
  bool broken_ = false;  // a write failed: the content is incomplete
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  UniqueFd fd_;
  // A regular file written in place (named through a descriptor's name):
  // emptied when the first bytes go out, so a discard leaves it as it was.
  bool truncatePending_ = false;
#endif
};

}  // namespace velmo
