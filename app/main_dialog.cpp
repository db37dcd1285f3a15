// The main dialog: initialisation order, dispatch of commands, notifications and timers, and their handlers.
#include "app/main_dialog.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "app/file_error.h"
#include "app/firmware_work.h"
#include "app/program_outcome.h"
#include "app/messages.h"
#include "app/port_error.h"
#include "app/probe.h"
#include "app/register_texts.h"
#include "base/text.h"
#include "firmware/firmware_session.h"
#include "firmware/hex_writer.h"
#include "firmware/option_bits.h"
#include "firmware/programming.h"
#include "firmware/read_back.h"
#include "firmware/verify.h"
#include "link/bootloader.h"
#include "registers/address_description.h"
#include "registers/address_selection.h"
#include "registers/bit_view.h"
#include "registers/chip_identification.h"
#include "registers/register_access.h"
#include "ui/dialog_template.h"

namespace velmo {

namespace {

using namespace ui;

constexpr int kProbeTimer = 2;
constexpr int kRescanTimer = 1;
constexpr int kReadTimer = 3;
constexpr int kFirstProbeMs = 500;
constexpr int kProbeAfterChangeMs = 200;
constexpr int kRescanDelayMs = 2000;

constexpr int kInfoText = 32;
constexpr int kFileFilterText = 33;
// The status line 108 (app/messages.cpp).
constexpr int kProgrammedAndStartedText = 47;
constexpr int kProgrammedAndComparedText = 48;
constexpr int kProgrammedText = 49;
constexpr int kVerifiedText = 50;
constexpr int kSavedText = 51;
constexpr int kApplicationStartedText = 52;
constexpr int kApplicationHasChipText = 57;

constexpr std::size_t kCaptionLimit = 63;  // UTF-16 characters
constexpr std::uint16_t kAddressSpinMaximum = 0x0FFF;
constexpr int kDialogResult = 2;

// The controls that the link-closed reset disables: they need a chip.
constexpr int kDeviceButtons[] = {kIdRead, kIdWrite, kIdSaveFlash, kIdProgram, kIdVerify, kIdJumpToApplication};

// String 33 as the file dialogs take it: name and pattern pairs separated by NUL.
std::vector<FileFilter> hexFileFilters(Language lang) {
  const std::string all = messageTemplate(kFileFilterText, lang);
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (from <= all.size()) {
    const std::size_t nul = all.find('\0', from);
    const std::size_t to = nul == std::string::npos ? all.size() : nul;
    pieces.push_back(all.substr(from, to - from));
    from = to + 1;
  }
  std::vector<FileFilter> filters;
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) filters.push_back({pieces[i], pieces[i + 1]});
  return filters;
}

// The first pattern without its "*.": "hex".
std::string defaultExtension(const std::vector<FileFilter>& filters) {
  if (filters.empty()) return {};
  const std::string& p = filters.front().pattern;
  return p.starts_with("*.") ? p.substr(2) : std::string();
}

// What the open and the save dialog ask alike: HEX files, starting from the file in the path field.
FileDialogRequest hexFileRequest(const DialogState& state) {
  FileDialogRequest request;
  request.filters = hexFileFilters(state.language);
  request.defaultExtension = defaultExtension(request.filters);
  request.initialPath = state.hexPath;
  request.hideReadOnly = true;
  return request;
}

std::uint8_t& optionByte(ConfigRecord& config, int index) {
  switch (index) {
    case 1:
      return config.programOptions;
    case 2:
      return config.verifyOptions;
    default:
      return config.saveOptions;
  }
}

// An identified chip gets the list of its own registers; an unknown device ID
// or a failed read leaves the list as the last fill made it.
bool refillAddressList(const ChipIdentification& chip) { return chip.identified; }

// Message boxes are owned by the dialog and carry its caption as their title.
void showMessage(DialogPort& port, const DialogState& state, int textId, MessageBoxType type,
                 std::initializer_list<MessageArg> args = {}) {
  port.messageBox(type, state.windowCaption, messageText(textId, state.language, args));
}

// Nothing for 1; "Successful" without icon for 0; any other code its message with the warning icon.
// A sentence after the message (what the chip holds now) comes before the open failure's details.
void reportResult(DialogPort& port, const DialogState& state, ResultCode code,
                  std::initializer_list<MessageArg> args = {}, const std::string& afterMessage = {},
                  const FileFailure& file = {}) {
  ResultMessage m = resultMessage(code, state.language, args);
  if (!m.shown) return;
  m.text += afterMessage;
  // "Cannot open COM port" goes on to say which port, and why; "Cannot load
  // file" and "Cannot create file" which file, and why.
  appendOpenFailure(m.text, code, lastOpenFailure(state.link), state.language);
  appendFileFailure(m.text, code, file, state.language);
  port.messageBox(m.warning ? MessageBoxType::Warning : MessageBoxType::Plain, state.windowCaption, m.text);
}

// The status line after a failure: the text of its message box, without the
// details an open failure adds.
std::string failureStatus(const DialogState& state, ResultCode code, std::initializer_list<MessageArg> args = {}) {
  return resultMessage(code, state.language, args).text;
}

// The last part of a path, which the status line has room for.
std::string fileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A typed text as the description quotes it: short enough for label 107.
std::string quotedTyped(std::string_view text) {
  constexpr std::size_t kShown = 8;
  if (utf8Chars(text) <= kShown) return std::string(text);
  return std::string(firstUtf8Chars(text, kShown - 1)) + "…";
}

// "0x3028", or "0x??28" for a byte the file's record did not hold.
std::string mismatchFileValue(const HexMismatch& m) {
  std::string digits = hexDigits(m.fileValue, 4);
  for (std::size_t i = 0; i < 4; ++i)
    if (((m.fileMask >> (4 * (3 - i))) & 0xF) == 0) digits[i] = '?';
  return "0x" + digits;
}

// "0x3020 (PIC16F1454)": a device ID with the chip it names, when it names one.
std::string deviceIdValue(std::string value, std::uint16_t deviceId, bool known) {
  if (known) {
    if (const auto chip = decodeDeviceId(deviceId)) value += " (" + chip->name + ")";
  }
  return value;
}

}  // namespace

MainDialog::MainDialog(DialogPort& port, DialogState& state, const StartArguments& args,
                       const DialogEnvironment& env)
    : port_(port), state_(state), args_(args), env_(env) {
  if (env_.makePort) state_.link.port = env_.makePort();
  state_.explicitPort = args_.portPath;
  state_.explicitPortSelected = args_.portPath.has_value();
  state_.link.onClosed = [this] { linkClosedReset(); };
  state_.link.deviceName = [this] { return linkDeviceName(); };
}

MainDialog::~MainDialog() {
  state_.link.onClosed = {};
  state_.link.deviceName = [name = linkDeviceName()] { return name; };
}

int MainDialog::run() {
  state_.image.erase();
  return port_.runModal(*this);
}

int runMainDialog(DialogPort& port, DialogState& state, const StartArguments& args, const DialogEnvironment& env) {
  MainDialog dialog(port, state, args, env);
  return dialog.run();
}

// ---- start-up and close ----

bool MainDialog::onInitDialog() {
  ConfigRecord& config = state_.config;
  config.setOptionDefaults();
  for (int id : {kIdSaveFlash, kIdProgram, kIdVerify}) port_.makeOptionButton(id);
  loadSettings(config, state_.hexPath, state_.added, env_.settings);
  // Stored coordinates are taken as they are, also when no screen shows them.
  port_.setWindowPosition({config.windowLeft, config.windowTop});
  state_.windowCaption = firstUtf16Units(port_.text(kIdDialog), kCaptionLimit);
  createBitBoxes();
  fillPortList();

  port_.createControl(kIdAddressSpin);
  port_.spinSetRange(kIdAddressSpin, 0, kAddressSpinMaximum);
  port_.spinSetPosition(kIdAddressSpin, config.currentAddress);
  fillAddressList();
  port_.spinSetBase(kIdAddressSpin, 16);

  // Created after the first address refresh, with the range of the stored register's width.
  port_.createControl(kIdWriteDataSpin);
  port_.spinSetRange(kIdWriteDataSpin, 0, isPair(config.addressFlags) ? 0xFFFF : 0xFF);
  port_.spinSetPosition(kIdWriteDataSpin, config.writeValue);
  port_.spinSetBase(kIdWriteDataSpin, 16);

  // Command-line mode: both run after the initialisation, before the first probe.
  if (args_.hexFile) {
    state_.hexPath = firstUtf16Units(*args_.hexFile, kMaxHexPathChars);
    port_.postCommand(kIdProgram);
    port_.postCommand(kIdClose);
  } else if (args_.openFile) {
    // --open: the file is chosen as "Select Hex file…" chooses one; nothing runs.
    state_.hexPath = firstUtf16Units(absoluteOpenPath(*args_.openFile), kMaxHexPathChars);
  }

  port_.setText(kIdHexPath, state_.hexPath);
  port_.startTimer(kProbeTimer, kFirstProbeMs);
  return true;
}

void MainDialog::closeSequence() {
  closeLink(state_.link);
  if (const std::optional<ScreenPoint> at = port_.windowPosition()) {
    state_.config.windowLeft = static_cast<std::int16_t>(at->x);
    state_.config.windowTop = static_cast<std::int16_t>(at->y);
  }
  saveSettings(state_.config, state_.hexPath, state_.windowCaption, state_.added, env_.settings);
  port_.endDialog(kDialogResult);
}

void MainDialog::onCloseRequest() { closeSequence(); }

// ---- dispatch ----

void MainDialog::onCommand(const Command& command) {
  switch (command.id) {
    case kIdPortList:
      if (command.code == kCbnSelChange) portChanged();
      return;
    case kIdAddressBox:
      if (command.code == kCbnSelChange) addressSelected();
      if (command.code == kCbnEditChange) addressEdited();
      return;
    case kIdWriteData:
      if (command.code == kEnChange) writeDataChanged();
      return;
    case kIdHexPath:
      if (command.code == kEnChange) pathChanged();
      return;
    default:
      break;
  }
  // Buttons and Velmo's own commands count only with code 0.
  if (command.code != kBnClicked) return;
  if (command.id >= kIdBitBox0 && command.id <= kIdBitBox7) {
    bitBoxClicked();
    return;
  }
  switch (command.id) {
    case kIdClose:
      closeSequence();
      break;
    case kIdRead:
      readRegister(command.fromControl);
      break;
    case kIdWrite:
      writeRegister();
      break;
    case kIdInfo:
      showInfo();
      break;
    case kIdSelectHexFile:
      selectHexFile();
      break;
    case kIdSaveFlash:
      saveFlash();
      break;
    case kIdProgram:
      program();
      break;
    case kIdVerify:
      verify();
      break;
    case kIdJumpToApplication:
      jumpToApplication();
      break;
    default:
      break;
  }
}

int MainDialog::onNotify(const Notification& n) {
  if (n.code == kBcnDropDown && n.sender >= kIdSaveFlash && n.sender <= kIdVerify) {
    showOptionMenu(n.sender - kIdSaveFlash);
  } else if (n.code == kUdnDeltaPos && n.sender == kIdAddressSpin) {
    addressStepped(n.delta);
  }
  return 0;  // lets the spin control apply the step; its position is never read
}

void MainDialog::onTimer(int timerId) {
  switch (timerId) {
    case kRescanTimer:
      port_.stopTimer(kRescanTimer);
      fillPortList();
      port_.startTimer(kProbeTimer, kProbeAfterChangeMs);
      break;
    case kProbeTimer:
      runProbe();
      break;
    case kReadTimer:
      readTimerTick();
      break;
    default:
      break;
  }
}

// A burst of changes restarts timer 1 each time: one re-scan 2 s after the last.
void MainDialog::onDeviceChange() {
  closeLink(state_.link);
  port_.startTimer(kRescanTimer, kRescanDelayMs);
}

// ---- ports, probe, link ----

std::string MainDialog::linkDeviceName() const {
  if (state_.explicitPortSelected && state_.explicitPort) return *state_.explicitPort;
  return portDeviceName(state_.config.portIndex);
}

void MainDialog::fillPortList() {
  port_.comboReset(kIdPortList);
  explicitEntry_ = -1;
  portEntries_ = env_.listPorts ? env_.listPorts() : std::vector<PortEntry>{};
  for (const PortEntry& e : portEntries_) {
    const int index = port_.comboAdd(kIdPortList, e.displayName);
    port_.comboSetItemData(kIdPortList, index, e.itemData);
  }
  if (state_.explicitPort) {
    explicitEntry_ = port_.comboAdd(kIdPortList, *state_.explicitPort);
    port_.comboSetItemData(kIdPortList, explicitEntry_, -1);
  }
  int selected = explicitEntry_;
  if (!state_.explicitPortSelected) {
    // The board chosen last, wherever it came back; else the stored port. A
    // stored port that is missing selects nothing; the probe still tries it.
    selected = boardEntry(portEntries_, state_.added.boardSerial, state_.config.portIndex);
    if (selected >= 0) {
      const auto moved = static_cast<std::uint8_t>(portEntries_[static_cast<std::size_t>(selected)].itemData);
      // The port that is open now is not the board's any more.
      if (moved != state_.config.portIndex) closeLink(state_.link);
      state_.config.portIndex = moved;
    } else {
      selected = selectedPortEntry(portEntries_, state_.config.portIndex);
    }
  }
  if (selected >= 0) port_.comboSetSelection(kIdPortList, selected);
  showPortDetails();
}

void MainDialog::portChanged() {
  closeLink(state_.link);
  const std::string before = linkDeviceName();
  const int selected = port_.comboSelection(kIdPortList);
  if (selected >= 0 && selected == explicitEntry_) {
    state_.explicitPortSelected = true;
  } else if (selected >= 0) {
    state_.explicitPortSelected = false;
    state_.config.portIndex = static_cast<std::uint8_t>(port_.comboItemData(kIdPortList, selected));
    // A port without a serial number forgets the board: the stored port alone counts again.
    state_.added.boardSerial = static_cast<std::size_t>(selected) < portEntries_.size()
                                   ? portEntries_[static_cast<std::size_t>(selected)].serial
                                   : std::string();
  }
  // Another port is another board: the application that had the first one says nothing about it.
  if (applicationHasChip_ && linkDeviceName() != before) {
    applicationHasChip_ = false;
    port_.setText(kIdStatus, "");
  }
  showPortDetails();
  port_.startTimer(kProbeTimer, kProbeAfterChangeMs);
}

// The selected entry uncut: device, aliases, USB identity.
void MainDialog::showPortDetails() {
  const int selected = port_.comboSelection(kIdPortList);
  std::string details;
  if (selected >= 0 && selected == explicitEntry_ && state_.explicitPort)
    details = *state_.explicitPort;
  else if (selected >= 0 && static_cast<std::size_t>(selected) < portEntries_.size())
    details = portEntries_[static_cast<std::size_t>(selected)].details;
  port_.setToolTip(kIdPortList, details);
}

void MainDialog::runProbe() {
  port_.stopTimer(kProbeTimer);
  const ProbeOutcome outcome = probe(state_.link, state_.image, state_.chipVariant);
  if (outcome.answered) {
    updateReadState();
    for (int id : {kIdWrite, kIdSaveFlash, kIdProgram, kIdVerify}) port_.enable(id, true);
    port_.enable(kIdJumpToApplication, outcome.applicationPresent);
    // The chip answered the byte but not the configuration block: that
    // failure closed the link, which takes back what the answer enabled.
    if (!linkIsOpen(state_.link)) linkClosedReset();
  }
  // The boot loader answers again, or the application still runs in its place.
  if (outcome.answered && applicationHasChip_) {
    applicationHasChip_ = false;
    port_.setText(kIdStatus, "");
  } else if (!outcome.answered && applicationHasChip_) {
    port_.setText(kIdStatus, messageText(kApplicationHasChipText, state_.language) + "\n" +
                                 std::string(dialog_text::kBackToBootLoader.in(state_.language)));
  }
  if (refillAddressList(outcome.chip)) fillAddressList();
  port_.setText(kIdChipLabel, chipLabelText(outcome.chip, state_.language));
}

void MainDialog::linkClosedReset() {
  port_.setText(kIdChipLabel, "");
  for (int id : kDeviceButtons) port_.enable(id, false);
  state_.chipVariant = 0;
}

// ---- commands ----

void MainDialog::showInfo() {
  showMessage(port_, state_, kInfoText, MessageBoxType::Information);
}

void MainDialog::selectHexFile() {
  FileDialogRequest request = hexFileRequest(state_);
  request.mustExist = true;
  const std::optional<std::string> chosen = port_.openFileDialog(request);
  if (!chosen) return;
  state_.hexPath = firstUtf16Units(*chosen, kMaxHexPathChars);
  port_.setText(kIdHexPath, state_.hexPath);  // the path field's handler takes it from there
}

void MainDialog::pathChanged() { state_.hexPath = firstUtf16Units(port_.text(kIdHexPath), kMaxHexPathChars); }

void MainDialog::saveFlash() {
  FirmwareSession session{state_.link, state_.image, state_.chipVariant, state_.hexLine};
  FirmwareWork work(port_, state_, FirmwareJob::Reading);
  work.follow(session);
  ResultCode result = readChip(session);
  work.end();
  if (result == rc::kCancelled) {
    showCancelled(work.blocksDone(), work.blocksTotal(), session.lastBlock, kNoFileWrittenText);
    return;
  }
  std::string status;
  FileFailure file;
  if (result == rc::kOk) {
    FileDialogRequest request = hexFileRequest(state_);
    request.overwritePrompt = true;
    // Cancelling writes nothing and shows nothing; the image keeps the chip's content.
    if (const std::optional<std::string> path = port_.saveFileDialog(request)) {
      result = saveHexFile(*path, state_.image, state_.config.saveOptions, &file);
      if (result == rc::kOk) {
        const std::uint8_t options = state_.config.saveOptions;
        status = messageText(kSavedText, state_.language,
                             {static_cast<long long>(programWordsSaved(options)), firstProgramWordSaved(options),
                              static_cast<long long>(kProgramWords - 1), fileName(*path)});
      }
    }
  }
  if (result != rc::kOk) status = failureStatus(state_, result);
  port_.setText(kIdStatus, status);
  reportResult(port_, state_, result, {}, {}, file);
}

void MainDialog::program() {
  const std::uint8_t options = state_.config.programOptions;
  FirmwareSession session{state_.link, state_.image, state_.chipVariant, state_.hexLine};
  FirmwareWork work(port_, state_, FirmwareJob::Programming);
  work.follow(session);
  const FirmwareOutcome outcome = programChip(session, options, state_.hexPath);
  work.end();
  if (outcome.code == rc::kCancelled) {
    showCancelled(outcome.blocksSent(), outcome.blocksToSend, outcome.lastBlock, chipTextAfterProgram(outcome));
    return;
  }
  const MessageArg argument = static_cast<long long>(outcome.messageArgument());
  // A failure after the first block has changed the chip, as a cancel would
  // have: say so. A read-back difference names the word that differs instead.
  std::string afterMessage;
  if (outcome.code != rc::kOk && outcome.code != rc::kVerifyDifference && outcome.writes != ChipWrites::None)
    afterMessage = "; " + messageText(chipTextAfterProgram(outcome), state_.language);
  std::string afterStatus = afterMessage;
  // A mismatch says both values and the menu item that goes past it.
  if (MismatchNote note = mismatchNote(outcome, kIdProgram); !note.afterMessage.empty()) {
    afterMessage = std::move(note.afterMessage);
    afterStatus = std::move(note.afterStatus);
  }
  if (outcome.code != rc::kOk) {
    port_.setText(kIdStatus, failureStatus(state_, outcome.code, {argument}) + afterStatus);
  } else if (options & opt::kProgramStartApplication) {
    applicationStarted(kProgrammedAndStartedText);
  } else {
    const int text = (options & opt::kProgramVerifyAfterWrite) ? kProgrammedAndComparedText : kProgrammedText;
    port_.setText(kIdStatus, messageText(text, state_.language));
  }
  // The read-back's difference names its word address, every other outcome the HEX line.
  reportResult(port_, state_, outcome.code, {argument}, afterMessage, outcome.file);
}

void MainDialog::verify() {
  FirmwareSession session{state_.link, state_.image, state_.chipVariant, state_.hexLine};
  FirmwareWork work(port_, state_, FirmwareJob::Verifying);
  work.follow(session);
  const FirmwareOutcome outcome = verifyChip(session, state_.config.verifyOptions, state_.hexPath);
  work.end();
  if (outcome.code == rc::kCancelled) {
    showCancelled(work.blocksDone(), work.blocksTotal(), outcome.lastBlock, kChipUnchangedText);
    return;
  }
  const MessageArg argument = static_cast<long long>(outcome.messageArgument());
  const MismatchNote note = mismatchNote(outcome, kIdVerify);
  port_.setText(kIdStatus, outcome.code == rc::kSuccessful
                               ? messageText(kVerifiedText, state_.language)
                               : failureStatus(state_, outcome.code, {argument}) + note.afterStatus);
  reportResult(port_, state_, outcome.code, {argument}, note.afterMessage, outcome.file);
}

// Over the open link only; whatever goes wrong stays silent.
void MainDialog::jumpToApplication() {
  if (runApplication(state_.link) != rc::kOk) return;
  closeLink(state_.link);
  applicationStarted(kApplicationStartedText);
}

// The boot loader has handed the chip to the application and no longer answers.
void MainDialog::applicationStarted(int statusText) {
  applicationHasChip_ = true;
  port_.setText(kIdStatus, messageText(statusText, state_.language) + "\n" +
                               std::string(dialog_text::kBackToBootLoader.in(state_.language)));
}

// After "Unmatched device ID" or "Unmatched configuration bits": the word,
// the file's value and the chip's, and the item of the command's option
// menu that goes past it; empty for every other outcome.
MainDialog::MismatchNote MainDialog::mismatchNote(const FirmwareOutcome& outcome, int buttonId) const {
  if (outcome.code != rc::kUnmatchedDeviceId && outcome.code != rc::kUnmatchedConfig) return {};
  const Language lang = state_.language;
  const HexMismatch& m = outcome.mismatch;
  const bool deviceId = m.word == kDeviceIdWord;
  const bool program = buttonId == kIdProgram;
  const std::string word =
      deviceId ? std::string(dialog_text::kDeviceIdWord.in(lang))
               : formatMessage(dialog_text::kConfigWord.in(lang), {static_cast<long long>(m.word - kConfig1Word + 1)});
  const std::string fileValue = deviceIdValue(mismatchFileValue(m), m.fileValue, deviceId && m.fileMask == 0xFFFF);
  const std::string chipValue = deviceIdValue("0x" + hexDigits(m.chipValue, 4), m.chipValue, deviceId);
  const std::string values = formatMessage(dialog_text::kMismatchValues.in(lang), {word, fileValue, chipValue});
  std::string wayPast;
  if (deviceId)
    wayPast = std::string(dialog_text::kFileForAnotherChip.in(lang)) + "; ";
  else if (program)
    wayPast = std::string(dialog_text::kConfigNotWritable.in(lang)) + "; ";
  // The item that asks for the comparison, in the menu of the button.
  const std::uint8_t bit = program ? (deviceId ? opt::kProgramCheckChipId : opt::kProgramCheckConfig)
                                   : (deviceId ? opt::kVerifyChipId : opt::kVerifyConfigSpace);
  const int menu = buttonId - kIdSaveFlash;
  std::string item;
  const auto items = optionPopup(menu).items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (bit == (1u << i)) item = withoutAccessKeys(optionItemText(items[i], lang));
  }
  const std::string button = withoutAccessKeys(port_.text(buttonId));
  wayPast += formatMessage((program ? dialog_text::kUntickToProgram : dialog_text::kUntickToVerify).in(lang),
                           {item, button});
  // The status line has room for the values, not the way past.
  return {"\n" + values + " — " + wayPast, "\n" + values};
}

// "Cancelled after 120 of 240 blocks (block 0x11A0); the chip holds a
// partial program", in the status line and a message box.
void MainDialog::showCancelled(int blocksDone, int blocksTotal, std::uint16_t lastBlock, int chipText) {
  const std::string cancelled =
      blocksTotal > 0
          ? formatMessage(dialog_text::kCancelledAfterBlocks.in(state_.language),
                          {static_cast<long long>(blocksDone), static_cast<long long>(blocksTotal),
                           static_cast<long long>(lastBlock)})
          : resultMessage(rc::kCancelled, state_.language, {static_cast<long long>(lastBlock)}).text;
  const std::string text = cancelled + "; " + messageText(chipText, state_.language);
  port_.setText(kIdStatus, text);
  port_.messageBox(MessageBoxType::Warning, state_.windowCaption, text);
}

void MainDialog::showOptionMenu(int index) {
  std::uint8_t& options = optionByte(state_.config, index);
  const auto items = static_cast<unsigned>(optionPopup(index).items.size());
  const std::uint32_t present = (1u << items) - 1;
  const int chosen = port_.popupMenu(index, options & present);
  const int bit = chosen - kOptionCommandBase;
  if (bit >= 0 && static_cast<unsigned>(bit) < items) options = static_cast<std::uint8_t>(options ^ (1u << bit));
}

// ---- register inspector ----

void MainDialog::createBitBoxes() {
  for (int id = kIdBitBox7 - 1; id >= kIdBitBox0; --id) port_.createControl(id);
}

void MainDialog::fillAddressList() {
  const AddressChoice current{state_.config.currentAddress, state_.config.addressFlags};
  const AddressList list = addressListFor(state_.chipVariant, current);
  port_.comboReset(kIdAddressBox);
  listed_ = list.entries;
  for (const CatalogueEntry* e : list.entries) {
    const int index = port_.comboAdd(kIdAddressBox, e->name);
    port_.comboSetItemData(kIdAddressBox, index, listItemData(*e));
  }
  if (list.selected) {
    port_.comboSetSelection(kIdAddressBox, static_cast<int>(*list.selected));
    port_.sendNotification(kIdAddressBox, kCbnSelChange);
  } else {
    showAddressText();
  }
}

void MainDialog::addressSelected() {
  port_.stopTimer(kReadTimer);
  const int selected = port_.comboSelection(kIdAddressBox);
  if (selected < 0) return;
  const AddressChoice c =
      choiceFromItemData(static_cast<std::uint32_t>(port_.comboItemData(kIdAddressBox, selected)));
  state_.config.currentAddress = c.address;
  state_.config.addressFlags = c.flags;
  unreadAddressText_.clear();
  addressChanged();
}

// A name of the list, in any case, is that entry as if it had been picked:
// "BSR" is BSR, not 0x00B. Any other text is read as a hexadecimal address;
// while it still begins a listed name an unreadable text is not yet wrong.
void MainDialog::addressEdited() {
  port_.stopTimer(kReadTimer);
  const std::string text = port_.text(kIdAddressBox);
  const TypedAddress typed = readTypedAddress(text, listed_);
  AddressChoice c;
  if (typed.listed) {
    const CatalogueEntry& e = *listed_[*typed.listed];
    c = {e.address, e.flags};
    unreadAddressText_.clear();
  } else if (typed.choice) {
    c = *typed.choice;
    unreadAddressText_ = typed.ignoredTail ? text : std::string();
  } else {
    // The automatic read stays stopped until an address is accepted.
    if (!typed.beginsName) port_.beep();
    return;
  }
  state_.config.currentAddress = c.address;
  state_.config.addressFlags = c.flags;
  addressChanged();
}

void MainDialog::addressStepped(int step) {
  state_.config.currentAddress = static_cast<std::uint16_t>(state_.config.currentAddress + step);
  showAddressText();
}

// Text the program writes into the combo box is not reported, so it raises the edit itself.
void MainDialog::showAddressText() {
  port_.setText(kIdAddressBox, formatAddressText(state_.config.currentAddress, state_.config.addressFlags));
  port_.sendNotification(kIdAddressBox, kCbnEditChange);
}

void MainDialog::addressChanged() {
  describeAddress();
  showBitLayout();
  updateReadState();
}

void MainDialog::describeAddress() {
  AddressDescription d =
      velmo::describeAddress(state_.config.currentAddress, state_.config.addressFlags, state_.chipVariant);
  std::string text;
  // The number reading ignored part of the text: say what was read, and that
  // it names nothing, in place of the names the label has no room for then.
  if (!unreadAddressText_.empty()) {
    d.name.reset();
    d.bufferDescriptor.reset();
    text = formatMessage(dialog_text::kNoRegisterName.in(state_.language),
                         {static_cast<long long>(state_.config.currentAddress), quotedTyped(unreadAddressText_)}) +
           "\n";
  }
  port_.setText(kIdAddressDescription, text + addressDescriptionText(d, state_.language));
}

void MainDialog::showBitLayout() {
  const BitViewState view = bitViewFor(state_.config.currentAddress, state_.config.addressFlags, state_.chipVariant);
  port_.spinSetRange(kIdWriteDataSpin, 0, view.spinMaximum);
  // A pair's value left in the field of a byte register: it shows the byte that Write sends.
  if (!writeDataEmpty_ && state_.config.writeValue > view.spinMaximum)
    port_.spinSetPosition(kIdWriteDataSpin, state_.config.writeValue & view.spinMaximum);
  for (unsigned bit = 0; bit < 8; ++bit) port_.show(bitBoxId(bit), view.rowShown);
  if (!view.captions) return;  // hidden boxes keep captions, states and marks
  for (unsigned bit = 0; bit < 8; ++bit) {
    const BitCaption& c = (*view.captions)[bit];
    port_.setText(bitBoxId(bit), c.text);
    port_.enable(bitBoxId(bit), c.enabled);
    port_.setToolTip(bitBoxId(bit), bitToolTipText(bit, c));
  }
}

void MainDialog::bitBoxClicked() {
  BitMarks marks{};
  for (unsigned bit = 0; bit < 8; ++bit) marks[bit] = port_.isChecked(bitBoxId(bit));
  const std::uint8_t byte = composeBitByte(marks);
  state_.config.writeValue = byte;
  // The spin control writes it into the write-data field, whose handler shortens it to two digits.
  port_.spinSetPosition(kIdWriteDataSpin, byte);
  port_.sendCommand(kIdWrite);
}

void MainDialog::readRegister(bool fromButton) {
  const RegisterValue v = velmo::readRegister(state_.link, state_.config.currentAddress, state_.config.addressFlags);
  if (v.result != rc::kOk) {
    // The fields keep what they showed; a read of timer 3 fails silently.
    if (fromButton) reportResult(port_, state_, v.result);
    return;
  }
  if (!v.pair) {
    const BitMarks marks = bitMarksOf(static_cast<std::uint8_t>(v.value));
    for (unsigned bit = 0; bit < 8; ++bit) port_.setChecked(bitBoxId(bit), marks[bit]);
  }
  port_.setText(kIdReadData, readValueText(v));
}

void MainDialog::writeRegister() {
  // An empty write-data field has no value to write.
  if (writeDataEmpty_) {
    port_.beep();
    return;
  }
  const ResultCode r = velmo::writeRegister(state_.link, state_.config.currentAddress, state_.config.addressFlags,
                                            state_.config.writeValue);
  reportResult(port_, state_, r);
}

void MainDialog::updateReadState() {
  const ReadState rs = readStateFor(state_.config.addressFlags, state_.config.autoReadTicks);
  port_.enable(kIdRead, rs.readButtonEnabled);
  if (rs.autoRead) {
    port_.startTimer(kReadTimer, static_cast<int>(rs.periodMs));
  } else {
    port_.stopTimer(kReadTimer);
  }
  port_.setText(kIdReadData, "");
}

void MainDialog::readTimerTick() {
  if (linkIsOpen(state_.link)) {
    port_.sendCommand(kIdRead);
  } else {
    port_.stopTimer(kReadTimer);
  }
}

void MainDialog::writeDataChanged() {
  const std::string text = port_.text(kIdWriteData);
  if (const std::optional<std::string> digits = writeDataWithoutPrefix(text, isPair(state_.config.addressFlags))) {
    // Setting the text runs this handler again on the digits, which takes
    // the value (or beeps); one beep per change is enough.
    port_.setText(kIdWriteData, *digits);
    return;
  }
  writeDataEmpty_ = text.empty();
  if (writeDataEmpty_) {
    acceptedWriteData_.clear();
    return;
  }
  const SpinReading r = port_.spinPosition(kIdWriteDataSpin);
  if (r.error) {
    // writeValue keeps its value, and the field shows it again: what Write
    // sends is what it shows. Once: a text taken for a pair may not fit a byte.
    if (restoringWriteData_) return;
    port_.beep();
    restoringWriteData_ = true;
    port_.setText(kIdWriteData, acceptedWriteData_);
    restoringWriteData_ = false;
    return;
  }
  state_.config.writeValue = static_cast<std::uint16_t>(r.position);
  acceptedWriteData_ = text;
}

}  // namespace velmo
