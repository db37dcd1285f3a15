// The Win32 port backend through the system-call seam: failed, short, late and stuck transfers on a scripted COM port.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "base/result_code.h"
#include "base/win32_calls.h"
#include "link/port_backend.h"
#include "link/serial_link.h"

namespace velmo {
namespace {

// How the driver treats one transfer.
enum class How {
  Done,            // completes at once with `count` bytes
  Fails,           // refused at once with `error`
  PendsThenDone,   // pending, then signalled and complete with `count` bytes
  PendsThenFails,  // pending, then signalled and failed with `error`
  StillRunning,    // pending, signalled, but reported incomplete until cancelled
  NeverCompletes,  // pending past the deadline; the cancel completes it
  CancelHangs,     // pending past the deadline, and the cancel never completes either
};

// A default Script completes at once with zero bytes, which is what the direction not under test
// gets. Only the two Done kinds use count, and only the two Fails kinds use error.
struct Script {
  How how = How::Done;
  DWORD count = 0;
  DWORD error = 0;
};

// A COM port that is a scripted driver: every other call goes nowhere. Its
// handle is an event of its own, so that closing it is a real close.
class ScriptedComm : public sys::Win32Calls {
 public:
  ScriptedComm(Script writes, Script reads) : writes_(writes), reads_(reads) {}
  // Closes the event only if the port left it open; closeHandle() nulls handle_, so the same
  // handle is not closed twice.
  ~ScriptedComm() override {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }

  HANDLE createFile(const wchar_t*, DWORD, DWORD, DWORD, DWORD) override {
    // Opening again while the handle is live returns the same event. After a close, handle_ is
    // null and a fresh event is made, which is what lets a test reopen the port.
    if (handle_ == nullptr) handle_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return handle_;
  }
  BOOL closeHandle(HANDLE h) override {
    // Handles other than the port's own go to the base class and stay out of the closes count.
    if (h != handle_ || handle_ == nullptr) return Win32Calls::closeHandle(h);
    ++closes;
    const BOOL ok = ::CloseHandle(handle_);
    handle_ = nullptr;
    return ok;
  }
  DWORD getFileType(HANDLE) override { return FILE_TYPE_CHAR; }
  DWORD getFileAttributes(const wchar_t*) override { return INVALID_FILE_ATTRIBUTES; }
  BOOL purgeComm(HANDLE, DWORD) override { return TRUE; }
  BOOL clearCommError(HANDLE, DWORD* errors, COMSTAT* status) override {
    *errors = 0;
    *status = COMSTAT{};
    return TRUE;
  }

  BOOL writeFile(HANDLE, const void*, DWORD, DWORD* count, OVERLAPPED*) override {
    ++writesStarted;
    // The null buffer tells fill() that there is nothing to store; the bytes being written are not
    // looked at.
    return start(writes_, nullptr, count);
  }
  BOOL readFile(HANDLE, void* buf, DWORD, DWORD* count, OVERLAPPED*) override {
    ++readsStarted;
    return start(reads_, static_cast<std::uint8_t*>(buf), count);
  }

  DWORD waitForSingleObject(HANDLE, DWORD) override {
    // The handle and timeout are ignored: the answer depends on the transfer started last. Once
    // cancelled, the wait succeeds, except for CancelHangs, which keeps timing out however often
    // it is asked.
    if (cancelled_) return current_.how == How::CancelHangs ? WAIT_TIMEOUT : WAIT_OBJECT_0;
    switch (current_.how) {
      case How::PendsThenDone:
      case How::PendsThenFails:
      case How::StillRunning:
        // StillRunning is signalled here although getOverlappedResult() then reports it
        // incomplete, so a backend cannot pass by trusting the wait alone.
        return WAIT_OBJECT_0;
      default:
        return WAIT_TIMEOUT;
    }
  }
  BOOL getOverlappedResult(HANDLE, OVERLAPPED*, DWORD* count, BOOL) override {
    *count = 0;
    // A cancelled transfer ends as aborted with zero bytes, or stays incomplete for good when the
    // cancel hangs.
    if (cancelled_) return failWith(current_.how == How::CancelHangs ? ERROR_IO_INCOMPLETE : ERROR_OPERATION_ABORTED);
    switch (current_.how) {
      case How::PendsThenDone:
        // A pending read's bytes land in the buffer only now, through the pointer kept by start(),
        // so that buffer must still exist.
        fill(count);
        return TRUE;
      case How::PendsThenFails:
        return failWith(current_.error);
      default:
        return failWith(ERROR_IO_INCOMPLETE);
    }
  }
  BOOL cancelIo(HANDLE) override {
    ++cancels;
    // Only start() clears this flag, so waits and result queries keep answering for the cancelled
    // transfer until another one begins.
    cancelled_ = true;
    return TRUE;
  }

  int writesStarted = 0;
  int readsStarted = 0;
  int cancels = 0;
  int closes = 0;

 private:
  static BOOL failWith(DWORD error) {
    ::SetLastError(error);
    return FALSE;
  }

  // Makes this transfer the current one. Waits and result queries do not say which transfer they
  // mean, so only one can be outstanding at a time; a second start replaces the first.
  BOOL start(const Script& s, std::uint8_t* buf, DWORD* count) {
    current_ = s;
    buf_ = buf;
    cancelled_ = false;
    *count = 0;
    switch (s.how) {
      case How::Done:
        fill(count);
        return TRUE;
      case How::Fails:
        return failWith(s.error);
      default:
        // The five kinds other than Done and Fails begin as pending and differ only in what the
        // later wait, result and cancel calls answer.
        return failWith(ERROR_IO_PENDING);
    }
  }

  // A read's bytes are 0xA0, 0xA1, ...
  void fill(DWORD* count) {
    *count = current_.count;
    // A count of 4 stores A0 A1 A2 A3. The requested size is not consulted, so a script's count
    // for a read must not exceed the caller's buffer.
    if (buf_ != nullptr)
      for (DWORD i = 0; i < current_.count; ++i) buf_[i] = static_cast<std::uint8_t>(0xA0 + i);
  }

  Script writes_, reads_;
  Script current_;
  std::uint8_t* buf_ = nullptr;
  bool cancelled_ = false;
  HANDLE handle_ = nullptr;
};

TEST(Win32PortFaults, EachTransferMovesWhatTheDriverReports) {
  struct Case {
    const char* name;
    bool out;
    Script script;
    std::size_t moved;
    int cancels;
    // False only for the hung cancel, where the next write must be turned away before it reaches
    // the driver.
    bool portTakesMore;  // the next transfer reaches the driver
  };
  const Case cases[] = {
      {"read complete at once", false, {How::Done, 4, 0}, 4, 0, true},
      {"write complete at once", true, {How::Done, 4, 0}, 4, 0, true},
      {"short write", true, {How::Done, 2, 0}, 2, 0, true},
      {"read aborted", false, {How::Fails, 0, ERROR_OPERATION_ABORTED}, 0, 0, true},
      {"write refused by the device", true, {How::Fails, 0, ERROR_GEN_FAILURE}, 0, 0, true},
      {"read completes later", false, {How::PendsThenDone, 4, 0}, 4, 0, true},
      {"short write completes later", true, {How::PendsThenDone, 3, 0}, 3, 0, true},
      {"read fails later", false, {How::PendsThenFails, 0, ERROR_GEN_FAILURE}, 0, 0, true},
      {"write aborted later", true, {How::PendsThenFails, 0, ERROR_OPERATION_ABORTED}, 0, 0, true},
      {"signalled but still running", false, {How::StillRunning, 0, 0}, 0, 1, true},
      {"read past its deadline", false, {How::NeverCompletes, 0, 0}, 0, 1, true},
      {"write past its deadline", true, {How::NeverCompletes, 0, 0}, 0, 1, true},
      {"cancel never completes", false, {How::CancelHangs, 0, 0}, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the direction under test gets the case's script. The extra write further down therefore
    // reruns the script in write cases and completes with zero bytes in read cases.
    ScriptedComm comm(c.out ? c.script : Script{}, c.out ? Script{} : c.script);
    // Declared after comm and before port, so the port is destroyed first, then the redirection,
    // and the scripted driver last.
    sys::ScopedWin32Calls use(comm);
    auto port = makeSystemPort();
    ASSERT_TRUE(port->open("COM7"));
    std::uint8_t buf[4] = {1, 2, 3, 4};
    const std::size_t moved = c.out ? port->write(buf, sizeof buf, kTransferTimeoutMs)
                                    : port->read(buf, sizeof buf, kTransferTimeoutMs);
    EXPECT_EQ(moved, c.moved);
    // Checked before the extra write, because a write script that runs past its deadline could be
    // cancelled a second time there.
    EXPECT_EQ(comm.cancels, c.cancels);
    if (!c.out) {
      // Only what the driver delivered reaches the caller's buffer.
      for (std::size_t i = 0; i < sizeof buf; ++i)
        EXPECT_EQ(buf[i], i < moved ? 0xA0 + i : i + 1) << "byte " << i;
    }

    // Both counters are summed so that one difference tells whether the extra write reached the
    // driver, whichever direction the case used.
    const int startedBefore = comm.writesStarted + comm.readsStarted;
    std::uint8_t more[1] = {0};
    port->write(more, 1, kTransferTimeoutMs);
    EXPECT_EQ(comm.writesStarted + comm.readsStarted - startedBefore, c.portTakesMore ? 1 : 0);

    // Closed once, stuck or not; open again it takes transfers.
    EXPECT_TRUE(port->close());
    EXPECT_EQ(comm.closes, 1);
    ASSERT_TRUE(port->open("COM7"));
    const int startedAgain = comm.writesStarted;
    port->write(more, 1, kTransferTimeoutMs);
    EXPECT_EQ(comm.writesStarted, startedAgain + 1);
  }
}

TEST(Win32PortFaults, AFailedExchangeClosesTheLink) {
  struct Case {
    const char* name;
    Script writes;
    Script reads;
    int want;
  };
  const Case cases[] = {
      {"answered", {How::Done, 2, 0}, {How::Done, 1, 0}, 0xA0},
      {"answered late", {How::PendsThenDone, 2, 0}, {How::PendsThenDone, 1, 0}, 0xA0},
      {"short write", {How::Done, 1, 0}, {How::NeverCompletes, 0, 0}, rc::kCannotSend},
      {"write refused", {How::Fails, 0, ERROR_GEN_FAILURE}, {How::NeverCompletes, 0, 0}, rc::kCannotSend},
      {"write past its deadline", {How::NeverCompletes, 0, 0}, {How::NeverCompletes, 0, 0}, rc::kCannotSend},
      {"read aborted", {How::Done, 2, 0}, {How::Fails, 0, ERROR_OPERATION_ABORTED}, rc::kNoAnswer},
      {"read fails later", {How::Done, 2, 0}, {How::PendsThenFails, 0, ERROR_GEN_FAILURE}, rc::kNoAnswer},
      {"no reply before the deadline", {How::Done, 2, 0}, {How::NeverCompletes, 0, 0}, rc::kNoAnswer},
      {"reply whose cancel hangs", {How::Done, 2, 0}, {How::CancelHangs, 0, 0}, rc::kNoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedComm comm(c.writes, c.reads);
    sys::ScopedWin32Calls use(comm);
    int closed = 0;
    SerialLink link;
    link.deviceName = [] { return std::string("COM7"); };
    link.onClosed = [&closed] { ++closed; };
    // The scripted reads are the exchange's, not those of the wait for a stale reply on open.
    link.startDrain = kProbeOnlyDrain;
    ASSERT_TRUE(openLink(link));
    const std::uint8_t request[2] = {0x00, 0x82};
    EXPECT_EQ(transact(link, request, sizeof request), c.want);
    const bool failed = c.want < 0;
    EXPECT_EQ(linkIsOpen(link), !failed);
    EXPECT_EQ(closed, failed ? 1 : 0);
    EXPECT_EQ(comm.closes, failed ? 1 : 0) << "the port handle is released";
    closeLink(link);
    EXPECT_EQ(comm.closes, 1);
  }
}

}  // namespace
}  // namespace velmo
