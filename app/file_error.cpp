// The explanations that follow "Cannot load file" and "Cannot create file", in English and German.
#include "app/file_error.h"

#include <cstdlib>
#include <string_view>

#include "app/messages.h"
#include "link/port_discovery.h"

namespace velmo {

namespace {

using Texts = BilingualText;

using Kind = FileFailure::Kind;

// What happened, in our words; the system's own reason follows where it gave one.
Texts causeText(Kind kind) {
  switch (kind) {
    case Kind::None: break;
    case Kind::Missing: return {"no such file or folder", "Datei oder Ordner nicht vorhanden"};
    case Kind::Permission: return {"permission denied", "Zugriff verweigert"};
    case Kind::Folder: return {"is a folder", "ist ein Ordner"};
    case Kind::NotFile: return {"not a regular file", "keine gew\xC3\xB6hnliche Datei"};
    case Kind::Empty: return {"is empty", "ist leer"};
    case Kind::TooLarge: return {"too large for a HEX file", "zu gro\xC3\x9F f\xC3\xBCr eine HEX-Datei"};
    case Kind::InUse: return {"in use by another program", "wird von einem anderen Programm benutzt"};
    case Kind::ReadOnly: return {"write-protected", "schreibgesch\xC3\xBCtzt"};
    case Kind::DiskFull: return {"disk full", "Datentr\xC3\xA4ger voll"};
    case Kind::ReadFailed: return {"cannot be read", "kann nicht gelesen werden"};
    case Kind::WriteFailed: return {"cannot be written", "kann nicht geschrieben werden"};
    // The link is named in the text; the kernel's protected_symlinks rule, told as the user meets it.
    case Kind::SharedLink:
      return {"the link %s is not followed: it is in a folder that everyone may write to, and it belongs "
              "neither to the folder's owner nor to you",
              "die Verkn\xC3\xBCpfung %s wird nicht verfolgt: sie liegt in einem Ordner, in den alle schreiben "
              "d\xC3\xBCrfen, und geh\xC3\xB6rt weder dem Besitzer des Ordners noch Ihnen"};
  }
  return {"", ""};
}

// Stands alone as the whole line, since there is no path to put before a cause.
constexpr Texts kNoPath = {"no file given", "keine Datei angegeben"};

}  // namespace

std::string fileFailureText(const FileFailure& failure, Language lang) {
  if (failure.kind == Kind::None) return {};
  if (failure.path.empty()) return std::string(kNoPath.in(lang));
  std::string text = failure.path + ": " + formatMessage(causeText(failure.kind).in(lang), {failure.link});
  if (failure.systemError != 0) text += " (" + systemErrorText(failure.systemError, lang) + ")";
  return text;
}

bool isFileFailureCode(ResultCode code) {
  // Folds both signs together: 6 and -6 each give n = 6. The constants are negated to match, so
  // they have to be negative themselves.
  const int n = std::abs(code);
  return n == -rc::kCannotLoadFile || n == -rc::kCannotCreateFile;
}

void appendFileFailure(std::string& text, ResultCode code, const FileFailure& failure, Language lang) {
  if (!isFileFailureCode(code)) return;
  const std::string detail = fileFailureText(failure, lang);
  // Leaving before the newline is added keeps a message without details from ending in an empty
  // line.
  if (detail.empty()) return;
  text += '\n';
  text += detail;
}

}  // namespace velmo
