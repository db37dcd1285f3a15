// Tests of the simulator's HEX preload: record placement, 14-bit words and clear errors.
#include <gtest/gtest.h>

#include <string>

#include "sim/chip.h"
#include "tests/support/temp_dir.h"

namespace velmo::sim {
namespace {

// A HEX file in a folder of the test's own, removed afterwards.
class HexFile {
 public:
  explicit HexFile(const std::string& content) : path_(dir_.write("preload.hex", content)) {}
  const std::string& path() const { return path_; }

 private:
  // Members are built in the order of their declaration, and path_ comes from dir_.write, so dir_
  // has to stay first.
  test::TempDir dir_{"sim-preload"};
  std::string path_;
};

TEST(HexPreload, PlacesProgramAndConfigurationWords) {
  // HEX addresses count bytes, so they are halved to get words: 0x0400 is word 0x200, and base
  // 0x10000 is word 0x8000, where the configuration space starts. Offset 0x0C there is word 6.
  // Data is low byte first: 78 56 gives 0x5678, kept as 0x1678.
  const HexFile file(
      ":0404000034127856E4\r\n"         // words 0x200, 0x201 (0x5678 kept to 14 bits)
      ":02000004000AF0\n"               // linear base 0xA0000 ...
      ":020000040001F9\n"               // ... replaced by 0x10000: the configuration space
      ":0400000001000200F9\n"           // user IDs 0 and 1
      ":02000C002130A1\n"               // device ID word
      ":020000021000EC\n"               // segment base 0x10000
      ":020010000700E7\n"               // configuration word 8
      ":00000001FF\n");
  ChipMemory memory;
  memory.reset(0x3023);
  std::string error;
  ASSERT_TRUE(preloadHex(memory, file.path(), error)) << error;
  EXPECT_EQ(memory.program[0x200], 0x1234);
  EXPECT_EQ(memory.program[0x201], 0x1678);
  // Words that no record names keep what reset gave them, so the preload lies on top of the erased
  // chip.
  EXPECT_EQ(memory.program[0x202], 0x3FFF);
  EXPECT_EQ(memory.config[0], 0x0001);
  EXPECT_EQ(memory.config[1], 0x0002);
  EXPECT_EQ(memory.config[2], 0x3FFF);
  EXPECT_EQ(memory.config[6], 0x3021);
  EXPECT_EQ(memory.config[8], 0x0007);
}

TEST(HexPreload, MalformedFilesAreRejectedAndLeaveMemoryUnchanged) {
  const struct {
    const char* what;
    const char* content;
    // Null marks a file that has to load; otherwise this text must occur somewhere in the error.
    const char* wantInError;
  } cases[] = {
      {"bad checksum", ":0400000034127856FF\n:00000001FF\n", "line 1: checksum"},
      {"not a record", ":00000001FF\nhello\n", nullptr},  // data after the end record is ignored
      {"missing colon", "0400000034127856E8\n", "line 1: record does not start"},
      {"bad digit", ":04000000341278G6E4\n", "not a hex digit"},
      {"count mismatch", ":0500000034127856E4\n", "byte count"},
      {"odd length", ":0400000034127856B\n", "wrong length"},
      {"unsupported type", ":020000030000FB\n:00000001FF\n", "record type 03"},
      {"address between the spaces", ":020000040000FA\n:024000000000BE\n:00000001FF\n", "address 0x4000"},
      {"address past the configuration block", ":020000040001F9\n:020040000000BE\n:00000001FF\n",
       "address 0x10040"},
      {"short extended address", ":0100000400FB\n", "must hold 2 bytes"},
      {"no end record", "\n:0400000034127856E8\n", "no end-of-file record"},
      {"error on a later line", "\n\n:0400000034127856E8\n:02\n", "line 4:"},
  };
  for (const auto& c : cases) {
    const HexFile file(c.content);
    ChipMemory memory;
    memory.reset(0x3023);
    // The copy is taken after reset, so it holds the state a rejected file has to leave behind.
    const ChipMemory before = memory;
    std::string error;
    const bool loaded = preloadHex(memory, file.path(), error);
    if (c.wantInError == nullptr) {
      EXPECT_TRUE(loaded) << c.what << ": " << error;
      continue;
    }
    EXPECT_FALSE(loaded) << c.what;
    EXPECT_NE(error.find(c.wantInError), std::string::npos) << c.what << ": " << error;
    // Some of these files hold a valid data record before the error, such as the one without an
    // end record. Nothing may therefore reach memory until the whole file has been accepted.
    EXPECT_EQ(memory.program, before.program) << c.what;
    EXPECT_EQ(memory.config, before.config) << c.what;
  }
}

TEST(HexPreload, MissingFileIsAnError) {
  ChipMemory memory;
  std::string error;
  // The path lies in a new temporary folder that has no such subfolder, so opening it has to fail.
  const test::TempDir dir("sim-preload");
  EXPECT_FALSE(preloadHex(memory, dir.file("no/such/file.hex"), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
}  // namespace velmo::sim
