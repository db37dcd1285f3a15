// velmo, the desktop program on Linux: the main dialog over the Qt Widgets backend.
//
//   velmo [--port PATH] [--open FILE.hex | FILE.hex]
//   velmo --help | --version
//
// With FILE.hex the file is programmed at once and the program closes; with
// --open FILE.hex the window starts with the file chosen. SIGTERM and SIGHUP
// close the window as its close box does, so the settings are kept.
// VELMO_QT_SNAPSHOT=FILE.png saves the window (after VELMO_QT_SNAPSHOT_MS
// milliseconds, default 1500) and then closes it as Escape does: for
// screenshots and display checks.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/language.h"
#include "app/main_dialog.h"
#include "app/start_arguments.h"
#include "ui/qt/end_signals.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_translation.h"

int main(int argc, char** argv) {
  // --help and --version are answered before Qt starts, so that they need
  // no display; none of Qt's own options looks like them.
  if (const auto answer = velmo::startAnswerText(velmo::parseStartArguments(argc, argv), velmo::detectLanguage())) {
    std::fputs(answer->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  // Before the application, so that a signal during start-up is kept for the window.
  velmo::ui::qt::EndSignals endSignals;

  // Qt takes its own options (-style S, -platform P, -reverse, -session ID,
  // -display D, ...) out of argc and argv as it starts, so the program's
  // arguments are read only afterwards: none of those is a HEX file. The
  // remaining argv keeps the bytes as given, which a file name needs.
  QApplication app(argc, argv);
  const velmo::StartArguments args = velmo::parseStartArguments(argc, argv);
  // What is left that begins with "--" and is not ours is no option of Qt's either.
  if (const auto error = velmo::startUsageError(args, velmo::detectLanguage())) {
    std::fputs(error->c_str(), stderr);
    return velmo::kStartUsageStatus;
  }
  QApplication::setApplicationName(QStringLiteral("velmo"));
  QApplication::setOrganizationName(QStringLiteral("quorn"));
  QApplication::setDesktopFileName(QStringLiteral("velmo"));

  velmo::ui::qt::QtDialog::Options options;
  if (const char* path = std::getenv("VELMO_QT_SNAPSHOT"); path != nullptr && *path != '\0') {
    options.snapshotPath = QString::fromLocal8Bit(path);
    if (const char* ms = std::getenv("VELMO_QT_SNAPSHOT_MS"); ms != nullptr && *ms != '\0') {
      options.snapshotDelayMs = std::atoi(ms);
    }
  }

  velmo::DialogState state;
  state.language = velmo::detectLanguage();
  // Qt's file dialogs and message-box buttons speak the program's language too.
  const std::unique_ptr<QTranslator> qtTexts = velmo::ui::qt::installQtTranslation(state.language);
  velmo::ui::qt::QtDialog window(state.language, options);
  endSignals.watch([&window] { window.requestEnd(); });
  return velmo::runMainDialog(window, state, args);
}
