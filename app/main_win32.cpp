// velmo.exe, the desktop program on Windows: the main dialog over the native Win32 backend.
//
//   velmo.exe [--port PORT] [--open FILE.hex | FILE.hex]
//   velmo.exe --help | --version
//
// With FILE.hex the file is programmed at once and the program closes; the
// exit code is always 2, the dialog's result. With --open FILE.hex the window
// starts with the file chosen. --help and --version print their text and
// end with 0 (see showStartAnswer for where it goes). VELMO_WIN32_SNAPSHOT=FILE.bmp
// saves the window (after VELMO_WIN32_SNAPSHOT_MS milliseconds, default 1500)
// and then closes it as Escape does: for screenshots and display checks.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/language.h"
#include "app/main_dialog.h"
#include "app/start_arguments.h"
#include "base/utf16_text.h"
#include "ui/win32/win32_dialog.h"

namespace {

std::wstring environment(const wchar_t* name) {
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
  value.resize(got < n ? got : 0);
  return value;
}

// The arguments split with the platform's quoting rules, as UTF-8.
std::vector<std::string> commandLineArguments() {
  std::vector<std::string> out;
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return out;
  for (int i = 0; i < argc; ++i) out.push_back(velmo::toUtf8(argv[i]));
  ::LocalFree(argv);
  return out;
}

// The text in the line ends of the console, "\r\n".
std::wstring withCrLf(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

// velmo.exe is a GUI program, which Windows starts without a console, and
// cmd.exe does not wait for it. So --help and --version go where someone
// will read them: into the standard output it was given (a pipe or a file:
// "velmo --help > usage.txt", a script, a test), else into the console of
// the program that started it (cmd.exe, PowerShell: the text follows the
// prompt that is already back, as with other GUI programs that answer
// there), else, started from Explorer or a shortcut, into a message box.
void showStartAnswer(const std::string& text) {
  const std::wstring wide = withCrLf(velmo::toWide(text));
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
      DWORD written = 0;
      if (::WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
    } else if (::GetFileType(out) != FILE_TYPE_UNKNOWN) {
      const std::string bytes = velmo::toUtf8(wide);
      DWORD written = 0;
      if (::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return;
    }
  }
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    bool shown = false;
    if (console != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      const std::wstring line = L"\r\n" + wide;  // off the line of the prompt
      shown = ::WriteConsoleW(console, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr) != FALSE;
      ::CloseHandle(console);
    }
    ::FreeConsole();
    if (shown) return;
  }
  ::MessageBoxW(nullptr, wide.c_str(), L"Velmo", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const velmo::StartArguments args = velmo::parseStartArguments(commandLineArguments());
  if (const auto answer = velmo::startAnswerText(args, velmo::detectLanguage())) {
    showStartAnswer(*answer);
    return 0;
  }
  if (const auto error = velmo::startUsageError(args, velmo::detectLanguage())) {
    showStartAnswer(*error);
    return velmo::kStartUsageStatus;
  }
  ::InitCommonControls();

  velmo::ui::win32::Win32Dialog::Options options;
  options.snapshotPath = environment(L"VELMO_WIN32_SNAPSHOT");
  if (const std::wstring ms = environment(L"VELMO_WIN32_SNAPSHOT_MS"); !ms.empty()) {
    options.snapshotDelayMs = static_cast<int>(std::wcstol(ms.c_str(), nullptr, 10));
  }

  velmo::DialogState state;
  state.language = velmo::detectLanguage();
  velmo::ui::win32::Win32Dialog window(state.language, instance, options);
  return velmo::runMainDialog(window, state, args);
}
