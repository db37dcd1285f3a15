// The page's in-memory files, run in node: the POSIX answers the program's file code gets from them, and that
// code (the output file, the HEX reader and writer, the settings store) over them. Each test has a folder of
// its own, as the store is one for the whole program.
#include "web/web_files.h"

#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include "app/config_record.h"
#include "app/settings_store.h"
#include "base/output_file.h"
#include "base/sys_calls.h"
#include "firmware/file_io.h"
#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"

namespace velmo::web {
namespace {

using sys::calls;

// The file's content through the calls, or "(errno N)".
std::string contentOf(const std::string& path) {
  const int fd = calls().open(path.c_str(), O_RDONLY, 0);
  // errno is taken straight after the failed open, before another call could change it.
  if (fd < 0) return "(errno " + std::to_string(errno) + ")";
  std::string text;
  // A small buffer makes the loop depend on the descriptor's offset moving on between reads. A
  // read error ends the loop just like the end of the file, so the result would be the text read
  // so far.
  char buf[7];  // several reads for most files
  ssize_t n = 0;
  while ((n = calls().read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  calls().close(fd);
  return text;
}

// Writes the file in one go; true when all of it went in.
bool writeFile(const std::string& path, const std::string& text) {
  const int fd = calls().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  // A short write counts as failure; it is not continued.
  const bool ok = calls().write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The close comes first in the condition so that the descriptor is released even when the write
  // failed.
  return calls().close(fd) == 0 && ok;
}

// The errno of a call that must fail, 0 when it succeeded.
int errorOf(int result) { return result < 0 ? errno : 0; }

// The cases run in order over the same small tree, and none of them may change it: they are
// refused, or they succeed without effect, such as the rename of a file onto itself. Nor does one
// leave a descriptor open. A new case must keep to this, or the later ones and the two checks at
// the end lose their ground.
TEST(WebFiles, PosixAnswers) {
  ASSERT_EQ(calls().mkdir("/answers", 0700), 0);
  ASSERT_EQ(calls().mkdir("/answers/folder", 0700), 0);
  ASSERT_EQ(calls().mkdir("/answers/full", 0700), 0);
  // One file is enough to make the folder not empty, which the rename over it needs for ENOTEMPTY.
  ASSERT_TRUE(writeFile("/answers/full/x", "x"));
  ASSERT_TRUE(writeFile("/answers/file", "abc"));
  // One character more than the longest name allowed for a single part of a path.
  const std::string longName = "/answers/" + std::string(NAME_MAX + 1, 'n');
  // The cases capture st, buf and longName by reference, so these must be declared outside the
  // table and live until the loop is done.
  struct stat st {};
  char buf[16];
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;  // 0: succeeds
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"read a missing file", [] { return calls().open("/answers/none", O_RDONLY, 0); }, ENOENT},
      {"create in a missing folder", [] { return calls().open("/answers/none/f", O_WRONLY | O_CREAT, 0600); }, ENOENT},
      {"a file as a folder on the way", [] { return calls().open("/answers/file/f", O_RDONLY, 0); }, ENOTDIR},
      {"a file named with a slash", [] { return calls().open("/answers/file/", O_RDONLY, 0); }, ENOTDIR},
      {"a folder opened to write", [] { return calls().open("/answers/folder", O_WRONLY, 0); }, EISDIR},
      {"a new file named with a slash", [] { return calls().open("/answers/new/", O_WRONLY | O_CREAT, 0600); }, EISDIR},
      {"exclusive create of a file that is there",
       [] { return calls().open("/answers/file", O_WRONLY | O_CREAT | O_EXCL, 0600); }, EEXIST},
      {"a file opened as a folder", [] { return calls().open("/answers/file", O_RDONLY | O_DIRECTORY, 0); }, ENOTDIR},
      {"a name longer than a name may be", [&] { return calls().open(longName.c_str(), O_RDONLY, 0); }, ENAMETOOLONG},
      {"an empty path", [] { return calls().open("", O_RDONLY, 0); }, ENOENT},
      {"stat of a file named with a slash", [&] { return calls().stat("/answers/file/", &st); }, ENOTDIR},
      {"stat through \".\" and \"..\"", [&] { return calls().stat("/answers/folder/../folder/./../file", &st); }, 0},
      {"a relative path, from the root", [&] { return calls().stat("answers/file", &st); }, 0},
      {"mkdir where a folder is", [] { return calls().mkdir("/answers/folder", 0700); }, EEXIST},
      {"mkdir where a file is", [] { return calls().mkdir("/answers/file/", 0700); }, EEXIST},
      {"mkdir in a missing folder", [] { return calls().mkdir("/answers/none/sub", 0700); }, ENOENT},
      {"unlink a folder", [] { return calls().unlink("/answers/folder"); }, EISDIR},
      {"unlink a missing file", [] { return calls().unlink("/answers/none"); }, ENOENT},
      {"rename a missing file", [] { return calls().rename("/answers/none", "/answers/other"); }, ENOENT},
      {"rename into a missing folder", [] { return calls().rename("/answers/file", "/answers/none/f"); }, ENOENT},
      {"rename a file over a folder", [] { return calls().rename("/answers/file", "/answers/folder"); }, EISDIR},
      {"rename a folder over a file", [] { return calls().rename("/answers/folder", "/answers/file"); }, ENOTDIR},
      {"rename a folder over a full one", [] { return calls().rename("/answers/folder", "/answers/full"); }, ENOTEMPTY},
      {"rename a folder into itself", [] { return calls().rename("/answers/folder", "/answers/folder/in"); }, EINVAL},
      {"rename a file onto itself", [] { return calls().rename("/answers/file", "/answers/./file"); }, 0},
      {"readlink of a file", [&] { return static_cast<int>(calls().readlink("/answers/file", buf, sizeof buf)); }, EINVAL},
      {"readlink of nothing", [&] { return static_cast<int>(calls().readlink("/answers/none", buf, sizeof buf)); }, ENOENT},
      {"close of a descriptor never opened", [] { return calls().close(40); }, EBADF},
      {"close of the C library's standard output", [] { return calls().close(1); }, EBADF},
      {"fstat of no descriptor", [&] { return calls().fstat(-1, &st); }, EBADF},
      {"a copy of no descriptor", [] { return calls().fcntl(1, F_DUPFD_CLOEXEC, 0); }, EBADF},
      {"the port's exclusive use", [] { return calls().ioctl(3, TIOCEXCL); }, ENOSYS},
      {"the port's lock", [] { return calls().flock(3, LOCK_EX | LOCK_NB); }, ENOSYS},
      {"the port's line settings", [] { termios t{}; return calls().tcgetattr(3, &t); }, ENOSYS},
      {"the port's line settings set", [] { termios t{}; return calls().tcsetattr(3, TCSANOW, &t); }, ENOSYS},
      {"the port's input dropped", [] { return calls().tcflush(3, TCIFLUSH); }, ENOSYS},
      {"a wait for the port", [] { pollfd p{3, POLLIN, 0}; return calls().poll(&p, 1, 0); }, ENOSYS},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that a call that fails without setting errno shows up as 0 and not as the code
    // left by the case before.
    errno = 0;
    EXPECT_EQ(errorOf(c.call()), c.error);
  }
  // The refused opens, renames and the mkdir on this name must not have emptied, moved or replaced
  // the file.
  EXPECT_EQ(contentOf("/answers/file"), "abc") << "the file is as it was";
  EXPECT_EQ(contentOf("/answers/full/x"), "x");
}

TEST(WebFiles, DescriptorsReadAndWriteTheContent) {
  ASSERT_EQ(calls().mkdir("/rw", 0700), 0);
  const int w = calls().open("/rw/f", O_WRONLY | O_CREAT | O_EXCL, 0640);
  // Numbers below 3 belong to the C library's standard streams, so the store's descriptors start
  // at 3.
  ASSERT_GE(w, 3);
  EXPECT_EQ(calls().write(w, "hello", 5), 5);
  char c = 0;
  EXPECT_EQ(errorOf(static_cast<int>(calls().read(w, &c, 1))), EBADF) << "opened to write only";
  struct stat st {};
  ASSERT_EQ(calls().fstat(w, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_size, 5);
  // A copy shares the offset: what it writes follows.
  const int copy = calls().fcntl(w, F_DUPFD_CLOEXEC, 0);
  ASSERT_GT(copy, w);
  // The first descriptor wrote 5 bytes, so the copy writes from offset 5 and then from 9, giving
  // "hello you!". With an offset of its own it would have overwritten "hello".
  EXPECT_EQ(calls().write(copy, " you", 4), 4);
  EXPECT_EQ(calls().close(w), 0);
  EXPECT_EQ(calls().write(copy, "!", 1), 1) << "the copy outlives the first descriptor";
  EXPECT_EQ(calls().fsync(copy), 0);
  EXPECT_EQ(calls().close(copy), 0);
  // The number is free after the first close, so a second close must be refused like one that was
  // never opened.
  EXPECT_EQ(errorOf(calls().close(copy)), EBADF) << "closed once";
  EXPECT_EQ(contentOf("/rw/f"), "hello you!");

  const int r = calls().open("/rw/f", O_RDONLY, 0);
  ASSERT_GE(r, 3);
  EXPECT_EQ(errorOf(static_cast<int>(calls().write(r, "x", 1))), EBADF) << "opened to read only";
  // Unlike a write, which answers EBADF, cutting a file through a read-only descriptor answers
  // EINVAL.
  EXPECT_EQ(errorOf(calls().ftruncate(r, 0)), EINVAL);
  EXPECT_EQ(calls().close(r), 0);

  const int a = calls().open("/rw/f", O_WRONLY | O_APPEND, 0);
  ASSERT_GE(a, 3);
  EXPECT_EQ(calls().fcntl(a, F_GETFL, 0) & (O_ACCMODE | O_APPEND), O_WRONLY | O_APPEND);
  // The descriptor is fresh, yet the "+" lands behind the 10 bytes already there, because O_APPEND
  // writes at the end of the file.
  EXPECT_EQ(calls().write(a, "+", 1), 1);
  EXPECT_EQ(calls().ftruncate(a, 12), 0) << "grows with zeros";
  EXPECT_EQ(calls().close(a), 0);
  // Ten bytes, the "+" and one zero make 12. The length is passed explicitly because the string
  // would otherwise end at the zero byte.
  EXPECT_EQ(contentOf("/rw/f"), std::string("hello you!+\0", 12));

  // The new text is shorter than the 12 bytes before it, so leftovers would show if the file were
  // not emptied.
  EXPECT_TRUE(writeFile("/rw/f", "new")) << "O_TRUNC empties it first";
  EXPECT_EQ(contentOf("/rw/f"), "new");

  const int folder = calls().open("/rw", O_RDONLY | O_DIRECTORY, 0);
  ASSERT_GE(folder, 3);
  // A folder can be opened and asked for its state, but its bytes cannot be read.
  EXPECT_EQ(errorOf(static_cast<int>(calls().read(folder, &c, 1))), EISDIR);
  ASSERT_EQ(calls().fstat(folder, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(calls().close(folder), 0);
}

TEST(WebFiles, AnOpenFileKeepsItsContentWhenItsNameGoes) {
  ASSERT_EQ(calls().mkdir("/keep", 0700), 0);
  ASSERT_TRUE(writeFile("/keep/old", "old content"));
  ASSERT_TRUE(writeFile("/keep/new", "new"));
  // The inode number taken here identifies the old file once its name leads to another one.
  struct stat before {};
  ASSERT_EQ(calls().stat("/keep/old", &before), 0);
  const int fd = calls().open("/keep/old", O_RDONLY, 0);
  ASSERT_GE(fd, 3);

  // The rename takes over the name while fd still has the old file open. The name must lead to the
  // new file from now on and the descriptor to the old one, which the two inode checks below tell
  // apart.
  ASSERT_EQ(calls().rename("/keep/new", "/keep/old"), 0);
  EXPECT_EQ(contentOf("/keep/old"), "new");
  EXPECT_EQ(errorOf(calls().open("/keep/new", O_RDONLY, 0)), ENOENT) << "the name moved";
  struct stat after {};
  ASSERT_EQ(calls().stat("/keep/old", &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  struct stat open {};
  ASSERT_EQ(calls().fstat(fd, &open), 0);
  EXPECT_EQ(open.st_ino, before.st_ino);
  EXPECT_EQ(open.st_nlink, 0u) << "no name leads to it now";
  std::string text(11, '\0');
  // The old file has no name left, yet all 11 bytes are still there for the descriptor that holds
  // it.
  EXPECT_EQ(calls().read(fd, text.data(), text.size()), 11);
  EXPECT_EQ(text, "old content");
  EXPECT_EQ(calls().close(fd), 0);

  // Unlinked while open: the same.
  const int again = calls().open("/keep/old", O_RDWR, 0);
  ASSERT_GE(again, 3);
  ASSERT_EQ(calls().unlink("/keep/old"), 0);
  // Overwrites the first of the three bytes of "new" and moves the offset to 1, so the read of 3
  // returns just the 2 that remain, "ew". Reading and writing share one offset.
  EXPECT_EQ(calls().write(again, "N", 1), 1);
  char back[3] = {};
  EXPECT_EQ(calls().read(again, back, 3), 2);
  EXPECT_EQ(std::string(back, 2), "ew");
  EXPECT_EQ(calls().close(again), 0);
  EXPECT_EQ(errorOf(calls().stat("/keep/old", &after)), ENOENT);
}

TEST(WebFiles, AFolderRenamedTakesItsFiles) {
  ASSERT_EQ(calls().mkdir("/move", 0700), 0);
  ASSERT_EQ(calls().mkdir("/move/a", 0700), 0);
  ASSERT_EQ(calls().mkdir("/move/a/sub", 0700), 0);
  ASSERT_TRUE(writeFile("/move/a/sub/f", "f"));
  ASSERT_EQ(calls().mkdir("/move/empty", 0700), 0);
  // Allowed only because the target holds nothing; the same rename over a folder with a file in it
  // is refused with ENOTEMPTY in PosixAnswers.
  ASSERT_EQ(calls().rename("/move/a", "/move/empty"), 0) << "over an empty folder";
  EXPECT_EQ(contentOf("/move/empty/sub/f"), "f");
  // The old path must be gone together with everything that was under it.
  EXPECT_EQ(contentOf("/move/a/sub/f"), "(errno " + std::to_string(ENOENT) + ")");
}

// The bounds: a file at most kMaxFileBytes, all together kMaxStoreBytes; space comes back once no name and no
// descriptor holds a file.
TEST(WebFiles, BoundsRefuseRatherThanGrow) {
  ASSERT_EQ(calls().mkdir("/big", 0700), 0);
  const std::string block(kMaxFileBytes, 'x');
  const int fd = calls().open("/big/0", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 3);
  // Leaves room for exactly one byte, so that the next write meets the bound in its middle.
  EXPECT_EQ(calls().write(fd, block.data(), block.size() - 1), static_cast<ssize_t>(block.size() - 1));
  // A write that reaches the bound is cut short and returns 1; only a write with no room at all
  // fails with EFBIG. Callers therefore have to check the count and not just the sign.
  EXPECT_EQ(calls().write(fd, "ab", 2), 1) << "as much as fits";
  EXPECT_EQ(errorOf(static_cast<int>(calls().write(fd, "b", 1))), EFBIG);
  EXPECT_EQ(errorOf(calls().ftruncate(fd, static_cast<off_t>(kMaxFileBytes) + 1)), EFBIG);
  EXPECT_EQ(calls().close(fd), 0);

  // Fill the store, whatever the other tests keep in it.
  std::vector<std::string> names = {"/big/0"};
  int error = 0;
  // A write that only partly fits returns a positive count, so error stays 0 and the loop tries
  // another file. It ends with the first write that can store nothing, when not one byte is left.
  // The limit of 100 keeps a store without a bound from looping for ever.
  for (int i = 1; error == 0 && i < 100; ++i) {
    // Noted before the write, so the file whose write fails is unlinked at the end as well.
    names.push_back("/big/" + std::to_string(i));
    const int f = calls().open(names.back().c_str(), O_WRONLY | O_CREAT, 0600);
    // Creating a file works even in a full store, as an empty file takes no bytes.
    ASSERT_GE(f, 3);
    error = errorOf(static_cast<int>(calls().write(f, block.data(), block.size())));
    calls().close(f);
  }
  ASSERT_EQ(error, ENOSPC);
  // The upload fails, but its name stays behind and carries the error: opening it answers ENOSPC
  // where a name never put in would answer ENOENT.
  EXPECT_EQ(putFile("/big/put", "12", 2), ENOSPC);
  EXPECT_EQ(errorOf(calls().open("/big/put", O_RDONLY, 0)), ENOSPC) << "reading it tells why";

  // Keeps a second hold on the file besides its name. Unlinking takes the name away but frees
  // nothing until this descriptor is closed too.
  const int held = calls().open("/big/0", O_RDONLY, 0);
  ASSERT_GE(held, 3);
  ASSERT_EQ(calls().unlink("/big/0"), 0);
  EXPECT_EQ(putFile("/big/put", "12", 2), ENOSPC) << "an open file keeps its bytes";
  EXPECT_EQ(calls().close(held), 0);
  EXPECT_EQ(putFile("/big/put", "12", 2), 0) << "given back at the close";
  EXPECT_EQ(contentOf("/big/put"), "12");
  // The store is shared by the whole program, so the space has to be given back or later tests
  // would run into ENOSPC.
  for (const std::string& name : names) calls().unlink(name.c_str());
  EXPECT_EQ(calls().unlink("/big/put"), 0);
}

// A file put in from the page over the bound keeps its name, and the HEX reader says it is too large.
TEST(WebFiles, AnUploadTooLargeIsToldWhenRead) {
  ASSERT_EQ(calls().mkdir("/up", 0700), 0);
  // An older file under the same name, so that the test can tell a failed upload from one that
  // quietly leaves the old content in place.
  ASSERT_EQ(putFile("/up/big.hex", "old", 3), 0);
  // One byte over the bound is enough to be refused.
  const std::string big(kMaxFileBytes + 1, ':');
  EXPECT_EQ(putFile("/up/big.hex", big.data(), big.size()), EOVERFLOW);
  EXPECT_FALSE(fileExists("/up/big.hex")) << "not the old file either";
  FileContent content;
  // Opening must fail with the reason TooLarge and not as a missing file, so that the user learns
  // what was wrong with the upload.
  EXPECT_FALSE(content.open("/up/big.hex"));
  EXPECT_EQ(content.failure().kind, FileFailure::Kind::TooLarge);
  // The folder has to exist already; putFile does not create it. A path that is itself a folder is
  // refused too.
  EXPECT_EQ(putFile("/up/none/f.hex", "x", 1), ENOENT);
  EXPECT_EQ(putFile("/up", "x", 1), EISDIR);
}

// The program's own file code over the store: the HEX file saved over an older one and read back, and the
// settings file in folders that are not there yet.
TEST(WebFiles, TheProgramsFileCodeWorksOverThem) {
  ASSERT_EQ(calls().mkdir("/work", 0700), 0);
  ASSERT_EQ(putFile("/work/flash.hex", "old", 3), 0);
  // Opened before the save and read after it. That it still finds "old" shows that saving puts a
  // new file under the name and does not write into the existing one.
  const int reader = calls().open("/work/flash.hex", O_RDONLY, 0);
  ASSERT_GE(reader, 3);
  FlashImage image;
  // Twenty words from address 0x200, with the values 0x1000 to 0x1013. Each differs from its
  // neighbours, so a shifted or swapped word would be noticed when they are read back.
  for (std::uint16_t i = 0; i < 20; ++i) image.programWords[0x200 + i] = static_cast<std::uint16_t>(0x1000 + i);
  FileFailure failure;
  ASSERT_GE(saveHexFile("/work/flash.hex", image, 0x3C, &failure), 0) << static_cast<int>(failure.kind);
  char old[3] = {};
  EXPECT_EQ(calls().read(reader, old, 3), 3);
  EXPECT_EQ(std::string(old, 3), "old") << "a reader keeps the file it opened";
  calls().close(reader);

  FlashImage loaded;
  int line = 0;
  // Zero or more means success for both the reader and the writer; failures come back as codes
  // such as rc::kCannotLoadFile, with the reason in failure.
  ASSERT_GE(loadHexFile("/work/flash.hex", 0, 0, loaded, line, nullptr, &failure), 0);
  for (std::uint16_t i = 0; i < 20; ++i) EXPECT_EQ(loaded.programWords[0x200 + i], 0x1000 + i);
  EXPECT_EQ(loadHexFile("/work/none.hex", 0, 0, loaded, line, nullptr, &failure), rc::kCannotLoadFile);
  EXPECT_EQ(failure.kind, FileFailure::Kind::Missing);
  // The target is a folder, so no file can be created under that name, and the reason must say
  // Folder and not a general error.
  EXPECT_EQ(saveHexFile("/work", image, 0x3C, &failure), rc::kCannotCreateFile);
  EXPECT_EQ(failure.kind, FileFailure::Kind::Folder);

  ConfigRecord config;
  config.currentAddress = 0x0C;
  // Neither cfg nor quorn exists under /work yet, so saving has to create both on the way to the
  // file.
  ASSERT_TRUE(saveSettings(config, "/uploads/blink.hex", "Velmo", "/work/cfg/quorn/velmo.conf"));
  ConfigRecord read;
  std::string hexPath;
  // Reads into a fresh record and an empty path, so the values checked below can only come from
  // the file.
  ASSERT_TRUE(loadSettings(read, hexPath, "/work/cfg/quorn/velmo.conf"));
  EXPECT_EQ(read.currentAddress, 0x0C);
  EXPECT_EQ(hexPath, "/uploads/blink.hex");
  struct stat st {};
  ASSERT_EQ(calls().stat("/work/cfg/quorn", &st), 0);
  // The folder created on the way must be open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace velmo::web
