// Loads Qt's own translation for the program's language.
#include "ui/qt/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace velmo::ui::qt {

// Returns an owner only when the translator was both loaded and installed; null covers every other
// language and either failure, and destroying the returned object takes the translation out of the
// application again.
std::unique_ptr<QTranslator> installQtTranslation(Language lang) {
  if (lang != Language::German) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return nullptr;
  }
  if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
  return translator;
}

}  // namespace velmo::ui::qt
