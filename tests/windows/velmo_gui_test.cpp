// velmo.exe end to end under wine on an X display: the window as the template lays it out, the probe, command-line mode.
//
// tests/windows/gui-tests.sh maps COMn to a fresh tamrin-sim for each suite
// and runs it with --com n: GuiWindow (a fresh chip: the window, the probe
// and label 106, a device change, closing), GuiProgram (command-line mode
// programs blink.hex), GuiMissingFile (command-line mode with a file that
// is not there: its message box holds the close) and GuiStartArguments
// (--help, --version, --open). The program is watched from
// outside, as a user sees it: its windows, their texts, styles and places.
// velmo.exe keeps its settings in the key that velmo-cli uses too; each case
// empties it and puts it back afterwards (ctest runs these alone).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/language.h"
#include "firmware/flash_image.h"
#include "firmware/hex_reader.h"
#include "link/bootloader.h"
#include "link/port_discovery.h"
#include "link/serial_link.h"
#include "base/utf16_text.h"
#include "ui/dialog_template.h"
#include "ui/win32/win32_template.h"
#include "stored_settings.h"
#include "win32_process.h"
#include "windows_test_support.h"

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
using namespace velmo::ui;

struct Options {
  unsigned com = 5;
  Language language = Language::English;
};

Options& options() {
  static Options o;
  return o;
}

const std::string kBlink = std::string(VELMO_EXAMPLES_DIR) + "/blink.hex";

// Waits up to limit for done() to hold.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The text of a window of another process (GetWindowText would give only captions).
std::wstring textOf(HWND hwnd) {
  std::array<wchar_t, 512> buf{};
  DWORD_PTR got = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                             2000, &got))
    return L"";
  return buf.data();
}


// velmo.exe as a user starts it; stopped on every path.
class Velmo {
 public:
  explicit Velmo(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::wstring commandLine = quotedArgument(toWide(VELMO_EXE_PATH));
    for (const std::string& a : args) commandLine += L" " + quotedArgument(toWide(a));
    std::wstring environment = environmentBlock(env);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                         environment.data(), nullptr, &si, &pi)) {
      process_ = pi.hProcess;
      id_ = pi.dwProcessId;
      ::CloseHandle(pi.hThread);
    }
  }
  ~Velmo() {
    if (process_ == nullptr) return;
    if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 1);
    ::CloseHandle(process_);
  }
  Velmo(const Velmo&) = delete;
  Velmo& operator=(const Velmo&) = delete;

  bool started() const { return process_ != nullptr; }
  bool running() const { return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  // The exit code; nothing when it did not end in time.
  std::optional<DWORD> exitCode(std::chrono::milliseconds limit = 20s) const {
    if (process_ == nullptr ||
        ::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
  }

  // A visible top-level dialog window of the program: the main dialog has no
  // owner, a message box is owned by it.
  HWND dialog(bool owned = false) const {
    struct Search {
      DWORD process;
      bool owned;
      HWND found;
    } s{id_, owned, nullptr};
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          DWORD pid = 0;
          ::GetWindowThreadProcessId(h, &pid);
          if (pid == s->process && ::IsWindowVisible(h) && className(h) == L"#32770" &&
              (::GetWindow(h, GW_OWNER) != nullptr) == s->owned) {
            s->found = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
  }

  HWND waitForDialog(bool owned = false) const {
    HWND found = nullptr;
    waitFor([&] { return (found = dialog(owned)) != nullptr || !running(); });
    return found;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

std::vector<std::string> sessionEnvironment() {
  return {std::string("LC_ALL=") + (options().language == Language::German ? "de_DE.UTF-8" : "C.UTF-8")};
}

INT_PTR CALLBACK inspectProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The template laid out in this process, in the same prefix and so with the same font: where every control belongs.
class Reference {
 public:
  Reference() : bytes_(win32::buildDialogTemplate(options().language)) {
    dialog_ = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                           reinterpret_cast<LPCDLGTEMPLATEW>(bytes_.data()), nullptr, inspectProc, 0);
  }
  ~Reference() {
    if (dialog_ != nullptr) ::DestroyWindow(dialog_);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  HWND window() const { return dialog_; }
  // The rectangle of the n-th template control.
  RECT rect(std::size_t n) const {
    HWND child = ::GetWindow(dialog_, GW_CHILD);
    for (std::size_t i = 0; i < n && child != nullptr; ++i) child = ::GetWindow(child, GW_HWNDNEXT);
    return child != nullptr ? rectInParent(child) : RECT{};
  }

 private:
  std::vector<std::uint8_t> bytes_;
  HWND dialog_ = nullptr;
};

std::wstring detectedText() {
  return options().language == Language::German ? L"Erkannt: PIC16F1459" : L"Detected: PIC16F1459";
}

using GuiWindow = ::testing::Test;
using GuiProgram = ::testing::Test;
using GuiMissingFile = ::testing::Test;
using GuiStartArguments = ::testing::Test;

// The window opens where the settings say, laid out as the template says,
// probes COMn, names the chip in label 106 and closes with 2.
TEST_F(GuiWindow, OpensProbesTheChipAndClosesWithTwo) {
  const StoredSettings settings;
  ASSERT_TRUE(StoredSettings::setConfig(options().com, 0xFF));
  const Language lang = options().language;

  Velmo velmo({}, sessionEnvironment());
  ASSERT_TRUE(velmo.started());
  const HWND dialog = velmo.waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no window appeared";
  EXPECT_EQ(textOf(dialog), L"Velmo");
  const LONG dialogStyle = ::GetWindowLongW(dialog, GWL_STYLE);
  EXPECT_TRUE(dialogStyle & WS_MINIMIZEBOX);
  EXPECT_FALSE(dialogStyle & (WS_MAXIMIZEBOX | WS_THICKFRAME));

  // The probe connects and identifies the simulated chip.
  const HWND chipLabel = ::GetDlgItem(dialog, kIdChipLabel);
  EXPECT_TRUE(waitFor([&] { return textOf(chipLabel) == detectedText(); })) << toUtf8(textOf(chipLabel));
  for (int id : {kIdWrite, kIdSaveFlash, kIdProgram, kIdVerify}) EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, id))) << id;
  // A fresh chip has no application.
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, kIdJumpToApplication)));
  // With no stored address, the first register is picked from the list.
  EXPECT_EQ(textOf(::GetDlgItem(dialog, kIdAddressBox)), L"INDF0");
  EXPECT_EQ(textOf(::GetDlgItem(dialog, kIdWriteData)), L"00");

  // Window order: the template's controls, the bit boxes behind box 23, the up-down controls last.
  const Reference reference;
  ASSERT_NE(reference.window(), nullptr);
  RECT client;
  RECT want;
  ::GetClientRect(dialog, &client);
  ::GetClientRect(reference.window(), &want);
  EXPECT_EQ(client.right, want.right);
  EXPECT_EQ(client.bottom, want.bottom);

  const auto controls = templateControls();
  HWND child = ::GetWindow(dialog, GW_CHILD);
  RECT box7{};
  for (std::size_t n = 0; n < controls.size(); ++n) {
    const ControlDesc& c = controls[n];
    SCOPED_TRACE(c.id);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(static_cast<WORD>(::GetDlgCtrlID(child)), static_cast<WORD>(c.id));
    EXPECT_EQ(::lstrcmpiW(className(child).c_str(), win32::controlClass(c.kind)), 0);
    const RECT r = rectInParent(child);
    const RECT w = reference.rect(n);
    EXPECT_EQ(r.left, w.left);
    EXPECT_EQ(r.top, w.top);
    EXPECT_EQ(r.bottom, w.bottom);
    // The edit fields with an up-down control give up their right side to it.
    if (c.id != kIdAddressBox && c.id != kIdWriteData) {
      EXPECT_EQ(r.right, w.right);
    } else {
      EXPECT_LT(r.right, w.right);
    }
    const bool captioned = c.kind == ControlKind::GroupBox || c.kind == ControlKind::PushButton ||
                           (c.kind == ControlKind::Label && c.id == kIdNone);
    if (captioned) {
      EXPECT_EQ(textOf(child), toWide(c.caption.in(lang)));
    }
    if (c.id == kIdSaveFlash || c.id == kIdProgram || c.id == kIdVerify) {
      EXPECT_EQ(::GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK, BS_SPLITBUTTON);
    }
    child = ::GetWindow(child, GW_HWNDNEXT);
    if (c.id == kIdBitBox7) {
      box7 = r;
      // INDF0 has no bit names: the boxes read 7 to 0 from left to right.
      EXPECT_EQ(textOf(::GetWindow(child, GW_HWNDPREV)), L"7");
      for (int id = kIdBitBox7 - 1; id >= kIdBitBox0; --id) {
        SCOPED_TRACE(id);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(::GetDlgCtrlID(child), id);
        const RECT b = rectInParent(child);
        EXPECT_EQ(b.left, box7.left + (kIdBitBox7 - id) * (box7.right - box7.left));
        EXPECT_EQ(b.top, box7.top);
        EXPECT_EQ(b.bottom, box7.bottom);
        EXPECT_EQ(textOf(child), std::to_wstring(id - kIdBitBox0));
        child = ::GetWindow(child, GW_HWNDNEXT);
      }
    }
  }
  for (const auto& [id, buddy] : {std::pair{kIdAddressSpin, kIdAddressBox}, std::pair{kIdWriteDataSpin, kIdWriteData}}) {
    SCOPED_TRACE(id);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(::GetDlgCtrlID(child), id);
    EXPECT_EQ(className(child), UPDOWN_CLASSW);
    // Attached to the right edge of its buddy, as high as it.
    const RECT u = rectInParent(child);
    const RECT b = rectInParent(::GetDlgItem(dialog, buddy));
    EXPECT_LE(u.left, b.right);
    EXPECT_GE(u.left, b.right - 3);
    EXPECT_EQ(u.top, b.top);
    child = ::GetWindow(child, GW_HWNDNEXT);
  }
  EXPECT_EQ(child, nullptr);

  // A device change closes the link; the ports are listed again 2 s later and the chip probed anew.
  ::SendMessageTimeoutW(dialog, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
  EXPECT_TRUE(waitFor([&] { return textOf(chipLabel).empty(); }, 1s));
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, kIdProgram)));
  EXPECT_TRUE(waitFor([&] { return textOf(chipLabel) == detectedText(); }, 8s));
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, kIdProgram)));

  // The close box.
  ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(velmo.exitCode(), 2u);

  const auto config = StoredSettings::get(L"Config");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->type, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(config->data.size(), 14u);
  EXPECT_EQ(config->data[4], options().com - 1);  // portIndex
  EXPECT_EQ(config->data[10], 0x3C);
  EXPECT_EQ(config->data[11], 0xFF);
  const auto title = StoredSettings::get(L"");
  ASSERT_TRUE(title);
  EXPECT_EQ(StoredSettings::text(*title), L"Velmo");
}

// velmo.exe FILE programs the file with the stored program options and closes with 2, showing nothing.
TEST_F(GuiProgram, TheCommandLineProgramsTheFileAndExitsWithTwo) {
  const StoredSettings settings;
  // Everything but the start of the application, so that the chip still answers afterwards.
  ASSERT_TRUE(StoredSettings::setConfig(options().com, 0x7F));
  FlashImage image;
  image.erase();
  int hexLine = 0;
  ASSERT_EQ(loadHexFile(kBlink, 0, 0, image, hexLine), 0);

  Velmo velmo({kBlink}, sessionEnvironment());
  ASSERT_TRUE(velmo.started());
  std::optional<DWORD> code;
  std::wstring message;
  waitFor(
      [&] {
        if (const HWND box = velmo.dialog(true)) {
          message = textOf(::GetDlgItem(box, 0xFFFF));
          ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        return (code = velmo.exitCode(0ms)).has_value();
      },
      30s);
  EXPECT_EQ(message, L"") << "velmo showed a message";
  EXPECT_EQ(code, 2u);

  // The chip holds the file.
  SerialLink link;
  link.deviceName = [] { return "COM" + std::to_string(options().com); };
  ASSERT_TRUE(openLink(link));
  int blocksCompared = 0;
  for (std::uint16_t block = 0x200; block < 0x2000; block += kBlockWords) {
    const std::uint16_t* want = image.blockWords(block);
    if (std::all_of(want, want + kBlockWords, isBlankWord)) continue;
    std::uint8_t bytes[kBlockBytes];
    ASSERT_EQ(readBlock(link, block, bytes), rc::kOk) << block;
    std::uint16_t got[kBlockWords];
    blockBytesToWords(bytes, got);
    for (std::size_t i = 0; i < kBlockWords; ++i) {
      EXPECT_EQ(got[i] & 0x3FFF, want[i] & 0x3FFF) << "word " << block + i;
    }
    ++blocksCompared;
  }
  EXPECT_GT(blocksCompared, 0);
  closeLink(link);

  // The path given is kept like a chosen one.
  const auto path = StoredSettings::get(L"HexFileName");
  ASSERT_TRUE(path);
  EXPECT_EQ(StoredSettings::text(*path), toWide(kBlink));
}

// A failure shows its message box; the close posted behind Program waits until the user has answered it.
TEST_F(GuiMissingFile, TheMessageHoldsTheCloseUntilAnswered) {
  const StoredSettings settings;
  ASSERT_TRUE(StoredSettings::setConfig(options().com, 0xFF));
  const std::string missing = std::string(VELMO_EXAMPLES_DIR) + "/not there.hex";

  Velmo velmo({missing}, sessionEnvironment());
  ASSERT_TRUE(velmo.started());
  const HWND box = velmo.waitForDialog(true);
  ASSERT_NE(box, nullptr) << "no message box appeared";
  EXPECT_EQ(textOf(box), L"Velmo");
  // The message, then which file and why, in the system's words too.
  const bool de = options().language == Language::German;
  EXPECT_EQ(textOf(::GetDlgItem(box, 0xFFFF)),
            toWide((de ? "Datei kann nicht geladen werden\n" : "Cannot load file\n") + missing +
                   (de ? ": Datei oder Ordner nicht vorhanden (" : ": no such file or folder (") +
                   systemErrorText(ERROR_FILE_NOT_FOUND) + ")"));
  // The main dialog, which owns the box, stays while the box is open. (It is
  // not on the screen yet: a dialog shows itself once its queue has run
  // empty, and Program ran first.)
  const HWND owner = ::GetWindow(box, GW_OWNER);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(textOf(owner), L"Velmo");
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(velmo.running());
  EXPECT_TRUE(::IsWindow(owner));
  EXPECT_TRUE(::IsWindowVisible(box));

  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(velmo.exitCode(10s), 2u);
}

// --help and --version print into the standard output they were given
// (here a pipe) and end with 0, without a window or a word to the settings.
TEST_F(GuiStartArguments, HelpAndVersionPrintAndEndWithZero) {
  const StoredSettings settings;
  const struct {
    const char* option;
    std::string first;
  } cases[] = {
      {"--help", options().language == Language::German ? "Aufruf: velmo " : "Usage: velmo "},
      {"--version", "velmo "},
  };
  for (const auto& c : cases) {
    Child child(VELMO_EXE_PATH, {c.option}, sessionEnvironment());
    ASSERT_TRUE(child.started()) << c.option;
    const std::string line = child.readLine();
    EXPECT_TRUE(line.starts_with(c.first)) << c.option << ": " << line;
    EXPECT_EQ(child.finish(), 0) << c.option;
  }
  EXPECT_FALSE(StoredSettings::get(L"Config"));
  EXPECT_FALSE(StoredSettings::get(L"HexFileName"));
}

// --open FILE, as a file manager's "Open with" starts it: the window opens
// with the file in the path field, probes the chip and writes nothing to it;
// closing keeps the file as the chosen one, its full path as a pick gives it.
TEST_F(GuiStartArguments, OpenShowsTheFileAndWritesNothing) {
  const StoredSettings settings;
  ASSERT_TRUE(StoredSettings::setConfig(options().com, 0xFF));
  std::array<wchar_t, MAX_PATH> full{};
  ASSERT_GT(::GetFullPathNameW(toWide(kBlink).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr), 0u);

  Velmo velmo({"--open", kBlink}, sessionEnvironment());
  ASSERT_TRUE(velmo.started());
  const HWND dialog = velmo.waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no window appeared";
  EXPECT_EQ(textOf(::GetDlgItem(dialog, kIdHexPath)), full.data());
  const HWND chipLabel = ::GetDlgItem(dialog, kIdChipLabel);
  EXPECT_TRUE(waitFor([&] { return textOf(chipLabel) == detectedText(); })) << toUtf8(textOf(chipLabel));
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, kIdProgram)));
  EXPECT_EQ(velmo.dialog(true), nullptr) << "a message box opened";
  ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(velmo.exitCode(), 2u);

  // The chip still holds no application.
  SerialLink link;
  link.deviceName = [] { return "COM" + std::to_string(options().com); };
  ASSERT_TRUE(openLink(link));
  std::uint8_t bytes[kBlockBytes];
  ASSERT_EQ(readBlock(link, 0x200, bytes), rc::kOk);
  std::uint16_t got[kBlockWords];
  blockBytesToWords(bytes, got);
  EXPECT_TRUE(std::all_of(got, got + kBlockWords, isBlankWord));
  closeLink(link);

  const auto path = StoredSettings::get(L"HexFileName");
  ASSERT_TRUE(path);
  EXPECT_EQ(StoredSettings::text(*path), full.data());
}

}  // namespace
}  // namespace velmo::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--com") == 0) velmo::test::options().com = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--lang") == 0) velmo::parseLanguage(argv[i + 1], velmo::test::options().language);
  }
  return RUN_ALL_TESTS();
}
