// The string table in English and German, our own placeholder formatter, and what a result shows.
#include "app/messages.h"

#include <array>
#include <iterator>
#include <climits>
#include <cstdlib>

#include "base/text.h"

namespace velmo {
namespace {

using namespace std::string_view_literals;

using MessageTexts = BilingualText;

// Index = string id. Ids 15, 16, 22 and 27 to 31 hold no text.
constexpr std::array<MessageTexts, kLastMessageId + 1> kTable = {{
    /* 0 */ {"Successful", "Erfolgreich"},
    /* 1 */ {"Unknown error", "Unbekannter Fehler"},
    /* 2 */ {"No answer from COM port", "Keine Antwort vom COM-Anschluss"},
    /* 3 */ {"Cannot send to COM port", "Kein Senden zum COM-Anschluss möglich"},
    /* 4 */ {"Wrong checksum in Hex file (line %d)", "Falsche Prüfsumme in Hex-Datei (Zeile %d)"},
    /* 5 */ {"Hex data line too long (line %d)", "Hex-Datenzeile zu lang (Zeile %d)"},
    /* 6 */ {"Cannot load file", "Datei kann nicht geladen werden"},
    /* 7 */ {"Cannot open COM port", "COM-Anschluss kann nicht geöffnet werden"},
    /* 8 */
    {"Unrecognized character for hexadecimal data (line %d)",
     "Falsches Zeichen, Hexadezimalziffer erwartet (Zeile %d)"},
    /* 9 */ {"File contains no data (line %d)", "Datei enthält keine Daten (Zeile %d)"},
    /* 10 */ {"Cannot create file", "Datei kann nicht erzeugt werden"},
    // The boot loader is the "Urlader" in German, as in 17 and 32.
    /* 11 */ {"Unknown reply %d from the boot loader", "Unbekannte Antwort %d vom Urlader"},
    /* 12 */ {"PIC message: Unknown command", "PIC meldet: Unbekanntes Kommando"},
    /* 13 */ {"PIC message: Wrong checksum", "PIC meldet: Falsche Prüfsumme"},
    /* 14 */ {"PIC message: Verify failure", "PIC meldet: Verify-Fehler"},
    /* 15 */ {},
    /* 16 */ {},
    // The misspelt "reserverd" stays: users know the message by this very text.
    /* 17 */
    {"The first half KWord is reserverd for the boot loader. Did you forget to offset? (line %d)",
     "Das erste halbe KWort ist für den Urlader reserviert, Offset vergessen? (Zeile %d)"},
    /* 18 */ {"PIC: No read data", "PIC: Keine Lesedaten"},
    /* 19 */ {"Malformed record in Hex file (line %d)", "Fehlerhafter Datensatz in Hex-Datei (Zeile %d)"},
    /* 20 */
    {"Unexpected configuration data in file (line %d)", "Unerwartete Konfigurationsdaten (Zeile %d)"},
    /* 21 */ {"Too much flash data in file (line %d)", "Flash-Daten jenseits Chip-Größe (Zeile %d)"},
    /* 22 */ {},
    /* 23 */ {"Unmatched device ID (line %d)", "Unpassende Chip-ID (Zeile %d)"},
    /* 24 */ {"Unmatched configuration bits (line %d)", "Unpassende Konfigurationsbits (Zeile %d)"},
    /* 25 */ {"Verify error at word address 0x%04X", "Vergleichsfehler bei Wortadresse 0x%04X"},
    // The dialog goes on to say what the chip holds then (ids 53 to 56).
    /* 26 */ {"Cancelled after block 0x%04X", "Abgebrochen nach Block 0x%04X"},
    /* 27 */ {},
    /* 28 */ {},
    /* 29 */ {},
    /* 30 */ {},
    /* 31 */ {},
    /* 32 */
    {"Twiddle with all I/O ports and program firmware into PIC16F145x and active 512×14 bit tiny "
     "“Tamrin” USB boot loader",
     "Herumspielen mit Ein- und Ausgängen sowie Firmware programmieren mit PIC16F145x und aktivem "
     "512×14 Bit kleinem Urlader „Tamrin“ am USB"},
    // The open and save dialogs split this at the NUL characters: name, pattern, name, pattern.
    /* 33 */ {"Hex files\0*.hex\0All files\0*"sv, "Hex-Dateien\0*.hex\0Alle Dateien\0*"sv},
    /* 34 */ {"Detected: %s", "Erkannt: %s"},
    /* 35 */ {"unknown, ID=%X", "unbekannt, ID=%X"},
    /* 36 */ {"Bank %d Addr. 0x%02X", "Bank %d Adr. 0x%02X"},
    /* 37 */ {"Any bank Addr. 0x%02X", "Jede Bank Adr. 0x%02X"},
    /* 38 */ {"Undefined", "Undefiniert"},
    /* 39 */ {"Dual-Port RAM", "Dual-Port-RAM"},
    /* 40 */ {"Single-Port RAM", "Linearer RAM"},
    /* 41 */ {"Unimplemented", "Unimplementiert"},
    /* 42 */ {"Flash ROM", "Flash-ROM"},
    // The firmware commands at work: the window title shows the phase with the percent done.
    /* 43 */ {"Programming", "Programmieren"},
    /* 44 */ {"Verifying", "Vergleichen"},
    /* 45 */ {"Reading", "Lesen"},
    /* 46 */ {"%s — Esc cancels", "%s — Abbrechen mit Esc"},
    // What a firmware command did, in the status line under the Flash frame.
    /* 47 */
    {"Programmed and started — the chip has left the boot loader",
     "Programmiert und gestartet — der Chip hat den Urlader verlassen"},
    /* 48 */ {"Programmed and compared", "Programmiert und verglichen"},
    /* 49 */ {"Programmed", "Programmiert"},
    /* 50 */ {"Verified: identical", "Verglichen: identisch"},
    // The words of program memory the file stands for, from the first to the last.
    /* 51 */
    {"Saved %d words of program memory (0x%04X to 0x%04X) to %s",
     "%d Wörter des Programmspeichers (0x%04X bis 0x%04X) in %s gespeichert"},
    /* 52 */
    {"Application started — the chip has left the boot loader",
     "Anwendung gestartet — der Chip hat den Urlader verlassen"},
    // After message 26: what the chip holds when the command stopped.
    /* 53 */ {"the chip holds a partial program", "der Chip enthält ein unvollständiges Programm"},
    /* 54 */
    {"the program is written, but not all of it compared",
     "das Programm ist geschrieben, aber nicht ganz verglichen"},
    /* 55 */ {"the chip is unchanged", "der Chip ist unverändert"},
    /* 56 */ {"the chip is unchanged, no file was written", "der Chip ist unverändert, keine Datei geschrieben"},
    // A probe found no boot loader after the application was started.
    /* 57 */
    {"The application still has the chip", "Die Anwendung hat den Chip noch"},
    // After 26 or a failure, when every block was written (54 when the read-back stopped part way).
    /* 58 */ {"the program is written and compared", "das Programm ist geschrieben und verglichen"},
    /* 59 */ {"the program is written, not compared", "das Programm ist geschrieben, nicht verglichen"},
}};

// Index = TextId; keep in the order of the enumeration.
constexpr BilingualText kNamedTexts[] = {
    {"Application present", "Anwendung vorhanden"},
    {"No application", "Keine Anwendung"},
    {"boot loader", "Urlader"},
    {"A chip that runs its application does not answer: reset the board into its boot loader (--wait waits for "
     "that).",
     "Ein Chip, der seine Anwendung ausführt, antwortet nicht: Platine in den Urlader zurücksetzen (--wait wartet "
     "darauf)."},
    {"The port came from VELMO_PORT=%s.", "Der Anschluss kam aus VELMO_PORT=%s."},
    {"%s programs anyway", "%s programmiert trotzdem"},
    {"%s verifies anyway", "%s vergleicht trotzdem"},
    {"0x%04X: file 0x%04X, chip 0x%04X", "0x%04X: Datei 0x%04X, Chip 0x%04X"},
    {"%d difference", "%d Unterschied"},
    {"%d differences", "%d Unterschiede"},
    {", the first %d shown", ", die ersten %d gezeigt"},
    {"read", "lesen"},
    {"erase", "löschen"},
    {"write", "schreiben"},
    {"verify", "vergleichen"},
    {"%s/%d blocks", "%s/%d Blöcke"},
    {"%s blocks/s", "%s Blöcke/s"},
    {"%s left", "noch %s"},
    {"working", "läuft"},
    {"Programmed %d block", "%d Block programmiert"},
    {"Programmed %d blocks", "%d Blöcke programmiert"},
    {", erased %d", ", %d gelöscht"},
    {", skipped %d unchanged", ", %d unverändert übersprungen"},
    {", verified", ", verglichen"},
    {", application started", ", Anwendung gestartet"},
    {"; the file names no chip, so the chip was not checked against it",
     "; die Datei nennt keinen Chip, der Chip wurde daher nicht mit ihr abgeglichen"},
    {"Verified: identical", "Verglichen: identisch"},
    {"Application started", "Anwendung gestartet"},
    {"Wrote %s to %s", "%s nach %s geschrieben"},
    {" (%s s)", " (%s s)"},
    {"%d of %d blocks written", "%d von %d Blöcken geschrieben"},
    {"nothing to program: %s", "nichts zu programmieren: %s"},
    {"Write Flash and Write User ID are both off in %s 0x%02X",
     "Write Flash und Write User ID sind beide aus in %s 0x%02X"},
    {"--program-options", "--program-options"},
    {"the stored program options", "den gespeicherten Programmieroptionen"},
    {"Write Flash is off and %s holds no user IDs", "Write Flash ist aus und %s enthält keine User-IDs"},
    {"%s holds neither application data nor user IDs, and Erase unused Flash area is off",
     "%s enthält weder Anwendungsdaten noch User-IDs, und Erase unused Flash area ist aus"},
    {"%s holds no application data, and Erase unused Flash area and Write User ID are off",
     "%s enthält keine Anwendungsdaten, und Erase unused Flash area und Write User ID sind aus"},
    {"velmo-cli: using %s", "velmo-cli: verwende %s"},
    {"velmo-cli: waiting up to %s s for a boot loader that answers",
     "velmo-cli: warte bis zu %s s auf einen Urlader, der antwortet"},
#ifdef _WIN32
    {"velmo-cli: no COM port is present", "velmo-cli: kein COM-Anschluss vorhanden"},
#else
    {"velmo-cli: no port is present (no /dev/ttyACM*)", "velmo-cli: kein Anschluss vorhanden (kein /dev/ttyACM*)"},
#endif
    {"velmo-cli: no port matches %s; present are:", "velmo-cli: kein Anschluss passt zu %s; vorhanden sind:"},
    {"velmo-cli: no boot loader answers; tried:", "velmo-cli: kein Urlader antwortet; probiert:"},
    {"velmo-cli: boot loaders answer on several ports; choose one with --port:",
     "velmo-cli: Urlader antworten an mehreren Anschlüssen; bitte einen mit --port wählen:"},
    {"velmo-cli: for example --port %s", "velmo-cli: zum Beispiel --port %s"},
    {"velmo-cli: permission denied: join the dialout group (then log in again) or install the rule that "
     "'velmo-cli udev-rule' prints",
     "velmo-cli: Zugriff verweigert: der Gruppe dialout beitreten (danach neu anmelden) oder die Regel von "
     "'velmo-cli udev-rule' einrichten"},
    {"velmo-cli: ModemManager has the port; the rule that 'velmo-cli udev-rule' prints keeps it away",
     "velmo-cli: ModemManager belegt den Anschluss; die Regel von 'velmo-cli udev-rule' hält ihn fern"},
    {"velmo-cli: no USB identity is known of %s; give VID:PID",
     "velmo-cli: von %s ist keine USB-Kennung bekannt; bitte VID:PID angeben"},
    {"velmo-cli: no boot loader answers; the USB ID is that of the port that refused access",
     "velmo-cli: kein Urlader antwortet; die USB-Kennung ist die des Anschlusses, der den Zugriff verweigert hat"},
    {"no answer", "keine Antwort"},
    {"busy", "belegt"},
    {"%s (pid %d)", "%s (PID %d)"},
    {"permission denied", "Zugriff verweigert"},
    {"gone", "nicht mehr vorhanden"},
    {"not a terminal", "kein Terminal"},
    {"cannot be opened", "kann nicht geöffnet werden"},
    {"also", "auch"},
    {"ok", "ok"},
    {"failed (%d): %s", "Fehler (%d): %s"},
    {"port|chip|result|time", "Anschluss|Chip|Ergebnis|Zeit"},
    {"%d board", "%d Platine"},
    {"%d boards", "%d Platinen"},
    {"all succeeded", "alle erfolgreich"},
    {"%s succeeded, %s failed: ", "%s erfolgreich, %s fehlgeschlagen: "},
    {"velmo-cli: waiting up to %s s for a boot loader to answer on every port",
     "velmo-cli: warte bis zu %s s, bis an jedem Anschluss ein Urlader antwortet"},
    {"velmo-cli: waiting for the next boards (Ctrl+C ends)", "velmo-cli: warte auf die nächsten Platinen (Strg+C beendet)"},
    {"velmo-cli: pass %s done; boards so far: %s, failed: %s",
     "velmo-cli: Durchgang %s fertig; Platinen bisher: %s, fehlgeschlagen: %s"},
    {"velmo-cli: ended; passes: %s, boards: %s, failed: %s",
     "velmo-cli: beendet; Durchgänge: %s, Platinen: %s, fehlgeschlagen: %s"},
    {"not ready (%d): %s", "nicht bereit (%d): %s"},
    {"; not ready, tried again in the next set: ", "; nicht bereit, im nächsten Satz wieder: "},
    {"%s works on one board: give one --port, without --repeat",
     "%s arbeitet mit einer Platine: ein --port, ohne --repeat"},
    {"--port auto is the one board that answers; --port all takes every board that answers",
     "--port auto ist die eine Platine, die antwortet; --port all nimmt jede Platine, die antwortet"},
    {"--repeat waits for the boards itself; leave out --wait", "--repeat wartet selbst auf die Platinen; --wait weglassen"},
    {"%s s", "%s s"},
    {"standard output", "die Standardausgabe"},
    {"boot loaders answer on several ports; choose one with --port",
     "Urlader antworten an mehreren Anschlüssen; bitte einen mit --port wählen"},
};
// Adding an entry to the table without its enumerator, or the reverse, stops the build here. The
// check compares only the count, so two swapped entries would still compile and show each other's
// text. It also relies on SeveralMessage staying the last enumerator. The #ifdef inside the table
// supplies one entry in either branch, so the indexes agree on both platforms.
static_assert(std::size(kNamedTexts) == static_cast<std::size_t>(TextId::SeveralMessage) + 1,
              "one text per TextId, in order");

// Appends text to out while out holds fewer than kMaxMessageChars characters;
// false once the limit is reached. chars counts the code points in out.
bool appendLimited(std::string& out, std::size_t& chars, std::string_view text) {
  // chars grows only by what was cut to the remaining room, so it cannot pass kMaxMessageChars and
  // this unsigned subtraction does not wrap. Callers must start with chars matching the content of
  // out, as formatMessage does with an empty string and 0.
  const std::string_view fits = firstUtf8Chars(text, kMaxMessageChars - chars);
  out.append(fits);
  chars += utf8Chars(fits);
  // Comparing byte sizes tells whether anything was cut off. Text that exactly fills the room
  // still returns true; the next non-empty piece then gets no room and returns false, which is
  // when the formatter stops.
  return fits.size() == text.size();
}

// The width is a minimum: text that is already as long or longer comes back unchanged, never
// shortened. It is measured in bytes, not characters, so a letter such as "ü" counts as two and
// gets one fill character less.
std::string padded(std::string text, bool zeroPad, int width) {
  if (static_cast<int>(text.size()) < width) {
    std::size_t at = 0;
    // Zeros go between the sign and the digits: "-5" with zeroPad and width 4 becomes "-005".
    // Spaces go in front of the sign instead, giving "  -5".
    if (zeroPad && !text.empty() && text[0] == '-') at = 1;
    // The subtraction is unsigned and relies on the size check above, which guarantees that the
    // width is larger than the text.
    text.insert(at, static_cast<std::size_t>(width) - text.size(), zeroPad ? '0' : ' ');
  }
  return text;
}

// Hexadecimal as the platform's formatter shows an int: a negative value that
// fits 32 bits appears in its 32-bit two's complement.
std::string hexadecimal(long long value, bool upper, bool zeroPad, int width) {
  // Arguments arrive as long long, so -2 would otherwise show sixteen digits; the mask reduces it
  // to FFFFFFFE. A value below INT_MIN does not fit 32 bits and keeps all 64, because masking it
  // would drop significant digits.
  unsigned long long bits = static_cast<unsigned long long>(value);
  if (value < 0 && value >= INT_MIN) bits &= 0xFFFFFFFFull;
  // Leading zeros are requested from hexDigits as a digit count, and padded only adds spaces,
  // hence the false passed to it. Without the 0 flag the count is 0 and the whole width is left to
  // the spaces.
  const std::size_t zeros = zeroPad ? static_cast<std::size_t>(width) : 0;
  return padded(hexDigits(bits, zeros, upper ? HexLetters::Upper : HexLetters::Lower), false, width);
}

// Appends the number to text 1, so that a code without a text of its own can still be identified:
// 99 gives "Unknown error (99)" in English and "Unbekannter Fehler (99)" in German.
std::string unknownErrorText(long long number, Language lang) {
  std::string text(kTable[1].in(lang));
  text += " (";
  text += decimalDigits(number);
  text += ')';
  return text;
}

// The common path behind messageText and resultMessage. The number is a long long because the
// absolute value of the most negative int must arrive here intact. The range is checked before the
// cast to an index, so a negative id ends in the fallback instead of becoming a huge index.
std::string textForNumber(long long number, Language lang, std::span<const MessageArg> args) {
  if (number >= 0 && number <= kLastMessageId) {
    std::string_view format = kTable[static_cast<std::size_t>(number)].in(lang);
    // An id inside the range may still have an empty entry, such as 15 or 27. It falls through to
    // the numbered fallback, so the user sees "Unknown error (15)" rather than an empty message.
    if (!format.empty()) return formatMessage(format, args);
  }
  // The caller's arguments are dropped, since they belong to a text that does not exist. The
  // fallback holds no percent sign, so the formatter copies it as it stands and only applies the
  // length limit.
  return formatMessage(unknownErrorText(number, lang), {});
}

}  // namespace

// Returns the text with its directives unexpanded and without the length limit. The entries carry
// their length, so the NUL separators inside id 33 survive the copy. An id outside the table and
// an id without text both give an empty string; unlike messageText, there is no "Unknown error"
// fallback.
std::string messageTemplate(int id, Language lang) {
  if (id < 0 || id > kLastMessageId) return {};
  return std::string(kTable[static_cast<std::size_t>(id)].in(lang));
}

// Copies literal text and expanded directives in turn until the format ends or the length limit
// cuts the output. Arguments are taken strictly from left to right with no way to number them, so
// both languages of a text must use their directives in the same order. Text 51 does: count, first
// address, last address, file name. Surplus arguments are ignored.
std::string formatMessage(std::string_view format, std::span<const MessageArg> args) {
  std::string out;
  std::size_t chars = 0;
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t percent = format.find('%', i);
    // Copies the literal run up to the next percent sign, or the whole rest when there is none.
    // Once the limit is hit the function returns what fits, so a long message ends cut off rather
    // than failing.
    if (!appendLimited(out, chars, format.substr(i, percent == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : percent - i))) {
      return out;
    }
    if (percent == std::string_view::npos) break;

    // %[0][width]conversion; the width is at most two digits.
    std::size_t j = percent + 1;
    bool zeroPad = false;
    int width = 0;
    // Only the first zero is the flag; zeros after it count as width digits. "%04X" therefore
    // gives zeroPad and width 4.
    if (j < format.size() && format[j] == '0') {
      zeroPad = true;
      ++j;
    }
    // Stopping after two digits keeps the width at 99 or less, so the multiplication cannot
    // overflow and a format cannot ask for huge padding. In "%123d" the width is 12 and the 3 is
    // taken as the conversion; since that is not a known one, "%123" is copied literally and the
    // "d" follows as plain text.
    for (int digits = 0; j < format.size() && digits < 2 && format[j] >= '0' && format[j] <= '9';
         ++digits, ++j) {
      width = width * 10 + (format[j] - '0');
    }
    // A format that ends inside a directive, such as "50%" or "%04", has no conversion character.
    // The NUL stands in for it without reading past the end, and matches none of the conversions
    // below.
    char conversion = j < format.size() ? format[j] : '\0';
    // The directive reaches from the percent sign through the conversion character, or to the end
    // of the format if there is none. It is at least one character long, so i advances in every
    // round and the loop ends.
    std::string_view directive = format.substr(percent, j < format.size() ? j - percent + 1 : j - percent);
    i = percent + directive.size();

    std::string piece;
    // The size check accepts only a bare "%%". With a flag or width in between, as in "%5%", the
    // directive is copied unchanged further down. Neither case uses up an argument.
    if (conversion == '%' && directive.size() == 2) {
      piece = "%";
    } else if ((conversion == 'd' || conversion == 'i' || conversion == 'X' || conversion == 'x' ||
                conversion == 's') &&
               next < args.size()) {
      // next moves only when a directive really takes an argument, so "%%" and unknown directives
      // do not shift the later ones.
      const MessageArg& arg = args[next++];
      // The type stored in the argument decides how it is shown, not the conversion letter alone.
      // A mismatch between a text and its caller thus gives odd output at worst, not a misread
      // value as with printf.
      if (const long long* number = std::get_if<long long>(&arg)) {
        // A number under %s is written in decimal like %d, but filled with spaces even when the 0
        // flag is set.
        piece = (conversion == 'X' || conversion == 'x')
                    ? hexadecimal(*number, conversion == 'X', zeroPad, width)
                    : padded(decimalDigits(*number), zeroPad && conversion != 's', width);
      } else {
        // A string is inserted whole whichever letter asked for it, even %X, and is filled with
        // spaces only. The inserted text is not scanned again, so a percent sign in a file name
        // stays as it is.
        piece = padded(std::get<std::string>(arg), false, width);
      }
    } else {
      // Unknown conversions and directives left without an argument appear as written: "(line %d)"
      // formatted with no arguments still shows "%d".
      piece = directive;
    }
    if (!appendLimited(out, chars, piece)) return out;
  }
  return out;
}

std::string formatMessage(std::string_view format, std::initializer_list<MessageArg> args) {
  // The span points into the list's temporary array, which lives until the end of the caller's
  // full expression. That is long enough, because the result is a string of its own. The other
  // overloads taking a list depend on the same lifetime.
  return formatMessage(format, std::span<const MessageArg>(args.begin(), args.size()));
}

// Gives some text for any id: one outside the table or without an entry yields the unknown-error
// text with its number.
std::string messageText(int id, Language lang, std::span<const MessageArg> args) {
  return textForNumber(id, lang, args);
}

std::string messageText(int id, Language lang, std::initializer_list<MessageArg> args) {
  return textForNumber(id, lang, std::span<const MessageArg>(args.begin(), args.size()));
}

// Reduces a result code to its id in the string table. Codes that carry an unknown reply status
// all share one id; for the others the sign is dropped, so -7 and 7 both give 7. The id can lie
// beyond the table.
int messageNumber(ResultCode code) {
  if (rc::unknownReplyStatus(code) >= 0) return kUnknownReplyMessage;
  // Widened first: the absolute value of the most negative int does not fit an int.
  const long long number = std::llabs(static_cast<long long>(code));
  // Only the most negative int reaches the clamp: its absolute value 2147483648 becomes
  // 2147483647.
  return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}

// Builds what a dialog needs to show an outcome. For kOk it returns the default-constructed
// message, so the caller should test shown before using the other fields.
ResultMessage resultMessage(ResultCode code, Language lang, std::span<const MessageArg> args) {
  ResultMessage m;
  if (code == rc::kOk) return m;
  m.shown = true;
  m.id = messageNumber(code);
  // The warning flag goes with every id but 0, whose text is the one for success.
  m.warning = m.id != 0;
  // Status 0 is a valid reply, so only a negative value means that the code is of another kind.
  // The status replaces the caller's arguments, which were meant for a different text.
  if (const int status = rc::unknownReplyStatus(code); status >= 0) {
    const MessageArg statusArg[] = {static_cast<long long>(status)};
    m.text = textForNumber(kUnknownReplyMessage, lang, statusArg);
  } else {
    // Uses the widened absolute value instead of m.id, which may have been clamped. For the most
    // negative int the text reads "Unknown error (2147483648)" while m.id is 2147483647.
    m.text = textForNumber(std::llabs(static_cast<long long>(code)), lang, args);
  }
  return m;
}

ResultMessage resultMessage(ResultCode code, Language lang, std::initializer_list<MessageArg> args) {
  return resultMessage(code, lang, std::span<const MessageArg>(args.begin(), args.size()));
}

// Looks up a text by its TextId and expands it with the same formatter and length limit as the
// numbered messages.
std::string namedText(TextId id, Language lang, std::span<const MessageArg> args) {
  const auto index = static_cast<std::size_t>(id);
  // A negative id turns into a very large index through the cast, so this one comparison covers
  // both ends of the range. The result is then empty, without an unknown-error text.
  if (index >= std::size(kNamedTexts)) return {};
  return formatMessage(kNamedTexts[index].in(lang), args);
}

std::string namedText(TextId id, Language lang, std::initializer_list<MessageArg> args) {
  return namedText(id, lang, std::span<const MessageArg>(args.begin(), args.size()));
}

// Joins how far the work got with what the chip holds now. chipText is an id of the numbered
// table, for example 53, which ends the line with "; the chip holds a partial program".
std::string cancelledAfterBlocksText(int done, int total, int chipText, Language lang) {
  // With no block done the counts would say nothing, so a fixed text replaces them, and total is
  // not used.
  const std::string first =
      done > 0 ? formatMessage(cli_text::kCancelledAfterBlocks.in(lang),
                               {static_cast<long long>(done), static_cast<long long>(total)})
               : std::string(cli_text::kCancelledBeforeStart.in(lang));
  // No arguments are passed on, so chipText has to name a text without directives; any directive
  // in it would show up literally. The length limit applies inside the formatter calls, not to the
  // joined line, which can therefore be longer.
  return first + "; " + messageText(chipText, lang);
}

}  // namespace velmo
