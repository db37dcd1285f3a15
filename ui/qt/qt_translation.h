// Qt's own texts (file dialogs, message-box buttons, context menus) in the program's language.
#pragma once

#include <QTranslator>

#include <memory>

#include "base/language.h"

namespace velmo::ui::qt {

// For German, loads Qt's German translation (qtbase_de from Qt's
// translations folder, Debian's qt6-translations-l10n) and installs it in
// the application, which must exist; the caller keeps it as long as the
// application runs. Nothing for English, or when the translation is not
// installed: Qt's texts then stay English.
std::unique_ptr<QTranslator> installQtTranslation(Language lang);

}  // namespace velmo::ui::qt
