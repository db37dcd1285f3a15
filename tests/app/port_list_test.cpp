// The port drop-down's entries from discovered ports: names, serial numbers, what is cut and what the tooltip keeps, the entry to select.
#include "app/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

// Checks how discovered serial ports become drop-down entries and which entry is then selected.
// The helper builds a candidate whose name, device path and number belong together, so a case
// states just its USB identity and aliases. The first tests feed such candidates to portEntries
// and compare the texts it makes; the later ones pass hand-written entries to selectedPortEntry
// and boardEntry. Both of these answer with a position in the list, not a port number, and with -1
// for no match.
PortCandidate acm(int n, std::optional<UsbIdentity> usb = std::nullopt, std::vector<std::string> aliases = {}) {
  PortCandidate c;
  c.name = "ttyACM" + std::to_string(n);
  c.device = "/dev/" + c.name;
  c.portIndex = n;
  c.usb = std::move(usb);
  c.aliases = std::move(aliases);
  return c;
}

TEST(PortEntries, ShowProductAndSerialNumberAndKeepEverythingForTheTooltip) {
  const std::string longProduct = "Programmable Interface Controller with a USB Boot Loader";  // 56 characters
  const std::string longSerial = "0123456789ABCDEF0123456789";                                 // 26
  PortCandidate pty = acm(0);
  pty.name = "ttyACMpty";  // no port number names it: the list cannot store it
  pty.portIndex = -1;
  // The product of acm(5) is exactly 32 characters but many more bytes, so it must come through
  // whole: the limit counts characters, not bytes.
  const std::vector<PortCandidate> candidates = {
      acm(0, UsbIdentity{0x04d8, 0x000b, "0001A3", "Quorn", "Tamrin"},
          {"/dev/serial/by-id/usb-Quorn_Tamrin_0001A3-if00"}),
      acm(1),
      acm(2, UsbIdentity{0x04d8, 0x000b, "", "", "Tamrin"}),
      acm(3, UsbIdentity{0x04d8, 0x000b, "7", "", ""}),
      acm(4, UsbIdentity{0x2341, 0x0043, longSerial, "", longProduct}),
      acm(5, UsbIdentity{0x04d8, 0x000b, "", "", "T\xC3\xA4mrin \xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"
                                                  "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"
                                                  "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"
                                                  "\xC3\xA4\xC3\xA4\xC3\xA4"}),  // 7 + 25 characters, 57 bytes
      pty,
  };
  const std::string ellipsis = "\xE2\x80\xA6";
  const struct {
    std::string display;
    int itemData;
    std::string serial;
    std::string details;
  } want[] = {
      {"ttyACM0 (Tamrin, S/N 0001A3)", 0, "0001A3",
       "/dev/ttyACM0\n/dev/serial/by-id/usb-Quorn_Tamrin_0001A3-if00\nUSB 04d8:000b\nQuorn\nTamrin\nS/N 0001A3"},
      {"ttyACM1", 1, "", "/dev/ttyACM1"},
      {"ttyACM2 (Tamrin)", 2, "", "/dev/ttyACM2\nUSB 04d8:000b\nTamrin"},
      {"ttyACM3 (S/N 7)", 3, "7", "/dev/ttyACM3\nUSB 04d8:000b\nS/N 7"},
      {"ttyACM4 (" + longProduct.substr(0, 32) + ellipsis + ", S/N " + longSerial.substr(0, 24) + ellipsis + ")", 4,
       longSerial, "/dev/ttyACM4\nUSB 2341:0043\n" + longProduct + "\nS/N " + longSerial},
      {"ttyACM5 (" + candidates[5].usb->product + ")", 5, "", "/dev/ttyACM5\nUSB 04d8:000b\n" + candidates[5].usb->product},
  };
  const std::vector<PortEntry> got = portEntries(candidates);
  // Stops the test on a wrong count, because the loop uses the positions of got to index want.
  ASSERT_EQ(got.size(), std::size(want)) << "the port without a number is not listed";
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].displayName, want[i].display) << i;
    EXPECT_EQ(got[i].itemData, want[i].itemData) << i;
    EXPECT_EQ(got[i].serial, want[i].serial) << i;
    EXPECT_EQ(got[i].details, want[i].details) << i;
  }
}

TEST(PortEntries, CutsNeverInsideACharacter) {
  std::string product;
  for (int i = 0; i < 40; ++i) product += "\xC3\xA4";  // 40 characters of two bytes
  // 32 characters fit, which is 64 bytes here. A cut at 32 bytes would keep just 16 of them, and a
  // cut at an odd byte would leave half a character.
  const std::vector<PortEntry> got = portEntries({acm(0, UsbIdentity{1, 2, "", "", product})});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].displayName, "ttyACM0 (" + product.substr(0, 64) + "\xE2\x80\xA6)");
}

// A device's own strings reach the list without their control characters.
TEST(PortEntries, LeaveOutControlCharactersOfTheDevicesStrings) {
  // The control bytes go and nothing takes their place: the escape byte vanishes while the
  // printable [2J behind it stays. A line feed left in the product would look like a further line
  // of details.
  const std::vector<PortEntry> got =
      portEntries({acm(0, UsbIdentity{0x04d8, 0x000b, "S\x1b[2J1", "Qu\rorn", "Tam\nrin\x07"})});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].displayName, "ttyACM0 (Tamrin, S/N S[2J1)");
  EXPECT_EQ(got[0].details, "/dev/ttyACM0\nUSB 04d8:000b\nQuorn\nTamrin\nS/N S[2J1");
}

TEST(PortList, SelectsTheEntryOfTheStoredPort) {
  const std::vector<PortEntry> ports = {{"ttyACM0", 0}, {"ttyACM2", 2}, {"ttyACM10", 10}};
  struct {
    std::vector<PortEntry> entries;
    unsigned portIndex;
    // Position in entries. The CNCA0 case covers the edge where an itemData of -1, cut to one
    // byte, would equal the stored 255.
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

TEST(PortList, FindsTheBoardByItsSerialNumberWhereverItIs) {
  // ttyACM1 has an empty serial number, so an empty search text must not be compared like the
  // others: it would find position 1 instead of -1. CNCA0 has no port number but is still found by
  // its serial.
  const std::vector<PortEntry> ports = {
      {"ttyACM0", 0, "A"}, {"ttyACM1", 1, ""}, {"ttyACM3", 3, "B"}, {"ttyACM4", 4, "B"}, {"CNCA0", -1, "C"}};
  struct {
    const char* serial;
    unsigned portIndex;
    int want;
  } const cases[] = {
      {"A", 7, 0},   // came back on another port
      {"B", 0, 2},   // two boards share the number: the first
      {"B", 4, 3},   // unless the stored port is one of them
      {"Z", 0, -1},  // not here: the stored port decides
      {"", 1, -1},   // no board remembered
      {"C", 255, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(boardEntry(ports, c.serial, c.portIndex), c.want) << c.serial << " " << c.portIndex;
}

}  // namespace
}  // namespace velmo
