// The Windows output file through the system-call seam: a save that fails at any step keeps the old file and leaves no temporary.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/result_code.h"
#include "base/win32_calls.h"
#include "firmware/file_io.h"
#include "firmware/flash_image.h"
#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"
#include "tests/firmware/firmware_test_support.h"
#include "tests/support/output_file_lines.h"
#include "tests/support/temp_dir.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Puts one chosen system-call failure under saveHexFile and loadHexFile, then checks the result,
// the folder and the reported failure. A Fault picks the kind of call, the count from which it
// fails and the error. FaultyFiles answers those calls itself and passes the others to the real
// ones, while ScopedWin32Calls puts it in place for one block. Tests read fired() after that
// block, to tell a fault that was handled from one that was never reached.
enum class Call { createNew, openExisting, write, flush, close, move };

// The real calls, but for the one that fails from its `from`th time on with `error`.
struct Fault {
  Call call;
  // Counts from 1 and only calls of this kind: with 3, the first two go through and the third and
  // all later ones fail, so a retry fails too.
  int from;
  // Becomes the thread's last error just before the failing return; unused when writesNothing is
  // set.
  DWORD error;
  bool writesNothing = false;  // a write that reports success and 0 bytes
};

class FaultyFiles : public sys::Win32Calls {
 public:
  explicit FaultyFiles(Fault f) : fault_(f) {}

  HANDLE createFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
    // Opening and creating share this call, so the disposition decides which kind it counts as.
    // The test of disposition comes first because fires() counts as a side effect.
    if ((disposition == CREATE_NEW && fires(Call::createNew)) ||
        (disposition == OPEN_EXISTING && fires(Call::openExisting))) {
      ::SetLastError(fault_.error);
      return INVALID_HANDLE_VALUE;
    }
    return Win32Calls::createFile(path, access, share, disposition, flags);
  }
  BOOL writeFile(HANDLE h, const void* buf, DWORD n, DWORD* count, OVERLAPPED* ov) override {
    if (fires(Call::write)) {
      *count = 0;
      // Leaves the last error alone, as a successful call may, so the caller can notice this
      // failure only by the count of 0.
      if (fault_.writesNothing) return TRUE;
      ::SetLastError(fault_.error);
      return FALSE;
    }
    return Win32Calls::writeFile(h, buf, n, count, ov);
  }
  BOOL flushFileBuffers(HANDLE h) override {
    if (fires(Call::flush)) return failWith(fault_.error);
    return Win32Calls::flushFileBuffers(h);
  }
  BOOL closeHandle(HANDLE h) override {
    // The handle is gone even when closing it reports an error.
    const BOOL ok = Win32Calls::closeHandle(h);
    // The error is set after the real close, which could otherwise overwrite it. Closing for real
    // also matters because an open handle could keep the file from being deleted.
    if (fires(Call::close)) return failWith(fault_.error);
    return ok;
  }
  BOOL moveFileEx(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    if (fires(Call::move)) return failWith(fault_.error);
    return Win32Calls::moveFileEx(from, to, flags);
  }

  int fired() const { return fired_; }

 private:
  bool fires(Call c) {
    // The kind is compared first, so other calls never advance seen_. The count rises before the
    // comparison: with from = 2, the first call gives 1 < 2 and passes, the second gives 2 and
    // fires.
    if (c != fault_.call || ++seen_ < fault_.from) return false;
    ++fired_;
    return true;
  }
  static BOOL failWith(DWORD error) {
    ::SetLastError(error);
    return FALSE;
  }

  Fault fault_;
  int seen_ = 0;
  int fired_ = 0;
};

using test::namesIn;

using test::bigContent;

// The content line by line, as the HEX writer gives it; false at the first step that fails.
bool saveInLines(const std::string& path, const std::string& text) {
  OutputFile out;
  return out.create(path) && test::writeInLines(out, text) && out.close();
}

using test::smallImage;

TEST(OutputFileWin32Faults, ASaveThatFailsKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {
      {"no room for the temporary file", {Call::createNew, 1, ERROR_DISK_FULL}},
      {"folder refuses a new file", {Call::createNew, 1, ERROR_ACCESS_DENIED}},
      {"disk full at the first write", {Call::write, 1, ERROR_DISK_FULL}},
      {"disk full after two pieces", {Call::write, 3, ERROR_DISK_FULL}},
      {"disk full at the last piece", {Call::write, 4, ERROR_DISK_FULL}},
      {"device error on write", {Call::write, 1, ERROR_GEN_FAILURE}},
      {"a write that writes nothing", {Call::write, 2, 0, true}},
      {"flush fails", {Call::flush, 1, ERROR_DISK_FULL}},
      // The first close is of the target, opened to check it may be replaced.
      {"closing the temporary file fails", {Call::close, 2, ERROR_GEN_FAILURE}},
      {"move into place fails", {Call::move, 1, ERROR_ACCESS_DENIED}},
      {"move into place finds the disk full", {Call::move, 1, ERROR_DISK_FULL}},
  };
  const std::string old = ":00000001FF\r\n";
  const std::string text = bigContent();
  for (const Case& c : cases) {
    for (bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", over a file" : ", a new file"));
      test::TempDir dir;
      ASSERT_TRUE(dir.ok());
      if (existing) dir.write("chip.hex", old);
      FaultyFiles faulty(c.fault);
      bool saved = true;
      {
        sys::ScopedWin32Calls use(faulty);
        saved = saveInLines(dir.file("chip.hex"), text);
      }
      // Over a new file there is no first close of the target.
      const bool fires = !(c.fault.call == Call::close && !existing);
      if (!fires) continue;
      EXPECT_GT(faulty.fired(), 0) << "the fault never came";
      EXPECT_FALSE(saved);
      EXPECT_EQ(namesIn(dir.path()), existing ? std::vector<std::string>{"chip.hex"} : std::vector<std::string>{})
          << "no temporary file is left";
      if (existing) { EXPECT_EQ(test::readFile(dir.file("chip.hex")), old); }
    }
  }
}

TEST(OutputFileWin32Faults, WithoutAFaultTheSaveReplacesTheFile) {
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("chip.hex", ":00000001FF\r\n");
  FaultyFiles faulty({Call::move, 2, ERROR_ACCESS_DENIED});  // the one move comes before the fault
  FlashImage image = smallImage();
  {
    sys::ScopedWin32Calls use(faulty);
    ASSERT_EQ(saveHexFile(dir.file("chip.hex"), image, 0x3C), rc::kOk);
  }
  // Zero also shows that the save moved at most once, since a second move would have fired.
  EXPECT_EQ(faulty.fired(), 0);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"chip.hex"});
  const std::string saved = test::readFile(dir.file("chip.hex"));
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 8);
}

// Every failed step hands back the path as given, our word for the cause and
// GetLastError of the step; the next success clears it.
TEST(FileFailuresWin32, NameThePathTheCauseAndTheSystemError) {
  using Kind = FileFailure::Kind;
  struct Case {
    const char* name;
    bool save;  // saveHexFile, else loadHexFile
    Fault fault;
    Kind kind;
    DWORD systemError;
  };
  const Case cases[] = {
      {"disk full at the write", true, {Call::write, 1, ERROR_DISK_FULL}, Kind::DiskFull, ERROR_DISK_FULL},
      {"folder refuses the new file", true, {Call::createNew, 1, ERROR_ACCESS_DENIED}, Kind::Permission,
       ERROR_ACCESS_DENIED},
      {"file held by another program", true, {Call::openExisting, 1, ERROR_SHARING_VIOLATION}, Kind::InUse,
       ERROR_SHARING_VIOLATION},
      {"write-protected medium", true, {Call::createNew, 1, ERROR_WRITE_PROTECT}, Kind::ReadOnly, ERROR_WRITE_PROTECT},
      {"a write that writes nothing", true, {Call::write, 1, 0, true}, Kind::WriteFailed, 0},
      {"device error at the flush", true, {Call::flush, 1, ERROR_GEN_FAILURE}, Kind::WriteFailed, ERROR_GEN_FAILURE},
      // The first close is of the target, opened to check it may be replaced.
      {"device error at close", true, {Call::close, 2, ERROR_GEN_FAILURE}, Kind::WriteFailed, ERROR_GEN_FAILURE},
      {"move into place finds the disk full", true, {Call::move, 1, ERROR_DISK_FULL}, Kind::DiskFull, ERROR_DISK_FULL},
      {"no such file", false, {Call::openExisting, 1, ERROR_FILE_NOT_FOUND}, Kind::Missing, ERROR_FILE_NOT_FOUND},
      {"no such folder", false, {Call::openExisting, 1, ERROR_PATH_NOT_FOUND}, Kind::Missing, ERROR_PATH_NOT_FOUND},
      {"file may not be read", false, {Call::openExisting, 1, ERROR_ACCESS_DENIED}, Kind::Permission,
       ERROR_ACCESS_DENIED},
      {"file held by another program", false, {Call::openExisting, 1, ERROR_SHARING_VIOLATION}, Kind::InUse,
       ERROR_SHARING_VIOLATION},
  };
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string in = dir.write("in.hex", ":02040000052ACB\r\n:00000001FF\r\n");
  const std::string out = dir.write("out.hex", ":00000001FF\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFiles faulty(c.fault);
    FlashImage image = smallImage();
    int line = 0;
    FileFailure failure{Kind::None, -1, "untouched"};
    ResultCode r;
    {
      sys::ScopedWin32Calls use(faulty);
      r = c.save ? saveHexFile(out, image, 0x3C, &failure) : loadHexFile(in, 0, 0, image, line, nullptr, &failure);
    }
    EXPECT_GT(faulty.fired(), 0) << "the fault never came";
    EXPECT_EQ(r, c.save ? rc::kCannotCreateFile : rc::kCannotLoadFile);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.systemError, static_cast<int>(c.systemError));
    EXPECT_EQ(failure.path, c.save ? out : in);

    FlashImage again = smallImage();
    r = c.save ? saveHexFile(out, again, 0x3C, &failure) : loadHexFile(in, 0, 0, again, line, nullptr, &failure);
    EXPECT_GE(r, 0);
    EXPECT_EQ(failure.kind, Kind::None);
  }
}

// A folder where a file is wanted: Windows says "access denied", and the
// folder is named as what it is.
TEST(FileFailuresWin32, AFolderIsNamedAsAFolder) {
  // No fault is installed here; the failures come from the real system calls on a real folder and
  // a real empty file.
  test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  fs::create_directory(dir.path() / "folder");
  const std::string folder = dir.file("folder");
  FlashImage image = smallImage();
  int line = 0;
  FileFailure failure;
  EXPECT_EQ(loadHexFile(folder, 0, 0, image, line, nullptr, &failure), rc::kCannotLoadFile);
  EXPECT_EQ(failure.kind, FileFailure::Kind::Folder);
  EXPECT_EQ(failure.path, folder);
  EXPECT_EQ(saveHexFile(folder, image, 0x3C, &failure), rc::kCannotCreateFile);
  EXPECT_EQ(failure.kind, FileFailure::Kind::Folder);
  const std::string empty = dir.write("empty.hex", "");
  EXPECT_EQ(loadHexFile(empty, 0, 0, image, line, nullptr, &failure), rc::kCannotLoadFile);
  EXPECT_EQ(failure.kind, FileFailure::Kind::Empty);
  // An empty file opens without trouble, so there is no system error to report, and none may
  // remain from the folder calls before.
  EXPECT_EQ(failure.systemError, 0);
}

}  // namespace
}  // namespace velmo
