// The firmware buttons: file selection, Program, Verify, Save flash, Jump to application, option menus, command-line mode.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "app/messages.h"
#include "base/result_code.h"
#include "dialog_test_support.h"
#include "link/port_discovery.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
#include "tests/support/port_with_hook.h"

namespace velmo::test {
namespace {

using namespace ui;

class FirmwareCommandsTest : public DialogTest {
 protected:
  void preloadBlink() {
    std::string error;
    ASSERT_TRUE(sim::preloadHex(chip->memory, examplePath("blink.hex"), error)) << error;
  }
  // Requests from now on go unanswered.
  void hangChip() { chip->faults.noReplyFrom = chip->requestCount() + 1; }
  void usePath(const std::string& path) { ASSERT_TRUE(ui().pasteText(kIdHexPath, path)); }

  const std::string blink = examplePath("blink.hex");
};

// The system's own words for a missing file, and for a missing folder on the way to one.
#ifdef _WIN32
const std::string kNoSuchFile = systemErrorText(ERROR_FILE_NOT_FOUND);
const std::string kNoSuchFolder = systemErrorText(ERROR_PATH_NOT_FOUND);
const std::string kNoSuchFileDe = systemErrorText(ERROR_FILE_NOT_FOUND, Language::German);
const std::string kNoSuchFolderDe = systemErrorText(ERROR_PATH_NOT_FOUND, Language::German);
#else
const std::string kNoSuchFile = systemErrorText(ENOENT);
const std::string kNoSuchFolder = kNoSuchFile;
const std::string kNoSuchFileDe = systemErrorText(ENOENT, Language::German);
const std::string kNoSuchFolderDe = kNoSuchFileDe;
#endif

// A message box's first line: the message of a result code. The lines under
// it (which file, and why) are FileFailuresNameTheFileAndTheReason's to check.
std::string messageOf(ResultCode code, std::initializer_list<MessageArg> args = {}) {
  return resultMessage(code, Language::English, args).text;
}
std::vector<std::string> firstLines(std::vector<std::string> texts) {
  for (std::string& t : texts) t = t.substr(0, t.find('\n'));
  return texts;
}

TEST_F(FirmwareCommandsTest, SelectHexFileFillsThePathField) {
  start();
  ui().answerOpenFile(std::nullopt);
  ASSERT_TRUE(ui().clickButton(kIdSelectHexFile));
  EXPECT_EQ(state().hexPath, "");

  ui().answerOpenFile(blink);
  ASSERT_TRUE(ui().clickButton(kIdSelectHexFile));
  EXPECT_EQ(ui().text(kIdHexPath), blink);
  EXPECT_EQ(state().hexPath, blink);

  const FileDialogRequest& req = ui().fileDialogs().back().request;
  ASSERT_EQ(req.filters.size(), 2u);
  EXPECT_EQ(req.filters[0].name, "Hex files");
  EXPECT_EQ(req.filters[0].pattern, "*.hex");
  EXPECT_EQ(req.filters[1].name, "All files");
  EXPECT_EQ(req.filters[1].pattern, "*");
  EXPECT_EQ(req.filterIndex, 0);
  EXPECT_EQ(req.defaultExtension, "hex");
  EXPECT_TRUE(req.mustExist);
  EXPECT_TRUE(req.hideReadOnly);

  // The path field is the path: typing changes it.
  ASSERT_TRUE(ui().typeText(kIdHexPath, "x.hex"));
  EXPECT_EQ(state().hexPath, "x.hex");
}

TEST_F(FirmwareCommandsTest, ProgramWritesTheFileAndStartsTheApplication) {
  startConnected();
  usePath(blink);
  ASSERT_TRUE(ui().clickButton(kIdProgram));
  EXPECT_TRUE(ui().messages().empty());
  EXPECT_EQ(chip->memory.program[0x200], 0x2A05);
  EXPECT_EQ(chip->memory.program[0x204], 0x0009);
  // The boot loader accepted "R": the link is closed and the buttons with it.
  EXPECT_FALSE(chip->running);
  EXPECT_FALSE(simPort().isOpen());
  EXPECT_TRUE(noChipButtonEnabled());
}

TEST_F(FirmwareCommandsTest, ProgramAndVerifyReportWithTheLineNumber) {
  const std::string badSum = dir.write("sum.hex", ":020000040000FA\n:02040000052ACB\n:02040200052AC8\n:00000001FF\n");
  const std::string badDigit = dir.write("digit.hex", ":020000040000FA\n:0204000005ZACB\n:00000001FF\n");
  startConnected();

  usePath(badSum);
  ASSERT_TRUE(ui().clickButton(kIdProgram));
  usePath(badDigit);
  ASSERT_TRUE(ui().clickButton(kIdVerify));
  usePath(dir.file("absent.hex"));
  ASSERT_TRUE(ui().clickButton(kIdProgram));

  EXPECT_EQ(firstLines(messageTexts()),
            (std::vector<std::string>{messageOf(rc::kHexChecksum, {3}), messageOf(rc::kHexBadDigit, {2}),
                                      messageOf(rc::kCannotLoadFile)}));
  for (const auto& m : ui().messages()) {
    EXPECT_EQ(m.type, MessageBoxType::Warning);
    EXPECT_EQ(m.title, "Velmo");
  }
  EXPECT_TRUE(deviceButtonsEnabled());  // HEX errors never touch the link
}

TEST_F(FirmwareCommandsTest, VerifyReportsSuccessOrTheFirstDifference) {
  preloadBlink();
  startConnected();
  usePath(blink);
  ASSERT_TRUE(ui().clickButton(kIdVerify));
  chip->memory.program[0x205] ^= 1;
  ASSERT_TRUE(ui().clickButton(kIdVerify));

  ASSERT_EQ(ui().messages().size(), 2u);
  EXPECT_EQ(ui().messages()[0].text, "Successful");
  EXPECT_EQ(ui().messages()[0].type, MessageBoxType::Plain);
  EXPECT_EQ(ui().messages()[1].text, "Verify error at word address 0x0205");
  EXPECT_EQ(ui().messages()[1].type, MessageBoxType::Warning);
  EXPECT_TRUE(chip->running);  // Verify never starts the application
}

TEST_F(FirmwareCommandsTest, ProgramReportsTheWordAddressOfAReadBackDifference) {
  // Word 0x0204 of blink.hex (0x0009) does not take; blink.hex has 7 lines.
  chip->faults.stuckWord = 0x0204;
  ConfigRecord config = defaultRecord();
  config.programOptions = 0x7F;  // everything but starting the application
  storeSettings(config, blink);
  startConnected();
  ASSERT_TRUE(ui().clickButton(kIdProgram));
  EXPECT_EQ(messageTexts(), std::vector<std::string>{"Verify error at word address 0x0204"});
  EXPECT_EQ(state().hexLine, 7) << "the line number is not what the message shows";
  EXPECT_TRUE(chip->running);
}

TEST_F(FirmwareCommandsTest, SaveFlashAsksForAFileAndWritesIt) {
  preloadBlink();
  startConnected();
  usePath(blink);

  ui().answerSaveFile(std::nullopt);
  ASSERT_TRUE(ui().clickButton(kIdSaveFlash));
  EXPECT_TRUE(ui().messages().empty());
  const FileDialogRequest& req = ui().fileDialogs().back().request;
  EXPECT_EQ(ui().fileDialogs().back().kind, HeadlessDialog::FileDialogKind::Save);
  EXPECT_EQ(req.initialPath, blink);
  EXPECT_EQ(req.defaultExtension, "hex");
  EXPECT_EQ(req.filters.size(), 2u);
  EXPECT_TRUE(req.overwritePrompt);

  const std::string saved = dir.file("saved.hex");
  ui().answerSaveFile(saved);
  ASSERT_TRUE(ui().clickButton(kIdSaveFlash));
  EXPECT_TRUE(ui().messages().empty());
  EXPECT_TRUE(readFile(saved).ends_with(":00000001FF\r\n"));
  EXPECT_EQ(state().hexPath, blink);  // the save dialog works on a copy

  // What was saved verifies against the chip it came from.
  usePath(saved);
  ASSERT_TRUE(ui().clickButton(kIdVerify));
  EXPECT_EQ(messageTexts(), std::vector<std::string>{"Successful"});
}

TEST_F(FirmwareCommandsTest, SaveFlashFailures) {
  startConnected();
  const std::string nowhere = dir.file("no/such/folder/out.hex");
  ui().answerSaveFile(nowhere);
  ASSERT_TRUE(ui().clickButton(kIdSaveFlash));
  EXPECT_EQ(firstLines(messageTexts()), std::vector<std::string>{messageOf(rc::kCannotCreateFile)});

  // A read that fails stops before the dialog.
  const std::size_t dialogs = ui().fileDialogs().size();
  hangChip();
  ASSERT_TRUE(ui().clickButton(kIdSaveFlash));
  EXPECT_EQ(firstLines(messageTexts()),
            (std::vector<std::string>{messageOf(rc::kCannotCreateFile), messageOf(rc::kNoReadData)}));
  EXPECT_EQ(ui().fileDialogs().size(), dialogs);
  EXPECT_TRUE(noChipButtonEnabled());
}

#ifndef _WIN32
// Root's Save flash into a shared folder does not follow a link another user
// planted there: the message names the link and why; the file it points at
// stays as it was.
TEST_F(FirmwareCommandsTest, SaveFlashDoesNotFollowALinkNobodyPlantedInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a link as the user nobody (runuser)";
  ASSERT_EQ(::chmod(dir.text().c_str(), 0755), 0);  // nobody may pass through
  const std::string victim = dir.write("victim", "precious");
  const std::string shared = dir.file("shared");
  ASSERT_TRUE(std::filesystem::create_directory(shared));
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = shared + "/save.hex";
  const std::string planting = "runuser -u nobody -- ln -s '" + victim + "' '" + link + "'";
  ASSERT_EQ(std::system(planting.c_str()), 0) << planting;

  startConnected();
  ui().answerSaveFile(link);
  ASSERT_TRUE(ui().clickButton(kIdSaveFlash));
  EXPECT_EQ(messageTexts(), std::vector<std::string>{"Cannot create file\n" + link + ": the link " + link +
                                                     " is not followed: it is in a folder that everyone may write "
                                                     "to, and it belongs neither to the folder's owner nor to you"});
  EXPECT_EQ(readFile(victim), "precious");
}
#endif

// A load or save that fails says in its message box which file and why, in
// the dialog's language; the status line keeps to the message.
TEST_F(FirmwareCommandsTest, FileFailuresNameTheFileAndTheReason) {
  const std::string absent = dir.file("absent.hex");
  const std::string empty = dir.write("empty.hex", "");
  const std::string nowhere = dir.file("no/such/folder/out.hex");
  const struct {
    int button;
    std::string path;
    Language lang;
    std::string message;
    std::string status;
  } cases[] = {
      {kIdProgram, absent, Language::English,
       "Cannot load file\n" + absent + ": no such file or folder (" + kNoSuchFile + ")", "Cannot load file"},
      {kIdProgram, absent, Language::German,
       "Datei kann nicht geladen werden\n" + absent + ": Datei oder Ordner nicht vorhanden (" + kNoSuchFileDe + ")",
       "Datei kann nicht geladen werden"},
      {kIdVerify, empty, Language::English, "Cannot load file\n" + empty + ": is empty", "Cannot load file"},
      {kIdVerify, empty, Language::German, "Datei kann nicht geladen werden\n" + empty + ": ist leer",
       "Datei kann nicht geladen werden"},
      {kIdSaveFlash, nowhere, Language::English,
       "Cannot create file\n" + nowhere + ": no such file or folder (" + kNoSuchFolder + ")", "Cannot create file"},
      {kIdSaveFlash, nowhere, Language::German,
       "Datei kann nicht erzeugt werden\n" + nowhere + ": Datei oder Ordner nicht vorhanden (" + kNoSuchFolderDe + ")",
       "Datei kann nicht erzeugt werden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    start({}, c.lang);
    ui().advance(500);
    if (c.button == kIdSaveFlash)
      ui().answerSaveFile(c.path);
    else
      usePath(c.path);
    ASSERT_TRUE(ui().clickButton(c.button));
    ASSERT_EQ(ui().messages().size(), 1u);
    EXPECT_EQ(ui().messages()[0].text, c.message);
    EXPECT_EQ(ui().messages()[0].type, MessageBoxType::Warning);
    EXPECT_EQ(ui().text(kIdStatus), c.status);
  }
}

// Clicks made while a Program, Verify or Save flash runs are impatience, not
// orders: the command runs once, and neither Select Hex file nor Verify
// follows. Each case runs the command once as it is, then once with the
// clicks, and compares what the chip saw.
TEST_F(FirmwareCommandsTest, ClicksDuringAnOperationAreDroppedNotReplayed) {
  const struct {
    const char* name;
    int button;
  } cases[] = {{"Program", kIdProgram}, {"Verify", kIdVerify}, {"Save flash", kIdSaveFlash}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preloadBlink();
    startConnected();
    usePath(blink);
    // The application stays put, so Program stays enabled for a click that came back.
    state().config.programOptions = 0x7F;
    int writes = 0;
    bool clicked = false;
    state().link.port = std::make_unique<PortWithHook>(std::move(state().link.port), [&] {
      if (++writes != 20 || clicked) return;
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(ui().clickButton(c.button));
      EXPECT_TRUE(ui().clickButton(kIdVerify));
      EXPECT_TRUE(ui().clickButton(kIdSelectHexFile));
      clicked = true;
    });

    const auto run = [&] {
      if (c.button == kIdSaveFlash) ui().answerSaveFile(std::nullopt);
      const long before = chip->requestCount();
      const std::size_t messages = ui().messages().size();
      const std::size_t dialogs = ui().fileDialogs().size();
      EXPECT_TRUE(ui().clickButton(c.button));
      return std::tuple{chip->requestCount() - before, ui().messages().size() - messages,
                        ui().fileDialogs().size() - dialogs};
    };
    clicked = true;  // the first run as it is
    const auto once = run();
    clicked = false;
    writes = 0;
    const auto withClicks = run();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(withClicks, once) << "requests, messages and file dialogs of one run";
    EXPECT_GT(std::get<0>(once), 20);
  }
}

TEST_F(FirmwareCommandsTest, JumpToApplication) {
  preloadBlink();
  startConnected();
  ASSERT_TRUE(ui().isEnabled(kIdJumpToApplication));

  // A refusal ends the command silently and keeps the link.
  chip->faults.statusAt = chip->requestCount() + 1;
  chip->faults.status = 2;
  ASSERT_TRUE(ui().clickButton(kIdJumpToApplication));
  EXPECT_TRUE(chip->running);
  EXPECT_TRUE(simPort().isOpen());
  EXPECT_TRUE(deviceButtonsEnabled());

  ASSERT_TRUE(ui().clickButton(kIdJumpToApplication));
  EXPECT_FALSE(chip->running);
  EXPECT_FALSE(simPort().isOpen());
  EXPECT_TRUE(noChipButtonEnabled());
  EXPECT_EQ(ui().text(kIdChipLabel), "");
  EXPECT_EQ(state().chipVariant, 0);
  EXPECT_TRUE(ui().messages().empty());
}

TEST_F(FirmwareCommandsTest, OptionMenusToggleOneBitPerChoice) {
  start();
  EXPECT_FALSE(ui().openOptionMenu(kIdSaveFlash));  // disabled until a chip answers
  ui().advance(500);

  ui().answerPopup(optionItemId(5));  // "Emit gaps of empty flash"
  ASSERT_TRUE(ui().openOptionMenu(kIdSaveFlash));
  EXPECT_EQ(state().config.saveOptions, 0x1C);
  ui().answerPopup(optionItemId(5));
  ui().openOptionMenu(kIdSaveFlash);
  EXPECT_EQ(state().config.saveOptions, 0x3C);

  ui().answerPopup(0);  // dismissed
  ui().openOptionMenu(kIdProgram);
  EXPECT_EQ(state().config.programOptions, 0xFF);

  ui().answerPopup(optionItemId(1));
  ui().openOptionMenu(kIdVerify);
  EXPECT_EQ(state().config.verifyOptions, 0x7F);

  const auto& p = ui().popups();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].popupIndex, 0);
  EXPECT_EQ(p[0].checkedPositions, 0x3Cu);
  EXPECT_EQ(p[1].checkedPositions, 0x1Cu);
  EXPECT_EQ(p[2].popupIndex, 1);
  EXPECT_EQ(p[2].checkedPositions, 0xFFu);
  EXPECT_EQ(p[3].popupIndex, 2);
  EXPECT_EQ(p[3].checkedPositions, 0x7Du);
  EXPECT_TRUE(ui().messages().empty());
}

TEST_F(FirmwareCommandsTest, CommandLineModeProgramsAndCloses) {
  ConfigRecord r = defaultRecord();
  r.currentAddress = 0x00C;
  r.addressFlags = 0x07;
  storeSettings(r);
  StartArguments args;
  args.hexFile = blink;
  Session& s = start(args);

  EXPECT_EQ(s.result, 2);
  EXPECT_TRUE(ui().ended());
  EXPECT_TRUE(ui().messages().empty());
  EXPECT_EQ(chip->memory.program[0x200], 0x2A05);
  EXPECT_FALSE(chip->running);
  EXPECT_EQ(simPort().opens, 1);  // Program opened the link itself, before any probe
  const auto [stored, path] = storedSettings();
  EXPECT_EQ(path, blink);
  EXPECT_EQ(stored.currentAddress, 0x00C);
  EXPECT_EQ(stored.addressFlags, 0x07);
}

// --open FILE, as "Open with Velmo" starts the program: the file is chosen,
// nothing is written, and the window stays; it is stored on close like a pick.
TEST_F(FirmwareCommandsTest, OpenChoosesTheFileAndWritesNothing) {
  storeSettings(defaultRecord(), "/home/user/earlier.hex");
  StartArguments args;
  args.openFile = blink;
  startConnected(args);
  // The path as the system's file dialog gives it (Z:\work\... under Windows).
  std::filesystem::path preferred = std::filesystem::absolute(blink);
  preferred.make_preferred();
  const std::u8string shownUtf8 = preferred.u8string();
  const std::string shown(shownUtf8.begin(), shownUtf8.end());
  EXPECT_FALSE(ui().ended());
  EXPECT_EQ(ui().text(kIdHexPath), shown);
  EXPECT_EQ(state().hexPath, shown);
  ui().advance(2000);
  EXPECT_TRUE(ui().isEnabled(kIdProgram)) << "probed as at any start";
  EXPECT_TRUE(ui().messages().empty());
  EXPECT_EQ(chip->memory.program[0x200], 0x3FFF) << "nothing programmed";
  EXPECT_EQ(byteWrites().size(), 0u);

  // Program then takes that file, as after a pick.
  ASSERT_TRUE(ui().clickButton(kIdProgram));
  EXPECT_EQ(chip->memory.program[0x200], 0x2A05);
  ui().requestClose();
  EXPECT_TRUE(ui().ended());
  EXPECT_EQ(storedSettings().second, shown);
}

// A relative name is made absolute, as a file dialog's pick would be; a
// missing file is shown all the same (Program then says it cannot load it).
TEST_F(FirmwareCommandsTest, OpenMakesARelativePathAbsolute) {
  StartArguments args;
  args.openFile = "no-such-file.hex";
  startConnected(args);
  const std::u8string want = (std::filesystem::current_path() / "no-such-file.hex").u8string();
  EXPECT_EQ(ui().text(kIdHexPath), std::string(reinterpret_cast<const char*>(want.data()), want.size()));
  EXPECT_TRUE(ui().messages().empty());
  EXPECT_FALSE(ui().ended());
}

TEST_F(FirmwareCommandsTest, CommandLineModeWithAMissingFileStillCloses) {
  StartArguments args;
  args.hexFile = dir.file("absent.hex");
  Session& s = start(args);
  EXPECT_EQ(s.result, 2);
  EXPECT_EQ(firstLines(messageTexts()), std::vector<std::string>{messageOf(rc::kCannotLoadFile)});
  EXPECT_EQ(storedSettings().second, *args.hexFile);
  EXPECT_EQ(byteWrites().size(), 0u);
  EXPECT_EQ(chip->requestCount(), 0);
}

// The message box for a port that will not open says which one and why.
TEST_F(FirmwareCommandsTest, CommandLineModeNamesThePortThatWouldNotOpen) {
  const std::string device = portDeviceName(0);
  const struct {
    OpenFailure::Kind refusedAs;
    Language lang;
    std::string want;
  } cases[] = {
      {OpenFailure::Kind::Busy, Language::English, "Cannot open COM port\n" + device + ": in use by another program"},
      {OpenFailure::Kind::Permission, Language::English,
       "Cannot open COM port\n" + device +
           ": permission denied\nRemedy: join the dialout group (sudo usermod -aG dialout $USER, then log in again), "
           "or install a udev rule that gives you access to the board (velmo-cli udev-rule prints one)."},
      {OpenFailure::Kind::Busy, Language::German,
       "COM-Anschluss kann nicht geöffnet werden\n" + device + ": wird von einem anderen Programm benutzt"},
  };
  for (const auto& c : cases) {
    preparePort = [&c](sim::SimPort& p) {
      p.refuseOpen = true;
      p.refusedAs = c.refusedAs;
    };
    StartArguments args;
    args.hexFile = blink;
    Session& s = start(args, c.lang);
    EXPECT_EQ(s.result, 2);
    ASSERT_EQ(ui().messages().size(), 1u);
    EXPECT_EQ(ui().messages()[0].text, c.want);
    EXPECT_EQ(ui().messages()[0].type, MessageBoxType::Warning);
    EXPECT_EQ(chip->requestCount(), 0);
  }
}

}  // namespace
}  // namespace velmo::test
