// The main dialog's logic, written once against the dialog port: start-up, dispatch, timers, commands.
//
// principles of operation
//   - MainDialog is the DialogEvents of one run. It owns no state of its own
//     beyond the port-list bookkeeping: everything lives in the DialogState
//     the caller passes, which must outlive the dialog.
//   - While it exists it hooks state.link: onClosed runs the link-closed
//     reset (chip label empty, device buttons 4, 5, 8 to 11 disabled,
//     ChipVariant 0), deviceName names the explicit --port path while its
//     entry is selected, else the device of the stored portIndex. The
//     destructor unhooks both.
//   - Every handler runs to its end. Program, Verify and Save flash run
//     their device work as an operation (app/firmware_work.h): the window
//     shows the progress and the percent in its title, takes no input but
//     Escape, which stops the work between two blocks, and the status line
//     108 says afterwards what was done, or what the chip holds after a
//     cancel.
//   - Once the application has the chip (Program with Start Application, or
//     Jump to application) the status line says so; a later probe (a new
//     port selection, the same port picked again, a device change) that
//     finds the boot loader again clears it, one that does not says that
//     the board has to go back to its boot loader.
//   - The port list remembers the board by its USB serial number
//     (state.added.boardSerial, set by the user's pick): a board that comes
//     back on another port is selected there, and portIndex follows it.
//   - Timers: 1 re-scans the ports 2 s after the last device change, 2 is
//     the one-shot probe (500 ms after start, 200 ms after a re-scan or port
//     change), 3 the automatic read every autoReadTicks * 10 ms.
//
// Front ends (app/main_qt.cpp, app/main_win32.cpp) do:
//     velmo::DialogState state;
//     state.language = velmo::detectLanguage();
//     SomeBackendDialog window(state.language);          // a ui::DialogPort
//     return velmo::runMainDialog(window, state, velmo::parseStartArguments(argc, argv), {});
// Tests build a MainDialog themselves over the headless backend, whose
// runModal returns once the initialisation is done, and keep it alive while
// they act on the window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_state.h"
#include "app/port_list.h"
#include "app/settings_store.h"
#include "app/start_arguments.h"
#include "firmware/firmware_session.h"
#include "link/port_backend.h"
#include "registers/register_catalogue.h"
#include "ui/dialog_port.h"

namespace velmo {

// What differs between the program and its tests; the defaults are the program's.
struct DialogEnvironment {
  // Where the settings are loaded from and saved to; empty: the platform's place.
  SettingsLocation settings;
  // The serial ports present now, for the port list 101 (Linux: ttyACM<n>
  // with item data n; Windows: COM<n> with item data n - 1).
  std::function<std::vector<PortEntry>()> listPorts = [] { return velmo::listPorts(); };
  // Makes the link's port backend when the dialog is created; empty keeps
  // state.link.port as it is (the system port unless the caller changed it).
  // Tests return a velmo::sim::SimPort here.
  std::function<std::unique_ptr<PortBackend>()> makePort;
};

class MainDialog final : public ui::DialogEvents {
 public:
  // The explicit port of args goes into state.explicitPort; its HEX file is
  // programmed at start (command-line mode); its --open file is shown in the
  // path field, programmed only when the user asks.
  MainDialog(ui::DialogPort& port, DialogState& state, const StartArguments& args, const DialogEnvironment& env);
  ~MainDialog() override;
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  // Erases the image and runs the dialog on the port: the dialog's result
  // (always 2, from the close sequence) once it has ended, or whatever the
  // port's runModal says while it is still open (the headless backend).
  int run();

  // ui::DialogEvents
  bool onInitDialog() override;
  void onCommand(const ui::Command& command) override;
  int onNotify(const ui::Notification& notification) override;
  void onTimer(int timerId) override;
  void onDeviceChange() override;
  void onCloseRequest() override;

 private:
  // Start-up, close, ports, probe.
  void closeSequence();
  void fillPortList();
  void portChanged();
  void showPortDetails();
  void runProbe();
  void linkClosedReset();
  std::string linkDeviceName() const;

  // Commands.
  void showInfo();
  void selectHexFile();
  void saveFlash();
  void program();
  void verify();
  void jumpToApplication();
  void pathChanged();
  void showOptionMenu(int index);
  void applicationStarted(int statusText);
  void showCancelled(int blocksDone, int blocksTotal, std::uint16_t lastBlock, int chipText);
  // What follows the message of a mismatch; both empty for any other outcome.
  struct MismatchNote {
    // "\nconfiguration word 1: file 0x3EE4, chip 0x3FE4 — " why, and the menu item to untick.
    std::string afterMessage;
    // "\nconfiguration word 1: file 0x3EE4, chip 0x3FE4", for the status line.
    std::string afterStatus;
  };
  MismatchNote mismatchNote(const FirmwareOutcome& outcome, int buttonId) const;

  // Register inspector.
  void createBitBoxes();
  void fillAddressList();
  void addressSelected();
  void addressEdited();
  void addressStepped(int step);
  void showAddressText();
  void addressChanged();
  void describeAddress();
  void showBitLayout();
  void bitBoxClicked();
  void readRegister(bool fromButton);
  void writeRegister();
  void updateReadState();
  void readTimerTick();
  void writeDataChanged();

  ui::DialogPort& port_;
  DialogState& state_;
  StartArguments args_;
  DialogEnvironment env_;
  int explicitEntry_ = -1;  // index of the --port entry in list 101, -1 when there is none
  std::vector<PortEntry> portEntries_;  // the entries of list 101 before the --port one
  bool applicationHasChip_ = false;      // started by Program or Jump; no probe has found the boot loader since
  std::vector<const CatalogueEntry*> listed_;  // the entries of the address list, in its order
  std::string unreadAddressText_;  // typed text whose reading left characters unread; empty otherwise
  std::string acceptedWriteData_;  // the text of field 104 that writeValue was last taken from
  bool writeDataEmpty_ = false;    // field 104 is empty: Write has nothing to write
  bool restoringWriteData_ = false;
};

// The one entry of the front ends: builds the MainDialog over port and state
// and runs it; returns the dialog's result, 2.
int runMainDialog(ui::DialogPort& port, DialogState& state, const StartArguments& args,
                  const DialogEnvironment& env = {});

}  // namespace velmo
