// The whole desktop program offscreen: the main dialog over the Qt backend, talking to the in-process simulated chip.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTextDocument>

#include <memory>
#include <string>
#include <vector>

#include "app/dialog_state.h"
#include "app/main_dialog.h"
#include "app/settings_store.h"
#include "bit_box_check.h"
#include "qt_test_support.h"
#include "sim/chip.h"
#include "sim/sim_port.h"
#include "tests/support/port_with_hook.h"
#include "ui/dialog_template.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_widgets.h"

namespace velmo::test {
namespace {

using namespace velmo::ui;
using ui::qt::QtDialog;

class QtSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override { qtApp(); }

  // Runs the program on the chip; script acts on the window while it is open
  // and ends by closing it. Message boxes that open are noted and answered OK.
  int runProgram(Language lang, const std::function<void(QtDialog&)>& script) {
    QtDialog::Options options;
    options.deviceFolder.clear();
    QtDialog window(lang, options);
    DialogState state;
    state.language = lang;
    StartArguments args;
    args.portPath = "/dev/tamrin-sim";
    DialogEnvironment env;
    env.settings = dir.file("velmo.conf");
    env.listPorts = [] { return std::vector<PortEntry>{}; };
    env.makePort = [this] {
      return std::make_unique<PortWithHook>(std::make_unique<sim::SimPort>(chip), [this] {
        if (beforeWrite) beforeWrite();
      });
    };

    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, &boxes, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        messages.push_back(box->text().toStdString());
        box->accept();
      }
    });
    boxes.start(20);
    QTimer::singleShot(0, window.window(), [&] {
      script(window);
      if (!window.ended()) {
        ADD_FAILURE() << "the script left the window open";
        window.endDialog(-1);
      }
    });
    return runMainDialog(window, state, args, env);
  }

  static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }

  TempDir dir;
  std::shared_ptr<sim::Chip> chip = std::make_shared<sim::Chip>(0x3023);
  std::vector<std::string> messages;
  // Runs before each write to the chip, inside the handler that talks to it.
  std::function<void()> beforeWrite;
};

TEST_F(QtSmokeTest, ProbesShowsTheChipWritesABitAndProgramsTheExample) {
  const std::string blink = std::string(VELMO_EXAMPLES_DIR) + "/blink.hex";
  sim::ChipMemory want;
  want.reset(0x3023);
  std::string error;
  ASSERT_TRUE(sim::preloadHex(want, blink, error)) << error;

  const int result = runProgram(Language::English, [&](QtDialog& w) {
    // The first probe comes half a second after the start.
    ASSERT_TRUE(waitFor([&] { return w.text(kIdChipLabel) == "Detected: PIC16F1459"; }));
    EXPECT_EQ(static_cast<QLabel*>(w.widget(kIdChipLabel))->text(), "Detected: PIC16F1459");
    ASSERT_TRUE(waitFor([&] { return w.widget(kIdProgram)->isEnabled(); }));

    // General-purpose RAM at 0x020, typed into the address box: read automatically, then a bit box writes it.
    chip->memory.data[0x20] = 0x81;
    auto* box = static_cast<QComboBox*>(w.widget(kIdAddressBox));
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, "20");
    ASSERT_TRUE(waitFor([&] { return w.text(kIdReadData) == "81"; }));
    EXPECT_TRUE(w.isChecked(kIdBitBox0 + 7));
    EXPECT_FALSE(w.isChecked(kIdBitBox0 + 2));
    click(w.widget(kIdBitBox0 + 2));
    EXPECT_EQ(chip->memory.data[0x20], 0x85);
    EXPECT_EQ(w.text(kIdWriteData), "85");

    // Program writes the example and starts it, which closes the link.
    auto* path = static_cast<QLineEdit*>(w.widget(kIdHexPath));
    path->setFocus();
    path->selectAll();
    QTest::keyClicks(path, QString::fromStdString(blink));
    click(w.widget(kIdProgram));
    EXPECT_FALSE(chip->running);
    EXPECT_FALSE(w.widget(kIdProgram)->isEnabled());
    EXPECT_EQ(static_cast<QLabel*>(w.widget(kIdStatus))->text(),
              "Programmed and started — the chip has left the boot loader\nReset the board to get it back; it is "
              "then probed again");

    QTest::keyClick(w.window(), Qt::Key_Escape);
  });

  EXPECT_EQ(result, 2);
  EXPECT_TRUE(messages.empty()) << messages.front();
  for (std::size_t word = 0x200; word < want.program.size(); ++word) {
    ASSERT_EQ(chip->memory.program[word], want.program[word]) << "word " << word;
  }
  ConfigRecord stored;
  std::string storedPath;
  ASSERT_TRUE(loadSettings(stored, storedPath, dir.file("velmo.conf")));
  EXPECT_EQ(storedPath, blink);
}

// Three more clicks on Program and one on Verify while Program runs wait in
// the window system's queue (posted here, as it would queue them); they are
// dropped when the run ends, not replayed as three more passes and a verify.
TEST_F(QtSmokeTest, ClicksOnProgramDuringARunGiveOnePass) {
  const std::string blink = std::string(VELMO_EXAMPLES_DIR) + "/blink.hex";
  ConfigRecord config;
  config.setOptionDefaults();
  config.programOptions = 0x7F;  // the application is not started: Program stays enabled
  ASSERT_TRUE(saveSettings(config, blink, "Velmo", dir.file("velmo.conf")));

  long onePass = 0;
  long withClicks = 0;
  const int result = runProgram(Language::English, [&](QtDialog& w) {
    QWidget* program = w.widget(kIdProgram);
    ASSERT_TRUE(waitFor([&] { return program->isEnabled(); }));
    // Lets Qt take what waits in its queue now, replayed clicks included.
    const auto settle = [] {
      bool done = false;
      QTimer::singleShot(0, [&] { done = true; });
      EXPECT_TRUE(waitFor([&] { return done; }));
    };
    const auto run = [&] {
      const long before = chip->requestCount();
      click(program);
      settle();
      return chip->requestCount() - before;
    };
    onePass = run();

    int writes = 0;
    beforeWrite = [&] {
      if (++writes != 20) return;
      for (QWidget* target : {program, program, program, w.widget(kIdVerify)}) {
        const QPointF at(6, target->height() / 2);
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
      }
    };
    withClicks = run();
    beforeWrite = nullptr;
    EXPECT_GE(writes, 20);
    QTest::keyClick(w.window(), Qt::Key_Escape);
  });
  EXPECT_EQ(result, 2);
  EXPECT_GT(onePass, 240);
  EXPECT_EQ(withClicks, onePass) << "requests of one programming pass";
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// While Program works the window shows it: the bar, the title with the
// percent, the busy cursor, the status line. An Escape the window system
// queues meanwhile stops it at the next block; the message says so, in German.
TEST_F(QtSmokeTest, ProgramShowsItsProgressAndEscapeStopsIt) {
  const std::string blink = std::string(VELMO_EXAMPLES_DIR) + "/blink.hex";
  ConfigRecord config;
  config.setOptionDefaults();
  ASSERT_TRUE(saveSettings(config, blink, "Velmo", dir.file("velmo.conf")));
  struct Seen {
    bool barShown = false;
    int barValue = -1;
    QString title;
    QString status;
    bool busy = false;
  } seen;
  const int result = runProgram(Language::German, [&](QtDialog& w) {
    QWidget* program = w.widget(kIdProgram);
    ASSERT_TRUE(waitFor([&] { return program->isEnabled(); }));
    auto* bar = qobject_cast<QProgressBar*>(w.widget(kIdProgressBar));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    int writes = 0;
    beforeWrite = [&] {
      if (++writes != 40) return;
      seen = {bar->isVisible(), bar->value(), w.window()->windowTitle(),
              static_cast<QLabel*>(w.widget(kIdStatus))->text(),
              QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor};
      for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QCoreApplication::postEvent(w.window(), new QKeyEvent(type, Qt::Key_Escape, Qt::NoModifier));
      }
    };
    click(program);
    beforeWrite = nullptr;
    EXPECT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_FALSE(w.ended()) << "Escape during the work does not close";
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(w.window()->windowTitle(), "Velmo");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(program->isEnabled());
    EXPECT_EQ(static_cast<QLabel*>(w.widget(kIdStatus))->text().toStdString(), messages.empty() ? "" : messages[0]);
    QTest::keyClick(w.window(), Qt::Key_Escape);
  });
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(seen.barShown);
  EXPECT_GT(seen.barValue, 0);
  EXPECT_TRUE(seen.title.startsWith(QStringLiteral("Velmo – Programmieren "))) << seen.title.toStdString();
  EXPECT_TRUE(seen.title.endsWith(QStringLiteral(" %"))) << seen.title.toStdString();
  EXPECT_EQ(seen.status, QStringLiteral("Programmieren — Abbrechen mit Esc"));
  EXPECT_TRUE(seen.busy);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("Abgebrochen nach ")) << messages[0];
  EXPECT_NE(messages[0].find(" von 240 Blöcken (Block 0x"), std::string::npos) << messages[0];
  EXPECT_TRUE(messages[0].ends_with("; der Chip enthält ein unvollständiges Programm")) << messages[0];
  EXPECT_TRUE(chip->running) << "not started";
}

TEST_F(QtSmokeTest, TheOptionMenuOfProgramTogglesOneBitInGerman) {
  std::vector<bool> checks;
  const int result = runProgram(Language::German, [&](QtDialog& w) {
    EXPECT_EQ(w.text(kIdProgram), "&Programmieren");
    auto* program = static_cast<ui::qt::OptionButton*>(w.widget(kIdProgram));
    ASSERT_TRUE(program->split());
    ASSERT_TRUE(waitFor([&] { return program->isEnabled(); }));
    answerNextPrompt([&](QWidget* popup) {
      const auto actions = popup->actions();
      for (const QAction* a : actions) checks.push_back(a->isChecked());
      auto* menu = static_cast<QMenu*>(popup);
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.at(7)).center());
    });
    QTest::mouseClick(program, Qt::LeftButton, {}, program->arrowRect().center());
    QTest::keyClick(w.window(), Qt::Key_Escape);
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(checks, std::vector<bool>(8, true));
  ConfigRecord stored;
  std::string storedPath;
  ASSERT_TRUE(loadSettings(stored, storedPath, dir.file("velmo.conf")));
  EXPECT_EQ(stored.programOptions, 0x7F);
}

// Every register of every chip, picked from the address list in both
// languages (whose captions give the dialog units their size): each bit
// caption fits its box as drawn, and each box names its bit in its tooltip.
TEST_F(QtSmokeTest, EveryBitCaptionOfEveryChipFitsItsBox) {
  const struct {
    std::uint16_t deviceId;
    const char* detected;
  } chips[] = {{0x3020, "PIC16F1454"}, {0x3021, "PIC16F1455"}, {0x3023, "PIC16F1459"}};
  for (const Language lang : {Language::English, Language::German}) {
    for (const auto& c : chips) {
      chip = std::make_shared<sim::Chip>(c.deviceId);
      int checked = 0;
      runProgram(lang, [&](QtDialog& w) {
        ASSERT_TRUE(waitFor([&] { return w.text(kIdChipLabel).find(c.detected) != std::string::npos; }));
        auto* list = static_cast<QComboBox*>(w.widget(kIdAddressBox));
        for (int i = 0; i < list->count(); ++i) {
          w.comboSetSelection(kIdAddressBox, i);
          w.sendNotification(kIdAddressBox, kCbnSelChange);
          for (int bit = 0; bit < 8; ++bit) {
            auto* box = static_cast<ui::qt::BitBox*>(w.widget(kIdBitBox0 + bit));
            if (box->isHidden()) continue;
            const std::string where = list->itemText(i).toStdString() + " bit " + std::to_string(bit);
            EXPECT_EQ(bitBoxCaptionProblems(*box), "") << where;
            QTextDocument tip;
            tip.setHtml(box->toolTip());
            const std::string name = box->text().toStdString();
            const std::string number = std::to_string(bit);
            EXPECT_EQ(tip.toPlainText().toStdString(), name == number ? "Bit " + number : "Bit " + number + ": " + name)
                << where;
            ++checked;
          }
        }
        QTest::keyClick(w.window(), Qt::Key_Escape);
      });
      EXPECT_GT(checked, 600) << c.detected;
    }
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

}  // namespace
}  // namespace velmo::test
