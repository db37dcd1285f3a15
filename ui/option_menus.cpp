// Item texts of the Save flash, Program and Verify option popups, in English and German.
#include "ui/dialog_template.h"

namespace velmo::ui {

namespace {

// Pairs an English with a German text for each item, and optionMenu() hands out one popup's table
// by index. A row's place in its table is the item's position in the popup, so reordering rows
// changes which item a position names. The & marks the access key: Chip ID takes the c, so
// Configuration space marks its o.
constexpr OptionMenuItem kSaveItems[] = {
    {"&Include bootloader", "&Mit Urlader"},
    {"&Emit entire flash", "Flash bis zum &Ende"},
    {"&User ID", "&Anwender-ID"},
    {"&Chip ID", "&Chip-ID"},
    {"C&onfiguration space", "&Konfigurationsbits"},
    {"Emit &gaps of empty flash", "Lücken im &Flash ausgeben"},
    {"&Set bits 14 and 15", "&Bits 14 und 15 setzen"},
    {"&Long lines (32 bytes)", "&Lange Zeilen (32 Bytes)"},
};

constexpr OptionMenuItem kProgramItems[] = {
    {"Read &Hex file", "&Hex-Datei einlesen"},
    {"Check &Chip ID", "&Chip-ID prüfen"},
    {"Check C&onfiguration space", "&Konfigurationsbits prüfen"},
    {"&Erase unused Flash area", "Lösch&en des ungenutzten Flash"},
    {"Write &Flash", "Flash &programmieren"},
    {"Write &User ID", "&Anwender-ID programmieren"},
    {"Extra &verify after write", "Rücklesen und &vergleichen"},
    {"Start &Application", "&Anwendung starten"},
};

constexpr OptionMenuItem kVerifyItems[] = {
    {"Read &Hex file", "&Hex-Datei einlesen"},
    {"Check &boot loader", "&Urlader prüfen"},
    {"Check &Flash", "&Flash prüfen"},
    {"Check for &empty flash at unused locations", "Leertest Flash bis zum &Ende"},
    {"Check &User ID", "&Anwender-ID prüfen"},
    {"Check &Chip ID", "&Chip-ID prüfen"},
    {"Check C&onfiguration space", "&Konfigurationsbits prüfen"},
};

// The order is the index that optionMenu() takes: 0 is Save, 1 Program, 2 Verify.
constexpr OptionMenu kMenus[kOptionMenuCount] = {
    {kSaveItems},
    {kProgramItems},
    {kVerifyItems},
};

}  // namespace

const OptionMenu& optionMenu(int index) {
  // An index out of range, such as -1, yields the Save popup, so the caller sees no error.
  return kMenus[index >= 0 && index < kOptionMenuCount ? index : 0];
}

}  // namespace velmo::ui
