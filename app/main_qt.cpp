// velmo, the desktop program on Linux: the main dialog over the Qt Widgets backend.
//
//   velmo [--port PATH] [FILE.hex]
//
// With FILE.hex the file is programmed at once and the program closes.
// VELMO_QT_SNAPSHOT=FILE.png saves the window (after VELMO_QT_SNAPSHOT_MS
// milliseconds, default 1500) and then closes it as Escape does: for
// screenshots and display checks.
#include <QApplication>

#include <cstdlib>

#include "base/language.h"
#include "app/main_dialog.h"
#include "app/start_arguments.h"
#include "ui/qt/qt_dialog.h"

int main(int argc, char** argv) {
  // Qt takes its own options (-style S, -platform P, -reverse, -session ID,
  // -display D, ...) out of argc and argv as it starts, so the program's
  // arguments are read only afterwards: none of those is a HEX file. The
  // remaining argv keeps the bytes as given, which a file name needs.
  QApplication app(argc, argv);
  const velmo::StartArguments args = velmo::parseStartArguments(argc, argv);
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
  velmo::ui::qt::QtDialog window(state.language, options);
  return velmo::runMainDialog(window, state, args);
}
