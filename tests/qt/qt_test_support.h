// Helpers for the Qt tests: one offscreen QApplication, waiting on the event loop, answering prompts.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace velmo::test {

// The process's application, offscreen unless the caller chose a platform.
// It is deleted when the tests are over, before the exit handlers, which
// would otherwise tear down Qt's own statics underneath it.
class QtAppEnvironment : public ::testing::Environment {
 public:
  static QApplication*& slot() {
    static QApplication* app = nullptr;
    return app;
  }
  void TearDown() override {
    delete slot();
    slot() = nullptr;
  }
};

inline QApplication& qtApp() {
  if (QtAppEnvironment::slot() == nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "velmo-qt-test";
    static char* argv[] = {name, nullptr};
    QtAppEnvironment::slot() = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);
  }
  return *QtAppEnvironment::slot();
}

// Lets Qt run until done() holds; false when timeoutMs passed first.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}

// Calls answer once with the first modal dialog or popup that opens, from
// inside its own event loop; gives up after timeoutMs.
inline void answerNextPrompt(std::function<void(QWidget*)> answer, int timeoutMs = 5000) {
  auto* poll = new QTimer(qApp);
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, answer = std::move(answer), timeoutMs] {
    QWidget* prompt = QApplication::activePopupWidget();
    if (prompt == nullptr) prompt = QApplication::activeModalWidget();
    if (prompt == nullptr || !prompt->isVisible()) {
      if (clock->elapsed() <= timeoutMs) return;
      ADD_FAILURE() << "no prompt opened";
    } else {
      answer(prompt);
    }
    poll->stop();
    poll->deleteLater();
    delete clock;
  });
  poll->start(20);
}

}  // namespace velmo::test
