// The in-memory file layer of the page: where picked, dropped and saved files live while the page runs.
//
// The page has no file system of its own; the program's file code works on
// emscripten's in-memory one. A file the user picks or drops is copied in
// under kUploadFolder (the view does it, web/page/dialog.js) and the path
// field names it there; the save chooser answers a path under
// kDownloadFolder, which the browser is handed as a download once written.
// Settings live beside them in kSettingsFile, mirrored to localStorage
// (web/web_settings.h).
#pragma once

#include <string>

namespace velmo::web {

inline constexpr const char* kUploadFolder = "/uploads";
inline constexpr const char* kDownloadFolder = "/downloads";
inline constexpr const char* kSettingsFile = "/settings/velmo.conf";

// Makes the folders; the page's files start empty.
void makeFileFolders();

// A regular file is there.
bool fileExists(const std::string& path);

// The whole file, or false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& bytes);

// Writes bytes as the file's whole content; false on any failure.
bool writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace velmo::web
