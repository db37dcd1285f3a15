// The settings store: the ConfigRecord, hexPath and the window caption, kept per user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/config_record.h"

namespace velmo {

// Where the values live: a file on POSIX, a registry key of the current user
// on Windows. Empty means the platform's place ($XDG_CONFIG_HOME/quorn/velmo.conf,
// else ~/.config/quorn/velmo.conf; HKCU\Software\quorn\velmo).
using SettingsLocation = std::string;

inline constexpr std::size_t kMaxHexPathChars = 259;
inline constexpr std::size_t kMaxBoardSerialChars = 255;

// Values the store keeps beside the first three, each under a name of its
// own; a store without them reads as empty.
struct AddedSettings {
  // "BoardSerial": the USB serial number of the board last chosen in the
  // port list, so that it is found again on another port; empty for none.
  std::string boardSerial;
};

// Overwrites config and hexPath with the stored values where they exist; the
// caption is written only. A stored record of n <= 14 bytes replaces its first
// n bytes, a longer one is not taken; a path longer than 259 characters is not
// taken. Nothing is ever shown: false when nothing could be read (no store,
// unreadable), and everything keeps its start value.
bool loadSettings(ConfigRecord& config, std::string& hexPath, const SettingsLocation& where = {});
// The same, and the added values where they exist (longer than their limit: not taken).
bool loadSettings(ConfigRecord& config, std::string& hexPath, AddedSettings& added, const SettingsLocation& where = {});

// Writes the three values. The file build writes through OutputFile
// (base/output_file.h): the file is replaced atomically, so a failed save
// leaves the old one whole; a link to a device or FIFO writes into it; a link
// in a shared folder is followed only as the kernel would. Silent; false when
// nothing was saved.
bool saveSettings(const ConfigRecord& config, const std::string& hexPath,
                  const std::string& windowCaption, const SettingsLocation& where = {});
// The same, and the added values; an empty one is not stored.
bool saveSettings(const ConfigRecord& config, const std::string& hexPath, const std::string& windowCaption,
                  const AddedSettings& added, const SettingsLocation& where = {});

// --- shared by the platform stores ---

// The stored-value rule of loadSettings for the HEX path (the record's is
// overlayConfigRecord).
void applyStoredHexPath(std::string& hexPath, std::string_view value);
void applyStoredBoardSerial(AddedSettings& added, std::string_view value);

// The file form: "Caption=", "Config=" (28 upper-case hex digits in record
// order) and "HexFileName=" lines. A text that would break its line (CR, LF
// or NUL in it) is left out, so it cannot turn into other lines on reading.
std::string settingsFileText(const ConfigRecord& config, const std::string& hexPath,
                             const std::string& windowCaption, const AddedSettings& added = {});
// Reads that form; malformed and unknown lines are skipped, names are
// matched without regard to case (as registry value names are).
void applySettingsFileText(std::string_view text, ConfigRecord& config, std::string& hexPath);
void applySettingsFileText(std::string_view text, ConfigRecord& config, std::string& hexPath, AddedSettings& added);

// The POSIX file from the two variables (nullptr when unset): XDG_CONFIG_HOME
// when it is an absolute path, else HOME/.config; empty when neither helps.
std::string settingsFilePath(const char* xdgConfigHome, const char* home);
// The POSIX file that loadSettings and saveSettings use when given no
// location: settingsFilePath of the two variables, else of the user's home
// folder in the passwd entry; empty when nothing helps. (The web page names
// its in-memory file every time and has no default.)
std::string defaultSettingsPath();

}  // namespace velmo
