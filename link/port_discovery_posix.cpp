// Port discovery on POSIX: the /dev/ttyACM* nodes, their USB identity from sysfs, their holders from /proc.
#include <dirent.h>
#include <locale.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "base/sys_calls.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "link/port_discovery.h"

namespace velmo {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxAcmNumber = 255;  // portIndex is one byte
// The tty's device is the USB interface; its USB device is the next folder up,
// one more for drivers that add a level.
constexpr int kUsbDeviceLevels = 3;

// n of a canonical "ttyACM<n>" (no leading zeros, so /dev/ttyACM<n> is this very name); -1 else.
int acmNumber(std::string_view name) {
  constexpr std::string_view prefix = "ttyACM";
  if (name.size() <= prefix.size() || !name.starts_with(prefix)) return -1;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= kMaxAcmNumber ? n : -1;
}

// A sysfs attribute: its first line without control characters and outer blanks.
std::string attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  std::string clean;
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  const std::size_t first = clean.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return clean.substr(first, clean.find_last_not_of(' ') - first + 1);
}

// The USB device above a tty's sysfs folder, read where it has an idVendor.
std::optional<UsbIdentity> usbIdentity(const fs::path& ttyFolder) {
  std::error_code ec;
  fs::path at = fs::canonical(ttyFolder / "device", ec);
  if (ec) return std::nullopt;
  for (int level = 0; level < kUsbDeviceLevels && !at.empty(); ++level) {
    // A root hub ("usb1") is no port's USB device: its strings name the host controller.
    if (at.filename().string().starts_with("usb")) break;
    if (fs::exists(at / "idVendor", ec)) {
      UsbIdentity id;
      // idVendor and idProduct hold four hexadecimal digits.
      if (!parseHex16(attribute(at / "idVendor"), id.vendorId) ||
          !parseHex16(attribute(at / "idProduct"), id.productId))
        return std::nullopt;
      id.serial = attribute(at / "serial");
      id.manufacturer = attribute(at / "manufacturer");
      id.product = attribute(at / "product");
      return id;
    }
    const fs::path up = at.parent_path();
    if (up == at) break;
    at = up;
  }
  return std::nullopt;
}

struct NodeKey {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const NodeKey&) const = default;
};

std::optional<NodeKey> nodeKey(const std::string& path, struct stat* out = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  if (out != nullptr) *out = st;
  return NodeKey{st.st_dev, st.st_ino};
}

struct DevEntry {
  std::string name;
  std::string path;
  bool isLink = false;
  struct stat target {};
};

// The node itself before any link to it, then the canonical ttyACM<n> with the lowest n.
bool primaryFirst(const DevEntry& a, const DevEntry& b) {
  if (a.isLink != b.isLink) return !a.isLink;
  const int na = acmNumber(a.name) < 0 ? INT_MAX : acmNumber(a.name);
  const int nb = acmNumber(b.name) < 0 ? INT_MAX : acmNumber(b.name);
  if (na != nb) return na < nb;
  return a.name < b.name;
}

// The sysfs folder of the node: by device number where it is a character
// device the kernel knows, else by the name the node (or its link) ends in.
fs::path ttyFolder(const fs::path& root, const DevEntry& node) {
  std::error_code ec;
  if (S_ISCHR(node.target.st_mode)) {
    const fs::path byNumber = root / "sys/dev/char" /
                              (std::to_string(major(node.target.st_rdev)) + ":" +
                               std::to_string(minor(node.target.st_rdev)));
    if (fs::exists(byNumber, ec)) return byNumber;
  }
  fs::path name = node.name;
  if (node.isLink) {
    const fs::path target = fs::canonical(node.path, ec);
    if (!ec) name = target.filename();
  }
  return root / "sys/class/tty" / name;
}

bool isNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// N of a pseudo-terminal's far end pts/N (where its canonical path ends so); -1 else.
int ptyIndex(const std::string& device) {
  std::error_code ec;
  const fs::path real = fs::canonical(device, ec);
  if (ec || real.parent_path().filename() != "pts") return -1;
  const std::string n = real.filename().string();
  if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(n);
}

// The pseudo-terminals whose master side the process has open: its
// descriptors' fdinfo says "tty-index:" for those.
std::set<int> ptyMasters(const std::string& pidFolder) {
  std::set<int> masters;
  std::error_code ec;
  for (fs::directory_iterator it(pidFolder + "/fdinfo", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::ifstream in(it->path());
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("tty-index:")) continue;
      const std::size_t digit = line.find_first_of("0123456789");
      if (digit != std::string::npos) masters.insert(std::atoi(line.c_str() + digit));
    }
  }
  return masters;
}

// Closes a directory stream on every path.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

}  // namespace

std::vector<PortCandidate> findPortCandidates(const std::string& root) {
  const fs::path rootPath(root.empty() ? std::string(kSystemRoot) : root);
  const fs::path dev = rootPath / "dev";

  std::map<NodeKey, std::vector<DevEntry>> nodes;
  std::error_code ec;
  for (fs::directory_iterator it(dev, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    DevEntry e;
    e.name = it->path().filename().string();
    if (!e.name.starts_with("ttyACM")) continue;
    e.path = it->path().string();
    struct stat own {};
    if (::lstat(e.path.c_str(), &own) != 0 || S_ISDIR(own.st_mode)) continue;
    e.isLink = S_ISLNK(own.st_mode);
    // A link that leads nowhere, or to a folder, is no port.
    const std::optional<NodeKey> key = nodeKey(e.path, &e.target);
    if (!key) continue;
    nodes[*key].push_back(std::move(e));
  }

  std::vector<PortCandidate> candidates;
  std::map<NodeKey, std::size_t> byNode;
  for (auto& [key, entries] : nodes) {
    std::sort(entries.begin(), entries.end(), primaryFirst);
    const DevEntry& node = entries.front();
    PortCandidate c;
    c.device = node.path;
    c.name = node.name;
    c.portIndex = acmNumber(node.name);
    for (std::size_t i = 1; i < entries.size(); ++i) c.aliases.push_back(entries[i].path);
    c.usb = usbIdentity(ttyFolder(rootPath, node));
    byNode[key] = candidates.size();
    candidates.push_back(std::move(c));
  }

  // The stable names udev makes for USB serial devices.
  std::vector<std::pair<std::string, std::size_t>> byId;
  for (fs::directory_iterator it(dev / "serial/by-id", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    if (const std::optional<NodeKey> key = nodeKey(path))
      if (const auto found = byNode.find(*key); found != byNode.end()) byId.emplace_back(path, found->second);
  }
  std::sort(byId.begin(), byId.end());
  for (const auto& [path, index] : byId) candidates[index].aliases.push_back(path);

  std::sort(candidates.begin(), candidates.end(), [](const PortCandidate& a, const PortCandidate& b) {
    const int ia = a.portIndex < 0 ? INT_MAX : a.portIndex;
    const int ib = b.portIndex < 0 ? INT_MAX : b.portIndex;
    return ia != ib ? ia < ib : a.name < b.name;
  });
  return candidates;
}

std::vector<std::vector<PortHolder>> findPortHolders(const std::vector<std::string>& devices, const std::string& root) {
  std::vector<std::vector<PortHolder>> holders(devices.size());
  std::vector<std::optional<NodeKey>> keys;
  std::vector<int> ptys;
  bool any = false;
  for (const std::string& d : devices) {
    keys.push_back(nodeKey(d));
    ptys.push_back(ptyIndex(d));
    any = any || keys.back().has_value();
  }
  if (!any) return holders;

  const std::string proc = (fs::path(root.empty() ? std::string(kSystemRoot) : root) / "proc").string();
  Dir procDir(::opendir(proc.c_str()));
  if (!procDir) return holders;
  const std::string self = std::to_string(::getpid());
  while (const dirent* p = ::readdir(procDir.get())) {
    if (!isNumber(p->d_name) || self == p->d_name) continue;
    const std::string pidFolder = proc + "/" + p->d_name;
    const std::string fdFolder = pidFolder + "/fd";
    // Another user's process: its descriptors stay closed to us.
    Dir fds(::opendir(fdFolder.c_str()));
    if (!fds) continue;
    std::vector<bool> holds(devices.size(), false);
    while (const dirent* f = ::readdir(fds.get())) {
      if (!isNumber(f->d_name)) continue;
      const std::optional<NodeKey> open = nodeKey(fdFolder + "/" + f->d_name);
      if (!open) continue;
      for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] && *keys[i] == *open) holds[i] = true;
    }
    if (std::find(holds.begin(), holds.end(), true) == holds.end()) continue;
    // A process that has the master side of the pseudo-terminal too is its
    // device end (a simulated chip, a terminal emulator), not another client.
    const std::set<int> masters = ptyMasters(pidFolder);
    for (std::size_t i = 0; i < holds.size(); ++i)
      if (holds[i] && !(ptys[i] >= 0 && masters.contains(ptys[i])))
        holders[i].push_back({std::atoi(p->d_name), attribute(pidFolder + "/comm")});
  }
  for (auto& list : holders)
    std::sort(list.begin(), list.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

AccessCheck checkPortAccess(const std::string& device) {
  auto failed = [](PortAccess access, int error) { return AccessCheck{access, error}; };
  if (device.empty()) return failed(PortAccess::Missing, ENOENT);
  sys::SystemCalls& sc = sys::calls();
  const UniqueFd fd(
      sys::retryEintr([&] { return sc.open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0); }));
  if (!fd) {
    const int error = errno;
    switch (error) {
      case EACCES:
      case EPERM:
      case EROFS:
        return failed(PortAccess::PermissionDenied, error);
      case ENOENT:
      case ENXIO:
      case ENODEV:
      case ENOTDIR:
        return failed(PortAccess::Missing, error);
      case EBUSY:  // another program holds it exclusively (TIOCEXCL)
        return failed(PortAccess::Busy, error);
      default:
        return failed(PortAccess::Failed, error);
    }
  }
  AccessCheck result;
  if (!::isatty(fd.get())) {
    result = failed(PortAccess::NotTerminal, ENOTTY);
  } else if (sys::retryEintr([&] { return sc.flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
    // Another instance of this program has it locked.
    const int error = errno;
    result = failed(error == EWOULDBLOCK ? PortAccess::Busy : PortAccess::Failed, error);
  }
  return result;
}

std::string systemErrorText(int systemError) {
  if (systemError == 0) return {};
  return std::generic_category().message(systemError);
}

namespace {

// A German locale for the C library's messages, when one is installed; made once.
locale_t germanMessages() {
  static const locale_t german = [] {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_AT.UTF-8", "de_CH.UTF-8", "de_DE"})
      if (const locale_t l = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(0)))
        return l;
    return static_cast<locale_t>(0);
  }();
  return german;
}

}  // namespace

std::string systemErrorText(int systemError, Language lang) {
  if (systemError == 0) return {};
  if (lang == Language::German) {
    if (const locale_t german = germanMessages()) return ::strerror_l(systemError, german);
  }
  return systemErrorText(systemError);
}

}  // namespace velmo
