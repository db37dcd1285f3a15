// velmo.exe, the desktop program on Windows: the main dialog over the native Win32 backend.
//
//   velmo.exe [--port PATH] [FILE.hex]
//
// With FILE.hex the file is programmed at once and the program closes; the
// exit code is always 2, the dialog's result. VELMO_WIN32_SNAPSHOT=FILE.bmp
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

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  ::InitCommonControls();
  const velmo::StartArguments args = velmo::parseStartArguments(commandLineArguments());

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
