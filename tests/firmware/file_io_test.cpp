// The file layer: the output file moved between owners, and on POSIX, faults through the system-call seam.
#include "firmware/file_io.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sys_calls.h"
#endif

#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"
#include "firmware_test_support.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Checks that a save puts its new content in place only at close, and that a save which fails
// leaves no temporary file. The first test hands the output file between owners using real calls
// alone. The others, on POSIX, run saves and loads; three of them install a FaultyCalls built from
// one Fault, run the operation inside a scope, then ask fired() whether the fault came and
// stillOpen() about leaked descriptors, besides checking the result. The folder listing is sorted
// because directory iteration has no fixed order.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An owner can be handed on without an exception cutting the move short, and two owners of one
// unfinished file cannot exist, so a single close or discard settles it.
static_assert(std::is_nothrow_move_constructible_v<OutputFile> && std::is_nothrow_move_assignable_v<OutputFile>);
static_assert(!std::is_copy_constructible_v<OutputFile> && !std::is_copy_assignable_v<OutputFile>);

TEST(OutputFile, MovesWithTheFileItWrites) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.write("out.hex", "old");
  OutputFile a;
  ASSERT_TRUE(a.create(path));
  OutputFile b(std::move(a));
  EXPECT_FALSE(a.isOpen());
  EXPECT_TRUE(b.isOpen());
  a.discard();  // the moved-from file has nothing left to discard

  OutputFile c;
  ASSERT_TRUE(c.create(dir.file("other.hex")));
  // c was writing toward other.hex and now takes over the save to out.hex. Nothing of other.hex
  // may show up in the folder, which the listing after close confirms.
  c = std::move(b);  // the file c had not finished is discarded
  ASSERT_TRUE(c.write("new", 3));
  EXPECT_EQ(test::readFile(path), "old") << "nothing is in place before close";
  ASSERT_TRUE(c.close());
  EXPECT_EQ(test::readFile(path), "new");
  EXPECT_FALSE(b.close());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.hex"});

  {
    OutputFile unfinished;
    ASSERT_TRUE(unfinished.create(path));
    ASSERT_TRUE(unfinished.write("x", 1));
  }
  EXPECT_EQ(test::readFile(path), "new") << "a file destroyed before close is discarded";
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.hex"});
}

#ifndef _WIN32

enum class Call { open, read, write, fsync, close, rename, fchmod, fchown };

constexpr int kForever = 1 << 30;
// The two special results are negative because errno values are positive, so they cannot be
// mistaken for a real error. Only read and write look for them; a fault on another call must carry
// an errno.
constexpr int kShort = -1;    // instead of an error: a short transfer (write 5 bytes, read 3)
constexpr int kNothing = -2;  // instead of an error: a transfer of 0 bytes

// Describes a window of calls. With from 3 and count kForever two calls go through and the third
// and later ones fail; with from 4 and count 1 only the fourth fails, and a retry, being the
// fifth, succeeds.
struct Fault {
  Call call;
  int from = 1;         // the first matching call that misbehaves, counted from 1
  int count = kForever;  // how many do, from there on
  int error = EIO;       // the errno they report, or kShort / kNothing
  // Opens that count: those with all these flags. O_CREAT picks the new file
  // the writer makes; 0 takes every open.
  int openFlags = O_CREAT;
};

// The real calls, except for the one kind the fault names. Writes, syncs,
// closes, mode and owner changes count only on the descriptor of the file that an
// open with fault.openFlags made; reads on any descriptor. Keeps the
// descriptors it has seen opened and not closed.
class FaultyCalls : public sys::SystemCalls {
 public:
  explicit FaultyCalls(Fault f) : fault_(f) {}

  int open(const char* path, int flags, mode_t mode) override {
    // With openFlags 0 the mask test holds whatever flags are passed. It comes before misbehaves,
    // so an open that does not match leaves the counter alone.
    const bool counts = (flags & fault_.openFlags) == fault_.openFlags;
    if (counts && misbehaves(Call::open)) return failWith(fault_.error);
    const int fd = SystemCalls::open(path, flags, mode);
    if (fd >= 0) {
      open_.insert(fd);
      if (counts) file_ = fd;
    }
    return fd;
  }
  ssize_t read(int fd, void* buf, std::size_t n) override {
    if (misbehaves(Call::read)) {
      if (fault_.error == kShort) return SystemCalls::read(fd, buf, std::min<std::size_t>(n, 3));
      if (fault_.error == kNothing) return 0;
      return failWith(fault_.error);
    }
    return SystemCalls::read(fd, buf, n);
  }
  ssize_t write(int fd, const void* buf, std::size_t n) override {
    if (fd == file_ && misbehaves(Call::write)) {
      // At most five bytes reach the disk. A caller that ignored the returned count would lose the
      // rest of its line, and the saved file would differ from the reference.
      if (fault_.error == kShort) return SystemCalls::write(fd, buf, std::min<std::size_t>(n, 5));
      // errno stays as it was, since a write of 0 bytes reports no error; the caller has to
      // recognise the lack of progress from the count.
      if (fault_.error == kNothing) return 0;
      return failWith(fault_.error);
    }
    return SystemCalls::write(fd, buf, n);
  }
  int fsync(int fd) override {
    if (fd == file_ && misbehaves(Call::fsync)) return failWith(fault_.error);
    return SystemCalls::fsync(fd);
  }
  int close(int fd) override {
    // The fault is decided first, and the real close runs in either case. A caller that repeated a
    // close after EINTR would therefore meet a descriptor that is already gone.
    const bool fails = fd == file_ && misbehaves(Call::close);
    // The descriptor is released whatever close reports, as on Linux.
    const int r = SystemCalls::close(fd);
    // The set follows the real close, not the reported result, so an injected close error does not
    // look like a leak.
    if (r == 0) open_.erase(fd);
    return fails ? failWith(fault_.error) : r;
  }
  int rename(const char* from, const char* to) override {
    if (misbehaves(Call::rename)) return failWith(fault_.error);
    return SystemCalls::rename(from, to);
  }
  int fchmod(int fd, mode_t mode) override {
    if (fd == file_ && misbehaves(Call::fchmod)) return failWith(fault_.error);
    return SystemCalls::fchmod(fd, mode);
  }

  int fchown(int fd, uid_t owner, gid_t group) override {
    if (fd == file_ && misbehaves(Call::fchown)) return failWith(fault_.error);
    return SystemCalls::fchown(fd, owner, group);
  }

  int fired() const { return fired_; }
  const std::set<int>& stillOpen() const { return open_; }

 private:
  // Counts the calls of the faulty kind and tells whether this one falls in the window. Callers
  // test the descriptor or the flags first, because each call here with the matching kind moves
  // seen_ on by one.
  bool misbehaves(Call call) {
    if (call != fault_.call) return false;
    ++seen_;
    // Subtracting from, instead of adding it to count, keeps the numbers small even when count is
    // kForever. For from 4 and count 1, call 4 gives 0, which is below 1 and hits; call 5 gives 1
    // and does not.
    const bool hit = seen_ >= fault_.from && seen_ - fault_.from < fault_.count;
    fired_ += hit ? 1 : 0;
    return hit;
  }
  static int failWith(int error) {
    errno = error;
    return -1;
  }

  Fault fault_;
  int seen_ = 0;
  int fired_ = 0;
  int file_ = -1;
  std::set<int> open_;
};

// The mask can be read only by setting it, so it is replaced for a moment and put back at once.
// The value is process-wide, so no other thread should create files meanwhile.
mode_t currentUmask() {
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// A few program words and the configuration records: eight lines, eight writes.
FlashImage smallImage() {
  FlashImage image;
  for (std::uint16_t i = 0; i < 20; ++i) image.programWords[0x200 + i] = static_cast<std::uint16_t>(0x1000 + i);
  image.configWords[0] = 0x0001;
  image.configWords[6] = 0x3023;
  return image;
}

enum class Target { existing, missing, link };

const char* targetName(Target t) {
  switch (t) {
    case Target::existing: return "over a file";
    case Target::missing: return "a new file";
    case Target::link: return "through a link";
  }
  return "";
}

// Each fault runs against each target. A save either succeeds and gives exactly the fault-free
// file, or returns kCannotCreateFile with the old content still there; a partly written file is
// wrong in both outcomes.
TEST(OutputFileFaults, ASaveThatFailsKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    const char* name;
    Fault fault;
    bool saved;
    bool onlyWhenReplacing = false;  // the call is made only over an existing file
  };
  // Interruptions have a small count, so a retry gets through; short writes may go on for good
  // because each still moves bytes. A failed fchmod ends the save, while a failed fchown is
  // accepted.
  const Case cases[] = {
      {"open interrupted", {Call::open, 1, 2, EINTR}, true},
      {"writes interrupted", {Call::write, 1, 3, EINTR}, true},
      {"a later write interrupted", {Call::write, 4, 1, EINTR}, true},
      {"short writes", {Call::write, 1, kForever, kShort}, true},
      {"fsync interrupted", {Call::fsync, 1, 1, EINTR}, true},
      {"close interrupted", {Call::close, 1, 1, EINTR}, true},
      {"rename interrupted", {Call::rename, 1, 1, EINTR}, true},
      {"no room for a new file", {Call::open, 1, kForever, ENOSPC}, false},
      {"folder not writable", {Call::open, 1, kForever, EACCES}, false},
      // As for a write-protected file (which root could write anyway): not replaced.
      {"file not writable", {Call::open, 1, 1, EACCES, O_WRONLY}, false},
      {"disk full at the first write", {Call::write, 1, kForever, ENOSPC}, false},
      {"disk full after two lines", {Call::write, 3, kForever, ENOSPC}, false},
      {"a write that writes nothing", {Call::write, 2, 1, kNothing}, false},
      {"I/O error on write", {Call::write, 1, kForever, EIO}, false},
      {"I/O error on fsync", {Call::fsync, 1, kForever, EIO}, false},
      {"disk full reported by fsync", {Call::fsync, 1, kForever, ENOSPC}, false},
      {"I/O error on close", {Call::close, 1, 1, EIO}, false},
      {"rename fails", {Call::rename, 1, kForever, EIO}, false},
      {"rename across file systems", {Call::rename, 1, kForever, EXDEV}, false},
      {"permission bits cannot be copied", {Call::fchmod, 1, kForever, EPERM}, false, true},
      {"owner and group cannot be kept", {Call::fchown, 1, kForever, EPERM}, true, true},
  };
  const FlashImage image = smallImage();
  const std::string old = ":00000001FF\r\n";
  std::string fresh;
  {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    FlashImage copy = image;
    ASSERT_EQ(saveHexFile(dir.file("fresh.hex"), copy, 0x3C), rc::kOk);
    fresh = test::readFile(dir.file("fresh.hex"));
    // The cases that begin at write 3 or 4 rely on the file being this long.
    ASSERT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 8);
  }
  const mode_t newMode = 0666 & ~currentUmask();

  for (const Case& c : cases) {
    for (Target t : {Target::existing, Target::missing, Target::link}) {
      SCOPED_TRACE(std::string(c.name) + ", " + targetName(t));
      test::TempDir dir;
      ASSERT_TRUE(dir.ok());
      const std::string file = dir.file("chip.hex");
      std::string path = file;
      std::vector<std::string> names = {"chip.hex"};
      if (t != Target::missing) {
        dir.write("chip.hex", old);
        // Mode 0604 differs from what a new file would get under a usual mask, 0644 for 022, so
        // the check at the end notices if the bits were not carried over.
        ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
      }
      if (t == Target::link) {
        path = dir.file("backup.hex");
        fs::create_symlink("chip.hex", path);
        names.insert(names.begin(), "backup.hex");
      }

      FaultyCalls faulty(c.fault);
      FlashImage copy = image;
      ResultCode r;
      {
        sys::ScopedSystemCalls use(faulty);
        r = saveHexFile(path, copy, 0x3C);
      }
      // On a missing target there are no bits or owner to carry over, so the fchmod and fchown
      // faults do not come and even the fchmod case must save.
      const bool fires = !(c.onlyWhenReplacing && t == Target::missing);
      const bool saved = c.saved || !fires;
      if (fires) { EXPECT_GT(faulty.fired(), 0) << "the fault never came"; }
      EXPECT_EQ(r, saved ? rc::kOk : rc::kCannotCreateFile);
      EXPECT_TRUE(faulty.stillOpen().empty()) << "every descriptor is closed";

      if (!saved && t == Target::missing) names.clear();
      EXPECT_EQ(namesIn(dir.path()), names) << "no temporary file is left";
      if (t == Target::link) { EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link"; }
      if (!saved && t == Target::missing) continue;
      EXPECT_EQ(test::readFile(file), saved ? fresh : old);
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, t == Target::missing ? newMode : 0604u);
    }
  }
}

// The reader goes through the same seam. These faults set openFlags to 0, since the default would
// count only opens that create a file.
TEST(FileContentFaults, ReadsTheWholeFileOrNothing) {
  struct Case {
    const char* name;
    Fault fault;
    bool ok;
  };
  // With three bytes at most per read, the 30 bytes of the file take at least ten reads. A first
  // read of 0 bytes is a failure, not an empty success.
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
  const std::string text = ":02040000052ACB\r\n:00000001FF\r\n";
  const std::string path = dir.write("in.hex", text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyCalls faulty(c.fault);
    FileContent content;
    bool ok;
    {
      sys::ScopedSystemCalls use(faulty);
      ok = content.open(path);
    }
    EXPECT_GT(faulty.fired(), 0) << "the fault never came";
    EXPECT_EQ(ok, c.ok);
    // content is still alive here, so open itself must have closed the descriptor and not left it
    // to the destructor.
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
    Fault fault;
    Kind kind;
    int systemError;
  };
  // The same errno can give different kinds: EIO is WriteFailed on a save and ReadFailed on a
  // load. A transfer of 0 bytes sets no errno, hence systemError 0.
  const Case cases[] = {
      {"disk full at a write", true, {Call::write, 3, kForever, ENOSPC}, Kind::DiskFull, ENOSPC},
      {"folder refuses the new file", true, {Call::open, 1, kForever, EACCES}, Kind::Permission, EACCES},
      {"file may not be written", true, {Call::open, 1, 1, EACCES, O_WRONLY}, Kind::Permission, EACCES},
      {"a folder where the file would go", true, {Call::open, 1, 1, EISDIR, O_WRONLY}, Kind::Folder, EISDIR},
      {"read-only file system", true, {Call::open, 1, kForever, EROFS}, Kind::ReadOnly, EROFS},
      {"a write that writes nothing", true, {Call::write, 2, 1, kNothing}, Kind::WriteFailed, 0},
      {"I/O error at fsync", true, {Call::fsync, 1, kForever, EIO}, Kind::WriteFailed, EIO},
      {"disk full told by fsync", true, {Call::fsync, 1, kForever, ENOSPC}, Kind::DiskFull, ENOSPC},
      {"I/O error at close", true, {Call::close, 1, 1, EIO}, Kind::WriteFailed, EIO},
      {"rename across file systems", true, {Call::rename, 1, kForever, EXDEV}, Kind::WriteFailed, EXDEV},
      {"mode cannot be copied", true, {Call::fchmod, 1, kForever, EPERM}, Kind::Permission, EPERM},
      {"no such file", false, {Call::open, 1, kForever, ENOENT, 0}, Kind::Missing, ENOENT},
      {"file may not be read", false, {Call::open, 1, kForever, EACCES, 0}, Kind::Permission, EACCES},
      {"a folder read as a file", false, {Call::read, 1, kForever, EISDIR, 0}, Kind::Folder, EISDIR},
      {"I/O error at a read", false, {Call::read, 1, kForever, EIO, 0}, Kind::ReadFailed, EIO},
      {"empty by the time it is read", false, {Call::read, 1, 1, kNothing, 0}, Kind::Empty, 0},
  };
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string in = dir.write("in.hex", ":02040000052ACB\r\n:00000001FF\r\n");
  // The target exists beforehand, because the fchmod case needs a file whose mode is to be copied.
  const std::string out = dir.write("out.hex", ":00000001FF\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyCalls faulty(c.fault);
    FlashImage image = smallImage();
    int line = 0;
    FileFailure failure{Kind::None, -1, "untouched"};
    ResultCode r;
    {
      sys::ScopedSystemCalls use(faulty);
      r = c.save ? saveHexFile(out, image, 0x3C, &failure) : loadHexFile(in, 0, 0, image, line, nullptr, &failure);
    }
    EXPECT_GT(faulty.fired(), 0) << "the fault never came";
    EXPECT_EQ(r, c.save ? rc::kCannotCreateFile : rc::kCannotLoadFile);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.systemError, c.systemError);
    EXPECT_EQ(failure.path, c.save ? out : in);
    EXPECT_TRUE(faulty.stillOpen().empty()) << "every descriptor is closed";

    // The same calls without the fault: nothing to tell.
    FlashImage again = smallImage();
    // failure still holds the fault's report, so a success that merely left it alone would fail
    // the two checks below.
    r = c.save ? saveHexFile(out, again, 0x3C, &failure) : loadHexFile(in, 0, 0, again, line, nullptr, &failure);
    EXPECT_GE(r, 0);
    EXPECT_EQ(failure.kind, Kind::None);
    EXPECT_EQ(failure.systemError, 0);
  }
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
  // The FIFO has no process at its other end. A load must recognise it and return, since a plain
  // blocking open for reading would wait here for good.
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
  // A folder can be opened for reading, so the load finds out by its own check and has no errno to
  // give, whereas opening it for writing yields EISDIR. ENXIO for the FIFO comes from a
  // non-blocking open for writing with no reader.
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
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"empty.hex", "folder", "in.fifo", "through.hex"}));
}

#endif  // the system-call seam is POSIX only

}  // namespace
}  // namespace velmo
