// The web page's own texts in English and German, by name.
#include "app/page_texts.h"

#include <array>
#include <utility>

namespace velmo {

namespace {

// Looks up a fixed bilingual text by name and returns it in the requested language. pageText walks
// kTexts from the start, compares names exactly, case included, and takes the first match, so a
// second entry with the same name would never be reached. Nothing is formatted here: a %s in a
// text comes back as it stands, for the caller to fill in.
struct NamedText {
  std::string_view name;
  BilingualText text;
};

// The array's length is deduced from its entries, which is why each one spells out NamedText: bare
// braces would give the deduction no type.
constexpr std::array kTexts = {
    NamedText{"ok", {"OK", "OK"}},
    NamedText{"cancel", {"Cancel", "Abbrechen"}},
    NamedText{"save", {"Save", "Speichern"}},
    NamedText{"openTitle", {"Select Hex file", "Hex-Datei auswählen"}},
    NamedText{"saveTitle", {"Save flash as", "Flash speichern unter"}},
    NamedText{"dropHere", {"Choose a file, or drop it here", "Datei wählen oder hier ablegen"}},
    NamedText{"connect", {"Connect board…", "Board verbinden…"}},
    NamedText{"viaSerial", {"Connection: Web Serial", "Verbindung: Web Serial"}},
    NamedText{"viaWebUsb", {"Connection: WebUSB (USB CDC)", "Verbindung: WebUSB (USB-CDC)"}},
    NamedText{"viaSim", {"Connection: simulator at %s", "Verbindung: Simulator unter %s"}},
    NamedText{"viaNone",
              {"This browser cannot reach serial ports: use Chrome or Edge",
               "Dieser Browser erreicht keine seriellen Anschlüsse: Chrome oder Edge verwenden"}},
    NamedText{"badSim", {"Not a WebSocket address: %s", "Keine WebSocket-Adresse: %s"}},
    NamedText{"filters", {"USB IDs offered (VID:PID, …)", "Angebotene USB-IDs (VID:PID, …)"}},
    NamedText{"badFilters", {"Not a list of VID:PID pairs", "Keine Liste von VID:PID-Paaren"}},
    NamedText{"ended", {"Velmo has ended: reload the page to start again",
                        "Velmo ist beendet: Seite neu laden, um neu zu beginnen"}},
};

}  // namespace

std::string_view pageText(std::string_view name, Language lang) {
  for (const NamedText& t : kTexts) {
    if (t.name == name) return t.text.in(lang);
  }
  // An unknown name gives a view whose data() is null, so test for empty before handing the
  // pointer on.
  return {};
}

}  // namespace velmo
