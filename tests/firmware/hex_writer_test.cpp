// Tests of the Intel HEX writer: exact lines, option bits, failed writes, saving, round trips.
#include "firmware/hex_writer.h"

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "firmware/hex_reader.h"
#include "firmware/option_bits.h"
#include "firmware_test_support.h"

namespace velmo {
namespace {

using Lines = std::vector<std::string>;

// The image of the example: a few words at 0x0200, two user IDs, the chip's
// revision, device ID and configuration words.
FlashImage exampleImage() {
  FlashImage image;
  const std::uint16_t words[] = {0x3180, 0x2A10, 0x0008, 0x3FFF, 0x1234, 0x3FFF,
                                 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x0100};
  // Word 0x0200 is the first after the boot loader, and the HEX file counts in bytes, so these
  // words start at address 0x0400. The last one that is not blank is 0x0100 at word 0x020A, where
  // the program records end.
  std::copy(std::begin(words), std::end(words), image.programWords.begin() + 0x200);
  // The index is the word's offset in configuration space, and its byte address there is twice
  // that: word 5 appears in the record at 0x000A, word 7 in the one at 0x000E.
  image.configWords[0] = 0x0001;
  image.configWords[1] = 0x0002;
  image.configWords[5] = 0x2003;
  image.configWords[6] = 0x3020;
  image.configWords[7] = 0x3FE4;
  image.configWords[8] = 0x1FFF;
  return image;
}

// The image is taken by value because writeHexFile may change the one it is given. Callers can
// therefore pass the same image again with other options.
Lines write(FlashImage image, std::uint8_t saveOptions) {
  test::CapturedLines out;
  EXPECT_TRUE(writeHexFile(out, saveOptions, image));
  return out.lines;
}

TEST(HexWriter, ExampleLines) {
  const Lines config = {":020000040001F9", ":0800000001000200FF3FFF3F79", ":04000A00032020307F",
                        ":04000E00E43FFF1FAD", ":00000001FF"};
  struct Case {
    std::uint8_t saveOptions;
    Lines lines;
  };
  // Bit 0x20 keeps blank words at the end of a record: with it the first record has 16 bytes,
  // without it 10, as the three blank words after 0x1234 are dropped. Blank words before a used
  // one are written in both cases, as in the record at 0x0410. Bit 0x80 allows 32 bytes a record,
  // so all 11 words fit into one of 0x16 bytes. Bit 0x04 alone adds the user IDs but not the words
  // from 0x000A on.
  const Case cases[] = {
      {0x3C,
       {":100400008031102A0800FF3F3412FF3FFF3FFF3FBB", ":06041000FF3FFF3F000169", ":020000040001F9",
        ":0800000001000200FF3FFF3F79", ":04000A00032020307F", ":04000E00E43FFF1FAD", ":00000001FF"}},
      {0x1C,
       {":0A0400008031102A0800FF3F34127B", ":06041000FF3FFF3F000169", ":020000040001F9", ":0400000001000200F9",
        ":04000A00032020307F", ":04000E00E43FFF1FAD", ":00000001FF"}},
      {0x9C,
       {":160400008031102A0800FF3F3412FF3FFF3FFF3FFF3FFF3F000138", ":020000040001F9", ":0400000001000200F9",
        ":04000A00032020307F", ":04000E00E43FFF1FAD", ":00000001FF"}},
      {0x00, {":0A0400008031102A0800FF3F34127B", ":06041000FF3FFF3F000169", ":00000001FF"}},
      {0x24, {":100400008031102A0800FF3F3412FF3FFF3FFF3FBB", ":06041000FF3FFF3F000169", ":020000040001F9",
              ":0800000001000200FF3FFF3F79", ":00000001FF"}},
  };
  for (const auto& c : cases) EXPECT_EQ(write(exampleImage(), c.saveOptions), c.lines) << int(c.saveOptions);
}

TEST(HexWriter, BlankImage) {
  FlashImage image;
  // The record that selects configuration space is written once its options are set, even if no
  // data record follows it. With options 0x00 below it is missing as well.
  EXPECT_EQ(write(image, 0x1C), (Lines{":020000040001F9", ":00000001FF"}));
  // A last non-blank word inside the boot-loader area writes no program record.
  image.programWords[0x1F0] = 0;
  EXPECT_EQ(write(image, 0x00), (Lines{":00000001FF"}));
}

TEST(HexWriter, EntireFlashRecordCounts) {
  struct Case {
    std::uint8_t saveOptions;
    std::size_t records;
    const char* first;
  };
  // Bit 0x01 adds the boot loader and bit 0x80 doubles the record length. From word 0x0200 on
  // there are 7680 words, which makes 960 records of 8 words or 480 of 16. All 8192 words make
  // 1024 or 512.
  const Case cases[] = {
      {0x22, 960, ":10040000"}, {0x23, 1024, ":10000000"}, {0xA2, 480, ":20040000"}, {0xA3, 512, ":20000000"}};
  for (const auto& c : cases) {
    const Lines lines = write(FlashImage{}, c.saveOptions);
    ASSERT_EQ(lines.size(), c.records + 1) << int(c.saveOptions);
    EXPECT_EQ(lines.front().substr(0, 9), c.first);
    // The program memory ends at byte address 0x4000, so the last record starts 16 bytes below it
    // at 0x3FF0, or 32 bytes below at 0x3FE0.
    EXPECT_EQ(lines[c.records - 1].substr(3, 4), (c.saveOptions & 0x80) ? "3FE0" : "3FF0");
    EXPECT_EQ(lines.back(), ":00000001FF");
  }
}

TEST(HexWriter, SetBits14And15ChangesTheImage) {
  FlashImage image;
  image.programWords[0x200] = 0x1234;
  const Lines lines = write(image, 0x40 | 0x20 | 0x04);  // the copy passed to write() is changed
  // 0x1234 with the two top bits set is 0xD234, written as 34 D2. The sum 02+04+34+D2 is 0x10C,
  // and the checksum F4 brings its low byte to zero.
  EXPECT_EQ(lines[0], ":0204000034D2F4");
  EXPECT_EQ(lines[2], ":08000000FFFFFFFFFFFFFFFF00");

  // Here the caller's own image is passed. The bits are set in all of it, also in blank words and
  // in configuration words that these options do not write, so whoever needs the old values must
  // pass a copy.
  test::CapturedLines out;
  ASSERT_TRUE(writeHexFile(out, 0x40, image));
  EXPECT_EQ(image.programWords[0x200], 0xD234);
  EXPECT_EQ(image.programWords[0x1FFF], 0xFFFF);
  EXPECT_EQ(image.configWords[31], 0xFFFF);
}

TEST(HexWriter, StopsAtTheFirstFailedLine) {
  // With options 0x3C the example gives seven lines: 1 and 2 are program data, 3 selects
  // configuration space and 7 is the end record. A refusal of the very last line must be reported
  // too.
  for (int failAt : {1, 2, 3, 7}) {
    FlashImage image = exampleImage();
    test::CapturedLines out(failAt);
    EXPECT_FALSE(writeHexFile(out, 0x3C, image)) << failAt;
    EXPECT_EQ(out.calls, failAt) << "nothing is written after a failed line";
  }
}

TEST(HexWriter, RecordAtTheLimits) {
  test::CapturedLines out;
  std::uint8_t data[32];
  for (int i = 0; i < 32; ++i) data[i] = static_cast<std::uint8_t>(0xE0 + i);
  // 32 bytes from 0xFFE0 end exactly at 0xFFFF, the last address that the four address digits can
  // hold.
  ASSERT_TRUE(writeHexRecord(out, 0, 0xFFE0, 32, data));
  ASSERT_EQ(out.lines.size(), 1u);
  // One colon, 2 digits of length, 4 of address, 2 of type, 64 of data and 2 of checksum are 75
  // characters. CapturedLines has cut off CR LF, so 2 are added, which gives 77.
  EXPECT_EQ(out.lines[0].size() + 2, kMaxHexLine);
  EXPECT_EQ(out.lines[0].substr(0, 9), ":20FFE000");

  // Only the low 14 bits decide whether a word is blank, so 0x7FFF and 0xFFFF count as blank like
  // 0x3FFF. Leaving such a record out is a success, not a failed write.
  const std::uint16_t blanks[4] = {0x3FFF, 0xFFFF, 0x7FFF, 0x3FFF};
  EXPECT_TRUE(writeDataRecord(out, 0x00, 0x0400, 8, blanks));
  EXPECT_EQ(out.lines.size(), 1u) << "a record of blank words is not written";
}

// --- saving to a file ---

class SaveHexFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The options used with this image do not contain 0x40, so saving leaves it as it is and a test
  // can save it several times.
  FlashImage image = exampleImage();
  const std::string expected =
      ":100400008031102A0800FF3F3412FF3FFF3FFF3FBB\r\n:06041000FF3FFF3F000169\r\n:020000040001F9\r\n"
      ":0800000001000200FF3FFF3F79\r\n:04000A00032020307F\r\n:04000E00E43FFF1FAD\r\n:00000001FF\r\n";
};

TEST_F(SaveHexFile, WritesTheFile) {
  const std::string path = dir.file("out.hex");
  ASSERT_EQ(saveHexFile(path, image, 0x3C), rc::kOk);
  EXPECT_EQ(test::readFile(path), expected);
  // Saving again replaces the content.
  ASSERT_EQ(saveHexFile(path, image, 0x00), rc::kOk);
  // This text is shorter than the first one, so a file that was overwritten without being cut
  // would still show the end of the old content.
  EXPECT_EQ(test::readFile(path),
            ":0A0400008031102A0800FF3F34127B\r\n:06041000FF3FFF3F000169\r\n:00000001FF\r\n");
}

TEST_F(SaveHexFile, CannotCreate) {
  EXPECT_EQ(saveHexFile(dir.file("no/such/folder/out.hex"), image, 0x3C), rc::kCannotCreateFile);
  EXPECT_EQ(saveHexFile(dir.file(""), image, 0x3C), rc::kCannotCreateFile);
  EXPECT_EQ(saveHexFile("", image, 0x3C), rc::kCannotCreateFile);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("")));
}

#ifndef _WIN32
// The file-size limit makes the system refuse writes beyond a few lines, as a
// full disk would; the limit is lifted again before the test ends.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process when a write goes beyond the limit. With the signal
    // ignored the write fails with an error instead, which is what the save has to handle.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    // The limit is lifted before the signal gets its old handling back; the other way round, a
    // write in between could still end the process.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
  bool set_ = false;
};

std::vector<std::string> namesIn(const test::TempDir& dir) { return test::namesIn(dir.path()); }

// Sets the umask for the guard's lifetime.
class Umask {
 public:
  // umask() sets the new mask and returns the one before, so a single call both changes and saves
  // it.
  explicit Umask(mode_t m) : saved_(::umask(m)) {}
  ~Umask() { ::umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

TEST_F(SaveHexFile, WriteFailureKeepsTheFileItWouldReplace) {
  const std::string old = ":00000001FF\r\n";
  const std::string existing = dir.write("existing.hex", old);
  const std::string target = dir.write("target.hex", old);
  const std::string link = dir.file("link.hex");
  std::filesystem::create_symlink("target.hex", link);
  const std::string fresh = dir.file("fresh.hex");
  for (const std::string& path : {existing, link, fresh}) {
    ResultCode r;
    {
      // The whole text has 171 bytes, so 60 are passed within the second line. The limit applies
      // to the whole process, so the inner braces lift it before the checks write any message of
      // their own.
      FileSizeLimit limit(60);
      ASSERT_TRUE(limit.set());
      r = saveHexFile(path, image, 0x3C);
    }
    EXPECT_EQ(r, rc::kCannotCreateFile) << path;
  }
  EXPECT_EQ(test::readFile(existing), old);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(test::readFile(target), old) << "the file the link names is kept too";
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"existing.hex", "link.hex", "target.hex"}))
      << "no temporary file is left";
}

TEST_F(SaveHexFile, ReplacesTheFileALinkNamesWithItsMode) {
  // The mask would turn 0604 into 0600 and 0660 into 0640. The modes expected below can therefore
  // only come from copying the old file's mode, not from creating a file with it.
  Umask umask(027);
  const std::string existing = dir.write("existing.hex", "old");
  ASSERT_EQ(::chmod(existing.c_str(), 0604), 0);
  const std::string target = dir.write("target.hex", "old");
  ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
  std::filesystem::create_directory(dir.file("sub"));
  const std::string link = dir.file("sub/link.hex");
  // The target has to be looked up from sub, where the link lies; taken from the current folder,
  // the name would lead elsewhere.
  std::filesystem::create_symlink("../target.hex", link);       // relative to the link's folder
  const std::string chain = dir.file("chain.hex");
  std::filesystem::create_symlink(link, chain);                 // a link to a link
  const std::string dangling = dir.file("dangling.hex");
  std::filesystem::create_symlink("later.hex", dangling);       // names a file not made yet
  struct Case {
    std::string path;     // saved to
    std::string file;     // the regular file that gets the content
    unsigned mode;
  };
  const Case cases[] = {
      {dir.file("new.hex"), dir.file("new.hex"), 0640},  // 0666 less the umask
      {existing, existing, 0604},
      {link, target, 0660},
      {chain, target, 0660},
      {dangling, dir.file("later.hex"), 0640},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(saveHexFile(c.path, image, 0x3C), rc::kOk) << c.path;
    EXPECT_EQ(test::readFile(c.file), expected) << c.path;
    struct stat st {};
    // lstat does not follow links, so a link standing where the regular file is expected would be
    // noticed.
    ASSERT_EQ(::lstat(c.file.c_str(), &st), 0) << c.file;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.file;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
  }
  for (const std::string& l : {link, chain, dangling}) EXPECT_TRUE(std::filesystem::is_symlink(l)) << l;
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"chain.hex", "dangling.hex", "existing.hex", "later.hex",
                                                    "new.hex", "sub", "target.hex"}));
}

TEST_F(SaveHexFile, ReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to someone else";
  const std::string path = dir.write("theirs.hex", "old");
  // The user and group numbers differ from each other, so that mixing them up would show. They
  // need not belong to an account.
  ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
  ASSERT_EQ(saveHexFile(path, image, 0x3C), rc::kOk);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(test::readFile(path), expected);
}

TEST_F(SaveHexFile, WriteProtectedFileIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any file";
  const std::string path = dir.write("kept.hex", "old");
  // The folder stays writable, so renaming a new file over this one would succeed. The save has to
  // respect the protection of the file itself.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(saveHexFile(path, image, 0x3C), rc::kCannotCreateFile);
  EXPECT_EQ(test::readFile(path), "old");
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"kept.hex"}));
}

TEST_F(SaveHexFile, FifoIsWrittenDirectly) {
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without a reader the save fails at once instead of waiting for one.
  EXPECT_EQ(saveHexFile(fifo, image, 0x3C), rc::kCannotCreateFile);

  // O_NONBLOCK lets the reading end open without a writer. It must be open before the save and
  // stay open until the read, since the same thread does both and the pipe holds the text in
  // between.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(saveHexFile(fifo, image, 0x3C), rc::kOk);  // the text fits the pipe's buffer
  std::string got(4096, '\0');
  const ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  ASSERT_GT(n, 0);
  got.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(got, expected);
  struct stat st {};
  // Renaming a finished file into place would have turned the FIFO into a regular file.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"pipe"}));
}

TEST_F(SaveHexFile, FullDeviceIsReportedAndLeftAlone) {
  struct stat st {};
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full here";
  // Each write to this device fails as if the disk were full. It must still be a character device
  // afterwards, which matters when the tests run as root and could replace it.
  EXPECT_EQ(saveHexFile("/dev/full", image, 0x3C), rc::kCannotCreateFile);
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}
#endif  // POSIX file-size limits and /dev/full

#ifdef _WIN32
// Another program holds the file open without sharing it: it cannot be
// replaced, and it is left as it was, with nothing beside it.
TEST_F(SaveHexFile, FileHeldOpenIsNotReplaced) {
  const std::string path = dir.write("held.hex", "old");
  // A share mode of 0 keeps others from opening the file for reading, writing or deleting while
  // the handle lives. It is closed before the content is read back, and the second save then shows
  // that the handle was the only obstacle.
  HANDLE held = CreateFileW((dir.path() / "held.hex").wstring().c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(saveHexFile(path, image, 0x3C), rc::kCannotCreateFile);
  CloseHandle(held);
  EXPECT_EQ(test::readFile(path), "old");
  ASSERT_EQ(saveHexFile(path, image, 0x3C), rc::kOk);
  EXPECT_EQ(test::readFile(path), expected);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"held.hex"}) << "no temporary file is left";
  EXPECT_EQ(saveHexFile("NUL", image, 0x3C), rc::kOk) << "a device is written directly";
}
#endif

// --- write, then read back ---

TEST(HexRoundTrip, WrittenFilesLoadIntoTheSameImage) {
  FlashImage source;
  for (std::size_t w = 0; w < kProgramWords; ++w) {
    // Boot-loader words, a blank gap and a single word in a blank block, and
    // blank memory after word 0x1000.
    if (w < 0x1000 && (w % 97) != 5 && !(w >= 0x400 && w < 0x460)) source.programWords[w] = (w * 0x1F3) & 0x3FFF;
  }
  // This word lies inside the blank stretch from 0x400 to 0x45F. Its value is 0, so it also shows
  // that zero is treated as data and not as blank.
  source.programWords[0x440] = 0x0000;
  source.configWords = exampleImage().configWords;
  // User ID 2 stays blank between used ones, so a gap within the user IDs is covered too.
  source.configWords[3] = 0x2ABC;

  // The values with bit 0x40, 0x7D and 0xFF, write words with the two top bits set. The result is
  // still compared with the unchanged source, so the reader has to drop these bits.
  for (std::uint8_t saveOptions : {0x3C, 0x1C, 0x00, 0x9C, 0xBC, 0x3F, 0x23, 0x7D, 0x04, 0xFF}) {
    FlashImage written = source;
    test::CapturedLines out;
    ASSERT_TRUE(writeHexFile(out, saveOptions, written));
    std::string text;
    // CapturedLines has removed the line ends, so they are put back to give the text a file would
    // hold.
    for (const auto& l : out.lines) text += l + "\r\n";

    // Read as Verify does, against the chip the configuration came from.
    FlashImage loaded;
    loaded.configWords = source.configWords;
    // The user IDs are blanked so that a match further down can only come from the file. The other
    // configuration words already equal the source and are not compared afterwards.
    loaded.configWords[0] = loaded.configWords[1] = loaded.configWords[2] = loaded.configWords[3] = 0x3FFF;
    int line = 1;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    ASSERT_EQ(parseHex(HexCursor{p, p + text.size()}, 0x61, 9, loaded, line), 0) << int(saveOptions);
    EXPECT_EQ(line, static_cast<int>(out.lines.size()));

    const bool bootLoader = saveOptions & opt::kSaveIncludeBootLoader;
    for (std::size_t w = 0; w < kProgramWords; ++w) {
      // Words that the options leave out of the file must stay erased in the loaded image, even
      // though the source has data there.
      const std::uint16_t want = (w < kBootLoaderWords && !bootLoader) ? kErasedWord : source.programWords[w];
      ASSERT_EQ(loaded.programWords[w], want) << "word " << w << " options " << int(saveOptions);
    }
    const bool userIds = saveOptions & opt::kSaveUserId;
    EXPECT_EQ(loaded.userIdFromFile, userIds);
    for (std::size_t k = 0; k < kUserIdWords; ++k)
      EXPECT_EQ(loaded.configWords[k], userIds ? source.configWords[k] : kErasedWord) << k;
  }
}

}  // namespace
}  // namespace velmo
