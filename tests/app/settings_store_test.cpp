// The settings file: first start, the stored-value rules, the atomic save, and what is not a plain file.
#include "app/settings_store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/sys_calls.h"
#include "base/unique_fd.h"
#include "tests/support/faulty_calls.h"
#include "tests/support/temp_dir.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Exercises loading and saving of the settings file, from its text form up to failures of the
// disk. The text tests call the conversions directly; the fixture tests work on a file in a
// temporary folder and then look at content, mode and leftovers. startValues gives the record that
// stored values are laid over, so a refused value shows up as the start value. hexOf turns a
// record into its Config digits, which lets one string comparison cover the stored record. Failing
// or forbidden system calls come from a substitute installed for the length of one save.
ConfigRecord startValues() {
  ConfigRecord r;
  r.setOptionDefaults();
  return r;
}

// Goes through the real file text and cuts out what stands between Config= (7 characters) and the
// end of that line. The other two texts are passed empty, so neither can bring a Config= of its
// own.
std::string hexOf(const ConfigRecord& r) {
  std::string text = settingsFileText(r, "", "");
  std::size_t at = text.find("Config=") + 7;
  return text.substr(at, text.find('\n', at) - at);
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    // The folder quorn is not made here, so a test that saves first also checks that saving
    // creates it.
    file_ = (dir_ / "quorn" / "velmo.conf").string();
  }
  // The stream is a temporary, closed at the end of its statement, so the text is in the file when
  // the function returns.
  void writeFile(const std::string& text) {
    fs::create_directories(fs::path(file_).parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  std::string readFile() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Lists hidden names too, so a forgotten temporary file shows whatever it is called. The order
  // is up to the file system, which does not matter while one name is expected.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(file_).parent_path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  // Must stay before dir_, which is initialised from it: members are initialised in the order of
  // declaration.
  test::TempDir tmp_{"velmo-settings"};
  const fs::path dir_ = tmp_.path();
  std::string file_;
};

TEST(SettingsTextTest, ConfigIsTheRecordInHexInRecordOrder) {
  ConfigRecord r = startValues();
  EXPECT_EQ(hexOf(r), "000000000000000000003CFF7D0A");
  // The flags land in the sixth byte and the address in the next two, low byte first: 0x000C is
  // stored as 0C00.
  r.addressFlags = 0x07;
  r.currentAddress = 0x000C;
  EXPECT_EQ(hexOf(r), "0000000000070C0000003CFF7D0A");
}

// Stored bytes overlay the record from its start and the rest keeps the start values. A Config
// that is too long, has an odd number of digits or a wrong digit is dropped as a whole, so 80FZ
// does not even store its good 80.
TEST(SettingsTextTest, StoredValueRules) {
  const std::string path259(259, 'p');
  // 259 characters in 518 bytes: the limit for the path counts characters.
  std::string umlautPath259;
  for (int i = 0; i < 259; ++i) umlautPath259 += "ä";
  struct {
    const char* what;
    std::string text;
    std::string wantConfig;
    std::string wantPath;
  } const cases[] = {
      {"4 bytes move the window only", "Config=80FF38FF\n", "80FF38FF0000000000003CFF7D0A", ""},
      {"15 bytes are ignored", "Config=0102030405060708090A0B0C0D0E0F\n",
       "000000000000000000003CFF7D0A", ""},
      {"14 bytes, lower case", "Config=0000000000070c0000003cff7d0a\n",
       "0000000000070C0000003CFF7D0A", ""},
      {"odd digit count", "Config=80F\n", "000000000000000000003CFF7D0A", ""},
      {"not hex", "Config=80FZ\n", "000000000000000000003CFF7D0A", ""},
      {"CR LF endings and blanks", "Caption=Velmo\r\n Config = 0100\r\nHexFileName=/a b.hex\r\n",
       "010000000000000000003CFF7D0A", "/a b.hex"},
      {"path of 259 characters", "HexFileName=" + path259 + "\n", "000000000000000000003CFF7D0A",
       path259},
      {"path of 260 characters", "HexFileName=" + path259 + "q\n",
       "000000000000000000003CFF7D0A", ""},
      {"259 two-byte characters", "HexFileName=" + umlautPath259,
       "000000000000000000003CFF7D0A", umlautPath259},
      {"malformed lines skipped", "garbage\n=\nConfig\n\nhexfilename=/x.hex\nCaption=/y.hex\n",
       "000000000000000000003CFF7D0A", "/x.hex"},
  };
  for (const auto& c : cases) {
    ConfigRecord r = startValues();
    std::string path;
    applySettingsFileText(c.text, r, path);
    EXPECT_EQ(hexOf(r), c.wantConfig) << c.what;
    EXPECT_EQ(path, c.wantPath) << c.what;
  }
}

// The XDG folder counts when it is an absolute path; unset, empty or relative, it gives way to
// .config in the home folder. Without a home folder there is no path, and the result is empty.
TEST(SettingsTextTest, FilePathFromEnvironment) {
  struct {
    const char* xdg;
    const char* home;
    std::string want;
  } const cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/quorn/velmo.conf"},
      {"", "/home/u", "/home/u/.config/quorn/velmo.conf"},
      {"relative/cfg", "/home/u", "/home/u/.config/quorn/velmo.conf"},
      {nullptr, "/home/u", "/home/u/.config/quorn/velmo.conf"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settingsFilePath(c.xdg, c.home), c.want) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST_F(SettingsFileTest, FirstStartKeepsStartValuesThenSaveStoresAllThree) {
  ConfigRecord r = startValues();
  std::string path;
  EXPECT_FALSE(loadSettings(r, path, file_));
  EXPECT_EQ(hexOf(r), "000000000000000000003CFF7D0A");
  EXPECT_EQ(path, "");

  ASSERT_TRUE(saveSettings(r, path, "Velmo", file_));
  EXPECT_EQ(readFile(), "Caption=Velmo\nConfig=000000000000000000003CFF7D0A\nHexFileName=\n");
  struct stat st {};
  ASSERT_EQ(::stat(fs::path(file_).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsFileTest, SavedValuesComeBackAsTheyWere) {
  ConfigRecord saved = startValues();
  saved.windowLeft = -1920;  // a monitor left of the primary one
  saved.windowTop = -8;
  saved.portIndex = 6;
  saved.addressFlags = 0x21;
  saved.currentAddress = 0x8006;
  // Its two bytes differ, so a byte order that is not the same in both directions would show.
  saved.writeValue = 0xBEEF;
  saved.programOptions = 0x81;
  saved.autoReadTicks = 50;
  const std::string hexPath = "/home/jörg/Firmware mit Leerzeichen/blink.hex";
  ASSERT_TRUE(saveSettings(saved, hexPath, "Velmo", file_));

  ConfigRecord loaded = startValues();
  std::string path;
  ASSERT_TRUE(loadSettings(loaded, path, file_));
  EXPECT_EQ(encodeConfigRecord(loaded), encodeConfigRecord(saved));
  EXPECT_EQ(loaded.windowLeft, -1920);
  EXPECT_EQ(path, hexPath);
}

TEST_F(SettingsFileTest, SaveReplacesTheFileAndLeavesNoTemporary) {
  writeFile("Caption=Old\nConfig=FFFF\nHexFileName=/old.hex\n");
  ::chmod(file_.c_str(), 0644);
  ConfigRecord r = startValues();
  ASSERT_TRUE(saveSettings(r, "/new.hex", "Velmo", file_));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"velmo.conf"});
  EXPECT_EQ(readFile(), "Caption=Velmo\nConfig=000000000000000000003CFF7D0A\nHexFileName=/new.hex\n");
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SettingsFileTest, FailedSaveIsSilentAndLeavesNoTemporary) {
  // A folder where the file should be: the rename fails.
  fs::create_directories(file_);
  EXPECT_FALSE(saveSettings(startValues(), "", "Velmo", file_));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"velmo.conf"});
  EXPECT_TRUE(fs::is_directory(file_));

  // A regular file where the folder should be: nothing can be created.
  std::ofstream(dir_ / "plain") << "x";
  EXPECT_FALSE(saveSettings(startValues(), "", "Velmo", (dir_ / "plain" / "velmo.conf").string()));
}

TEST_F(SettingsFileTest, LinkedSettingsFileStaysALink) {
  fs::path real = dir_ / "dotfiles" / "velmo.conf";
  fs::create_directories(real.parent_path());
  std::ofstream(real) << "Config=01\n";
  fs::create_directories(fs::path(file_).parent_path());
  fs::create_symlink(real, file_);

  ConfigRecord r = startValues();
  r.portIndex = 3;
  ASSERT_TRUE(saveSettings(r, "", "Velmo", file_));
  EXPECT_TRUE(fs::is_symlink(file_));
  ConfigRecord loaded = startValues();
  std::string path;
  // Read through the real path, not the link, to show that the target got the new content.
  ASSERT_TRUE(loadSettings(loaded, path, real.string()));
  EXPECT_EQ(loaded.portIndex, 3);
}

TEST_F(SettingsFileTest, TextsThatWouldBreakTheirLineAreLeftOut) {
  ConfigRecord r = startValues();
  // Written as it is, the path would add a second Config line and move the window. The affected
  // lines are dropped whole rather than cut at the break, and the save still succeeds.
  ASSERT_TRUE(saveSettings(r, "/a.hex\nConfig=FFFFFFFF", "Vel\nmo", file_));
  ConfigRecord loaded = startValues();
  std::string path;
  ASSERT_TRUE(loadSettings(loaded, path, file_));
  EXPECT_EQ(hexOf(loaded), "000000000000000000003CFF7D0A");
  EXPECT_EQ(path, "");
  EXPECT_EQ(readFile(), "Config=000000000000000000003CFF7D0A\n");
}

TEST_F(SettingsFileTest, SomethingElseAtThePathIsNotRead) {
  fs::create_directories(fs::path(file_).parent_path());
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);  // must not block the start
  ConfigRecord r = startValues();
  std::string path;
  // Opening a FIFO for reading normally waits for a writer, and here none will come.
  EXPECT_FALSE(loadSettings(r, path, file_));
  // The FIFO has to go first, because writeFile would otherwise open it and wait for a reader.
  fs::remove(file_);

  // Larger than loading accepts. The good first line must not count either: the file is refused
  // whole, not read up to a limit.
  writeFile("HexFileName=/big.hex\n" + std::string(70 * 1024, '#'));
  EXPECT_FALSE(loadSettings(r, path, file_));
  EXPECT_EQ(path, "");
  EXPECT_EQ(hexOf(r), "000000000000000000003CFF7D0A");
}

// Saving and loading draw the line differently: saving leaves out an empty text or one with a line
// break, while loading takes at most 255 characters and ignores a longer text.
TEST_F(SettingsFileTest, TheBoardSerialIsAnAddedValueBesideTheThree) {
  const std::string serial255(255, 's');
  struct {
    const char* what;
    std::string serial;
    std::string wantLine;    // in the file after saving
    std::string wantLoaded;  // what loading gives back
  } const cases[] = {
      {"a serial number", "0001A3", "BoardSerial=0001A3\n", "0001A3"},
      {"none: no line", "", "", ""},
      {"blanks kept", " S 1 ", "BoardSerial= S 1 \n", " S 1 "},
      {"255 characters", serial255, "BoardSerial=" + serial255 + "\n", serial255},
      {"256 characters are written but not taken", serial255 + "t", "BoardSerial=" + serial255 + "t\n", ""},
      {"a line break would make another line", "1\nConfig=FFFF", "", ""},
  };
  for (const auto& c : cases) {
    ConfigRecord r = startValues();
    ASSERT_TRUE(saveSettings(r, "/a.hex", "Velmo", AddedSettings{c.serial}, file_)) << c.what;
    EXPECT_EQ(readFile(), "Caption=Velmo\nConfig=000000000000000000003CFF7D0A\nHexFileName=/a.hex\n" + c.wantLine)
        << c.what;
    ConfigRecord loaded = startValues();
    std::string path;
    // Filled beforehand, to tell a value that was not taken from one that was loaded as empty.
    AddedSettings added{"left over"};
    ASSERT_TRUE(loadSettings(loaded, path, added, file_)) << c.what;
    EXPECT_EQ(added.boardSerial, c.wantLoaded.empty() ? "left over" : c.wantLoaded) << c.what;
    EXPECT_EQ(hexOf(loaded), "000000000000000000003CFF7D0A") << c.what;
    EXPECT_EQ(path, "/a.hex") << c.what;
  }

  // A store of an older kind, without the value; and the three values alone still load.
  writeFile("Config=0100\nboardserial=X1\n");
  ConfigRecord r = startValues();
  std::string path;
  ASSERT_TRUE(loadSettings(r, path, file_));
  // The low byte comes first, so 0100 is 1, not 256.
  EXPECT_EQ(r.windowLeft, 1);
  AddedSettings added;
  ASSERT_TRUE(loadSettings(r, path, added, file_));
  EXPECT_EQ(added.boardSerial, "X1") << "names match without regard to case";
}

// The save goes through the system-call seam: a step that fails keeps the
// old file whole and leaves nothing beside it.
TEST_F(SettingsFileTest, ASaveThatFailsAtAnyStepKeepsTheOldFile) {
  using test::Call;
  using test::Fault;
  // A fault names the call, the first occurrence that fails, how many fail from there on, and the
  // error. For the write that writes nothing this lasts forever, so a writer that simply repeats
  // would never finish.
  const struct {
    const char* name;
    Fault fault;
  } cases[] = {
      {"the sync fails", {Call::fsync, 1, test::kForever, EIO}},
      {"the disk is full", {Call::write, 1, test::kForever, ENOSPC}},
      {"a write writes nothing", {Call::write, 1, test::kForever, test::kNothing}},
      {"closing reports a late write error", {Call::close, 1, 1, EIO}},
      {"the rename fails", {Call::rename, 1, test::kForever, EIO}},
      {"the mode cannot be kept", {Call::fchmod, 1, test::kForever, EPERM}},
  };
  const std::string old = "Caption=Old\nConfig=0100\nHexFileName=/old.hex\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(old);
    test::FaultyCalls faulty(c.fault);
    bool saved = true;
    {
      sys::ScopedSystemCalls use(faulty);
      saved = saveSettings(startValues(), "/new.hex", "Velmo", file_);
    }
    // Without this check, a save that failed for another reason would pass as a handled fault.
    EXPECT_GT(faulty.fired(), 0) << "the fault never came";
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(), old);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"velmo.conf"});
    EXPECT_TRUE(faulty.stillOpen().empty()) << "every descriptor is closed";
  }
}

// A settings file that is a link to a device or FIFO writes into it: the
// device stays a device. The seam refuses every change outside the test's
// folder, so /dev/null is safe even from a writer that would replace it.
TEST_F(SettingsFileTest, ALinkToADeviceOrFifoIsWrittenIntoNotReplaced) {
  fs::create_directories(fs::path(file_).parent_path());
  for (bool toFifo : {false, true}) {
    SCOPED_TRACE(toFifo ? "a FIFO" : "/dev/null");
    // Removes the link of the round before, not what it points at.
    fs::remove(file_);
    const std::string fifo = (dir_ / "settings.fifo").string();
    UniqueFd reader;
    if (toFifo) {
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      // The reader must be there first: a FIFO opened for writing without one waits, or fails with
      // ENXIO. O_NONBLOCK keeps this open itself from waiting for a writer.
      reader.reset(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      ASSERT_TRUE(reader);
    }
    const std::string device = toFifo ? fifo : "/dev/null";
    fs::create_symlink(device, file_);

    test::ConfinedCalls confined(tmp_.text());
    bool saved = false;
    {
      sys::ScopedSystemCalls use(confined);
      saved = saveSettings(startValues(), "/a.hex", "Velmo", file_);
    }
    EXPECT_TRUE(saved);
    EXPECT_EQ(confined.refused(), 0) << "nothing outside the folder was to change";
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"velmo.conf"});
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    EXPECT_TRUE(toFifo ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode));
    if (toFifo) {
      char buf[256] = {};
      // The text is far smaller than a pipe holds, so it could wait there unread. That needs the
      // reader to stay open during the save.
      const ssize_t n = ::read(reader.get(), buf, sizeof buf);
      EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0),
                "Caption=Velmo\nConfig=000000000000000000003CFF7D0A\nHexFileName=/a.hex\n");
      fs::remove(fifo);
    }
  }
}

// Root's settings in a shared folder, as a link another user planted there:
// not followed, nothing saved, the file it points at untouched.
TEST_F(SettingsFileTest, ALinkNobodyPlantedInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a link as the user nobody (runuser)";
  ASSERT_EQ(::chmod(tmp_.text().c_str(), 0755), 0);  // nobody may pass through
  const fs::path shared = dir_ / "quorn";
  fs::create_directories(shared);
  // Everyone may write here, and the sticky bit keeps users from removing each other's entries:
  // the setting in which a link's owner matters.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string victim = (dir_ / "victim").string();
  test::writeFile(victim, "precious");
  const std::string planting = "runuser -u nobody -- ln -s '" + victim + "' '" + file_ + "'";
  ASSERT_EQ(std::system(planting.c_str()), 0) << planting;

  EXPECT_FALSE(saveSettings(startValues(), "/a.hex", "Velmo", file_));
  EXPECT_EQ(test::readFile(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"velmo.conf"});
}

}  // namespace
}  // namespace velmo
