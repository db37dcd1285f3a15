// Test fixture for the main dialog: a headless window, a fresh state, the simulated chip and a private settings file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_state.h"
#include "app/main_dialog.h"
#include "app/settings_store.h"
#include "sim/chip.h"
#include "sim/sim_port.h"
#include "tests/support/temp_dir.h"
#include "ui/headless/headless_dialog.h"

namespace velmo::test {


inline std::string examplePath(const std::string& name) { return std::string(VELMO_EXAMPLES_DIR) + "/" + name; }


// One run of the program. Members are destroyed dialog first, window last.
struct Session {
  explicit Session(Language lang) : ui(lang) { state.language = lang; }
  ui::HeadlessDialog ui;
  DialogState state;
  std::unique_ptr<MainDialog> dialog;
  sim::SimPort* port = nullptr;  // owned by state.link
  int result = 0;
};

struct ByteWrite {
  std::uint16_t address;
  std::uint8_t value;
  friend bool operator==(const ByteWrite&, const ByteWrite&) = default;
};

class DialogTest : public ::testing::Test {
 protected:
  // Starts a run over the chip and the settings file; an earlier run is dropped first.
  Session& start(StartArguments args = {}, Language lang = Language::English) {
    session.reset();
    session = std::make_unique<Session>(lang);
    Session& s = *session;
    s.ui.setUnscriptedHandler([](const std::string& what) { ADD_FAILURE() << what; });
    DialogEnvironment env;
    env.settings = settingsFile();
    env.listPorts = [this] {
      ++portScans;
      return ports;
    };
    env.makePort = [this, &s] {
      auto p = std::make_unique<sim::SimPort>(chip);
      s.port = p.get();
      if (preparePort) preparePort(*p);
      return p;
    };
    s.dialog = std::make_unique<MainDialog>(s.ui, s.state, args, env);
    s.result = s.dialog->run();
    return s;
  }

  // Start, then the first probe half a second later.
  Session& startConnected(StartArguments args = {}) {
    Session& s = start(std::move(args));
    s.ui.advance(500);
    return s;
  }

  ui::HeadlessDialog& ui() { return session->ui; }
  DialogState& state() { return session->state; }
  sim::SimPort& simPort() { return *session->port; }

  // A file in the test's folder; on Windows a registry key of the test's own,
  // named after that folder.
  std::string settingsFile() const {
#ifdef _WIN32
    return "Software\\quorn\\velmo-test\\" + dir.path().filename().string();
#else
    return dir.file("velmo.conf");
#endif
  }
  void storeSettings(const ConfigRecord& config, const std::string& hexPath = {}) {
    ASSERT_TRUE(saveSettings(config, hexPath, "Velmo", settingsFile()));
  }
  static ConfigRecord defaultRecord() {
    ConfigRecord r;
    r.setOptionDefaults();
    return r;
  }
  std::pair<ConfigRecord, std::string> storedSettings() const {
    ConfigRecord r;
    std::string path;
    EXPECT_TRUE(loadSettings(r, path, settingsFile()));
    return {r, path};
  }

  // Index of the address-list entry with this name, -1 when absent.
  int addressEntry(std::string_view name) {
    const ui::ComboModel* box = ui().combo(ui::kIdAddressBox);
    for (int i = 0; i < box->count(); ++i)
      if (box->itemText(i) == name) return i;
    return -1;
  }
  void pick(std::string_view name) {
    const int index = addressEntry(name);
    ASSERT_GE(index, 0) << name;
    ASSERT_TRUE(ui().selectComboItem(ui::kIdAddressBox, index));
  }

  // The byte requests the chip has seen.
  int byteReadsOf(std::uint16_t address) const {
    int n = 0;
    for (const sim::Exchange& e : chip->log)
      if (e.request.size() == 2 && (e.request[0] | (e.request[1] << 8)) == address) ++n;
    return n;
  }
  std::vector<ByteWrite> byteWrites() const {
    std::vector<ByteWrite> w;
    for (const sim::Exchange& e : chip->log)
      if (e.request.size() == 3)
        w.push_back({static_cast<std::uint16_t>(e.request[0] | (e.request[1] << 8)), e.request[2]});
    return w;
  }

  std::vector<std::string> messageTexts() const {
    std::vector<std::string> t;
    for (const auto& m : session->ui.messages()) t.push_back(m.text);
    return t;
  }

  bool deviceButtonsEnabled() {
    for (int id : {ui::kIdWrite, ui::kIdSaveFlash, ui::kIdProgram, ui::kIdVerify})
      if (!ui().isEnabled(id)) return false;
    return true;
  }
  // Write, the firmware buttons and Jump: Read follows the register, not the link.
  bool noChipButtonEnabled() {
    for (int id : {ui::kIdWrite, ui::kIdSaveFlash, ui::kIdProgram, ui::kIdVerify, ui::kIdJumpToApplication})
      if (ui().isEnabled(id)) return false;
    return true;
  }

  TempDir dir;
  std::shared_ptr<sim::Chip> chip = std::make_shared<sim::Chip>(0x3023);
  std::vector<PortEntry> ports{{"ttyACM0 (Tamrin)", 0}, {"ttyACM1", 1}};
  int portScans = 0;
  // Runs on the port of each run before the dialog uses it.
  std::function<void(sim::SimPort&)> preparePort;
  std::unique_ptr<Session> session;
};

}  // namespace velmo::test
