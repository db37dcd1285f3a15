// The file layer under the HEX reader and writer: on POSIX, faults through the system-call seam.
#include "firmware/file_io.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sys_calls.h"
#include "tests/support/faulty_calls.h"
#endif

#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"
#include "firmware_test_support.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

using test::namesIn;

using test::Call;
using test::Fault;
using test::FaultyCalls;
using test::kForever;
using test::kNothing;
using test::kShort;

using test::smallImage;

// Success here means that open() hides the fault: an interrupted call is repeated, and short reads
// are joined until the text is complete. A refusal, a read error or an early end of file must make
// it return false. Either way no descriptor may stay open.
TEST(FileContentFaults, ReadsTheWholeFileOrNothing) {
  struct Case {
    const char* name;
    Fault fault;
    bool ok;
  };
  const Case cases[] = {
      {"open interrupted", {Call::open, 1, 2, EINTR, 0}, true},
      {"reads interrupted", {Call::read, 1, 3, EINTR, 0}, true},
      {"short reads", {Call::read, 1, kForever, kShort, 0}, true},
      {"open refused", {Call::open, 1, kForever, EACCES, 0}, false},
      {"I/O error on the first read", {Call::read, 1, kForever, EIO, 0}, false},
      {"the file is empty by the time it is read", {Call::read, 1, 1, kNothing, 0}, false},
  };
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // One data record and the end record. The data record puts the bytes 05 2A at byte address
  // 0x0400, which is word 0x0200 = 0x2A05, low byte first. FileContent does not parse them; the
  // bytes only have to come back unchanged, CR LF included.
  const std::string text = ":02040000052ACB\r\n:00000001FF\r\n";
  const std::string path = dir.write("in.hex", text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner braces because fired() and stillOpen() are asked after the seam
    // has been left. A new one for each case starts the count of calls afresh.
    FaultyCalls faulty(c.fault);
    FileContent content;
    bool ok;
    {
      sys::ScopedSystemCalls use(faulty);
      ok = content.open(path);
    }
    // Without this check a case that expects success would also pass if its fault were never
    // reached, and would then prove nothing about recovery.
    EXPECT_GT(faulty.fired(), 0) << "the fault never came";
    EXPECT_EQ(ok, c.ok);
    EXPECT_TRUE(faulty.stillOpen().empty()) << "the file is closed";
    if (c.ok) { EXPECT_EQ(std::string(content.begin(), content.end()), text); }
  }
}

// Every failed step hands back the path as given, our word for the cause and
// the system's own error; the next success clears it.
TEST(FileFailures, NameThePathTheCauseAndTheSystemError) {
  using Kind = FileFailure::Kind;
  struct Case {
    const char* name;
    bool save;  // saveHexFile, else loadHexFile
    // The last member is left out where a row does not need it. Two open rows give O_WRONLY there,
    // which singles out the opening of the existing target from the opening of a new file beside
    // it.
    Fault fault;
    Kind kind;
    // The errno the failure must carry. It is 0 where no call reported an error: a write that
    // takes no bytes and a read that finds none are judged by their count alone.
    int systemError;
  };
  // The kind depends on the step as well as on the errno. EIO is WriteFailed in a save but
  // ReadFailed in a load, while ENOSPC is DiskFull whether the write or the later fsync reports
  // it. EXDEV has no kind of its own and ends as WriteFailed.
  const Case cases[] = {
      {"disk full at the write", true, {Call::write, 1, kForever, ENOSPC}, Kind::DiskFull, ENOSPC},
      {"folder refuses the new file", true, {Call::open, 1, kForever, EACCES}, Kind::Permission, EACCES},
      {"file may not be written", true, {Call::open, 1, 1, EACCES, O_WRONLY}, Kind::Permission, EACCES},
      {"a folder where the file would go", true, {Call::open, 1, 1, EISDIR, O_WRONLY}, Kind::Folder, EISDIR},
      {"read-only file system", true, {Call::open, 1, kForever, EROFS}, Kind::ReadOnly, EROFS},
      {"a write that writes nothing", true, {Call::write, 1, 1, kNothing}, Kind::WriteFailed, 0},
      {"I/O error at fsync", true, {Call::fsync, 1, kForever, EIO}, Kind::WriteFailed, EIO},
      {"disk full told by fsync", true, {Call::fsync, 1, kForever, ENOSPC}, Kind::DiskFull, ENOSPC},
      {"I/O error at close", true, {Call::close, 1, 1, EIO}, Kind::WriteFailed, EIO},
      {"rename across file systems", true, {Call::rename, 1, kForever, EXDEV}, Kind::WriteFailed, EXDEV},
      {"mode cannot be copied", true, {Call::fchmod, 1, kForever, EPERM}, Kind::Permission, EPERM},
      {"no such file", false, {Call::open, 1, kForever, ENOENT, 0}, Kind::Missing, ENOENT},
      {"file may not be read", false, {Call::open, 1, kForever, EACCES, 0}, Kind::Permission, EACCES},
      {"too large to be opened", false, {Call::open, 1, kForever, EOVERFLOW, 0}, Kind::TooLarge, EOVERFLOW},
      {"a folder read as a file", false, {Call::read, 1, kForever, EISDIR, 0}, Kind::Folder, EISDIR},
      {"I/O error at a read", false, {Call::read, 1, kForever, EIO, 0}, Kind::ReadFailed, EIO},
      {"empty by the time it is read", false, {Call::read, 1, 1, kNothing, 0}, Kind::Empty, 0},
  };
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // The input must be a valid HEX file, because the load is repeated without the fault further
  // down and has to succeed then.
  const std::string in = dir.write("in.hex", ":02040000052ACB\r\n:00000001FF\r\n");
  const std::string out = dir.write("out.hex", ":00000001FF\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyCalls faulty(c.fault);
    FlashImage image = smallImage();
    int line = 0;
    // The start values match none of the expected results, so a kind, an error of 0 or a path that
    // the call failed to fill in would show up.
    FileFailure failure{Kind::None, -1, "untouched"};
    // Read anew in each round, as the save without a fault at the end of an earlier round has
    // replaced out.hex. It is read before the seam is in place, so that the fault cannot hit the
    // test's own reading.
    const std::string before = test::readFile(out);
    ResultCode r;
    {
      sys::ScopedSystemCalls use(faulty);
      r = c.save ? saveHexFile(out, image, 0x3C, &failure) : loadHexFile(in, 0, 0, image, line, nullptr, &failure);
    }
    EXPECT_GT(faulty.fired(), 0) << "the fault never came";
    // The result code is the same for every cause and tells only whether a save or a load failed.
    // What went wrong is found in the FileFailure alone.
    EXPECT_EQ(r, c.save ? rc::kCannotCreateFile : rc::kCannotLoadFile);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.systemError, c.systemError);
    EXPECT_EQ(failure.path, c.save ? out : in);
    EXPECT_TRUE(faulty.stillOpen().empty()) << "every descriptor is closed";
    EXPECT_EQ(test::readFile(out), before) << "the old file stays";
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.hex", "out.hex"})) << "no temporary file is left";

    // The same calls without the fault: nothing to tell.
    FlashImage again = smallImage();
    // The failure object still holds the error from above and is passed on without a reset, so
    // None and 0 below can only come from the successful call. The image is a new one, as both
    // functions take it by reference and may change it.
    r = c.save ? saveHexFile(out, again, 0x3C, &failure) : loadHexFile(in, 0, 0, again, line, nullptr, &failure);
    // A save answers rc::kOk and a load rc::kSuccessful; the test for a result that is not
    // negative serves both.
    EXPECT_GE(r, 0);
    EXPECT_EQ(failure.kind, Kind::None);
    EXPECT_EQ(failure.systemError, 0);
  }
}

// Save flash and velmo-cli read: the records of a whole chip leave in one
// write, not one per record.
TEST(SaveHexFile, WritesTheRecordsOfAWholeChipInOneWrite) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  FlashImage image;
  // Each word holds its own address, for example 0x0A00 at word 0x0A00, so a record loaded to the
  // wrong place cannot compare equal.
  for (std::size_t w = 0; w < kProgramWords; ++w) image.programWords[w] = static_cast<std::uint16_t>(w & 0x3FFF);
  // Every word from 0x0400 on, 16 bytes a record, blank words written: 960 data records.
  constexpr std::uint8_t kEntireFlashWithGaps = opt::kSaveEntireFlash | opt::kSaveGaps;
  // The fault is set so far off that it does not come; the object is here to count the writes.
  FaultyCalls counting(Fault{Call::rename, kForever});
  {
    sys::ScopedSystemCalls use(counting);
    FlashImage copy = image;
    ASSERT_EQ(saveHexFile(dir.file("chip.hex"), copy, kEntireFlashWithGaps), rc::kOk);
  }
  EXPECT_EQ(counting.writes(), 1);
  const std::string text = test::readFile(dir.file("chip.hex"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 961);
  FlashImage loaded;
  int line = 0;
  ASSERT_EQ(loadHexFile(dir.file("chip.hex"), 0, 0, loaded, line), rc::kSuccessful);
  // The boot-loader words are left out of the comparison because these options do not write them,
  // so they stay blank in the loaded image.
  EXPECT_TRUE(std::equal(loaded.programWords.begin() + kBootLoaderWords, loaded.programWords.end(),
                         image.programWords.begin() + kBootLoaderWords));
}

// What the system itself says for files that are not what a load or save
// needs, without any fault put in.
TEST(FileFailures, WhatTheSystemReportsForTheWrongKindOfFile) {
  using Kind = FileFailure::Kind;
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  fs::create_directory(dir.path() / "folder");
  const std::string empty = dir.write("empty.hex", "");
  const std::string fifo = dir.file("in.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.file("through.hex");
  fs::create_symlink("no/such/folder/out.hex", link);
  struct Case {
    const char* name;
    bool save;
    std::string path;
    Kind kind;
    int systemError;
  };
  // A folder is told in two ways. The load recognises it without a failed call, hence 0, while the
  // save gets EISDIR from the system. The FIFO has nobody at its other end, so neither call may
  // wait for a partner: the load turns it down as NotFile, and the save gets ENXIO, which a
  // non-blocking open for writing reports when there is no reader.
  const Case cases[] = {
      {"load a missing file", false, dir.file("absent.hex"), Kind::Missing, ENOENT},
      {"load a folder", false, dir.file("folder"), Kind::Folder, 0},
      {"load an empty file", false, empty, Kind::Empty, 0},
      {"load a FIFO", false, fifo, Kind::NotFile, 0},
      {"load from a missing folder", false, dir.file("no/such.hex"), Kind::Missing, ENOENT},
      {"save over a folder", true, dir.file("folder"), Kind::Folder, EISDIR},
      {"save into a missing folder", true, dir.file("no/such/out.hex"), Kind::Missing, ENOENT},
      {"save through a link into a missing folder", true, link, Kind::Missing, ENOENT},
      {"save to a FIFO without a reader", true, fifo, Kind::WriteFailed, ENXIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashImage image = smallImage();
    int line = 0;
    FileFailure failure;
    const ResultCode r =
        c.save ? saveHexFile(c.path, image, 0x3C, &failure) : loadHexFile(c.path, 0, 0, image, line, nullptr, &failure);
    EXPECT_EQ(r, c.save ? rc::kCannotCreateFile : rc::kCannotLoadFile);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.systemError, c.systemError);
    EXPECT_EQ(failure.path, c.path) << "the path as given, not the file a link names";
  }
  // The failed saves must not create the missing folder or a temporary file, and the folder, the
  // FIFO and the link must still be there under their names.
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"empty.hex", "folder", "in.fifo", "through.hex"}));
}

#endif  // the system-call seam is POSIX only

}  // namespace
}  // namespace velmo
