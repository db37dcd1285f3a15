// The settings rules every store shares, and the name=value form of the settings file.
#include "app/settings_store.h"

#include <array>

#include "base/text.h"

namespace velmo {
namespace {

// The explicit length 3 keeps the NUL in the search set; built from the literal alone, the view
// would end before it. Used on writing and again on reading the path.
bool fitsOnALine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view blanks = " \t\r";
  std::size_t first = s.find_first_not_of(blanks);
  // Text of blanks alone must leave here, since substr with npos as its start throws. Otherwise "
  // Config " has first 2 and last 7, so 6 characters are kept.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

void applyConfigHex(std::string_view hex, ConfigRecord& config) {
  if (hex.size() % 2 != 0 || hex.size() > 2 * kConfigRecordBytes) return;
  // Digits are decoded into this buffer first, so a bad digit near the end leaves config untouched
  // rather than half replaced.
  std::array<std::uint8_t, kConfigRecordBytes> bytes{};
  for (std::size_t i = 0; i < hex.size() / 2; ++i) {
    int high = hexDigitValue(hex[2 * i]);
    int low = hexDigitValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  // Only the bytes given are passed on: "0A1F03" overlays three, 10, 31 and 3, and the rest of the
  // record stays.
  overlayConfigRecord(config, bytes.data(), hex.size() / 2);
}

}  // namespace

void applyStoredHexPath(std::string& hexPath, std::string_view value) {
  // The limit counts characters, not bytes, so umlauts cost one each. A refused value keeps the
  // earlier path instead of being cut to a wrong one.
  if (utf8Chars(value) > kMaxHexPathChars) return;
  hexPath.assign(value);
}

void applyStoredBoardSerial(AddedSettings& added, std::string_view value) {
  if (utf8Chars(value) > kMaxBoardSerialChars) return;
  added.boardSerial.assign(value);
}

std::string settingsFileText(const ConfigRecord& config, const std::string& hexPath,
                             const std::string& windowCaption, const AddedSettings& added) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  if (fitsOnALine(windowCaption)) text += "Caption=" + windowCaption + "\n";
  text += "Config=";
  // High digit first, as applyConfigHex reads it back: 0xA5 becomes "A5".
  for (std::uint8_t b : encodeConfigRecord(config)) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  text += "\n";
  if (fitsOnALine(hexPath)) text += "HexFileName=" + hexPath + "\n";
  if (!added.boardSerial.empty() && fitsOnALine(added.boardSerial))
    text += "BoardSerial=" + added.boardSerial + "\n";
  return text;
}

void applySettingsFileText(std::string_view text, ConfigRecord& config, std::string& hexPath) {
  // Serves callers that have no use for the added values; a BoardSerial line is still parsed, then
  // dropped with this object.
  AddedSettings ignored;
  applySettingsFileText(text, config, hexPath, ignored);
}

void applySettingsFileText(std::string_view text, ConfigRecord& config, std::string& hexPath, AddedSettings& added) {
  // Lines apply in file order, so of two acceptable HexFileName lines the later wins. A last line
  // without a line break is read too, because substr with npos takes the rest.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Needed for files with CR LF endings: the path is not trimmed, and fitsOnALine would refuse
    // it for the CR left at its end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Splits at the first "=" only, so "HexFileName=/a=b.hex" yields the path "/a=b.hex".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trimmed(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    if (equalsIgnoringAsciiCase(name, "Config")) {
      applyConfigHex(trimmed(value), config);
    } else if (equalsIgnoringAsciiCase(name, "HexFileName")) {
      // Taken as it stands: a path may begin or end with a blank.
      if (fitsOnALine(value)) applyStoredHexPath(hexPath, value);
    } else if (equalsIgnoringAsciiCase(name, "BoardSerial")) {
      applyStoredBoardSerial(added, value);
    }
  }
}

// Only composes the name; nothing is opened or created here. An empty XDG_CONFIG_HOME fails the
// "/" test and falls through to HOME.
std::string settingsFilePath(const char* xdgConfigHome, const char* home) {
  // Relative values of XDG_CONFIG_HOME are invalid and to be ignored.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/quorn/velmo.conf";
  }
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/quorn/velmo.conf";
  return {};
}

}  // namespace velmo
