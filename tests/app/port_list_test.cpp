// The Linux port list over a small fake sysfs tree.
#include "app/port_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Builds sys/class/tty links into sys/devices the way the kernel lays out a
// CDC ACM device: tty -> interface (the tty's "device") -> USB device.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmo-sysfs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(ttyRoot());
    // The root hub has a product of its own that no port may borrow.
    writeFile(root_ / "devices/usb1/idVendor", "1d6b\n");
    writeFile(root_ / "devices/usb1/product", "xHCI Host Controller\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path ttyRoot() const { return root_ / "class/tty"; }

  static void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  // usbDevice: folder under devices/usb1; product: nullptr for a device without one.
  void addAcm(const std::string& name, const std::string& usbDevice, const char* product) {
    fs::path usb = root_ / "devices/usb1" / usbDevice;
    writeFile(usb / "idVendor", "04d8\n");
    if (product != nullptr) writeFile(usb / "product", product);
    fs::path iface = usb / (usbDevice + ":1.0");
    fs::path tty = iface / "tty" / name;
    fs::create_directories(tty);
    fs::create_directory_symlink(fs::path("../../../") / (usbDevice + ":1.0"), tty / "device");
    fs::create_directory_symlink(fs::relative(tty, ttyRoot()), ttyRoot() / name);
  }
  void addPlain(const std::string& name) { fs::create_directories(ttyRoot() / name); }

  fs::path root_;
};

TEST_F(FakeSysfs, ListsAcmDevicesByNumberWithTheirProduct) {
  addAcm("ttyACM10", "1-2", nullptr);
  addAcm("ttyACM0", "1-1", "Tamrin\n");
  const std::string longName(80, 'L');
  addAcm("ttyACM3", "1-3", ("  " + longName + " \x01\n").c_str());
  addPlain("ttyACM2");  // no device link at all
  for (const char* other : {"ttyS0", "ttyUSB0", "ttyACM", "ttyACM01", "ttyACMx", "ttyACM256", "tty"}) {
    addPlain(other);
  }

  std::vector<PortEntry> got = listAcmPorts(ttyRoot().string());
  ASSERT_EQ(got.size(), 4u);
  struct {
    std::string name;
    int itemData;
  } const want[] = {
      {"ttyACM0 (Tamrin)", 0},
      {"ttyACM2", 2},
      {"ttyACM3 (" + longName.substr(0, 64) + ")", 3},
      {"ttyACM10", 10},
  };
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].displayName, want[i].name) << i;
    EXPECT_EQ(got[i].itemData, want[i].itemData) << i;
  }
}

TEST_F(FakeSysfs, MissingTreeGivesAnEmptyList) {
  EXPECT_TRUE(listAcmPorts((root_ / "nothing").string()).empty());
  EXPECT_TRUE(listAcmPorts(ttyRoot().string()).empty());
}

TEST(PortListTest, SelectsTheEntryOfTheStoredPort) {
  const std::vector<PortEntry> ports = {{"ttyACM0", 0}, {"ttyACM2", 2}, {"ttyACM10", 10}};
  struct {
    std::vector<PortEntry> entries;
    unsigned portIndex;
    int want;
  } const cases[] = {
      {ports, 10, 2},
      {ports, 0, 0},
      {ports, 3, -1},
      {{{"CNCA0", -1}}, 255, -1},
      {{}, 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(selectedPortEntry(c.entries, c.portIndex), c.want) << c.portIndex;
}

}  // namespace
}  // namespace velmo
