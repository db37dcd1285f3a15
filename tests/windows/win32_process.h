// Test helper for Windows programs: a child process with its standard output and error on pipes.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16_text.h"

namespace velmo::test {

// Nothing in these tests should take this long; a child that does is stopped.
inline constexpr std::chrono::seconds kChildTimeout{20};

// One argument as the runtime's command-line parser reads it back: quotes
// around it, and the backslashes before a quote doubled.
inline std::wstring quotedArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, L'\\');
  return q + L"\"";
}

// This process's environment with the NAME=value entries of extra added or
// replacing theirs, as a block for CreateProcessW.
inline std::wstring environmentBlock(const std::vector<std::string>& extra) {
  auto nameOf = [](const std::wstring& entry) {
    std::wstring name = entry.substr(0, entry.find(L'=', 1));
    for (wchar_t& c : name) c = static_cast<wchar_t>(::towupper(c));
    return name;
  };
  std::vector<std::wstring> added;
  for (const std::string& e : extra) added.push_back(toWide(e));
  std::wstring block;
  if (wchar_t* own = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = own; *e != L'\0'; e += std::wcslen(e) + 1) {
      const std::wstring entry = e;
      bool replaced = false;
      for (const std::wstring& a : added) replaced = replaced || nameOf(a) == nameOf(entry);
      if (!replaced) block += entry + L'\0';
    }
    ::FreeEnvironmentStringsW(own);
  }
  for (const std::wstring& a : added) block += a + L'\0';
  return block + L'\0';
}

// A child process, standard input from NUL, with extraEnv (NAME=value) added
// to this process's environment. In a process group of its own unless
// sharesCtrlC, which lets it receive the Ctrl+C of this console. Stopped and
// released on every path.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& extraEnv = {}, bool sharesCtrlC = false) {
    std::wstring commandLine = quotedArgument(toWide(program));
    for (const std::string& a : args) commandLine += L" " + quotedArgument(toWide(a));
    std::wstring environment = environmentBlock(extraEnv);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outWrite = nullptr;
    HANDLE errWrite = nullptr;
    HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr);
    const bool piped = ::CreatePipe(&outRead_, &outWrite, &inherit, 0) && ::CreatePipe(&errRead_, &errWrite, &inherit, 0);
    if (piped && input != INVALID_HANDLE_VALUE) {
      // Only the child's ends are inherited; ours must close when we are done.
      ::SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
      ::SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
      STARTUPINFOW si{};
      si.cb = sizeof si;
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = input;
      si.hStdOutput = outWrite;
      si.hStdError = errWrite;
      PROCESS_INFORMATION pi{};
      if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                           (sharesCtrlC ? 0 : CREATE_NEW_PROCESS_GROUP) | CREATE_UNICODE_ENVIRONMENT,
                           environment.data(), nullptr, &si,
                           &pi)) {
        process_ = pi.hProcess;
        ::CloseHandle(pi.hThread);
      }
    }
    for (HANDLE h : {input, outWrite, errWrite})
      if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (process_ != nullptr) {
      outReader_ = std::thread([this] { drain(outRead_, out_); });
      errReader_ = std::thread([this] { drain(errRead_, err_); });
    }
  }
  ~Child() {
    if (process_ != nullptr && status_ == kRunning) ::TerminateProcess(process_, 1);
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    for (HANDLE h : {process_, outRead_, errRead_})
      if (h != nullptr) ::CloseHandle(h);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return process_ != nullptr; }

  // The next line of standard output without its line end; "" when none came in time.
  std::string readLine() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t nl = std::string::npos;
    const bool got = changed_.wait_for(lock, kChildTimeout, [&] {
      nl = out_.find('\n', consumed_);
      return nl != std::string::npos || outDone_;
    });
    if (!got || nl == std::string::npos) return "";
    std::string line = out_.substr(consumed_, nl - consumed_);
    consumed_ = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  // Waits for the end and all output; the exit status, -1 when it had to be stopped.
  int finish() {
    if (process_ == nullptr) return -1;
    if (status_ == kRunning) {
      if (::WaitForSingleObject(process_, static_cast<DWORD>(kChildTimeout.count() * 1000)) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        status_ = static_cast<int>(code);
      } else {
        ::TerminateProcess(process_, 1);
        status_ = -1;
      }
      outReader_.join();
      errReader_.join();
    }
    return status_;
  }

  // Everything the child wrote; complete once finish() has returned.
  std::string out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
  }

 private:
  static constexpr int kRunning = -2;

  void drain(HANDLE pipe, std::string& into) {
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      into.append(buf, n);
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (&into == &out_) outDone_ = true;
    changed_.notify_all();
  }

  HANDLE process_ = nullptr;
  HANDLE outRead_ = nullptr;
  HANDLE errRead_ = nullptr;
  std::thread outReader_;
  std::thread errReader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool outDone_ = false;
  std::size_t consumed_ = 0;
  int status_ = kRunning;
};

}  // namespace velmo::test
