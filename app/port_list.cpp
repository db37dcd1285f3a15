// Finds the ttyACM devices in sysfs, with their USB product names, for the port drop-down.
#include "app/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velmo {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxAcmNumber = 255;
constexpr std::size_t kMaxProductChars = 64;

// n of a canonical "ttyACM<n>" (no leading zeros, so /dev/ttyACM<n> is this very device); -1 else.
int acmNumber(const std::string& name) {
  constexpr std::string_view prefix = "ttyACM";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  std::string_view digits = std::string_view(name).substr(prefix.size());
  if (digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= kMaxAcmNumber ? n : -1;
}

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  std::string clean;
  for (char c : line) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  }
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  std::size_t first = clean.find_first_not_of(' ');
  return first == std::string::npos ? std::string{} : clean.substr(first);
}

// Cut after kMaxProductChars characters, never inside a UTF-8 sequence.
std::string shortened(std::string text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kMaxProductChars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// The tty's "device" is the USB interface; the USB device (the folder with
// idVendor) above it holds the product string. Stopping there keeps a hub's
// product from naming a device that has none.
std::string usbProduct(const fs::path& ttyFolder) {
  std::error_code ec;
  fs::path at = fs::canonical(ttyFolder / "device", ec);
  if (ec) return {};
  for (int level = 0; level < 4 && !at.empty(); ++level) {
    if (fs::exists(at / "idVendor", ec)) return shortened(firstLine(at / "product"));
    fs::path up = at.parent_path();
    if (up == at) break;
    at = up;
  }
  return {};
}

}  // namespace

std::vector<PortEntry> listAcmPorts(const std::string& sysfsTtyRoot) {
  std::vector<PortEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(sysfsTtyRoot, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    int n = acmNumber(name);
    if (n < 0) continue;
    std::string product = usbProduct(it->path());
    entries.push_back({product.empty() ? name : name + " (" + product + ")", n});
  }
  std::sort(entries.begin(), entries.end(),
            [](const PortEntry& a, const PortEntry& b) { return a.itemData < b.itemData; });
  return entries;
}

#ifndef _WIN32
std::vector<PortEntry> listPorts() { return listAcmPorts("/sys/class/tty"); }
#endif

int selectedPortEntry(const std::vector<PortEntry>& entries, unsigned portIndex) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].itemData >= 0 && static_cast<unsigned>(entries[i].itemData) == portIndex) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace velmo
