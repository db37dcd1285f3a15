// The in-memory file layer of the page: where picked, dropped and saved files live while the page runs.
//
// The page has no file system of its own. The program's file code (the HEX
// reader, the output file, the settings store) goes through the system-call
// seam (base/sys_calls.h); on the page that seam answers from a store of
// folders and regular files in memory, with the POSIX answers that code
// relies on: O_CREAT|O_EXCL, rename over a file, ENOENT, EEXIST, EISDIR,
// ENOTDIR, and a descriptor that keeps its file's content after the name is
// gone (renamed over or unlinked) until it is closed. There are no links and
// no terminals (the page's port is web/web_port.h): the port's calls answer
// ENOSYS. The page is its files' owner and, as emscripten's getuid() says
// (0), has root's rights: modes are kept, not enforced.
//
// A file the user picks or drops is put in under kUploadFolder (the view does
// it, web/page/dialog.js) and the path field names it there; the save chooser
// answers a path under kDownloadFolder, which the browser is handed as a
// download once written. Settings live beside them in kSettingsFile,
// mirrored to localStorage (web/web_settings.h).
//
// The store is bounded: a file holds at most kMaxFileBytes (a write beyond
// fails with EFBIG), all files together kMaxStoreBytes (ENOSPC). A file put
// in from the page that is over either keeps its name without its bytes:
// opening it answers EOVERFLOW ("too large" to the user) or ENOSPC ("full"),
// so the user learns why when the program reads it.
#pragma once

#include <cstddef>
#include <string>

namespace velmo::web {

inline constexpr const char* kUploadFolder = "/uploads";
inline constexpr const char* kDownloadFolder = "/downloads";
inline constexpr const char* kSettingsFile = "/settings/velmo.conf";

// A HEX file for these chips is below 100 KB; the bounds leave room for
// any file the program reads or writes and keep the page's memory in check.
inline constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxStoreBytes = std::size_t{16} << 20;

// Makes the folders; the page's files start empty.
void makeFileFolders();

// A regular file is there, with its bytes.
bool fileExists(const std::string& path);

// The whole file, or false when there is none to read.
bool readWholeFile(const std::string& path, std::string& bytes);

// Puts bytes in as the file's whole content: 0, or the error number why not
// (see above for a file over the bounds).
int putFile(const std::string& path, const char* bytes, std::size_t n);

}  // namespace velmo::web

// For the page's scripts (web/web_files.js wraps them as Module.velmoFiles).
extern "C" {
// Makes the file at path n bytes long (zeros), in place of what was there:
// where its bytes are, for the caller to fill at once; null when the store
// refuses (a file over the bounds keeps its name, see above).
unsigned char* velmo_file_room(const char* path, int n);
// kMaxFileBytes: a file larger is refused without being read.
int velmo_file_limit();
// The size of the regular file at path, -1 when there is none to read.
int velmo_file_size(const char* path);
// Its bytes, valid until the files next change; null when there is none.
const unsigned char* velmo_file_data(const char* path);
// Removes the file at path: 0, or the error number why not.
int velmo_file_remove(const char* path);
}
