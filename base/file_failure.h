// FileFailure: why a file could not be read or written, as the file layers hand it to the front ends.
#pragma once

#include <string>
#include <utility>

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
    SharedLink,   // a link in a shared folder that is not followed (see link)
  };
  FileFailure() = default;
  FileFailure(Kind k, int error, std::string p, std::string l = {})
      : kind(k), systemError(error), path(std::move(p)), link(std::move(l)) {}

  Kind kind = Kind::None;
  int systemError = 0;  // errno on POSIX, GetLastError() on Windows; 0 for a check of our own
  std::string path;     // the path as the caller gave it
  std::string link;     // for SharedLink: the link on the way to the file, as it was reached
};

// Our word for a system error; what none names falls to the direction.
#ifdef _WIN32
// Windows refuses to open a folder as a file with "access denied": the
// attributes of path (when given) tell that case apart.
FileFailure::Kind fileFailureKind(unsigned long error, const wchar_t* path, bool writing);
#else
FileFailure::Kind fileFailureKind(int error, bool writing);
#endif

}  // namespace velmo
