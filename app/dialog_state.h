// DialogState: everything the main dialog works on, in one place for the whole run.
#pragma once

#include <optional>
#include <string>

#include "app/config_record.h"
#include "base/language.h"
#include "app/settings_store.h"
#include "firmware/flash_image.h"
#include "link/serial_link.h"
#include "registers/register_catalogue.h"

namespace velmo {

// The program-wide state. A front end makes one per run, a test one per case;
// the dialog logic reads and changes it directly, and nothing else holds it.
struct DialogState {
  SerialLink link;     // its port is the system's unless DialogEnvironment::makePort says otherwise
  FlashImage image;    // erased when the dialog starts
  ConfigRecord config; // window position, port, inspector address and value, option bytes
  AddedSettings added; // stored beside the record: the serial number of the board chosen last
  ChipVariant chipVariant = 0;
  std::string hexPath;        // always the text of the path field 105
  int hexLine = 0;            // line of the HEX file read last
  std::string windowCaption;  // read from the dialog while it initialises; title of every message box
  Language language = Language::English;

  // --port PATH: shown as an extra port entry; while that entry is the
  // selected one the link opens this path instead of the stored portIndex,
  // which it leaves alone.
  std::optional<std::string> explicitPort;
  bool explicitPortSelected = false;
};

}  // namespace velmo
