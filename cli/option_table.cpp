// velmo-cli's command and option tables, how one option is applied, and the nearest name to a mistyped one.
#include "cli/option_table.h"

#include "registers/register_catalogue.h"

#include <algorithm>
#include <array>

#include "app/messages.h"
#include "firmware/option_bits.h"

namespace velmo::cli {

namespace {

constexpr CommandSet bit(Command c) { return commandBit(c); }

template <bool CliOptions::*flag>
bool setFlag(CliOptions& out, const std::string&, Language, std::string&) {
  out.*flag = true;
  return true;
}

bool optionByte(const char* name, const std::string& value, Language lang, std::optional<std::uint8_t>& out,
                std::string& error) {
  const auto n = parseNumber(value, 0xFF);
  if (!n) {
    error = formatMessage(cli_text::kBadOptionByte.in(lang), {value, std::string(name)});
    return false;
  }
  out = static_cast<std::uint8_t>(*n);
  return true;
}

constexpr std::array<CommandRow, 13> kCommands{{
    {"program", Command::Program, "FILE.hex",
     {"identify the chip, then program the file into it", "den Chip erkennen, dann die Datei in ihn programmieren"},
     {"Writes the application blocks of FILE (and its user IDs), reads back what it\n"
      "wrote and starts the application, as the option byte says (default 0xFF, all\n"
      "of it); the named options below change one bit each.\n"
      "\n"
      "program always reads FILE: bit 0 of the option byte (Read Hex file; velmo\n"
      "without it uses the image it holds, which velmo-cli has not) is ignored. It\n"
      "identifies the chip first and stops with the message of that failure when it\n"
      "fails (2, 7, 18).\n"
      "\n"
      "program writes nothing, and says \"nothing to program: ...\" on standard error,\n"
      "when Write Flash (0x10) and Write User ID (0x20) are both off; when Write\n"
      "Flash is off and FILE holds no user IDs; or when FILE holds no application\n"
      "data, Erase unused Flash area (0x08) is off and no user IDs go out. Its exit\n"
      "status is then 0 if --program-options on the command line switched Write\n"
      "Flash and Write User ID off, otherwise 65.\n",
      "Schreibt die Anwendungsblöcke von FILE (und seine User-IDs), liest das\n"
      "Geschriebene zurück und startet die Anwendung, wie das Optionsbyte es sagt\n"
      "(Vorgabe 0xFF, alles); die benannten Optionen unten ändern je ein Bit.\n"
      "\n"
      "program liest FILE immer: Bit 0 des Optionsbytes (Read Hex file; velmo nimmt\n"
      "ohne es das Abbild, das es hält, und das hat velmo-cli nicht) wird übergangen.\n"
      "Es erkennt zuerst den Chip und bricht mit der Meldung dieses Fehlers ab, wenn\n"
      "das misslingt (2, 7, 18).\n"
      "\n"
      "program schreibt nichts und meldet \"nichts zu programmieren: ...\" auf der\n"
      "Standardfehlerausgabe, wenn Write Flash (0x10) und Write User ID (0x20) beide\n"
      "aus sind; wenn Write Flash aus ist und FILE keine User-IDs enthält; oder wenn\n"
      "FILE keine Anwendungsdaten enthält, Erase unused Flash area (0x08) aus ist und\n"
      "keine User-IDs hinausgehen. Der Exit-Status ist dann 0, wenn --program-options\n"
      "auf der Befehlszeile Write Flash und Write User ID ausgeschaltet hat, sonst 65.\n"}},
    {"verify", Command::Verify, "FILE.hex",
     {"identify the chip, then compare it with the file", "den Chip erkennen, dann mit der Datei vergleichen"},
     {"Compares the chip with FILE as the option byte says (default 0x7D) and prints\n"
      "\"Successful\", or the first differing word address (exit status 25); with\n"
      "--all every differing word with the file's and the chip's value. verify\n"
      "always reads FILE and identifies the chip first, as program does.\n",
      "Vergleicht den Chip mit FILE, wie das Optionsbyte es sagt (Vorgabe 0x7D), und\n"
      "meldet \"Erfolgreich\" oder die erste abweichende Wortadresse (Exit-Status 25);\n"
      "mit --all jedes abweichende Wort mit dem Wert der Datei und dem des Chips.\n"
      "verify liest FILE immer und erkennt zuerst den Chip, wie program.\n"}},
    {"read", Command::Read, "OUT.hex",
     {"read the whole chip back and write it to OUT.hex", "den ganzen Chip zurücklesen und in OUT.hex schreiben"},
     {"Reads all 8192 program words and the configuration block and writes what the\n"
      "option byte (default 0x3C) chooses into OUT.hex; a failed read creates no file.\n",
      "Liest alle 8192 Programmwörter und den Konfigurationsblock und schreibt, was\n"
      "das Optionsbyte (Vorgabe 0x3C) wählt, in OUT.hex; ein misslungenes Lesen legt\n"
      "keine Datei an.\n"}},
    {"run", Command::Run, "", {"start the application", "die Anwendung starten"}, {}},
    {"identify", Command::Identify, "",
     {"name the chip and tell whether an application is present",
      "den Chip nennen und sagen, ob eine Anwendung vorhanden ist"},
     {}},
    {"peek", Command::Peek, "ADDRESS",
     {"read a register: two hex digits and its bits, four for a pair",
      "ein Register lesen: zwei Hex-Ziffern und seine Bits, vier für ein Paar"},
     {}},
    {"poke", Command::Poke, "ADDRESS VALUE",
     {"write a register; VALUE is hexadecimal, as peek prints it",
      "ein Register schreiben; VALUE ist hexadezimal, wie peek es ausgibt"},
     {}},
    {"watch", Command::Watch, "ADDRESS...",
     {"read the registers in turn once every period and print the\n"
      "values whenever one changed, until interrupted or its\n"
      "output is no longer read (exit status 0), --count rows\n"
      "or --duration",
      "die Register reihum einmal je Periode lesen und die Werte\n"
      "ausgeben, sobald sich einer geändert hat, bis zur\n"
      "Unterbrechung oder bis die Ausgabe nicht mehr gelesen wird\n"
      "(Exit-Status 0), --count Zeilen oder --duration"},
     {"A failed read leaves its value empty and the watch goes on; the exit status is\n"
      "then that of the first failure. Registers whose read has side effects are\n"
      "refused unless --force is given.\n",
      "Ein misslungenes Lesen lässt seinen Wert leer, und die Beobachtung geht weiter;\n"
      "der Exit-Status ist dann der des ersten Fehlers. Register, deren Lesen\n"
      "Nebenwirkungen hat, werden abgelehnt, außer mit --force.\n"}},
    {"describe", Command::Describe, "ADDRESS",
     {"what the address is and the names of its bits (no device)",
      "was die Adresse ist und die Namen ihrer Bits (ohne Gerät)"},
     {}},
    {"registers", Command::Registers, "",
     {"the register catalogue, only the chip's with --chip (no device)",
      "der Registerkatalog, mit --chip nur die des Chips (ohne Gerät)"},
     {}},
    {"ports", Command::Ports, "",
     {"every port a board may be on, its USB identity, and whether a\n"
      "boot loader answers there",
      "jeder Anschluss, an dem eine Platine sein kann, seine\n"
      "USB-Kennung und ob dort ein Urlader antwortet"},
     {}},
    {"version", Command::Version, "", {"the version of velmo-cli (as --version)", "die Version von velmo-cli (wie --version)"},
     {}},
    {"udev-rule", Command::UdevRule, "[VID:PID]",
     {"a udev rule that gives the logged-in user and the dialout\n"
      "group the board's port and keeps ModemManager away (default:\n"
      "the USB ID of the one board found)",
      "eine udev-Regel, die dem angemeldeten Benutzer und der Gruppe\n"
      "dialout den Anschluss der Platine gibt und ModemManager\n"
      "fernhält (Vorgabe: die USB-ID der einen gefundenen Platine)"},
     {}},
}};

constexpr CommandSet kProgram = bit(Command::Program);
constexpr CommandSet kVerify = bit(Command::Verify);
constexpr CommandSet kRead = bit(Command::Read);
constexpr CommandSet kWatch = bit(Command::Watch);

constexpr OptionRow kOptions[] = {
    // Every command, or several.
    {.name = "--port",
     .shortName = 'p',
     .valueName = "PORT",
     .commands = kEveryCommand,
#ifdef _WIN32
     .help = {"COMn, a device path, or a port number (1 is COM1);\n"
#else
     .help = {"device path, or port number (1 is /dev/ttyACM0);\n"
#endif
              "auto: the one board whose boot loader answers;\n"
              "usb:VID:PID, serial:SERIAL: the one of that USB identity.\n"
              "Default: the environment variable VELMO_PORT, else auto\n"
              "(not the port that velmo stored). More than one --port,\n"
              "or all (every board that answers): many boards at once",
#ifdef _WIN32
              "COMn, ein Gerätepfad oder eine Anschlussnummer (1 ist COM1);\n"
#else
              "Gerätepfad oder Anschlussnummer (1 ist /dev/ttyACM0);\n"
#endif
              "auto: die eine Platine, deren Urlader antwortet;\n"
              "usb:VID:PID, serial:SERIAL: die eine dieser USB-Kennung.\n"
              "Vorgabe: die Umgebungsvariable VELMO_PORT, sonst auto\n"
              "(nicht der Anschluss, den velmo gespeichert hat). Mehr als\n"
              "ein --port oder all (jede Platine, die antwortet): viele\n"
              "Platinen zugleich"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       o.port = parsePortSelector(v);
#ifdef _WIN32
       if (!o.port) e = formatMessage(cli_text::kBadPortWindows.in(lang), {v});
#else
       if (!o.port) e = formatMessage(cli_text::kBadPort.in(lang), {v});
#endif
       o.ports.push_back(v);
       return e.empty();
     }},
    {.name = "--repeat",
     .commands = bit(Command::Program) | bit(Command::Verify) | bit(Command::Identify) | bit(Command::Run),
     .help = {"production: after each set of boards wait for the next\n"
              "set and go again, until Ctrl+C",
              "Fertigung: nach jedem Satz Platinen auf den nächsten Satz\n"
              "warten und von vorn, bis Strg+C"},
     .apply = setFlag<&CliOptions::repeat>},
    {.name = "--wait",
     .valueName = "SECONDS",
     .commands = kBoardCommands,
     .help = {"wait that long for a board that answers (0: do not wait)",
              "so lange auf eine Platine warten, die antwortet (0: nicht warten)"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       const auto n = parseNumber(v, 86400);
       if (n)
         o.waitSeconds = *n;
       else
         e = formatMessage(cli_text::kBadWait.in(lang), {v});
       return e.empty();
     }},
    {.name = "--lang",
     .valueName = "en|de",
     .commands = kEveryCommand,
     .help = {"language of the messages and help (default: the user's\nlanguage)",
              "Sprache der Meldungen und der Hilfe (Vorgabe: die Sprache\ndes Benutzers)"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       Language given{};
       if (parseLanguage(v.c_str(), given))
         o.language = given;
       else
         e = formatMessage(cli_text::kBadLanguage.in(lang), {v});
       return e.empty();
     }},
    {.name = "--quiet",
     .shortName = 'q',
     .commands = kEveryCommand,
     .help = {"no progress, no closing line, no note of the port found",
              "kein Fortschritt, keine Schlusszeile, kein Hinweis auf den\ngefundenen Anschluss"},
     .apply = setFlag<&CliOptions::quiet>},
    {.name = "--verbose",
     .shortName = 'v',
     .commands = kBoardCommands,
     .help = {"trace every request and reply as hex on standard error, each\n"
              "with the seconds since the command began (\"+0.123456 > 41 00 02\")",
              "jede Anfrage und Antwort hexadezimal auf der\n"
              "Standardfehlerausgabe mitschreiben, jede mit den Sekunden\n"
              "seit Beginn des Befehls (\"+0.123456 > 41 00 02\")"},
     .apply = setFlag<&CliOptions::verbose>},
    {.name = "--json",
     .commands = kEveryCommand,
     .help = {"JSON Lines on standard output, one object per result (the\n"
              "README lists the fields); progress as JSON objects on\n"
              "standard error",
              "JSON Lines auf der Standardausgabe, ein Objekt je Ergebnis\n"
              "(das README nennt die Felder); Fortschritt als JSON-Objekte\n"
              "auf der Standardfehlerausgabe"},
     .apply = setFlag<&CliOptions::json>},
    {.name = "--stored-options",
     .commands = kProgram | kVerify | kRead | kWatch,
     .help = {"start from the option bytes and the watch period that\n"
              "velmo stored; the command line's own bytes and named\n"
              "options still win",
              "von den Optionsbytes und der Beobachtungsperiode ausgehen,\n"
              "die velmo gespeichert hat; die Bytes und benannten Optionen\n"
              "der Befehlszeile gehen trotzdem vor"},
     .apply = setFlag<&CliOptions::storedOptions>},
    {.name = "--chip",
     .valueName = "1454|1455|1459",
     .commands = bit(Command::Describe) | bit(Command::Registers),
     .help = {"the chip whose registers to show", "der Chip, dessen Register gezeigt werden"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       o.chip = parseChip(v);
       if (!o.chip) e = formatMessage(cli_text::kBadChip.in(lang), {v});
       return e.empty();
     }},
    {.name = "--help",
     .shortName = 'h',
     .commands = kEveryCommand,
     .help = {"show this text; with a command, its options", "diesen Text zeigen; mit einem Befehl seine Optionen"}},
    {.name = "--version", .commands = kEveryCommand, .help = {"show the version", "die Version zeigen"}},

    // program
    {.name = "--program-options",
     .valueName = "N",
     .commands = kProgram,
     .help = {"the option byte, decimal or 0x hexadecimal (default 0xFF)",
              "das Optionsbyte, dezimal oder 0x hexadezimal (Vorgabe 0xFF)"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       return optionByte("--program-options", v, lang, o.programOptions, e);
     }},
    {.name = "--no-verify",
     .commands = kProgram,
     .help = {"no read-back after writing (bit 6 off)", "kein Zurücklesen nach dem Schreiben (Bit 6 aus)"},
     .byte = OptionByte::Program,
     .mask = opt::kProgramVerifyAfterWrite},
    {.name = "--no-run",
     .commands = kProgram,
     .help = {"do not start the application (bit 7 off)", "die Anwendung nicht starten (Bit 7 aus)"},
     .byte = OptionByte::Program,
     .mask = opt::kProgramStartApplication},
    {.name = "--ignore-config",
     .commands = kProgram,
     .help = {"program a file whose configuration words differ from the\nchip's (bit 2 off)",
              "eine Datei programmieren, deren Konfigurationswörter von\ndenen des Chips abweichen (Bit 2 aus)"},
     .byte = OptionByte::Program,
     .mask = opt::kProgramCheckConfig},
    {.name = "--ignore-device-id",
     .commands = kProgram,
     .help = {"program a file made for another chip (bit 1 off)",
              "eine Datei für einen anderen Chip programmieren (Bit 1 aus)"},
     .byte = OptionByte::Program,
     .mask = opt::kProgramCheckChipId},
    {.name = "--keep-unused",
     .commands = kProgram,
     .help = {"send no blank blocks: the chip keeps what it holds there\n(bit 3 off)",
              "keine leeren Blöcke senden: der Chip behält, was er dort\nenthält (Bit 3 aus)"},
     .byte = OptionByte::Program,
     .mask = opt::kProgramEraseUnused},
    {.name = "--skip-unchanged",
     .commands = kProgram,
     .help = {"read each block first and write only those that differ",
              "jeden Block zuerst lesen und nur die abweichenden schreiben"},
     .apply = setFlag<&CliOptions::skipUnchanged>},

    // verify
    {.name = "--verify-options",
     .valueName = "N",
     .commands = kVerify,
     .help = {"the option byte, decimal or 0x hexadecimal (default 0x7D)",
              "das Optionsbyte, dezimal oder 0x hexadezimal (Vorgabe 0x7D)"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       return optionByte("--verify-options", v, lang, o.verifyOptions, e);
     }},
    {.name = "--include-blank",
     .commands = kVerify,
     .help = {"also compare the words that are blank in the file (bit 3 on)",
              "auch die Wörter vergleichen, die in der Datei leer sind\n(Bit 3 an)"},
     .byte = OptionByte::Verify,
     .mask = opt::kVerifyBlankWords,
     .on = true},
    {.name = "--with-boot-loader",
     .commands = kVerify,
     .help = {"compare program memory from word 0 (bit 1 on)",
              "den Programmspeicher ab Wort 0 vergleichen (Bit 1 an)"},
     .byte = OptionByte::Verify,
     .mask = opt::kVerifyBootLoader,
     .on = true},
    {.name = "--no-config",
     .commands = kVerify,
     .help = {"leave the configuration words out (bit 6 off)", "die Konfigurationswörter auslassen (Bit 6 aus)"},
     .byte = OptionByte::Verify,
     .mask = opt::kVerifyConfigSpace},
    {.name = "--all",
     .commands = kVerify,
     .help = {"compare everything and list every differing word (the\n"
              "first 100 as text, all of them with --json)",
              "alles vergleichen und jedes abweichende Wort auflisten\n"
              "(die ersten 100 als Text, alle mit --json)"},
     .apply = setFlag<&CliOptions::all>},

    // read
    {.name = "--save-options",
     .valueName = "N",
     .commands = kRead,
     .help = {"the option byte, decimal or 0x hexadecimal (default 0x3C)",
              "das Optionsbyte, dezimal oder 0x hexadezimal (Vorgabe 0x3C)"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       return optionByte("--save-options", v, lang, o.saveOptions, e);
     }},
    {.name = "--all-words",
     .commands = kRead,
     .help = {"write program memory up to word 0x1FFF, not just to the\nlast one in use (bit 1 on)",
              "den Programmspeicher bis Wort 0x1FFF schreiben, nicht nur\nbis zum letzten benutzten (Bit 1 an)"},
     .byte = OptionByte::Save,
     .mask = opt::kSaveEntireFlash,
     .on = true},
    {.name = "--long-lines",
     .commands = kRead,
     .help = {"32 data bytes per record instead of 16 (bit 7 on)",
              "32 Datenbytes je Datensatz statt 16 (Bit 7 an)"},
     .byte = OptionByte::Save,
     .mask = opt::kSaveLongLines,
     .on = true},
    {.name = "--with-boot-loader",
     .commands = kRead,
     .help = {"write the boot loader's words too (bit 0 on)", "auch die Wörter des Urladers schreiben (Bit 0 an)"},
     .byte = OptionByte::Save,
     .mask = opt::kSaveIncludeBootLoader,
     .on = true},

    // watch
    {.name = "--period",
     .valueName = "MS",
     .commands = kWatch,
     .help = {"one round of reads every MS milliseconds (default 100,\n"
              "or the stored period with --stored-options); 0 reads\n"
              "round after round as fast as the link allows",
              "eine Leserunde alle MS Millisekunden (Vorgabe 100, oder\n"
              "die gespeicherte Periode mit --stored-options); 0 liest\n"
              "Runde um Runde, so schnell die Verbindung es zulässt"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       o.periodMs = parseNumber(v, kMaxPeriodMs);
       if (!o.periodMs) e = formatMessage(cli_text::kBadPeriod.in(lang), {v, static_cast<long long>(kMaxPeriodMs)});
       return e.empty();
     }},
    {.name = "--count",
     .valueName = "N",
     .commands = kWatch,
     .help = {"stop after N rows (rounds of reads)", "nach N Zeilen (Leserunden) aufhören"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       const auto n = parseNumber(v, 1000000000UL);
       if (n && *n > 0)
         o.count = *n;
       else
         e = formatMessage(cli_text::kBadCount.in(lang), {v});
       return e.empty();
     }},
    {.name = "--duration",
     .valueName = "S",
     .commands = kWatch,
     .help = {"stop after S seconds (such as 10 or 2.5)", "nach S Sekunden aufhören (etwa 10 oder 2.5)"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       o.duration = parseSeconds(v);
       if (!o.duration) e = formatMessage(cli_text::kBadDuration.in(lang), {v});
       return e.empty();
     }},
    {.name = "--csv",
     .commands = kWatch,
     .help = {"every period as a CSV line: time in seconds, the values\n"
              "(0x hexadecimal), periods missed before the line",
              "jede Periode als CSV-Zeile: Zeit in Sekunden, die Werte\n"
              "(0x hexadezimal), vor der Zeile versäumte Perioden"},
     .apply = setFlag<&CliOptions::csv>},
    {.name = "--decimal",
     .commands = kWatch,
     .help = {"values in decimal", "Werte dezimal"},
     .apply = setFlag<&CliOptions::decimal>},
    {.name = "--svg",
     .valueName = "FILE",
     .commands = kWatch,
     .help = {"when the watch ends, write a chart of it to FILE",
              "am Ende der Beobachtung ein Diagramm davon in FILE schreiben"},
     .apply = [](CliOptions& o, const std::string& v, Language lang, std::string& e) {
       o.svgPath = v;
       if (v.empty()) e = formatMessage(cli_text::kEmptyFileName.in(lang), {std::string("--svg")});
       return e.empty();
     }},
    {.name = "--full-range",
     .commands = kWatch,
     .help = {"the chart's value axes over each register's whole range\n"
              "(0x00 to 0xFF, 0x0000 to 0xFFFF for a pair) instead of\n"
              "the range its values used",
              "die Werteachsen des Diagramms über den ganzen Bereich\n"
              "jedes Registers (0x00 bis 0xFF, 0x0000 bis 0xFFFF für ein\n"
              "Paar) statt über den Bereich, den seine Werte nutzten"},
     .apply = setFlag<&CliOptions::fullRange>},
    {.name = "--force",
     .commands = kWatch,
     .help = {"also watch registers whose read has side effects (read\n"
              "only on request: INDF0, INDF1, PMDAT, RCREG, SSPBUF,\n"
              "their typed addresses, an address with v)",
              "auch Register beobachten, deren Lesen Nebenwirkungen hat\n"
              "(nur auf Anfrage gelesen: INDF0, INDF1, PMDAT, RCREG,\n"
              "SSPBUF, ihre getippten Adressen, eine Adresse mit v)"},
     .apply = setFlag<&CliOptions::force>},
};

std::optional<std::string> nearest(std::string_view typed, const std::vector<std::string_view>& names) {
  std::optional<std::string> best;
  std::size_t bestDistance = 3;
  for (std::string_view name : names) {
    const std::size_t d = editDistance(typed, name);
    if (d < bestDistance && d < typed.size()) {
      best = std::string(name);
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace

std::span<const CommandRow> commandTable() { return kCommands; }
std::span<const OptionRow> optionTable() { return kOptions; }

const CommandRow* findCommand(std::string_view name) {
  for (const CommandRow& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

const CommandRow& commandRow(Command command) {
  for (const CommandRow& c : kCommands)
    if (c.command == command) return c;
  return kCommands.front();
}

std::vector<const OptionRow*> findOption(std::string_view name) {
  std::vector<const OptionRow*> rows;
  const bool isShort = name.size() == 2 && name[0] == '-' && name[1] != '-';
  for (const OptionRow& o : kOptions)
    if (isShort ? (o.shortName != 0 && o.shortName == name[1]) : o.name == name) rows.push_back(&o);
  return rows;
}

bool applyOption(const std::vector<const OptionRow*>& rows, Command command, const std::string& value,
                 CliOptions& out, std::string& error, Language lang) {
  const OptionRow* row = nullptr;
  CommandSet allowed = 0;
  for (const OptionRow* o : rows) {
    allowed |= o->commands;
    if (row == nullptr && o->isFor(command)) row = o;
  }
  if (row == nullptr) {
    error = formatMessage(cli_text::kOptionNotFor.in(lang), {std::string(rows.front()->name),
                                                             commandsText(allowed, lang),
                                                             std::string(commandRow(command).name)});
    return false;
  }
  if (row->byte != OptionByte::None) {
    OptionEdits& edits = row->byte == OptionByte::Save      ? out.saveEdits
                         : row->byte == OptionByte::Program ? out.programEdits
                                                             : out.verifyEdits;
    (row->on ? edits.set : edits.clear) |= row->mask;
    return true;
  }
  return row->apply == nullptr || row->apply(out, value, lang, error);
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: three rows of the table are enough.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    before.swap(previous);
    previous.swap(row);
  }
  return previous[b.size()];
}

std::optional<std::string> nearestCommand(std::string_view typed) {
  std::vector<std::string_view> names;
  for (const CommandRow& c : kCommands) names.push_back(c.name);
  return nearest(typed, names);
}

std::optional<std::string> nearestRegister(std::string_view typed) {
  std::string upper(typed);
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  std::vector<std::string_view> names;
  for (const CatalogueEntry& e : registerCatalogue()) names.push_back(e.name);
  return nearest(upper, names);
}

std::optional<std::string> nearestOption(std::string_view typed) {
  std::vector<std::string_view> names;
  for (const OptionRow& o : kOptions)
    if (std::find(names.begin(), names.end(), o.name) == names.end()) names.push_back(o.name);
  return nearest(typed, names);
}

std::string commandsText(CommandSet commands, Language lang) {
  if (commands == kBoardCommands) return std::string(cli_text::kBoardCommandsText.in(lang));
  std::vector<std::string_view> names;
  for (const CommandRow& c : kCommands)
    if (commands & commandBit(c.command)) names.push_back(c.name);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? cli_text::kAnd.in(lang) : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace velmo::cli
