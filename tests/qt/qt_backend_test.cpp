// The Qt backend on its own, offscreen: layout from the template, what reaches the logic and when, prompts, spins, option buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QWheelEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bit_box_check.h"
#include "qt_test_support.h"
#include "registers/register_catalogue.h"
#include "ui/bit_caption.h"
#include "ui/dialog_template.h"
#include "ui/qt/device_watch.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_translation.h"
#include "ui/qt/qt_widgets.h"

namespace velmo::test {
namespace {

using namespace velmo::ui;
using ui::qt::QtDialog;

// Writes id/code, and " control" only when the command came from a control. The tests compare
// these strings literally: a click on Info reads "command 6/0 control", while the same id sent
// with postCommand reads "command 6/0".
std::string describe(const Command& c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "command %d/%d%s", c.id, c.code, c.fromControl ? " control" : "");
  return buf;
}

// The "%+d" prints the delta with its sign and thereby separates it from the position: position
// 164 with delta 1 gives "164+1", and two zeros give "0+0".
std::string describe(const Notification& n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "notify %d/%d %d%+d", n.sender, n.code, n.position, n.delta);
  return buf;
}

// Logs what reaches the logic and notes any queued event that arrives while a handler runs.
struct Recorder final : DialogEvents {
  std::vector<std::string> log;
  // Depth of the command, notify and timer handlers now running. It is a count, not a flag,
  // because handlers nest: a text set inside one handler reports its change through onCommand at
  // once.
  int handlers = 0;
  // Set once and never cleared, so a single event at the wrong moment shows up in a check made
  // after the run.
  bool queuedEventInsideHandler = false;
  std::function<void(const Command&)> command;
  std::function<int(const Notification&)> notify;
  std::function<void(int)> timer;

  bool onInitDialog() override {
    log.push_back("init");
    return true;
  }
  // The entry is logged before the hook runs, so whatever the hook sets off stands after it in the
  // log. There is no check of handlers here, since a command may rightly arrive inside another
  // handler; whether a posted one was held back is seen from the order of the log.
  void onCommand(const Command& c) override {
    log.push_back(describe(c));
    ++handlers;
    if (command) command(c);
    --handlers;
  }
  // Without a hook the answer is 0, which lets a spin step go ahead; the spin test answers 1 to
  // refuse one.
  int onNotify(const Notification& n) override {
    log.push_back(describe(n));
    ++handlers;
    const int answer = notify ? notify(n) : 0;
    --handlers;
    return answer;
  }
  void onTimer(int id) override {
    // Looked at before the count goes up, so a tick does not take itself for a running handler.
    if (handlers > 0) queuedEventInsideHandler = true;
    log.push_back("timer " + std::to_string(id));
    ++handlers;
    if (timer) timer(id);
    --handlers;
  }
  void onDeviceChange() override {
    if (handlers > 0) queuedEventInsideHandler = true;
    log.push_back("device change");
  }
  // The onClose hook runs without raising handlers, so an event that arrives during it is not
  // noted.
  void onCloseRequest() override {
    if (handlers > 0) queuedEventInsideHandler = true;
    log.push_back("close request");
    if (onClose) onClose();
  }
  std::function<void()> onClose;

  // Compares whole entries: a count of "command 6/0" does not include "command 6/0 control".
  int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
  // The entries from mark on, where mark is a log size taken earlier. It relies on the log only
  // growing; a mark beyond its end would give an invalid range.
  std::vector<std::string> since(std::size_t mark) const { return {log.begin() + static_cast<long>(mark), log.end()}; }
};

// Options without a device folder. The test for device changes names a temporary folder of its own
// instead.
QtDialog::Options quiet() {
  QtDialog::Options o;
  o.deviceFolder.clear();
  return o;
}

// Runs script inside the dialog's loop; the dialog ends afterwards if the script did not end it.
int runScript(QtDialog& d, Recorder& r, const std::function<void()>& script) {
  // The timer fires only once runModal has its loop running, so the script acts on a live dialog.
  // The captures by reference hold because runModal does not return before the dialog has ended.
  QTimer::singleShot(0, d.window(), [&] {
    script();
    // Without this runModal would wait for ever after a script that ends nothing, or one that a
    // failed ASSERT left early, as that returns from the script alone. The result -1 stays
    // distinct from the 2 the tests end with themselves.
    if (!d.ended()) d.endDialog(-1);
  });
  return d.runModal(r);
}

QRect pixels(const Rect& du, const DialogBaseUnits& units) {
  const PixelRect p = toPixels(du, units);
  return {p.x, p.y, p.w, p.h};
}

// In a Windows dialog template the height of a combo box includes its dropped list, so the height
// of the closed box replaces it here. Other controls keep their rectangle unchanged.
Rect closed(const ControlDesc& c) {
  Rect r = c.rect;
  if (c.kind == ControlKind::ComboBox || c.kind == ControlKind::DropDownList) r.h = kClosedComboHeight;
  return r;
}

class QtBackendTest : public ::testing::Test {
 protected:
  // Qt widgets need an application object before the first of them is made.
  void SetUp() override { qtApp(); }
};

TEST_F(QtBackendTest, WindowAndControlsFollowTheTemplateInDialogUnits) {
  for (const Language lang : {Language::English, Language::German}) {
    SCOPED_TRACE(lang == Language::German ? "German" : "English");
    QtDialog d(lang, quiet());
    const DialogBaseUnits& u = d.baseUnits();
    const QFontMetrics metrics(d.window()->font());
    EXPECT_EQ(u.charHeight, metrics.height());
    // A lower bound, not an equality: the horizontal unit may be wider than the sample's average,
    // but not narrower, or captions would run short of room.
    EXPECT_GE(u.avgCharWidth, averageCharWidth(metrics.horizontalAdvance(QString::fromLatin1(
                                  kAverageWidthSample.data(), static_cast<qsizetype>(kAverageWidthSample.size())))));

    const QSize client = pixels({0, 0, dialogDesc().width, dialogDesc().height}, u).size();
    // Size, minimum and maximum are all the same, which is what keeps the user from resizing the
    // window.
    EXPECT_EQ(d.window()->size(), client);
    EXPECT_EQ(d.window()->minimumSize(), client);
    EXPECT_EQ(d.window()->maximumSize(), client);
    const Qt::WindowFlags flags = d.window()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(d.text(kIdDialog), "Velmo");

    for (const ControlDesc& c : templateControls()) {
      // Controls without an id of their own cannot be looked up by it, so they are left out of the
      // comparison.
      if (c.id == kIdNone) continue;
      QWidget* w = d.widget(c.id);
      ASSERT_NE(w, nullptr) << c.id;
      EXPECT_EQ(w->geometry(), pixels(closed(c), u)) << c.id;
      EXPECT_EQ(w->isEnabled(), (c.style & style::kDisabled) == 0) << c.id;
      EXPECT_EQ(d.text(c.id), c.caption.in(lang)) << c.id;
    }
    EXPECT_TRUE(static_cast<QPushButton*>(d.widget(kIdWrite))->isDefault());
    // The alignment also carries vertical bits; the mask leaves only the horizontal part to
    // compare.
    EXPECT_EQ(static_cast<QLineEdit*>(d.widget(kIdReadData))->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    // The value read stays live while the automatic read runs: read only, not greyed out.
    EXPECT_TRUE(d.widget(kIdReadData)->isEnabled());
    EXPECT_TRUE(static_cast<QLineEdit*>(d.widget(kIdReadData))->isReadOnly());
  }
}

// Nothing the template itself says is cut off or drawn smaller, in either language.
TEST_F(QtBackendTest, TemplateCaptionsFitTheirControls) {
  for (const Language lang : {Language::English, Language::German}) {
    SCOPED_TRACE(lang == Language::German ? "German" : "English");
    QtDialog d(lang, quiet());
    // Turned into option buttons first, because the arrow takes room away from the caption and the
    // check below must measure what is left.
    for (const int id : {kIdSaveFlash, kIdProgram, kIdVerify}) d.makeOptionButton(id);
    const QFont font = d.window()->font();
    for (auto* label : d.window()->findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      // The same point size as the window's font shows that the label did not get its text to fit
      // by shrinking it.
      EXPECT_EQ(label->font().pointSizeF(), font.pointSizeF()) << label->text().toStdString();
      int flags = Qt::TextWordWrap | Qt::TextShowMnemonic;
      // The width is the label's own and the height practically unlimited, so the result is the
      // height the wrapped text really needs, not one cut to the label.
      const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000), flags, label->text());
      EXPECT_LE(need.height(), label->height()) << label->text().toStdString();
      EXPECT_LE(need.width(), label->width()) << label->text().toStdString();
    }
    for (auto* button : d.window()->findChildren<ui::qt::OptionButton*>()) {
      // What the caption may use: the button's width less its arrow and less the style's margin on
      // both sides.
      const int room = button->width() - button->arrowRect().width() -
                       2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
      for (const QString& line : button->text().split('\n')) {
        QString shown = line;
        // The "&" marks the access key and is not drawn, so it must not count towards the width.
        shown.remove('&');
        EXPECT_LE(button->fontMetrics().horizontalAdvance(shown), room) << line.toStdString();
      }
    }
  }
}

TEST_F(QtBackendTest, RunTimeControlsTakeTheirPlacesAndTheTabOrder) {
  QtDialog d(Language::English, quiet());
  const DialogBaseUnits& u = d.baseUnits();
  // Every run-time control is made once here; the two calls after it show that an existing one and
  // a template control are both refused with false.
  for (const RuntimeControlDesc& r : runtimeControls()) ASSERT_TRUE(d.createControl(r.control.id));
  EXPECT_FALSE(d.createControl(kIdBitBox0)) << "a second time";
  EXPECT_FALSE(d.createControl(kIdRead)) << "not a run-time control";

  const ControlDesc* box7 = findControl(kIdBitBox7);
  for (int id = kIdBitBox0; id <= kIdBitBox7; ++id) {
    Rect r = box7->rect;
    // Box 7 is the leftmost and the others follow to its right, one box width each: box 5 lies (7
    // - 5) = 2 widths along. The shift is made in dialog units and converted afterwards, so that
    // rounding matches a rectangle converted as a whole.
    r.x += (kIdBitBox7 - id) * r.w;
    EXPECT_EQ(d.widget(id)->geometry(), pixels(r, u)) << id;
  }
  // Each spin control sits inside the right edge of its buddy, which makes room for it.
  for (const auto& [spin, buddy] : {std::pair{kIdAddressSpin, kIdAddressBox}, {kIdWriteDataSpin, kIdWriteData}}) {
    // The buddy's place as the template gives it, before the spin control took its share; b below
    // is what the buddy has kept.
    const QRect whole = pixels(closed(*findControl(buddy)), u);
    const QRect s = d.widget(spin)->geometry();
    const QRect b = d.widget(buddy)->geometry();
    EXPECT_EQ(s, pixels(upDownRect(closed(*findControl(buddy))), u)) << spin;
    EXPECT_EQ(b.left(), whole.left());
    // QRect::right() is left + width - 1, so one more is the first column past the buddy. Equality
    // means neither a gap nor an overlap.
    EXPECT_EQ(b.right() + 1, s.left()) << spin;
    // One pixel of slack, since the two rectangles are rounded from dialog units separately.
    EXPECT_GE(s.right(), whole.right() - 1) << spin;
  }

  // The expected order is the template's tab stops, with the run-time boxes 6 down to 0 put in
  // right after box 7. Simply appending new controls to the end of the chain would fail here.
  std::vector<int> want;
  for (const ControlDesc& c : templateControls()) {
    if ((c.style & style::kTabStop) == 0) continue;
    want.push_back(c.id);
    if (c.id == kIdBitBox7) {
      for (int id = kIdBitBox7 - 1; id >= kIdBitBox0; --id) want.push_back(id);
    }
  }
  std::vector<int> chain;
  QWidget* first = d.widget(want.front());
  QWidget* w = first;
  // The focus chain is a ring, so the walk ends on coming back to its start. The limit of 64
  // entries ends it too if the start is not met again.
  do {
    const QString name = w->objectName();
    // Template and run-time controls are named "control" and their id, so "control104" gives 104.
    // Inner widgets with other names, and controls Tab does not stop at, are passed over.
    if (name.startsWith("control") && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(name.mid(7).toInt());
    w = w->nextInFocusChain();
  } while (w != first && chain.size() < 64);
  EXPECT_EQ(chain, want);
}

TEST_F(QtBackendTest, EditFieldsReportEveryChangeAndTheComboBoxOnlyTheUsers) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  runScript(d, r, [&] {
    auto* edit = static_cast<QLineEdit*>(d.widget(kIdWriteData));
    auto* box = static_cast<QComboBox*>(d.widget(kIdAddressBox));

    std::size_t mark = r.log.size();
    d.setText(kIdWriteData, "12");
    // The same text once more on purpose: setting a text reports even when nothing differs, so two
    // calls must give two entries.
    d.setText(kIdWriteData, "12");
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 104/768 control", "command 104/768 control"}));
    EXPECT_EQ(d.text(kIdWriteData), "12");

    mark = r.log.size();
    edit->setFocus();
    // With the old text selected, the first key replaces it and the second adds to it, which makes
    // "A5" in exactly two changes.
    edit->selectAll();
    QTest::keyClicks(edit, "A5");
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 104/768 control", "command 104/768 control"}));
    EXPECT_EQ(d.text(kIdWriteData), "A5");

    // Changes through the port stay silent on the combo box.
    mark = r.log.size();
    d.comboReset(kIdAddressBox);
    EXPECT_EQ(d.comboAdd(kIdAddressBox, "INDF0"), 0);
    EXPECT_EQ(d.comboAdd(kIdAddressBox, "STATUS"), 1);
    d.comboSetItemData(kIdAddressBox, 1, 0x070003);
    d.comboSetSelection(kIdAddressBox, 0);
    d.setText(kIdAddressBox, "0x003");
    EXPECT_TRUE(r.since(mark).empty());
    EXPECT_EQ(d.text(kIdAddressBox), "0x003");
    EXPECT_EQ(d.comboItemData(kIdAddressBox, 1), 0x070003);
    // Only indices 0 and 1 exist, so index 2 reads as -1.
    EXPECT_EQ(d.comboItemData(kIdAddressBox, 2), -1);

    // Typing: one report per keystroke, and the list selection goes.
    box->setFocus();
    // The mark is not taken again: focusing and selecting must log nothing either, and only the
    // two keystrokes may follow. They carry code 5, while a pick from the list below carries code
    // 1.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, "8v");
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 102/5 control", "command 102/5 control"}));
    EXPECT_EQ(d.text(kIdAddressBox), "8v");
    EXPECT_EQ(d.comboSelection(kIdAddressBox), -1);

    // A pick from the list by key.
    d.comboSetSelection(kIdAddressBox, 0);
    mark = r.log.size();
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 102/1 control"}));
    EXPECT_EQ(d.comboSelection(kIdAddressBox), 1);
    EXPECT_EQ(d.text(kIdAddressBox), "STATUS");

    // Enter on typed text that names an item is no pick, nor does it click
    // the default button: Enter writes only from the write-data field.
    d.enable(kIdWrite, true);
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, "INDF0");
    // Taken after the typing, so that only what Enter itself causes is counted.
    mark = r.log.size();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(r.since(mark).empty());
    EXPECT_EQ(d.comboSelection(kIdAddressBox), -1);

    // Leaving the field does not pick either.
    mark = r.log.size();
    edit->setFocus();
    // Gives events still queued by the change of focus time to arrive, so that a late report would
    // be seen.
    QTest::qWait(20);
    EXPECT_TRUE(r.since(mark).empty());

    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 5/0 control"}));

    // The wheel over the box moves its selection only while the box has the focus.
    const auto wheel = [&] {
      const QPointF at = box->rect().center();
      // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user, which
      // moves the selection down by one item.
      QWheelEvent turn(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
      QApplication::sendEvent(box, &turn);
    };
    // The focus is still on the write-data field from the step above, so this first turn must
    // leave the selection at 0.
    d.comboSetSelection(kIdAddressBox, 0);
    mark = r.log.size();
    wheel();
    EXPECT_TRUE(r.since(mark).empty());
    EXPECT_EQ(d.comboSelection(kIdAddressBox), 0);
    box->setFocus();
    wheel();
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 102/1 control"}));
    EXPECT_EQ(d.comboSelection(kIdAddressBox), 1);

    // Typed into the open list, a whole name picks that item, not a longer
    // one that follows the selection.
    d.comboReset(kIdAddressBox);
    // The order matters. Starting from STATUS at index 2, a search by prefix that goes forward
    // from the selection would meet FSR1_SHAD at 3 first; the whole name must win and pick FSR1 at
    // 1.
    for (const char* name : {"INDF0", "FSR1", "STATUS", "FSR1_SHAD"}) d.comboAdd(kIdAddressBox, name);
    d.comboSetSelection(kIdAddressBox, 2);
    box->showPopup();
    mark = r.log.size();
    QTest::keyClicks(box->view(), "FSR1");
    QTest::keyClick(box->view(), Qt::Key_Return);
    // One report for the pick as a whole; the letters typed into the list log nothing.
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 102/1 control"}));
    EXPECT_EQ(d.comboSelection(kIdAddressBox), 1);
  });
}

TEST_F(QtBackendTest, AccessKeysFocusTheirControlOrClickTheButton) {
  const struct {
    Language lang;
    Qt::Key key;
    int focused;
  } cases[] = {
      {Language::English, Qt::Key_O, kIdPortList},   {Language::English, Qt::Key_A, kIdAddressBox},
      {Language::English, Qt::Key_D, kIdWriteData},  {Language::German, Qt::Key_N, kIdPortList},
      {Language::German, Qt::Key_A, kIdAddressBox},
  };
  for (const auto& c : cases) {
    QtDialog d(c.lang, quiet());
    Recorder r;
    runScript(d, r, [&] {
      // Access keys work only in the active window, so the test waits for that before it presses
      // one.
      QApplication::setActiveWindow(d.window());
      ASSERT_TRUE(QTest::qWaitForWindowActive(d.window()));
      QTest::keyClick(d.window(), c.key, Qt::AltModifier);
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      // The focus may lie on a child of the control, such as the line edit inside a combo box, so
      // the parent is accepted as well.
      EXPECT_TRUE(focus == d.widget(c.focused) || focus->parentWidget() == d.widget(c.focused))
          << c.focused << " got " << focus->objectName().toStdString();
      // A button's key clicks it, as a short press.
      QTest::keyClick(d.window(), Qt::Key_I, Qt::AltModifier);
      // The click is not there as soon as the key returns, hence the wait instead of a direct
      // check. The same letter serves in both languages.
      EXPECT_TRUE(waitFor([&] { return r.count("command 6/0 control") == 1; }));
    });
  }
}

TEST_F(QtBackendTest, PromptsHoldEventsAndTimerTicksArriveOnceAfterwards) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  QString seenTitle;
  QString seenText;
  QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
  r.command = [&](const Command& c) {
    if (c.id != kIdInfo) return;
    // Posted before the box opens, so it is already queued while the box runs its own loop and
    // would get through there if it were not held.
    d.postCommand(kIdSelectHexFile);
    // Has to be set up before messageBox, which does not return until somebody has answered it.
    answerNextPrompt([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      seenTitle = box->windowTitle();
      seenText = box->text();
      seenIcon = box->icon();
      // Long enough for the 10 ms timer to fall due many times.
      QTest::qWait(150);
      box->accept();
    });
    d.messageBox(MessageBoxType::Information, "Velmo", "Flash & more");
  };
  // Stops the timer on its first tick. Had the ticks missed during the box been saved up, more
  // than one entry would still appear.
  r.timer = [&](int id) { d.stopTimer(id); };
  runScript(d, r, [&] {
    d.startTimer(1, 10);
    const std::size_t mark = r.log.size();
    QTest::mouseClick(d.widget(kIdInfo), Qt::LeftButton);
    EXPECT_FALSE(r.queuedEventInsideHandler);
    // The posted command first, then the one tick that fell due meanwhile.
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 6/0 control", "command 7/0", "timer 1"}));
    EXPECT_FALSE(d.timerRunning(1));
  });
  EXPECT_EQ(seenTitle, "Velmo");
  EXPECT_EQ(seenText, "Flash & more");
  EXPECT_EQ(seenIcon, QMessageBox::Information);
}

// An end asked for from outside (SIGTERM) while a handler waits in a message
// box: the box goes as Escape would send it, the prompts the handler opens
// afterwards do not wait for anyone, and the close request comes once the
// handler has returned.
TEST_F(QtBackendTest, AnEndFromOutsideDismissesPromptsAndAsksToClose) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  // This value and the -1 below are ones the prompts do not return when dismissed, so the final
  // checks show that both calls were made and came back.
  std::optional<std::string> picked = "not asked";
  int menuChoice = -1;
  r.command = [&](const Command& c) {
    if (c.id != kIdInfo) return;
    // Falls due inside the message box's own loop, while the handler is waiting in it.
    QTimer::singleShot(50, d.window(), [&] { d.requestEnd(); });
    d.messageBox(MessageBoxType::Warning, "Velmo", "Cannot load file");
    r.log.push_back("box closed");
    // Nobody is set to answer this prompt or the two after it; they have to return by themselves,
    // or the watchdog steps in.
    picked = d.openFileDialog({});
    menuChoice = d.popupMenu(1, 0);
    d.messageBox(MessageBoxType::Plain, "Velmo", "Successful");
    r.log.push_back("handler done");
  };
  r.onClose = [&] { d.endDialog(2); };
  // Not through runScript, which would end the dialog with -1 if the script left it open. Here the
  // close request alone should end it, with 2.
  QTimer::singleShot(0, d.window(), [&] { QTest::mouseClick(d.widget(kIdInfo), Qt::LeftButton); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, d.window(), [&] {
    ADD_FAILURE() << "a prompt waited";
    // Ends the dialog and closes the prompt that is waiting, so that a hang becomes a failed test
    // after five seconds and not a stuck run.
    d.endDialog(-1);
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  watchdog.start(5000);
  EXPECT_EQ(d.runModal(r), 2);
  EXPECT_TRUE(d.endRequested());
  EXPECT_EQ(picked, std::nullopt);
  EXPECT_EQ(menuChoice, 0);
  // The close request stands after "handler done", though the end was asked for before "box
  // closed": the order shows that it was held back.
  EXPECT_EQ(r.log,
            (std::vector<std::string>{"init", "command 6/0 control", "box closed", "handler done", "close request"}));
  EXPECT_FALSE(r.queuedEventInsideHandler);
}

// Outside any handler the close request comes at once.
TEST_F(QtBackendTest, AnEndFromOutsideAsksToCloseAtOnceWhenIdle) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  r.onClose = [&] { d.endDialog(2); };
  // Called from a timer with no handler running, so there is nothing to wait for.
  QTimer::singleShot(0, d.window(), [&] { d.requestEnd(); });
  EXPECT_EQ(d.runModal(r), 2);
  EXPECT_EQ(r.log, (std::vector<std::string>{"init", "close request"}));
}

// The texts a file dialog shows of its own: its "Look in" label and its buttons.
QStringList fileDialogTexts() {
  QFileDialog dialog;
  // Only Qt's own dialog has child widgets to search; a native one would leave the list empty.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  QStringList texts;
  // The label is found by the object name Qt gives it. If it is absent its text is left out, and
  // the comparison with "Look in:" then fails with the list that was found.
  if (const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))) texts << lookIn->text();
  if (const auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
    for (const QAbstractButton* b : buttons->buttons()) texts << b->text();
  }
  return texts;
}

TEST_F(QtBackendTest, QtsOwnTextsAreGermanInAGermanProgram) {
  // English is the language Qt's texts are written in, so there is nothing to load and no
  // translator comes back.
  EXPECT_EQ(ui::qt::installQtTranslation(Language::English), nullptr);
  const QStringList english = fileDialogTexts();
  EXPECT_TRUE(english.contains("Look in:")) << english.join('|').toStdString();
  EXPECT_TRUE(english.contains("Cancel")) << english.join('|').toStdString();

  if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm")) {
    const char* why = "Qt's German translation is not installed (qt6-translations-l10n; make deps installs it)";
    // Where CI is set a missing translation is a failure, so the test cannot drop out there
    // unnoticed; elsewhere it is skipped.
    if (qEnvironmentVariableIsSet("CI")) FAIL() << why;
    GTEST_SKIP() << why;
  }
  {
    // The pointer owns the translator. A QTranslator takes itself out of the application when
    // destroyed, so the end of this block brings the English texts back.
    const std::unique_ptr<QTranslator> german = ui::qt::installQtTranslation(Language::German);
    ASSERT_NE(german, nullptr);
    const QStringList texts = fileDialogTexts();
    EXPECT_TRUE(texts.contains("Suchen in:")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Abbrechen")) << texts.join('|').toStdString();
    QMessageBox box(QMessageBox::Warning, "Velmo", "text", QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), "OK");
  }
  // The translation goes with its translator.
  EXPECT_EQ(fileDialogTexts(), english);
}

TEST_F(QtBackendTest, MessageBoxIconsFollowTheType) {
  const struct {
    MessageBoxType type;
    QMessageBox::Icon want;
  } cases[] = {
      {MessageBoxType::Plain, QMessageBox::NoIcon},
      {MessageBoxType::Warning, QMessageBox::Warning},
      {MessageBoxType::Information, QMessageBox::Information},
  };
  QtDialog d(Language::English, quiet());
  Recorder r;
  runScript(d, r, [&] {
    for (const auto& c : cases) {
      // Starts as an icon that no case expects, so a callback that never ran cannot pass for a
      // right answer.
      QMessageBox::Icon seen = QMessageBox::Critical;
      answerNextPrompt([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen = box->icon();
        box->accept();
      });
      d.messageBox(c.type, "Velmo", "text");
      EXPECT_EQ(seen, c.want);
    }
  });
}

TEST_F(QtBackendTest, SpinControlsProposeStepsAndWriteTheirBuddy) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  int refuse = 0;
  // Reads refuse by reference at each notification, so the script switches the answer by setting
  // the variable.
  r.notify = [&](const Notification&) { return refuse; };
  runScript(d, r, [&] {
    ASSERT_TRUE(d.createControl(kIdWriteDataSpin));
    ASSERT_TRUE(d.createControl(kIdAddressSpin));
    auto* data = static_cast<ui::qt::SpinArrows*>(d.widget(kIdWriteDataSpin));
    auto* address = static_cast<ui::qt::SpinArrows*>(d.widget(kIdAddressSpin));

    d.spinSetRange(kIdWriteDataSpin, 0, 0xFF);
    d.spinSetPosition(kIdWriteDataSpin, 0xA4);
    std::size_t mark = r.log.size();
    // Setting the base makes the spin control write its position to the buddy in the new form:
    // 0xA4 becomes "0x00A4", with one change report from the field. The mark comes after range and
    // position, so their own reports do not count.
    d.spinSetBase(kIdWriteDataSpin, 16);
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 104/768 control"}));
    EXPECT_EQ(d.text(kIdWriteData), "0x00A4");

    mark = r.log.size();
    QTest::mouseClick(data->upArrow(), Qt::LeftButton);
    // The notification gives the position before the step and the proposed delta, 0xA4 = 164 and
    // +1. The buddy is written only after the logic has answered.
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"notify 84/-722 164+1", "command 104/768 control"}));
    EXPECT_EQ(d.text(kIdWriteData), "0x00A5");

    // Up and down keys in the buddy step too; the range wraps.
    d.setText(kIdWriteData, "FF");
    mark = r.log.size();
    QTest::keyClick(d.widget(kIdWriteData), Qt::Key_Up);
    // The position comes from the buddy's text, read as hexadecimal: "FF" is 255. One more passes
    // the upper end of 0 to 0xFF and wraps to 0.
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"notify 84/-722 255+1", "command 104/768 control"}));
    EXPECT_EQ(d.text(kIdWriteData), "0x0000");
    EXPECT_EQ(d.spinPosition(kIdWriteDataSpin).position, 0);

    // 0x1FF is 511, above the range's 255, so reading the position reports an error.
    d.setText(kIdWriteData, "1FF");
    EXPECT_TRUE(d.spinPosition(kIdWriteDataSpin).error);

    // A refused step changes nothing.
    refuse = 1;
    d.setText(kIdWriteData, "10");
    mark = r.log.size();
    QTest::mouseClick(data->downArrow(), Qt::LeftButton);
    // "10" is read as 16 and one step down is proposed, but the answer 1 refuses it. No command
    // follows, and the text is not even rewritten as "0x0010".
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"notify 84/-722 16-1"}));
    EXPECT_EQ(d.text(kIdWriteData), "10");
    refuse = 0;

    // The address spin control only proposes; its buddy's text is the logic's business.
    d.setText(kIdAddressBox, "0x003");
    mark = r.log.size();
    QTest::mouseClick(address->downArrow(), Qt::LeftButton);
    // The position is 0 although the box shows 0x003: this spin control does not read its buddy,
    // so the logic has to work out the new address from the delta alone.
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"notify 82/-722 0-1"}));
    EXPECT_EQ(d.text(kIdAddressBox), "0x003");

    d.enable(kIdAddressSpin, false);
    mark = r.log.size();
    QTest::mouseClick(address->upArrow(), Qt::LeftButton);
    EXPECT_TRUE(r.since(mark).empty());
  });
}

TEST(QtSpinStep, HeldArrowsSpeedUpAsOnWindows) {
  const struct {
    qint64 heldMs;
    int step;
  } cases[] = {{0, 1}, {1999, 1}, {2000, 5}, {4999, 5}, {5000, 20}, {60000, 20}};
  // The pairs sit on both sides of each threshold: 1999 ms still steps by 1 and 2000 ms by 5, 4999
  // ms by 5 and 5000 ms by 20. After that the step grows no further.
  for (const auto& c : cases) EXPECT_EQ(ui::qt::spinStepSize(c.heldMs), c.step) << c.heldMs;
}

void contextMenu(QWidget* w) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
  // Sent directly, so the widget has handled it by the time the call returns and the log can be
  // checked at once.
  QApplication::sendEvent(w, &event);
}

TEST_F(QtBackendTest, OptionButtonsAskForTheirMenuOnlyWhileEnabled) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  runScript(d, r, [&] {
    auto* program = static_cast<ui::qt::OptionButton*>(d.widget(kIdProgram));
    d.enable(kIdProgram, true);
    std::size_t mark = r.log.size();
    contextMenu(program);
    // The button is enabled at this point, so the silence comes from its being a plain button and
    // not from its state.
    EXPECT_TRUE(r.since(mark).empty()) << "a plain push button until makeOptionButton";
    EXPECT_TRUE(program->arrowRect().isEmpty());

    d.makeOptionButton(kIdProgram);
    const QRect arrow = program->arrowRect();
    ASSERT_FALSE(arrow.isEmpty());
    EXPECT_EQ(arrow.right(), program->rect().right());

    mark = r.log.size();
    contextMenu(program);
    QTest::mouseClick(program, Qt::LeftButton, {}, arrow.center());
    QTest::mouseClick(program, Qt::LeftButton, {}, QPoint(5, program->height() / 2));
    // The first two entries are the context menu and the click on the arrow, which both ask for
    // the menu; the click near the left edge is an ordinary command.
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"notify 9/-1248 0+0", "notify 9/-1248 0+0",
                                                       "command 9/0 control"}));

    d.enable(kIdProgram, false);
    mark = r.log.size();
    contextMenu(program);
    // Uses the arrow's place from while the button was enabled, so the click lands on the same
    // spot that opened the menu before.
    QTest::mouseClick(program, Qt::LeftButton, {}, arrow.center());
    EXPECT_TRUE(r.since(mark).empty());
  });
}

TEST_F(QtBackendTest, PopupMenusShowTheBitsAndReturnTheChosenItem) {
  QtDialog d(Language::German, quiet());
  Recorder r;
  runScript(d, r, [&] {
    const OptionPopupDesc popup = optionPopup(2);
    std::vector<bool> checks;
    std::vector<std::string> texts;
    answerNextPrompt([&](QWidget* w) {
      auto* menu = qobject_cast<QMenu*>(w);
      ASSERT_NE(menu, nullptr);
      for (QAction* a : menu->actions()) {
        checks.push_back(a->isChecked());
        texts.push_back(a->text().toStdString());
      }
      // Index 3 is the fourth entry. The click goes to the middle of its rectangle, as a user's
      // would, and popupMenu must return that item's id.
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(3)).center());
    });
    EXPECT_EQ(d.popupMenu(2, 0x7D), optionItemId(3));
    // 0x7D is 0111 1101 in binary and item i shows bit i: bit 0 is set, bit 1 is clear and bits 2
    // to 6 are set.
    EXPECT_EQ(checks, (std::vector<bool>{true, false, true, true, true, true, true}));
    ASSERT_EQ(texts.size(), popup.items.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], popup.items[i].german);

    answerNextPrompt([](QWidget* w) { w->close(); });
    // 0 means that nothing was chosen, so no item may have 0 as its id.
    EXPECT_EQ(d.popupMenu(0, 0x3C), 0) << "dismissed";
  });
}

TEST_F(QtBackendTest, FileDialogsCarryFiltersDefaultExtensionAndOverwriteQuestion) {
  TempDir dir;
  const std::string existing = dir.write("blink.hex", ":00000001FF\r\n");
  QtDialog d(Language::English, quiet());
  Recorder r;
  FileDialogRequest request;
  request.filters = {{"Hex files", "*.hex"}, {"All files", "*"}};
  request.defaultExtension = "hex";
  request.initialPath = existing;
  runScript(d, r, [&] {
    QStringList filters;
    QString selected;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString suffix;
    bool confirms = false;
    // Reads the dialog while it is open and keeps copies, since the checks run only after the call
    // has returned.
    const auto inspect = [&](QFileDialog* f) {
      filters = f->nameFilters();
      selected = f->selectedNameFilter();
      mode = f->fileMode();
      suffix = f->defaultSuffix();
      // Turned round: Qt's option switches the question off, so confirms is true when the option
      // is not set.
      confirms = !f->testOption(QFileDialog::DontConfirmOverwrite);
    };

    FileDialogRequest open = request;
    open.mustExist = true;
    open.hideReadOnly = true;
    answerNextPrompt([&](QWidget* w) {
      auto* f = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(f, nullptr);
      inspect(f);
      // QFileDialog makes accept() protected, while it is public in QDialog. The call is virtual,
      // so the file dialog's own version still runs.
      static_cast<QDialog*>(f)->accept();
    });
    EXPECT_EQ(d.openFileDialog(open), existing);
    EXPECT_EQ(filters, (QStringList{"Hex files (*.hex)", "All files (*)"}));
    EXPECT_EQ(selected, "Hex files (*.hex)");
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(suffix, "hex");

    FileDialogRequest save = request;
    save.overwritePrompt = true;
    // A name without extension whose ".hex" form does not exist yet, so the overwrite question
    // does not come up and hold the dialog open.
    save.initialPath = dir.file("readback");
    answerNextPrompt([&](QWidget* w) {
      auto* f = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(f, nullptr);
      inspect(f);
      static_cast<QDialog*>(f)->accept();
    });
    EXPECT_EQ(d.saveFileDialog(save), dir.file("readback.hex")) << "the default extension is added";
    EXPECT_TRUE(confirms);

    answerNextPrompt([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(d.saveFileDialog(save), std::nullopt);
  });
}

TEST_F(QtBackendTest, EscapeAndTheCloseBoxOnlyAskAndEndDialogEndsTheRun) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  r.command = [&](const Command& c) {
    if (c.id == kIdClose) d.endDialog(2);
  };
  const int result = runScript(d, r, [&] {
    QTest::keyClick(d.window(), Qt::Key_Escape);
    d.window()->close();
    // Both ways only ask. The recorder has no onClose hook here, so nobody acts on the requests
    // and the window stays visible.
    EXPECT_EQ(r.count("close request"), 2);
    EXPECT_TRUE(d.window()->isVisible());
    // Two commands in the queue: the first ends the dialog, and the second must then not reach the
    // logic any more.
    d.postCommand(kIdClose);
    d.postCommand(kIdInfo);
    EXPECT_TRUE(waitFor([&] { return d.ended(); }));
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(r.count("command 6/0"), 0) << "commands still queued are dropped";
  EXPECT_FALSE(d.window()->isVisible());
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // The base class answers false, so the event goes on to the widget and the bar still paints
    // itself.
    return QObject::eventFilter(watched, event);
  }
};

// While the work runs, each block's progress is painted at once with the
// busy cursor up; the clicks made meanwhile and the timer that fell due
// reach nothing until the handler has returned, then the tick comes once.
TEST_F(QtBackendTest, ProgressIsPaintedDuringTheWorkAndNothingElseRuns) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  auto* bar = qobject_cast<QProgressBar*>(d.widget(kIdProgressBar));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isHidden());
  PaintCounter counter;
  bar->installEventFilter(&counter);
  int paintsWhileWorking = 0;
  std::vector<int> shown;
  // Joined with "and" at each block, so one block without the busy state or the wait cursor leaves
  // it false for good.
  bool cursorBusy = true;
  r.command = [&](const Command& c) {
    if (c.id != kIdProgram) return;
    d.beginOperation();
    // Started inside the handler: 21 blocks of at least 5 ms take over 100 ms, so the 10 ms timer
    // falls due many times before the handler returns.
    d.startTimer(1, 10);
    for (int done = 0; done <= 20; ++done) {
      if (done == 5) {
        QWidget* info = d.widget(kIdInfo);
        const QPointF at = info->rect().center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
          const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
          // Posted, not sent: the press and release wait in the event queue as a user's click
          // would, and would reach Info if showProgress let input through. The queue takes
          // ownership of each event.
          QCoreApplication::postEvent(info, new QMouseEvent(type, at, info->mapToGlobal(at), Qt::LeftButton, held,
                                                            Qt::NoModifier));
        }
      }
      QThread::msleep(5);
      // Compared immediately before and after the call, so only painting done inside showProgress
      // itself counts.
      const int before = counter.paints;
      d.showProgress(done, 20);
      if (counter.paints > before) ++paintsWhileWorking;
      // A hidden bar or a wrong maximum is recorded as -1, which can match none of the expected
      // values 0 to 20.
      shown.push_back(bar->isVisible() && bar->maximum() == 20 ? bar->value() : -1);
      cursorBusy = cursorBusy && d.busy() && QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
    d.endProgress();
    d.endOperation();
  };
  r.timer = [&](int id) {
    d.stopTimer(id);
    // The held tick is what ends the run with 2. If it never came, waitFor would give up and
    // runScript would end the dialog with -1.
    d.endDialog(2);
  };
  const int result = runScript(d, r, [&] {
    d.enable(kIdProgram, true);
    QTest::mouseClick(d.widget(kIdProgram), Qt::LeftButton, {}, QPoint(6, d.widget(kIdProgram)->height() / 2));
    EXPECT_TRUE(waitFor([&] { return d.ended(); }));
  });
  EXPECT_EQ(result, 2);
  std::vector<int> want;
  for (int i = 0; i <= 20; ++i) want.push_back(i);
  EXPECT_EQ(shown, want);
  // 21 calls are made; the bound of 15 leaves room for some that bring no new painting.
  EXPECT_GE(paintsWhileWorking, 15) << "the bar is painted as it goes, not once at the end";
  EXPECT_TRUE(cursorBusy);
  EXPECT_FALSE(d.busy());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(r.queuedEventInsideHandler);
  EXPECT_EQ(r.count("command 6/0 control"), 0) << "the click on Info during the work";
  EXPECT_EQ(r.count("timer 1"), 1);
}

TEST_F(QtBackendTest, ThePortListShowsItsWidestItemWholeAndItsTooltipAsPlainText) {
  QtDialog d(Language::English, quiet());
  auto* box = static_cast<QComboBox*>(d.widget(kIdPortList));
  const int closedWidth = box->width();
  d.comboAdd(kIdPortList, "ttyACM0");
  const std::string longest = "ttyACM12 (Programmable Interface Controller, S/N 0123456789ABCDEF)";
  d.comboAdd(kIdPortList, longest);
  EXPECT_EQ(box->width(), closedWidth) << "the closed box keeps its template size";
  EXPECT_GE(box->view()->minimumWidth(), box->fontMetrics().horizontalAdvance(QString::fromStdString(longest)));

  d.setToolTip(kIdPortList, "/dev/ttyACM12\n<b>Tamrin</b> & co");
  QTextDocument shown;
  // Read back the way a tooltip would render it as rich text: the tags must come out as characters
  // and the line break must survive.
  shown.setHtml(box->toolTip());
  EXPECT_EQ(shown.toPlainText().toStdString(), "/dev/ttyACM12\n<b>Tamrin</b> & co");
  d.setToolTip(kIdPortList, "");
  // An empty text has to leave no tooltip at all, not one with empty markup around nothing.
  EXPECT_TRUE(box->toolTip().isEmpty());
  d.setToolTip(999, "nothing to show it on");
}

TEST_F(QtBackendTest, ControlsThatDoNotExistReadAsEmpty) {
  QtDialog d(Language::English, quiet());
  EXPECT_EQ(d.text(999), "");
  // The control exists but is an edit field, so it is treated like a missing one and gives -1, not
  // an index.
  EXPECT_EQ(d.comboAdd(kIdWriteData, "x"), -1);
  EXPECT_EQ(d.comboSelection(999), -1);
  EXPECT_EQ(d.comboItemData(kIdPortList, 0), -1);
  EXPECT_TRUE(d.spinPosition(kIdWriteDataSpin).error) << "not created yet";
  EXPECT_FALSE(d.isChecked(kIdBitBox0));
  d.setText(999, "x");
  d.enable(999, true);
  // The Read control exists but has no check state, so setting it must do nothing and it goes on
  // reading as unchecked.
  d.setChecked(kIdRead, true);
  EXPECT_FALSE(d.isChecked(kIdRead));
}

// A file name is bytes, as the system gives them, not always UTF-8: the path
// field gives back what was put into it until the user edits it.
TEST_F(QtBackendTest, ThePathFieldKeepsTheBytesOfAName) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  runScript(d, r, [&] {
    // A hexadecimal escape in C++ takes in every hexadecimal digit that follows it, so a letter
    // from a to f must not come directly after \xE9 if this name is changed.
    const std::string latin1 = "/tmp/caf\xE9/r\xE9sum\xE9.hex";  // ISO 8859-1, no UTF-8
    d.setText(kIdHexPath, latin1);
    EXPECT_EQ(d.text(kIdHexPath), latin1);
    d.setText(kIdHexPath, "/tmp/caf\xC3\xA9.hex");  // UTF-8 stays UTF-8
    EXPECT_EQ(d.text(kIdHexPath), "/tmp/caf\xC3\xA9.hex");

    // Typed: what the field shows, in UTF-8.
    d.setText(kIdHexPath, latin1);
    auto* edit = static_cast<QLineEdit*>(d.widget(kIdHexPath));
    edit->setFocus();
    // Moves the cursor to the end without selecting, so the key adds to the name and does not
    // replace it.
    edit->end(false);
    QTest::keyClicks(edit, "x");
    // After an edit the original bytes no longer count: the text is what the field shows, whatever
    // it put in place of the bytes that are not UTF-8.
    EXPECT_EQ(d.text(kIdHexPath), edit->text().toStdString());
    EXPECT_TRUE(d.text(kIdHexPath).ends_with(".hexx"));
  });
}

TEST_F(QtBackendTest, WindowPositionRoundTrips) {
  QtDialog d(Language::English, quiet());
  ASSERT_TRUE(d.setWindowPosition({120, 80}));
  EXPECT_EQ(d.windowPosition(), (ScreenPoint{120, 80}));
}

TEST_F(QtBackendTest, BitBoxesAreGreyedWhenDisabledAndTakeClicksAnywhere) {
  QtDialog d(Language::English, quiet());
  Recorder r;
  runScript(d, r, [&] {
    auto* box = static_cast<ui::qt::BitBox*>(d.widget(kIdBitBox7));
    d.setText(kIdBitBox7, "GGO/!DONE");
    EXPECT_EQ(box->captionLines(), (QStringList{"GGO/", "!DONE"}));
    std::size_t mark = r.log.size();
    // Three pixels above the bottom edge, in the middle of the width, and so away from the
    // indicator: the caption area has to toggle the box too.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() - 3));
    EXPECT_TRUE(d.isChecked(kIdBitBox7));
    EXPECT_EQ(r.since(mark), (std::vector<std::string>{"command 23/0 control"}));

    d.setChecked(kIdBitBox7, false);
    d.enable(kIdBitBox7, false);
    mark = r.log.size();
    // Aimed at the indicator, the surest place to toggle a box, so that only the disabled state
    // can explain the silence.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->indicatorRect().center());
    EXPECT_FALSE(d.isChecked(kIdBitBox7));
    EXPECT_TRUE(r.since(mark).empty());
  });
}

TEST_F(QtBackendTest, BitCaptionsKeepTheirNamesWholeAndGetSmallerToFit) {
  QtDialog d(Language::English, quiet());
  auto* box = static_cast<ui::qt::BitBox*>(d.widget(kIdBitBox7));
  const qreal full = box->font().pointSizeF();
  const struct {
    const char* caption;
    QStringList lines;
  } cases[] = {
      {"C", {"C"}},
      {"IRCF0", {"IRCF0"}},
      {"STKOVF", {"STKOVF"}},
      {"PLLMULT", {"PLLMULT"}},
      {"!RWDT", {"!RWDT"}},
      {"TRIGSEL0", {"TRIGSEL0"}},
      {"GGO/!DONE", {"GGO/", "!DONE"}},
  };
  for (const auto& c : cases) {
    d.setText(kIdBitBox7, c.caption);
    QFont font;
    // The call also fills font with the one the caption is drawn in, which the size check below
    // needs.
    EXPECT_EQ(box->captionLines(&font), c.lines) << c.caption;
    EXPECT_EQ(test::bitBoxCaptionProblems(*box), "") << c.caption;
    // Smaller only where the box's own font would not hold it.
    const int room = box->width() - ui::captionGap(box->fontMetrics().averageCharWidth());
    const bool fitsAsItIs = box->fontMetrics().horizontalAdvance(c.caption) <= room;
    // Checked both ways: a caption that fits as a single line keeps the full size, and one that
    // does not must be drawn in another size.
    EXPECT_EQ(font.pointSizeF() == full, fitsAsItIs) << c.caption << " at " << font.pointSizeF() << " pt";
  }
}

// Every caption the catalogue can show, on each chip and with none
// identified, fits its box by the caption rule in both languages: whole,
// inside the box and clear of its neighbours by the rule's gap.
TEST_F(QtBackendTest, EveryBitCaptionOfTheCatalogueFitsItsBox) {
  for (const Language lang : {Language::English, Language::German}) {
    SCOPED_TRACE(lang == Language::German ? "German" : "English");
    QtDialog d(lang, quiet());
    Recorder r;
    int checked = 0;
    runScript(d, r, [&] {
      // Box 7 is part of the template; the other seven have to be made first.
      for (int id = kIdBitBox7 - 1; id >= kIdBitBox0; --id) ASSERT_TRUE(d.createControl(id));
      // The null entry stands for a register without a bit layout, whose captions have to fit as
      // well.
      std::vector<const BitLayout*> layouts{nullptr};
      for (const BitLayout& l : bitLayoutTable()) layouts.push_back(&l);
      for (const ChipVariant variant : {ChipVariant{0}, ChipVariant{4}, ChipVariant{5}, ChipVariant{9}}) {
        for (const BitLayout* layout : layouts) {
          const BitCaptions captions = bitCaptions(layout, variant);
          // All eight captions are set before any box is checked. Caption index and box id run
          // together: bit 3 goes to kIdBitBox0 + 3.
          for (int bit = 0; bit < 8; ++bit) d.setText(kIdBitBox0 + bit, captions[static_cast<std::size_t>(bit)].text);
          for (int bit = 0; bit < 8; ++bit) {
            const auto& box = *static_cast<ui::qt::BitBox*>(d.widget(kIdBitBox0 + bit));
            QFont font;
            const QStringList lines = box.captionLines(&font);
            const int room = box.width() - ui::captionGap(box.fontMetrics().averageCharWidth());
            std::string problems = test::bitBoxCaptionProblems(box);
            for (const QString& l : lines) {
              // Measured against the caption rule's own gap, in addition to the fixed two pixels
              // that bitBoxCaptionProblems allows for.
              if (QFontMetrics(font).horizontalAdvance(l) > room) problems += "closer to its neighbours than the gap; ";
            }
            EXPECT_EQ(problems, "") << std::hex << (layout != nullptr ? layout->address : 0) << " bit " << bit << " "
                                    << captions[static_cast<std::size_t>(bit)].text;
            ++checked;
          }
        }
      }
    });
    // Four variants times eight bits times the layouts, plus one for the null entry. Without this
    // an empty table or a script left early would pass with nothing checked.
    EXPECT_EQ(checked, 4 * 8 * static_cast<int>(kBitLayoutCount + 1));
  }
}

TEST(QtDeviceWatch, ListsTtyAcmNodesWithTheirIdentity) {
  TempDir dir;
  dir.write("ttyACM0", "");
  dir.write("ttyACM12", "");
  dir.write("ttyS0", "");
  dir.write("ttyUSB0", "");
  const auto before = ui::qt::acmNodes(QString::fromStdString(dir.text()));
  // Only the ttyACM names count; the other serial nodes in the folder are left out.
  EXPECT_EQ(before.keys(), (QStringList{"ttyACM0", "ttyACM12"}));
  // Made again under the same name: a new node, so a change. The old node
  // lives on under another name, so that its inode number cannot come back
  // (other tests free and take inodes on the same file system meanwhile).
  std::filesystem::rename(dir.file("ttyACM0"), dir.file("old-node"));
  dir.write("ttyACM0", "");
  const auto after = ui::qt::acmNodes(QString::fromStdString(dir.text()));
  // The value stored under each name is the node's identity. Comparing names alone would miss a
  // device unplugged and plugged in again between two looks.
  EXPECT_NE(after.value("ttyACM0"), before.value("ttyACM0"));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(ui::qt::acmNodes(QString::fromStdString(dir.file("missing"))).isEmpty());
}

TEST_F(QtBackendTest, ANewTtyAcmNodeIsADeviceChange) {
  TempDir dir;
  QtDialog::Options options;
  // The folder is made before the dialog and outlives it, so it is there for as long as it is
  // watched.
  options.deviceFolder = QString::fromStdString(dir.text());
  QtDialog d(Language::English, options);
  ASSERT_TRUE(d.watchingDevices());
  Recorder r;
  runScript(d, r, [&] {
    dir.write("ttyACM0", "");
    // The change is reported through the event loop, so the test has to wait for it. The second
    // wait below shows that a node going away counts as a change like a new one.
    EXPECT_TRUE(waitFor([&] { return r.count("device change") == 1; }));
    std::filesystem::remove(dir.file("ttyACM0"));
    EXPECT_TRUE(waitFor([&] { return r.count("device change") == 2; }));
  });
}

}  // namespace
}  // namespace velmo::test
