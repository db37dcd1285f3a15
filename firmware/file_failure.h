// FileFailure: why a file could not be read or written, as the file layer hands it to the front ends.
#pragma once

#include <string>

namespace velmo {

// Why the last open, create, write or close of a file failed, as far as the
// system told: what the front ends put under "Cannot load file" and "Cannot
// create file".
struct FileFailure {
  enum class Kind {
    None,         // nothing failed
    Missing,      // no such file, or a folder on its way is missing
    Permission,   // this user may not read it, or not write it or into its folder
    Folder,       // the path names a folder
    NotFile,      // to be read, but a device, FIFO or socket
    Empty,        // to be read, but holds nothing
    TooLarge,     // to be read, but larger than FileContent::kMaxContentBytes
    InUse,        // another program holds it (a sharing violation on Windows)
    ReadOnly,     // on a read-only file system or medium
    DiskFull,     // no room left on the disk, or over the quota
    ReadFailed,   // any other failure while reading
    WriteFailed,  // any other failure while creating, writing or completing
  };
  Kind kind = Kind::None;
  int systemError = 0;  // errno on POSIX, GetLastError() on Windows; 0 for a check of our own
  std::string path;     // the path as the caller gave it
};

}  // namespace velmo
