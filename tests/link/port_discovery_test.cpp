// Port discovery over a fake system folder: /dev/ttyACM* nodes and links, sysfs USB identity, /proc holders, open failures.
#include "link/port_discovery.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/sys_calls.h"
#include "tests/support/temp_dir.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

struct Usb {
  std::string vid, pid;
  const char* serial;  // nullptr: the device has none
  const char* manufacturer;
  const char* product;
};

// A system folder laid out the way the kernel and udev do it: dev/ with the
// nodes (plain files here), sys/class/tty links into sys/devices where the
// tty's "device" is the USB interface below its USB device, proc/<pid>/fd.
class FakeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    fs::create_directories(root() / "dev");
    fs::create_directories(root() / "sys/class/tty");
    // The root hub has a product of its own that no port may borrow.
    write(hub() / "idVendor", "1d6b\n");
    write(hub() / "idProduct", "0002\n");
    write(hub() / "product", "xHCI Host Controller\n");
  }

  fs::path root() const { return dir_.path(); }
  fs::path hub() const { return root() / "sys/devices/pci0000:00/0000:00:14.0/usb1"; }
  std::string dev(const std::string& name) const { return (root() / "dev" / name).string(); }

  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  // A CDC ACM tty of the USB device usbDevice (a folder below the hub); with a node in dev/ unless told otherwise.
  void addAcm(const std::string& name, const std::string& usbDevice, const std::optional<Usb>& usb, bool node = true) {
    const fs::path device = hub() / usbDevice;
    if (usb) {
      write(device / "idVendor", usb->vid + "\n");
      write(device / "idProduct", usb->pid + "\n");
      if (usb->serial) write(device / "serial", std::string(usb->serial) + "\n");
      if (usb->manufacturer) write(device / "manufacturer", std::string(usb->manufacturer) + "\n");
      if (usb->product) write(device / "product", std::string(usb->product) + "\n");
    }
    const fs::path iface = device / (usbDevice + ":1.0");
    const fs::path tty = iface / "tty" / name;
    fs::create_directories(tty);
    fs::create_directory_symlink(fs::path("../..") , tty / "device");
    fs::create_directory_symlink(fs::relative(tty, root() / "sys/class/tty"), root() / "sys/class/tty" / name);
    if (node) write(root() / "dev" / name, "");
  }
  void link(const std::string& from, const std::string& to) const { fs::create_symlink(to, root() / "dev" / from); }
  void byId(const std::string& name, const std::string& node) const {
    fs::create_directories(root() / "dev/serial/by-id");
    fs::create_symlink("../../" + node, root() / "dev/serial/by-id" / name);
  }
  // A process of another program with the nodes open as descriptors 3 on,
  // and the master side of the pseudo-terminals with these indexes.
  void holder(int pid, const std::string& program, const std::vector<std::string>& nodes,
              const std::vector<int>& ptyMasters = {}) const {
    const fs::path process = root() / "proc" / std::to_string(pid);
    write(process / "comm", program + "\n");
    fs::create_directories(process / "fd");
    int fd = 3;
    for (const std::string& n : nodes) {
      write(process / "fdinfo" / std::to_string(fd), "pos:\t0\nflags:\t02\n");
      fs::create_symlink(dev(n), process / "fd" / std::to_string(fd++));
    }
    for (int index : ptyMasters) {
      write(process / "fdinfo" / std::to_string(fd), "pos:\t0\nflags:\t02104002\ntty-index:\t" + std::to_string(index) + "\n");
      fs::create_symlink(dev("ptmx"), process / "fd" / std::to_string(fd++));
    }
  }

  test::TempDir dir_{"velmo-system"};
};

TEST_F(FakeSystem, FindsTheAcmNodesWithTheirUsbIdentityAndAliases) {
  addAcm("ttyACM0", "1-1", Usb{"04d8", "000b", "0001A3", "Quorn", "Tamrin"});
  addAcm("ttyACM10", "1-2", Usb{"2341", "0043", nullptr, nullptr, nullptr});  // no strings at all
  addAcm("ttyACM3", "1-3", std::nullopt);  // the tty's device is no USB device: the hub is not borrowed
  addAcm("ttyACM4", "1-4", Usb{"04D8", "000B", "  S 2 \x01", "Quorn", "Tamrin"}, false);  // no node in dev/
  write(root() / "dev/pts/7", "");
  link("ttyACM90", "pts/7");   // a link to a tty counts as that node
  link("ttyACM91", "ttyACM0");  // a second name of ttyACM0
  link("ttyACMbench", "ttyACM0");
  link("ttyACM92", "nowhere");  // leads nowhere: no port
  fs::create_directories(root() / "dev/ttyACM93");
  write(root() / "dev/ttyACM01", "");  // not a name that a port number gives
  for (const char* other : {"ttyS0", "ttyUSB0", "tty", "console"}) write(root() / "dev" / other, "");
  byId("usb-Quorn_Tamrin_0001A3-if00", "ttyACM0");
  byId("usb-stale-if00", "ttyACM7");

  const std::vector<PortCandidate> got = findPortCandidates(root().string());
  struct Want {
    std::string name;
    int portIndex;
    std::vector<std::string> aliases;
    std::optional<Usb> usb;
  };
  const Want want[] = {
      {"ttyACM0",
       0,
       {dev("ttyACM91"), dev("ttyACMbench"), dev("serial/by-id/usb-Quorn_Tamrin_0001A3-if00")},
       Usb{"04d8", "000b", "0001A3", "Quorn", "Tamrin"}},
      {"ttyACM3", 3, {}, std::nullopt},
      {"ttyACM10", 10, {}, Usb{"2341", "0043", "", "", ""}},
      {"ttyACM90", 90, {}, std::nullopt},
      {"ttyACM01", -1, {}, std::nullopt},
  };
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Want& w = want[i];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(got[i].name, w.name);
    EXPECT_EQ(got[i].device, dev(w.name));
    EXPECT_EQ(got[i].portIndex, w.portIndex);
    EXPECT_EQ(got[i].aliases, w.aliases);
    ASSERT_EQ(got[i].usb.has_value(), w.usb.has_value());
    if (!w.usb) continue;
    EXPECT_EQ(usbIdText(got[i].usb->vendorId, got[i].usb->productId), w.usb->vid + ":" + w.usb->pid);
    EXPECT_EQ(got[i].usb->serial, w.usb->serial);
    EXPECT_EQ(got[i].usb->manufacturer, w.usb->manufacturer);
    EXPECT_EQ(got[i].usb->product, w.usb->product);
  }
}

TEST_F(FakeSystem, AttributesAreCleanedAndBrokenIdsGiveNoIdentity) {
  addAcm("ttyACM0", "1-1", Usb{"04D8", "000B", "  S 2 \x01", "Qu\x7Forn ", "T\xC3\xA4mrin"});
  addAcm("ttyACM1", "1-2", Usb{"04d8x", "000b", "1", "M", "P"});
  const std::vector<PortCandidate> got = findPortCandidates(root().string());
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[0].usb);
  EXPECT_EQ(got[0].usb->vendorId, 0x04d8);
  EXPECT_EQ(got[0].usb->serial, "S 2");
  EXPECT_EQ(got[0].usb->manufacturer, "Quorn");
  EXPECT_EQ(got[0].usb->product, "T\xC3\xA4mrin");
  EXPECT_FALSE(got[1].usb) << "an idVendor that is not four hex digits";
}

// A character device is found in sysfs by its number, whatever its node is called.
TEST_F(FakeSystem, CharacterDevicesAreLookedUpByTheirNumber) {
  addAcm("ttyACM7", "1-1", Usb{"04d8", "000b", "0001A3", "Quorn", "Tamrin"}, false);
  if (::mknod(dev("ttyACM5").c_str(), S_IFCHR | 0600, ::makedev(166, 5)) != 0)
    GTEST_SKIP() << "making a device node needs root: " << std::strerror(errno);
  // class/tty and dev/char are both two levels below sys/: the same relative link fits.
  fs::create_directories(root() / "sys/dev/char");
  fs::create_directory_symlink(fs::read_symlink(root() / "sys/class/tty/ttyACM7"), root() / "sys/dev/char/166:5");
  const std::vector<PortCandidate> got = findPortCandidates(root().string());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "ttyACM5");
  ASSERT_TRUE(got[0].usb);
  EXPECT_EQ(got[0].usb->serial, "0001A3");
}

TEST_F(FakeSystem, NothingThereGivesNoCandidates) {
  EXPECT_TRUE(findPortCandidates(root().string()).empty());
  EXPECT_TRUE(findPortCandidates((root() / "missing").string()).empty());
}

TEST_F(FakeSystem, HoldersAreTheOtherProcessesWithTheNodeOpen) {
  addAcm("ttyACM0", "1-1", Usb{"04d8", "000b", "1", "Quorn", "Tamrin"});
  addAcm("ttyACM1", "1-2", Usb{"04d8", "000b", "2", "Quorn", "Tamrin"});
  write(root() / "dev/pts/7", "");
  link("ttyACM90", "pts/7");
  write(root() / "dev/ptmx", "");
  write(root() / "dev/pts/8", "");
  link("ttyACM94", "pts/8");
  holder(812, "ModemManager", {"ttyACM0"});
  holder(77, "minicom", {"ttyACM1", "ttyACM0", "pts/8"});
  // The pseudo-terminal's own master end holds both sides: that is the device, not a client.
  holder(300, "tamrin-sim", {"pts/7"}, {7});
  holder(301, "tamrin-sim", {"pts/8"}, {9});
  holder(900, "cat", {"ttyS0"});  // open, but not one of ours (and no such node)
  holder(::getpid(), "velmo-cli", {"ttyACM1"});  // this process: its own descriptors do not count
  fs::create_directories(root() / "proc/1000");   // another user's: no fd folder to read
  write(root() / "proc/self/comm", "self\n");

  const std::vector<std::vector<PortHolder>> got = findPortHolders(
      {dev("ttyACM0"), dev("ttyACM1"), dev("ttyACM90"), dev("ttyACM9"), dev("ttyACM94")}, root().string());
  ASSERT_EQ(got.size(), 5u);
  ASSERT_EQ(got[0].size(), 2u);
  EXPECT_EQ(got[0][0].pid, 77);
  EXPECT_EQ(got[0][0].program, "minicom");
  EXPECT_EQ(got[0][1].pid, 812);
  EXPECT_EQ(got[0][1].program, "ModemManager");
  ASSERT_EQ(got[1].size(), 1u);
  EXPECT_EQ(got[1][0].program, "minicom");
  EXPECT_TRUE(got[2].empty()) << "only the simulated chip behind it";
  EXPECT_TRUE(got[3].empty()) << "a node that is not there has no holder";
  ASSERT_EQ(got[4].size(), 2u) << "the master of another terminal does not make a device end";
  EXPECT_EQ(got[4][0].program, "minicom");
  EXPECT_EQ(got[4][1].pid, 301);
}

// Fails open() with a chosen errno, as the system would for a port it refuses.
class FailingOpen : public sys::SystemCalls {
 public:
  explicit FailingOpen(int error, int times = 1000) : error_(error), times_(times) {}
  int open(const char* path, int flags, mode_t mode) override {
    ++calls;
    if (times_-- > 0) {
      errno = error_;
      return -1;
    }
    return SystemCalls::open(path, flags, mode);
  }
  int calls = 0;

 private:
  int error_;
  int times_;
};

// A pseudo-terminal's far end, a terminal like a ttyACM.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) name_ = ::ptsname(master_);
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& name() const { return name_; }

 private:
  int master_ = -1;
  std::string name_;
};

TEST(CheckPortAccess, SaysWhyThePortCannotBeOpened) {
  Pty pty;
  ASSERT_FALSE(pty.name().empty());
  const struct {
    int error;
    PortAccess want;
  } cases[] = {
      {EACCES, PortAccess::PermissionDenied}, {EPERM, PortAccess::PermissionDenied}, {ENOENT, PortAccess::Missing},
      {ENXIO, PortAccess::Missing},           {ENODEV, PortAccess::Missing},         {EBUSY, PortAccess::Busy},
      {EIO, PortAccess::Failed},
  };
  for (const auto& c : cases) {
    FailingOpen fails(c.error);
    sys::ScopedSystemCalls scoped(fails);
    const AccessCheck got = checkPortAccess(pty.name());
    EXPECT_EQ(got.access, c.want) << c.error;
    EXPECT_EQ(got.systemError, c.error);
  }
  {
    FailingOpen interrupted(EINTR, 2);
    sys::ScopedSystemCalls scoped(interrupted);
    EXPECT_EQ(checkPortAccess(pty.name()).access, PortAccess::Ok);
    EXPECT_EQ(interrupted.calls, 3) << "an interrupted open is tried again";
  }
  EXPECT_FALSE(systemErrorText(EACCES).empty());
}

TEST(CheckPortAccess, SeesFilesLocksAndMissingNodes) {
  Pty pty;
  ASSERT_FALSE(pty.name().empty());
  test::TempDir dir;
  EXPECT_EQ(checkPortAccess(pty.name()).access, PortAccess::Ok);
  EXPECT_EQ(checkPortAccess(dir.write("plain", "")).access, PortAccess::NotTerminal);
  EXPECT_EQ(checkPortAccess(dir.file("missing")).access, PortAccess::Missing);
  EXPECT_EQ(checkPortAccess("").access, PortAccess::Missing);

  // Another instance of the program holds its lock on the port.
  const int held = ::open(pty.name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(checkPortAccess(pty.name()).access, PortAccess::Busy);
  ::close(held);
  EXPECT_EQ(checkPortAccess(pty.name()).access, PortAccess::Ok) << "the check itself keeps nothing open";
}

TEST(UsbIds, ParseAndPrint) {
  const struct {
    std::string text;
    bool ok;
    std::uint16_t vid, pid;
  } cases[] = {
      {"04d8:000b", true, 0x04d8, 0x000b}, {"04D8:B", true, 0x04d8, 0x000b}, {"ffff:ffff", true, 0xffff, 0xffff},
      {"04d8", false, 0, 0},               {"04d8:", false, 0, 0},           {":000b", false, 0, 0},
      {"104d8:000b", false, 0, 0},         {"04d8:000g", false, 0, 0},       {"04d8:000b:1", false, 0, 0},
  };
  for (const auto& c : cases) {
    std::uint16_t vid = 1;
    std::uint16_t pid = 1;
    EXPECT_EQ(parseUsbId(c.text, vid, pid), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(vid, c.vid) << c.text;
      EXPECT_EQ(pid, c.pid) << c.text;
    } else {
      EXPECT_EQ(vid, 1) << "left alone: " << c.text;
    }
  }
  EXPECT_EQ(usbIdText(0x04D8, 0x000B), "04d8:000b");
}

TEST(UsbFilters, SelectByIdAndSerialNumber) {
  PortCandidate tamrin;
  tamrin.usb = UsbIdentity{0x04d8, 0x000b, "0001A3", "Quorn", "Tamrin"};
  PortCandidate noSerial;
  noSerial.usb = UsbIdentity{0x04d8, 0x000b, "", "", ""};
  const PortCandidate pty;  // no USB identity
  const struct {
    const char* what;
    UsbFilter filter;
    bool tamrin, noSerial, pty;
  } cases[] = {
      {"none", {}, true, true, true},
      {"usb", {0x04d8, 0x000b, std::nullopt}, true, true, false},
      {"other product", {0x04d8, 0x000a, std::nullopt}, false, false, false},
      {"serial", {std::nullopt, std::nullopt, "0001A3"}, true, false, false},
      {"serial in another case", {std::nullopt, std::nullopt, "0001a3"}, true, false, false},
      {"another serial", {std::nullopt, std::nullopt, "0001A"}, false, false, false},
      {"empty serial", {std::nullopt, std::nullopt, ""}, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesFilter(tamrin, c.filter), c.tamrin) << c.what;
    EXPECT_EQ(matchesFilter(noSerial, c.filter), c.noSerial) << c.what;
    EXPECT_EQ(matchesFilter(pty, c.filter), c.pty) << c.what;
  }
}

TEST(WindowsIds, HardwareAndInstanceIds) {
  const struct {
    std::string hardwareId;
    bool ok;
    std::uint16_t vid, pid;
  } ids[] = {
      {"USB\\VID_04D8&PID_000B&REV_0100", true, 0x04d8, 0x000b},
      {"USB\\VID_04d8&PID_000b&MI_00", true, 0x04d8, 0x000b},
      {"usb\\vid_2341&pid_0043", true, 0x2341, 0x0043},
      {"ACPI\\PNP0501", false, 0, 0},
      {"USB\\VID_04D8", false, 0, 0},
      {"USB\\VID_04D8&PID_00", false, 0, 0},
  };
  for (const auto& c : ids) {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    EXPECT_EQ(parseHardwareId(c.hardwareId, vid, pid), c.ok) << c.hardwareId;
    if (!c.ok) continue;
    EXPECT_EQ(vid, c.vid) << c.hardwareId;
    EXPECT_EQ(pid, c.pid) << c.hardwareId;
  }
  const struct {
    std::string instanceId;
    std::string serial;
  } serials[] = {
      {"USB\\VID_04D8&PID_000B\\0001A3", "0001A3"},
      {"USB\\VID_04D8&PID_000B\\5&2C5E4F3&0&2", ""},  // made up by the system: the device has no serial number
      {"USB\\VID_04D8&PID_000B\\", ""},
      {"ROOT\\PORTS\\0000", "0000"},
      {"no backslash", ""},
  };
  for (const auto& c : serials) EXPECT_EQ(serialFromInstanceId(c.instanceId), c.serial) << c.instanceId;
}

}  // namespace
}  // namespace velmo
