// Program, Verify and Save flash at work and afterwards: progress and title, Escape between blocks, the status line, re-probing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/firmware_work.h"
#include "dialog_test_support.h"
#include "tests/support/hex_record.h"

namespace velmo::test {
namespace {

using namespace ui;

class FirmwareProgressTest : public DialogTest {
 protected:
  void preloadBlink() {
    std::string error;
    ASSERT_TRUE(sim::preloadHex(chip->memory, examplePath("blink.hex"), error)) << error;
  }
  void usePath(const std::string& path) { ASSERT_TRUE(ui().pasteText(kIdHexPath, path)); }
  // Connected with blink.hex in the path field and programOptions as given.
  // The board starts in its boot loader.
  void connectWithBlink(std::uint8_t programOptions, Language lang = Language::English) {
    chip->running = true;
    ConfigRecord config = defaultRecord();
    config.programOptions = programOptions;
    storeSettings(config, blink);
    start({}, lang);
    ui().advance(500);
    ASSERT_TRUE(deviceButtonsEnabled());
  }
  std::string status() { return ui().text(kIdStatus); }

  const std::string blink = examplePath("blink.hex");
};

// Every firmware command reports from 0 to its total, one block at a time,
// and the title follows in whole percent; afterwards bar, cursor and title
// are as before.
TEST_F(FirmwareProgressTest, ProgressGoesFromNothingToAllAndTheTitleFollows) {
  const struct {
    const char* name;
    int button;
    Language lang;
    int total;
    std::string phase;
    std::string working;
  } cases[] = {
      // 240 blocks written and read back, no user IDs in blink.hex.
      {"Program", kIdProgram, Language::English, 480, "Programming", "Programming — Esc cancels"},
      {"Program", kIdProgram, Language::German, 480, "Programmieren", "Programmieren — Abbrechen mit Esc"},
      // From 0x200 on, and the configuration block.
      {"Verify", kIdVerify, Language::English, 241, "Verifying", "Verifying — Esc cancels"},
      {"Save flash", kIdSaveFlash, Language::German, 257, "Lesen", "Lesen — Abbrechen mit Esc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preloadBlink();
    connectWithBlink(0x7F, c.lang);
    if (c.button == kIdSaveFlash) ui().answerSaveFile(std::nullopt);
    int hooked = 0;
    ui().duringProgress([&](int done, int total) {
      // While it runs: the bar shows this block, the cursor is busy, the status line names the phase.
      EXPECT_EQ(ui().progressValue(kIdProgressBar), std::make_pair(done, total));
      EXPECT_TRUE(ui().isVisible(kIdProgressBar));
      EXPECT_TRUE(ui().busy());
      EXPECT_EQ(status(), c.working);
      ++hooked;
    });
    ASSERT_TRUE(ui().clickButton(c.button));

    const auto& p = ui().progress();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(hooked, static_cast<int>(p.size()));
    EXPECT_EQ(p.front().done, 0);
    EXPECT_EQ(p.back().done, c.total);
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].total, c.total) << i;
      if (i > 0) { EXPECT_EQ(p[i].done, p[i - 1].done + 1) << i; }
      const int percent = static_cast<int>(p[i].done * 100LL / c.total);
      EXPECT_EQ(p[i].title, "Velmo – " + c.phase + " " + std::to_string(percent) + " %") << i;
    }
    EXPECT_EQ(ui().text(kIdDialog), "Velmo");
    EXPECT_FALSE(ui().isVisible(kIdProgressBar));
    EXPECT_FALSE(ui().busy());
    EXPECT_EQ(ui().progressEnds(), 1);
    for (const auto& m : ui().messages()) EXPECT_EQ(m.title, "Velmo") << "message boxes keep the plain caption";
  }
}

TEST(FirmwareWork, PercentAndTitle) {
  const struct {
    int done;
    int total;
    int want;
  } cases[] = {{0, 480, 0}, {4, 480, 0}, {5, 480, 1}, {202, 480, 42}, {479, 480, 99}, {480, 480, 100}, {0, 0, 100}};
  for (const auto& c : cases) EXPECT_EQ(progressPercent(c.done, c.total), c.want) << c.done << "/" << c.total;
  EXPECT_EQ(progressTitle("Velmo", FirmwareJob::Programming, 42, Language::English), "Velmo – Programming 42 %");
  EXPECT_EQ(progressTitle("Velmo", FirmwareJob::Verifying, 7, Language::German), "Velmo – Vergleichen 7 %");
}

// Escape while a command works stops it before its next block. Nothing
// closes, the link stays open and the next command runs on it; the message
// and the status line say what the chip holds.
TEST_F(FirmwareProgressTest, EscapeStopsBetweenTwoBlocksAndSaysWhatTheChipHolds) {
  const struct {
    const char* name;
    int button;
    Language lang;
    int escapeAt;  // blocks done when Escape comes
    std::string want;
  } cases[] = {
      {"Program", kIdProgram, Language::English, 17,
       "Cancelled after 17 of 240 blocks (block 0x0400); the chip holds a partial program"},
      {"Program", kIdProgram, Language::German, 17,
       "Abgebrochen nach 17 von 240 Blöcken (Block 0x0400); der Chip enthält ein unvollständiges Programm"},
      {"Program reading back", kIdProgram, Language::English, 243,
       // Every block went out: the count is of the blocks sent, not of the read-back.
       "Cancelled after 240 of 240 blocks (block 0x0240); the program is written, but not all of it compared"},
      {"Verify", kIdVerify, Language::English, 3,
       "Cancelled after 3 of 241 blocks (block 0x0240); the chip is unchanged"},
      {"Save flash", kIdSaveFlash, Language::German, 2,
       "Abgebrochen nach 2 von 257 Blöcken (Block 0x0020); der Chip ist unverändert, keine Datei geschrieben"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preloadBlink();
    chip->memory.program[0x1000] = 0x1234;  // stays unless Program gets that far
    connectWithBlink(0xFF, c.lang);
    ui().duringProgress([&](int done, int) {
      if (done != c.escapeAt) return;
      EXPECT_TRUE(ui().pressEscape());
      EXPECT_TRUE(ui().clickButton(kIdProgram)) << "taken, and dropped";
    });
    const long before = chip->requestCount();
    ASSERT_TRUE(ui().clickButton(c.button));
    ui().duringProgress({});

    EXPECT_TRUE(ui().running()) << "Escape during the work is no close request";
    ASSERT_EQ(messageTexts(), std::vector<std::string>{c.want});
    EXPECT_EQ(ui().messages().back().type, MessageBoxType::Warning);
    EXPECT_EQ(status(), c.want);
    EXPECT_EQ(ui().progress().back().done, c.escapeAt);
    EXPECT_EQ(ui().fileDialogs().size(), 0u) << "no file is asked for after a cancelled read";
    EXPECT_TRUE(chip->running) << "the application is not started";
    EXPECT_EQ(chip->memory.program[0x1000], c.button == kIdProgram && c.escapeAt > 240 ? 0x3FFF : 0x1234);
    EXPECT_TRUE(simPort().isOpen());
    EXPECT_TRUE(deviceButtonsEnabled());
    EXPECT_EQ(ui().text(kIdChipLabel), c.lang == Language::German ? "Erkannt: PIC16F1459" : "Detected: PIC16F1459");
    EXPECT_GT(chip->requestCount(), before);

    // The boot loader waits for its next request: a Verify goes through on the same link.
    const int opens = simPort().opens;
    ASSERT_TRUE(ui().clickButton(kIdVerify));
    EXPECT_EQ(simPort().opens, opens);
    EXPECT_EQ(ui().messages().size(), 2u);
    EXPECT_FALSE(ui().progress().empty());
  }
}

// Escape outside any work is the close box, as before.
TEST_F(FirmwareProgressTest, EscapeWhileIdleCloses) {
  connectWithBlink(0xFF);
  ASSERT_TRUE(ui().pressEscape());
  EXPECT_TRUE(ui().ended());
  EXPECT_EQ(ui().result(), 2);
}

TEST_F(FirmwareProgressTest, TheStatusLineSaysWhatWasDone) {
  const struct {
    const char* name;
    Language lang;
    std::uint8_t programOptions;
    std::uint8_t saveOptions;
    int button;
    std::string want;
  } cases[] = {
      {"Program and start", Language::English, 0xFF, 0x3C, kIdProgram,
       "Programmed and started — the chip has left the boot loader\nReset the board to get it back; it is then "
       "probed again"},
      {"Program and start", Language::German, 0xFF, 0x3C, kIdProgram,
       "Programmiert und gestartet — der Chip hat den Urlader verlassen\nBoard zurücksetzen holt ihn zurück; dann "
       "wird er neu abgefragt"},
      {"Program with read-back", Language::English, 0x7F, 0x3C, kIdProgram, "Programmed and compared"},
      {"Program with read-back", Language::German, 0x7F, 0x3C, kIdProgram, "Programmiert und verglichen"},
      {"Program alone", Language::English, 0x3F, 0x3C, kIdProgram, "Programmed"},
      {"Verify", Language::English, 0x7F, 0x3C, kIdVerify, "Verified: identical"},
      {"Verify", Language::German, 0x7F, 0x3C, kIdVerify, "Verglichen: identisch"},
      {"Save flash", Language::English, 0x7F, 0x3C, kIdSaveFlash,
       "Saved 7680 words of program memory (0x0200 to 0x1FFF) to saved.hex"},
      {"Save flash with the boot loader", Language::German, 0x7F, 0x3D, kIdSaveFlash,
       "8192 Wörter des Programmspeichers (0x0000 bis 0x1FFF) in saved.hex gespeichert"},
      {"Jump to application", Language::English, 0x7F, 0x3C, kIdJumpToApplication,
       "Application started — the chip has left the boot loader\nReset the board to get it back; it is then probed "
       "again"},
      {"Jump to application", Language::German, 0x7F, 0x3C, kIdJumpToApplication,
       "Anwendung gestartet — der Chip hat den Urlader verlassen\nBoard zurücksetzen holt ihn zurück; dann wird er "
       "neu abgefragt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.lang == Language::German ? " (de)" : " (en)"));
    preloadBlink();
    connectWithBlink(c.programOptions, c.lang);
    state().config.saveOptions = c.saveOptions;
    EXPECT_EQ(status(), "");
    if (c.button == kIdSaveFlash) ui().answerSaveFile(dir.file("saved.hex"));
    ASSERT_TRUE(ui().clickButton(c.button));
    EXPECT_EQ(status(), c.want);
  }
}

// A failure leaves its message in the status line too; a file dialog cancelled says nothing.
TEST_F(FirmwareProgressTest, TheStatusLineAfterAFailureOrNothingDone) {
  preloadBlink();
  connectWithBlink(0x7F);
  chip->memory.program[0x205] ^= 1;
  ASSERT_TRUE(ui().clickButton(kIdVerify));
  EXPECT_EQ(status(), "Verify error at word address 0x0205");
  ui().answerSaveFile(std::nullopt);
  ASSERT_TRUE(ui().clickButton(kIdSaveFlash));
  EXPECT_EQ(status(), "");
  usePath(dir.file("absent.hex"));
  ASSERT_TRUE(ui().clickButton(kIdProgram));
  EXPECT_EQ(status(), "Cannot load file");
}

// A chip that stops answering in the middle of Program has been changed as
// far as the run got: the status line and the message say what it holds, as
// after a cancel. Before the first block it is unchanged and nothing is added.
TEST_F(FirmwareProgressTest, AFailureDuringProgramSaysWhatTheChipHolds) {
  const struct {
    const char* name;
    Language lang;
    int hangAt;  // blocks done when the chip stops answering; -1 before Program
    std::string want;
  } cases[] = {
      {"before the first block", Language::English, -1, "No answer from COM port"},
      {"while writing", Language::English, 17, "No answer from COM port; the chip holds a partial program"},
      {"while writing", Language::German, 17,
       "Keine Antwort vom COM-Anschluss; der Chip enthält ein unvollständiges Programm"},
      // A block read that gets no reply is "no read data".
      {"while reading back", Language::English, 243,
       "PIC: No read data; the program is written, but not all of it compared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.lang == Language::German ? " (de)" : " (en)"));
    preloadBlink();
    connectWithBlink(0xFF, c.lang);
    if (c.hangAt < 0) chip->faults.noReplyFrom = chip->requestCount() + 1;
    ui().duringProgress([&](int done, int) {
      if (done == c.hangAt) chip->faults.noReplyFrom = chip->requestCount() + 1;
    });
    ASSERT_TRUE(ui().clickButton(kIdProgram));
    ui().duringProgress({});
    chip->faults.noReplyFrom = 0;

    EXPECT_EQ(status(), c.want);
    ASSERT_EQ(ui().messages().size(), 1u);
    EXPECT_EQ(ui().messages().back().text, c.want);
    EXPECT_EQ(ui().messages().back().type, MessageBoxType::Warning);
    EXPECT_TRUE(chip->running) << "the application is not started";
  }
}

// After Program has started the application the boot loader is gone: picking
// the same port again probes, and says so while the application keeps the
// chip; once the board is back in its boot loader (picked again, or after
// the device change of its return) it is found as before.
TEST_F(FirmwareProgressTest, ReprobeAfterTheApplicationTookTheChip) {
  for (const bool byDeviceChange : {false, true}) {
    SCOPED_TRACE(byDeviceChange ? "device change" : "port picked again");
    preloadBlink();
    connectWithBlink(0xFF);
    ASSERT_TRUE(ui().clickButton(kIdProgram));
    ASSERT_FALSE(chip->running);
    EXPECT_TRUE(status().starts_with("Programmed and started — the chip has left the boot loader\n")) << status();
    EXPECT_TRUE(noChipButtonEnabled());
    EXPECT_EQ(ui().text(kIdChipLabel), "");
    const int selected = ui().comboSelection(kIdPortList);
    ASSERT_GE(selected, 0);

    const auto reprobe = [&] {
      const long before = chip->requestCount();
      if (byDeviceChange) {
        ASSERT_TRUE(ui().deviceChange());
        ui().advance(2000 + 200);
      } else {
        ASSERT_TRUE(ui().selectComboItem(kIdPortList, selected));
        ui().advance(200);
      }
      EXPECT_GT(chip->requestCount(), before) << "probed";
    };
    reprobe();
    EXPECT_EQ(status(),
              "The application still has the chip\nReset the board to get it back; it is then probed again");
    EXPECT_TRUE(noChipButtonEnabled());

    chip->running = true;  // the board's reset with the boot loader asked for
    reprobe();
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(deviceButtonsEnabled());
    EXPECT_EQ(ui().text(kIdChipLabel), "Detected: PIC16F1459");
    EXPECT_TRUE(ui().messages().empty());
  }
}

// Another port is another board: what the application did to the first one is not said of it.
TEST_F(FirmwareProgressTest, AnotherPortForgetsTheApplication) {
  preloadBlink();
  connectWithBlink(0xFF);
  ASSERT_TRUE(ui().clickButton(kIdProgram));
  ASSERT_TRUE(status().starts_with("Programmed and started — the chip has left the boot loader\n")) << status();
  ASSERT_TRUE(ui().selectComboItem(kIdPortList, 1));
  EXPECT_EQ(status(), "");
  ui().advance(200);
  EXPECT_EQ(status(), "") << "a silent port is no application";
}

// A device ID or configuration word that does not match says both values and
// the item of the button's option menu that goes past it; the status line
// keeps the message and both values. Nothing is sent to the chip.
TEST_F(FirmwareProgressTest, AMismatchNamesBothValuesAndTheMenuItemToUntick) {
  const struct {
    const char* name;
    int button;
    Language lang;
    std::uint16_t chipId;  // the chip's device ID; the file's is a PIC16F1459's
    std::string want;
  } cases[] = {
      {"Program", kIdProgram, Language::English, 0x3023,
       "Unmatched configuration bits (line 5)\nconfiguration word 1: file 0x3EE4, chip 0x3FE4 — the boot loader "
       "cannot change configuration words; untick “Check Configuration space” in the menu of “Program” to program "
       "anyway"},
      {"Program", kIdProgram, Language::German, 0x3023,
       "Unpassende Konfigurationsbits (Zeile 5)\nKonfigurationswort 1: Datei 0x3EE4, Chip 0x3FE4 — der Urlader kann "
       "Konfigurationswörter nicht ändern; „Konfigurationsbits prüfen“ im Menü von „Programmieren“ abwählen, um "
       "trotzdem zu programmieren"},
      {"Verify", kIdVerify, Language::English, 0x3023,
       "Unmatched configuration bits (line 5)\nconfiguration word 1: file 0x3EE4, chip 0x3FE4 — untick “Check "
       "Configuration space” in the menu of “Verify” to verify anyway"},
      {"Program, another chip", kIdProgram, Language::English, 0x3020,
       "Unmatched device ID (line 4)\ndevice ID: file 0x3023 (PIC16F1459), chip 0x3020 (PIC16F1454) — the file is "
       "for another chip; untick “Check Chip ID” in the menu of “Program” to program anyway"},
      {"Verify, another chip", kIdVerify, Language::German, 0x3020,
       "Unpassende Chip-ID (Zeile 4)\nChip-ID: Datei 0x3023 (PIC16F1459), Chip 0x3020 (PIC16F1454) — die Datei ist "
       "für einen anderen Chip; „Chip-ID prüfen“ im Menü von „Vergleichen“ abwählen, um trotzdem zu vergleichen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.lang == Language::German ? " (de)" : " (en)"));
    chip = std::make_shared<sim::Chip>(c.chipId);
    chip->memory.config[7] = 0x3FE4;
    // A PIC16F1459's file whose first configuration word differs from the chip's in bit 8.
    const std::string file = dir.file("other.hex");
    writeFile(file, record(4, 0, {0x00, 0x00}) + "\n" + record(0, 0x0400, {0x05, 0x2A}) + "\n" +
                        record(4, 0, {0x00, 0x01}) + "\n" + record(0, 0x000C, {0x23, 0x30}) + "\n" +
                        record(0, 0x000E, {0xE4, 0x3E, static_cast<std::uint8_t>(chip->memory.config[8] & 0xFF),
                                           static_cast<std::uint8_t>(chip->memory.config[8] >> 8)}) +
                        "\n" + record(1, 0, {}) + "\n");
    connectWithBlink(0xFF, c.lang);
    usePath(file);
    const long before = chip->requestCount();
    ASSERT_TRUE(ui().clickButton(c.button));
    EXPECT_EQ(messageTexts(), std::vector<std::string>{c.want});
    // The status line has room for the message and both values.
    EXPECT_EQ(status(), c.want.substr(0, c.want.find(" — ")));
    EXPECT_EQ(chip->requestCount(), before) << "nothing sent";
  }
}

}  // namespace
}  // namespace velmo::test
