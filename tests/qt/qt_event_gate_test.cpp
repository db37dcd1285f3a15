// The event rules on the Qt backend, offscreen: its driver for the shared conformance suite.
//
// Input is posted to the controls as the window system would queue it, so
// a handler that keeps the loop from running finds it waiting afterwards.
// Device changes are real: ttyACM nodes made and removed in a watched folder.
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

#include "qt_test_support.h"
#include "tests/ui/event_gate_conformance.h"
#include "ui/qt/qt_dialog.h"

namespace velmo::ui::conformance {
namespace {

using test::TempDir;
using ui::qt::QtDialog;

class QtGateDriver final : public GateDriver {
 public:
  QtGateDriver() {
    test::qtApp();
    QtDialog::Options options;
    options.deviceFolder = QString::fromStdString(devices_.text());
    dialog_ = std::make_unique<QtDialog>(Language::English, options);
  }

  DialogPort& port() override { return *dialog_; }

  int run(DialogEvents& logic) override {
    QTimer::singleShot(15000, dialog_->window(), [this] {
      ADD_FAILURE() << "the case did not end the dialog";
      dialog_->endDialog(-1);
    });
    return dialog_->runModal(logic);
  }

  void click(int id) override {
    QWidget* w = dialog_->widget(id);
    ASSERT_NE(w, nullptr) << id;
    // To the control itself: a press and release posted to the window would
    // be mapped through its place on the screen, which the platform may
    // still change before they are taken.
    const QPointF at = w->rect().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
      QCoreApplication::postEvent(w, new QMouseEvent(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier));
    }
  }

  // To the focused default button, as the window would pass the key on.
  void pressEnter() override {
    QWidget* write = dialog_->widget(kIdWrite);
    write->setFocus(Qt::OtherFocusReason);
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QCoreApplication::postEvent(write, new QKeyEvent(type, Qt::Key_Return, Qt::NoModifier));
    }
  }

  void arrowUp(int /*spin*/, int buddy) override {
    QWidget* w = dialog_->widget(buddy);
    ASSERT_NE(w, nullptr) << buddy;
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QCoreApplication::postEvent(w, new QKeyEvent(type, Qt::Key_Up, Qt::NoModifier));
    }
  }

  // To the control, which has the focus by then, as the window would pass the key on.
  void pressEnterIn(int id) override { pressIn(id, Qt::Key_Return); }
  void pressSpaceIn(int id) override { pressIn(id, Qt::Key_Space); }
  void pressIn(int id, int key) {
    QWidget* w = dialog_->widget(id);
    ASSERT_NE(w, nullptr) << id;
    w->setFocus(Qt::OtherFocusReason);
    QWidget* to = w->focusProxy() != nullptr ? w->focusProxy() : w;
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QCoreApplication::postEvent(to, new QKeyEvent(type, key, Qt::NoModifier, text));
    }
  }

  // To the widget with the focus, or the window, as the window would pass the key on.
  void pressEscape() override {
    QWidget* to = QApplication::focusWidget();
    if (to == nullptr || to->window() != dialog_->window()) to = dialog_->window();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QCoreApplication::postEvent(to, new QKeyEvent(type, Qt::Key_Escape, Qt::NoModifier));
    }
  }

  void deviceChange() override {
    const std::uint64_t before = dialog_->gate().offered();
    const std::string node = "ttyACM" + std::to_string(nodes_ / 2);
    if (nodes_++ % 2 == 0) {
      devices_.write(node, "");
    } else {
      std::filesystem::remove(devices_.file(node));
    }
    if (inPrompt_) {
      EXPECT_TRUE(test::waitFor([&] { return dialog_->gate().offered() > before; }));
    }
  }

  void closeRequest() override { dialog_->window()->close(); }

  void busy(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }

  void letLoopRun(int ms) override { QTest::qWait(ms); }

  void messageBoxWhile(const std::function<void()>& meanwhile) override {
    test::answerNextPrompt([&](QWidget* box) {
      inPrompt_ = true;
      meanwhile();
      inPrompt_ = false;
      static_cast<QMessageBox*>(box)->accept();
    });
    dialog_->messageBox(MessageBoxType::Plain, "Velmo", "Successful");
  }

  // After whatever Qt has queued by now, posted input included.
  void whenQuiet(std::function<void()> then) override {
    QTimer::singleShot(0, dialog_->window(), std::move(then));
  }

 private:
  TempDir devices_;
  std::unique_ptr<QtDialog> dialog_;
  int nodes_ = 0;
  bool inPrompt_ = false;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, EventGateConformance, QtGateDriver);

}  // namespace
}  // namespace velmo::ui::conformance
