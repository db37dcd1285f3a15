// The line after "Cannot load file" and "Cannot create file": which file and why, in both languages.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "app/file_error.h"
#include "app/messages.h"

namespace velmo {
namespace {

using Kind = FileFailure::Kind;

// The expected line is built from the path, a colon, the reason in the chosen language and, in
// brackets, the system's words for the error number. Those words stay English in the German rows
// too. With error number 0 the brackets go as well: WriteFailed on a.hex ends in "(Input/output
// error)" for EIO but is just "a.hex: cannot be written" for 0. Kind::None gives an empty text
// even though a path is set, and an empty path replaces the whole line by "no file given".
TEST(FileError, EachCauseInBothLanguages) {
  const struct {
    // The braces fill the kind, the error number and the path in that order. Only the SharedLink
    // rows add a fourth value, the link that was not followed. It can differ from the path:
    // mine.hex is refused because of /tmp/shared/x, and the line has to name both.
    FileFailure failure;
    Language lang;
    std::string want;
  } cases[] = {
      {{Kind::None, 0, "/tmp/x.hex"}, Language::English, ""},
      {{Kind::Missing, ENOENT, "/tmp/x.hex"}, Language::English,
       "/tmp/x.hex: no such file or folder (No such file or directory)"},
      {{Kind::Missing, ENOENT, "/tmp/x.hex"}, Language::German,
       "/tmp/x.hex: Datei oder Ordner nicht vorhanden (No such file or directory)"},
      {{Kind::Permission, EACCES, "/root/x.hex"}, Language::English, "/root/x.hex: permission denied (Permission denied)"},
      {{Kind::Permission, EACCES, "/root/x.hex"}, Language::German, "/root/x.hex: Zugriff verweigert (Permission denied)"},
      {{Kind::DiskFull, ENOSPC, "/dev/full"}, Language::English, "/dev/full: disk full (No space left on device)"},
      {{Kind::DiskFull, ENOSPC, "/dev/full"}, Language::German, "/dev/full: Datenträger voll (No space left on device)"},
      {{Kind::Folder, EISDIR, "/tmp"}, Language::English, "/tmp: is a folder (Is a directory)"},
      {{Kind::Folder, 0, "/tmp"}, Language::German, "/tmp: ist ein Ordner"},
      {{Kind::NotFile, 0, "/dev/null"}, Language::English, "/dev/null: not a regular file"},
      {{Kind::NotFile, 0, "/dev/null"}, Language::German, "/dev/null: keine gewöhnliche Datei"},
      {{Kind::Empty, 0, "e.hex"}, Language::English, "e.hex: is empty"},
      {{Kind::Empty, 0, "e.hex"}, Language::German, "e.hex: ist leer"},
      {{Kind::TooLarge, 0, "big.hex"}, Language::English, "big.hex: too large for a HEX file"},
      {{Kind::TooLarge, 0, "big.hex"}, Language::German, "big.hex: zu groß für eine HEX-Datei"},
      {{Kind::InUse, ETXTBSY, "a.hex"}, Language::English, "a.hex: in use by another program (Text file busy)"},
      {{Kind::ReadOnly, EROFS, "/media/a.hex"}, Language::German,
       "/media/a.hex: schreibgeschützt (Read-only file system)"},
      {{Kind::ReadFailed, EIO, "a.hex"}, Language::English, "a.hex: cannot be read (Input/output error)"},
      {{Kind::WriteFailed, EIO, "a.hex"}, Language::English, "a.hex: cannot be written (Input/output error)"},
      {{Kind::WriteFailed, EIO, "a.hex"}, Language::German, "a.hex: kann nicht geschrieben werden (Input/output error)"},
      {{Kind::WriteFailed, 0, "a.hex"}, Language::English, "a.hex: cannot be written"},
      {{Kind::SharedLink, 0, "/tmp/shared/backup.hex", "/tmp/shared/backup.hex"}, Language::English,
       "/tmp/shared/backup.hex: the link /tmp/shared/backup.hex is not followed: it is in a folder that everyone "
       "may write to, and it belongs neither to the folder's owner nor to you"},
      {{Kind::SharedLink, 0, "mine.hex", "/tmp/shared/x"}, Language::German,
       "mine.hex: die Verknüpfung /tmp/shared/x wird nicht verfolgt: sie liegt in einem Ordner, in den alle "
       "schreiben dürfen, und gehört weder dem Besitzer des Ordners noch Ihnen"},
      {{Kind::Missing, 0, ""}, Language::English, "no file given"},
      {{Kind::Missing, 0, ""}, Language::German, "keine Datei angegeben"},
  };
  // The expected text doubles as the label of a failed row, since it tells both the cause and the
  // language.
  for (const auto& c : cases) EXPECT_EQ(fileFailureText(c.failure, c.lang), c.want) << c.want;
}

// The explanation depends on the result code as well as on the failure. The same missing file adds
// a line to kCannotLoadFile but leaves kCannotOpenPort and kHexChecksum untouched, and the sign of
// the code makes no difference. A default FileFailure adds nothing, not even the line break.
TEST(FileError, OnlyTheFileMessagesGetTheExplanation) {
  const FileFailure full{Kind::DiskFull, ENOSPC, "/dev/full"};
  const FileFailure missing{Kind::Missing, ENOENT, "a.hex"};
  const struct {
    ResultCode code;
    FileFailure failure;
    Language lang;
    std::string want;
  } cases[] = {
      {rc::kCannotCreateFile, full, Language::English, "Cannot create file\n/dev/full: disk full (No space left on device)"},
      {-rc::kCannotCreateFile, full, Language::English, "Cannot create file\n/dev/full: disk full (No space left on device)"},
      {rc::kCannotLoadFile, missing, Language::English, "Cannot load file\na.hex: no such file or folder (No such file or directory)"},
      {rc::kCannotLoadFile, missing, Language::German,
       resultMessage(rc::kCannotLoadFile, Language::German).text +
           "\na.hex: Datei oder Ordner nicht vorhanden (No such file or directory)"},
      {rc::kCannotLoadFile, FileFailure{}, Language::English, "Cannot load file"},  // nothing known: the message alone
      {rc::kCannotOpenPort, missing, Language::English, "Cannot open COM port"},
      {rc::kHexChecksum, missing, Language::English, resultMessage(rc::kHexChecksum, Language::English).text},
  };
  for (const auto& c : cases) {
    // The message has to be in the string first, because appendFileFailure extends it in place and
    // puts its own line break in front. Both calls get the same language, so the two lines match.
    std::string text = resultMessage(c.code, c.lang).text;
    appendFileFailure(text, c.code, c.failure, c.lang);
    EXPECT_EQ(text, c.want) << c.code;
  }
}

}  // namespace
}  // namespace velmo
