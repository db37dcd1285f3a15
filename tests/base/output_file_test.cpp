// The output file: moved between owners, faults through the system-call seam, targets written in place, links in shared folders.
#include "base/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/sys_calls.h"
#include "tests/support/faulty_calls.h"
#include "tests/support/output_file_lines.h"
#include "tests/support/temp_dir.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using Kind = FileFailure::Kind;
using test::Call;
using test::Fault;
using test::kForever;
using test::kNothing;
using test::kShort;

using test::namesIn;

// Holds the output file to its promise that a target is either replaced whole or left as it was.
// The usual path is create, write, close: writes gather in a buffer and go to a temporary file
// beside the target, and close puts that file in the target's place; discarding or destroying it
// earlier drops it. Devices, pipes and files named through a descriptor are written into directly
// instead. Several tests install a substitute for the system calls around the use of OutputFile,
// to inject faults, to refuse changes outside the test's folder or to report other owners.
static_assert(std::is_nothrow_move_constructible_v<OutputFile> && std::is_nothrow_move_assignable_v<OutputFile>);
// Two copies would both lay claim to the same temporary file, so the type can be moved but not
// copied.
static_assert(!std::is_copy_constructible_v<OutputFile> && !std::is_copy_assignable_v<OutputFile>);

TEST(OutputFile, MovesWithTheFileItWrites) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.write("out.hex", "old");
  OutputFile a;
  ASSERT_TRUE(a.create(path));
  ASSERT_TRUE(a.write("ne", 2));  // waits in the buffer, which moves along
  OutputFile b(std::move(a));
  EXPECT_FALSE(a.isOpen());
  EXPECT_TRUE(b.isOpen());
  a.discard();  // the moved-from file has nothing left to discard

  OutputFile c;
  ASSERT_TRUE(c.create(dir.file("other.hex")));
  c = std::move(b);  // the file c had not finished is discarded
  // Completes the text begun in a: the buffered "ne" came along through two moves, giving "new".
  ASSERT_TRUE(c.write("w", 1));
  EXPECT_EQ(test::readFile(path), "old") << "nothing is in place before close";
  ASSERT_TRUE(c.close());
  EXPECT_EQ(test::readFile(path), "new");
  // A moved-from file has nothing to put in place and reports that as a failure, not as an empty
  // success.
  EXPECT_FALSE(b.close());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.hex"});

  {
    OutputFile unfinished;
    ASSERT_TRUE(unfinished.create(path));
    ASSERT_TRUE(unfinished.write("x", 1));
    ASSERT_EQ(namesIn(dir.path()).size(), 2u) << "the temporary file beside it";
  }
  EXPECT_EQ(test::readFile(path), "new") << "a file destroyed before close is discarded";
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.hex"});
}

// umask hands out the old mask only while setting a new one, so it is set and put back. The mask
// belongs to the whole process: a file that another thread creates between the two calls would get
// 022.
mode_t currentUmask() {
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

using test::bigContent;

using test::writeInLines;

TEST(OutputFile, GathersSmallWritesIntoBufferSizedOnes) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string text = bigContent();
  // The fault is set to begin at an occurrence that never comes, so this substitute just counts.
  test::FaultyCalls counting(Fault{Call::rename, kForever});
  {
    sys::ScopedSystemCalls use(counting);
    OutputFile file;
    ASSERT_TRUE(file.create(dir.file("big.hex")));
    ASSERT_TRUE(writeInLines(file, text));
    ASSERT_TRUE(file.close());
  }
  // The fault cases that aim at the fourth write as the last piece depend on this number; a
  // different buffer size or content length would move them.
  EXPECT_EQ(counting.writes(), 4) << text.size() / 64 << " lines";
  EXPECT_EQ(test::readFile(dir.file("big.hex")), text);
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

// Each case runs in a folder of its own. An interrupted or short call must be carried on to a good
// save; a real error must end it with the old content, mode and link untouched. On Linux a close
// that reports EINTR has already released the descriptor, so that case counts as a success.
TEST(OutputFileFaults, ASaveThatFailsKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    const char* name;
    Fault fault;
    bool saved;
    bool onlyWhenReplacing = false;  // the call is made only over an existing file
  };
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
      {"disk full after two pieces", {Call::write, 3, kForever, ENOSPC}, false},
      {"disk full at the last piece", {Call::write, 4, kForever, ENOSPC}, false},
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
  const std::string fresh = bigContent();
  const std::string old = ":00000001FF\r\n";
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
        // An uncommon mode on purpose: under the mask 022 a new file would get 0644, so a save
        // that forgot to copy the old bits would show.
        ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
      }
      if (t == Target::link) {
        path = dir.file("backup.hex");
        // A relative target counts from the folder of the link, not from the current one, so
        // following it must take that folder into account.
        fs::create_symlink("chip.hex", path);
        names.insert(names.begin(), "backup.hex");
      }

      test::FaultyCalls faulty(c.fault);
      bool saved = false;
      {
        sys::ScopedSystemCalls use(faulty);
        OutputFile out;
        // The chain stops at the first failure. A failing write can surface in write or in close,
        // depending on when the buffer goes out.
        saved = out.create(path) && writeInLines(out, fresh) && out.close();
        if (!saved) { EXPECT_NE(out.failure().kind, Kind::None); }
      }
      // A new file has no mode or owner to take over, so the fchmod and fchown faults never come
      // there. The save must then succeed: with fchmod and a missing file, c.saved is false but
      // wantSaved is true.
      const bool fires = !(c.onlyWhenReplacing && t == Target::missing);
      const bool wantSaved = c.saved || !fires;
      if (fires) { EXPECT_GT(faulty.fired(), 0) << "the fault never came"; }
      EXPECT_EQ(saved, wantSaved);
      EXPECT_TRUE(faulty.stillOpen().empty()) << "every descriptor is closed";

      // A failed save of a new file leaves the folder empty, without so much as an empty target.
      if (!wantSaved && t == Target::missing) names.clear();
      EXPECT_EQ(namesIn(dir.path()), names) << "no temporary file is left";
      if (t == Target::link) { EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link"; }
      if (!wantSaved && t == Target::missing) continue;
      EXPECT_EQ(test::readFile(file) == fresh, wantSaved);
      if (!wantSaved) { EXPECT_EQ(test::readFile(file), old); }
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      // The old bits hold after success and failure alike, even when owner and group could not be
      // kept.
      EXPECT_EQ(st.st_mode & 0777, t == Target::missing ? newMode : 0604u);
    }
  }
}

TEST(OutputFile, AFileThatWasNotThereGetsTheModeAskedFor) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  OutputFile out;
  ASSERT_TRUE(out.create(dir.file("private.conf"), 0600));
  ASSERT_TRUE(out.write("x", 1));
  ASSERT_TRUE(out.close());
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("private.conf").c_str(), &st), 0);
  // The mode asked for is still reduced by the mask, as for a plain open; 022 takes nothing away
  // from 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u & ~currentUmask());
}

// Everything a descriptor can be opened on is written into as it is: not
// renamed over, not truncated, not replaced by a regular file, and nothing
// outside the test's folder is changed (the seam refuses and counts it).
TEST(OutputFileInPlace, WhatIsNotARegularFileIsWrittenAsItIs) {
  enum class Kind_ { fifo, linkToFifo, devFd, procSelfFd, linkToDevFd, regularThroughDevFd, linkToDevNull };
  struct Case {
    const char* name;
    Kind_ kind;
  };
  const Case cases[] = {
      {"a FIFO", Kind_::fifo},
      {"a link to a FIFO", Kind_::linkToFifo},
      {"/dev/fd/N of a pipe, as the shell's >(...) gives it", Kind_::devFd},
      {"/proc/self/fd/N of a pipe", Kind_::procSelfFd},
      {"a link to /dev/fd/N", Kind_::linkToDevFd},
      {"/dev/fd/N of a regular file", Kind_::regularThroughDevFd},
      {"a link to /dev/null", Kind_::linkToDevNull},
  };
  // Two Intel HEX records. The checksum brings the sum of the bytes to a multiple of 256: 04 + 01
  // + 02 + 03 + 04 is 0E, and 0E + F2 is 100 hexadecimal.
  const std::string text = ":0400000001020304F2\r\n:00000001FF\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string fifo = dir.file("pipe");
    int pipeFds[2] = {-1, -1};
    UniqueFd reader, writer;
    std::string path;
    switch (c.kind) {
      case Kind_::fifo:
      case Kind_::linkToFifo:
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // A reader has to exist before the writing side opens, and O_NONBLOCK lets it open without
        // waiting for a writer. It stays open until the check, since the text sits in the pipe
        // until then.
        reader.reset(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        path = fifo;
        break;
      case Kind_::devFd:
      case Kind_::procSelfFd:
      case Kind_::linkToDevFd:
        ASSERT_EQ(::pipe(pipeFds), 0);
        reader.reset(pipeFds[0]);
        writer.reset(pipeFds[1]);
        // writer stays open in this process, so an empty pipe would never report its end. Without
        // O_NONBLOCK, a write that brought nothing would leave the read below hanging.
        ASSERT_EQ(::fcntl(reader.get(), F_SETFL, O_NONBLOCK), 0);
        path = (c.kind == Kind_::procSelfFd ? "/proc/self/fd/" : "/dev/fd/") + std::to_string(writer.get());
        break;
      case Kind_::regularThroughDevFd:
        // Made before names is taken, so the file itself belongs to the expected entries.
        writer.reset(::open(dir.file("out.hex").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        path = "/dev/fd/" + std::to_string(writer.get());
        break;
      case Kind_::linkToDevNull: path = "/dev/null"; break;
    }
    ASSERT_TRUE(c.kind == Kind_::linkToDevNull || c.kind == Kind_::regularThroughDevFd || reader);
    if (c.kind == Kind_::linkToFifo || c.kind == Kind_::linkToDevFd || c.kind == Kind_::linkToDevNull) {
      fs::create_symlink(path, dir.file("out.hex"));
      path = dir.file("out.hex");
    }
    struct stat before {};
    // stat follows links, so this records the pipe, device or file at the end of the path, to be
    // compared after the writing.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::vector<std::string> names = namesIn(dir.path());

    test::ConfinedCalls confined(dir.text());
    bool created = false, written = false, closed = false, inPlace = false;
    {
      sys::ScopedSystemCalls use(confined);
      OutputFile out;
      created = out.create(path);
      inPlace = out.inPlace();
      written = created && out.write(text.data(), text.size());
      closed = written && out.close();
    }
    EXPECT_TRUE(created && written && closed);
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(confined.refused(), 0) << "nothing outside the folder was to change";
    EXPECT_EQ(namesIn(dir.path()), names) << "no file beside it";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same thing is there";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.kind == Kind_::linkToDevNull) {
      EXPECT_TRUE(fs::is_symlink(path));
      EXPECT_TRUE(S_ISCHR(after.st_mode)) << "/dev/null is still a device";
    } else if (c.kind == Kind_::regularThroughDevFd) {
      EXPECT_EQ(test::readFile(dir.file("out.hex")), text);
    } else {
      char buf[256] = {};
      const ssize_t n = ::read(reader.get(), buf, sizeof buf);
      EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), text);
    }
  }
}

// velmo-cli read /dev/stdout: into the descriptor this process writes to.
TEST(OutputFileInPlace, DevStdoutIsThisProcessesStandardOutput) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const UniqueFd reader(p[0]), writer(p[1]);
  // Text still in the stdio buffer would otherwise be flushed into the pipe once descriptor 1
  // leads there.
  std::fflush(stdout);
  const UniqueFd saved(::dup(1));
  ASSERT_TRUE(saved);
  ASSERT_EQ(::dup2(writer.get(), 1), 1);
  // Results are just noted while the output is redirected, because a failing check would print
  // into the pipe.
  bool ok = false, inPlace = false;
  {
    OutputFile out;
    ok = out.create("/dev/stdout") && (inPlace = out.inPlace()) && out.write("to stdout\n", 10) && out.close();
  }
  ::dup2(saved.get(), 1);  // before anything is checked: the test's own output goes there
  EXPECT_TRUE(ok);
  EXPECT_TRUE(inPlace);
  char buf[32] = {};
  // writer is still open, so a read from an empty pipe would wait without end.
  ASSERT_EQ(::fcntl(reader.get(), F_SETFL, O_NONBLOCK), 0);
  const ssize_t n = ::read(reader.get(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "to stdout\n");
}

// A file that only a descriptor still names (removed from its folder):
// a link to its /dev/fd name leads to no name on disk, so it is written in
// place, emptied only when the new content goes out.
TEST(OutputFileInPlace, AFileOnlyADescriptorNamesIsWrittenOverInPlace) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string gone = dir.write("gone.hex", "old content, longer than the new");
  // This descriptor keeps the removed file alive and is the way its content is read back.
  const UniqueFd kept(::open(gone.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(kept);
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  const std::string link = dir.file("out.hex");
  fs::create_symlink("/dev/fd/" + std::to_string(kept.get()), link);
  // pread reads from position 0 and leaves the descriptor's own position alone, so the check can
  // be repeated. The buffer of 64 bytes exceeds the 32 of the old text.
  auto content = [&] {
    char buf[64] = {};
    const ssize_t n = ::pread(kept.get(), buf, sizeof buf, 0);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  };

  test::ConfinedCalls confined(dir.text());
  sys::ScopedSystemCalls use(confined);
  {
    OutputFile discarded;
    ASSERT_TRUE(discarded.create(link));
    EXPECT_TRUE(discarded.inPlace());
    ASSERT_TRUE(discarded.write("x", 1));
  }
  EXPECT_EQ(content(), "old content, longer than the new") << "a discarded file leaves it as it was";
  OutputFile out;
  ASSERT_TRUE(out.create(link));
  ASSERT_TRUE(out.write("new", 3));
  ASSERT_TRUE(out.close());
  // Had the file not been emptied first, the three bytes would replace just its start and leave
  // "new content, longer than the new".
  EXPECT_EQ(content(), "new");
  EXPECT_EQ(confined.refused(), 0);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.hex"});
}

TEST(OutputFileInPlace, ASocketIsNotReplacedByAFile) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("sock");
  const UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(sock);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less leaves room for the final zero byte, which addr{} already supplies and copy does
  // not write.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  OutputFile out;
  EXPECT_FALSE(out.create(path)) << "a socket cannot be opened as a file";
  EXPECT_EQ(out.failure().systemError, ENXIO);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"sock"});
}

// The owners the system reports, changed for the paths a test names: a link
// of another user, a folder of another owner, without being root.
class OwnersCalls : public sys::SystemCalls {
 public:
  // Keyed by the path text exactly as it is passed to the call; another spelling of the same file
  // gets its real owner.
  std::map<std::string, uid_t> owners;
  // The real call runs first, so type, mode and errors stay genuine and just the owner is
  // exchanged.
  int lstat(const char* path, struct stat* st) override { return withOwner(path, st, SystemCalls::lstat(path, st)); }
  int stat(const char* path, struct stat* st) override { return withOwner(path, st, SystemCalls::stat(path, st)); }

 private:
  int withOwner(const char* path, struct stat* st, int r) {
    if (r == 0)
      if (auto it = owners.find(path); it != owners.end()) st->st_uid = it->second;
    return r;
  }
};

// The kernel's protected_symlinks rule, case by case: only in a sticky
// folder that everyone may write to does the link's owner count.
TEST(OutputFileLinks, ALinkInASharedFolderIsFollowedOnlyAsTheKernelWould) {
  const uid_t me = ::geteuid();
  const uid_t other = me + 4242;
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t linkOwner;
    uid_t folderOwner;
    bool throughPlainLink;  // reached through a first link outside the shared folder
    bool followed;
  };
  // A link is followed when the folder is not both sticky and writable by everyone, or when the
  // link belongs to the running user or the folder's owner. In the second case 01777 has both
  // bits, the link is other's, and the user and folder owner are both me, so it is refused. With
  // 01775 the write bit for others is missing, and the link's owner does not matter.
  const Case cases[] = {
      {"our own link in a shared folder", 01777, me, other, false, true},
      {"another user's link in a shared folder", 01777, other, me, false, false},
      {"the same, reached through a link of our own", 01777, other, me, true, false},
      {"the folder owner's link", 01777, other, other, false, true},
      {"a folder everyone may write to, not sticky", 0777, other, me, false, true},
      {"a sticky folder only its group may write to", 01775, other, me, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string victim = dir.write("victim.hex", "old");
    const std::string shared = dir.file("shared");
    ASSERT_TRUE(fs::create_directory(shared));
    // Set in a step of its own, as the mode given at creation would be reduced by the mask.
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    const std::string link = shared + "/backup.hex";
    fs::create_symlink(victim, link);
    std::string path = link;
    if (c.throughPlainLink) {
      path = dir.file("mine.hex");
      fs::create_symlink(link, path);
    }

    OwnersCalls owners;
    owners.owners = {{link, c.linkOwner}, {shared, c.folderOwner}};
    OutputFile out;
    bool created = false, saved = false;
    {
      sys::ScopedSystemCalls use(owners);
      created = out.create(path);
      saved = created && out.write("new", 3) && out.close();
    }
    EXPECT_EQ(created, c.followed);
    EXPECT_EQ(saved, c.followed);
    EXPECT_EQ(test::readFile(victim), c.followed ? "new" : "old");
    EXPECT_TRUE(fs::is_symlink(link));
    if (!c.followed) {
      EXPECT_EQ(out.failure().kind, Kind::SharedLink);
      EXPECT_EQ(out.failure().path, path) << "the path as given";
      EXPECT_EQ(out.failure().link, link) << "the link not followed";
      // No system call failed: the refusal is the output file's own decision, so there is no error
      // number to report.
      EXPECT_EQ(out.failure().systemError, 0);
    }
    EXPECT_EQ(namesIn(shared), std::vector<std::string>{"backup.hex"});
  }
}

// The same with a real link of another user, as root meets it in /tmp.
TEST(OutputFileLinks, RootDoesNotFollowALinkNobodyPlantedInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a link as the user nobody (runuser)";
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::chmod(dir.text().c_str(), 0755), 0);  // nobody may pass through
  const std::string victim = dir.write("victim", "precious");
  const std::string shared = dir.file("shared");
  ASSERT_TRUE(fs::create_directory(shared));
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = shared + "/backup.hex";
  const std::string planting = "runuser -u nobody -- ln -s '" + victim + "' '" + link + "'";
  ASSERT_EQ(std::system(planting.c_str()), 0) << planting;
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  // A link owned by root would be followed rightly, and the checks below would then say nothing
  // about other users' links.
  ASSERT_NE(st.st_uid, 0u) << "the link is nobody's";

  OutputFile out;
  EXPECT_FALSE(out.create(link));
  EXPECT_EQ(out.failure().kind, Kind::SharedLink);
  EXPECT_EQ(out.failure().link, link);
  EXPECT_EQ(test::readFile(victim), "precious");
  EXPECT_EQ(namesIn(shared), std::vector<std::string>{"backup.hex"});

  // A link root made there itself is followed.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  fs::create_symlink(victim, link);
  // The same object is used again after its refused create, so a failure must not stand in the way
  // of a new start.
  ASSERT_TRUE(out.create(link));
  ASSERT_TRUE(out.write("new", 3));
  ASSERT_TRUE(out.close());
  EXPECT_EQ(test::readFile(victim), "new");
}

}  // namespace
}  // namespace velmo
