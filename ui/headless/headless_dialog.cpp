// The headless dialog backend: controls in memory, virtual timers, scripted prompts.
#include "ui/headless/headless_dialog.h"

#include <algorithm>

#include "base/text.h"

namespace velmo::ui {

// Two ways lead to the dialog's logic here. An event from outside is offered to the gate by
// raise(), and drain() passes what the gate releases to deliver(), with this object as the backend
// it works on. A synchronous call, or a text change or list pick by the user, goes straight
// through deliverCommand, which shuts the gate while the handler runs. runModal must come first,
// since it sets events_ and running_, which both ways depend on. Prompts run a hook, take a
// scripted answer, record it and then drain.
HeadlessDialog::HeadlessDialog(Language language)
    : language_(language), caption_(dialogDesc().caption.in(language)), controls_(language) {}

// Null is allowed, so callers can pass the result of find() unchecked. Since running() is part of
// the test, user actions built on it fail before runModal and after endDialog.
bool HeadlessDialog::canAct(const Control* c) const {
  return running() && c != nullptr && c->enabled && c->visible;
}

// The gate has to be open because typed text does not pass through it: userTextChange calls the
// handler directly, and in the middle of another handler nothing would hold it back.
bool HeadlessDialog::canTypeInto(const Control* c) const {
  if (!canAct(c) || !gate_.open()) return false;
  return (c->desc.kind == ControlKind::EditField && (c->desc.style & style::kReadOnly) == 0) ||
         (c->combo && c->combo->editable());
}

// Before runModal events_ is null, so a setText then changes the text but tells nobody. The hold
// nests: called from a handler at depth 1, it goes to 2 and back to 1, and the gate stays shut.
// Nothing is drained here; callers outside a handler do that themselves.
void HeadlessDialog::deliverCommand(const Command& command) {
  if (!events_) return;
  const EventGate::Hold hold(gate_);
  events_->onCommand(command);
}

void HeadlessDialog::raise(const GateEvent& event) {
  if (gate_.offer(event) == EventGate::Verdict::Deliver) drain();
}

// With the gate shut this does nothing, so prompts may call it inside a handler, too. running() is
// asked again in each round because the handler just called may have ended the dialog.
void HeadlessDialog::drain() {
  while (running() && events_ != nullptr) {
    const std::optional<GateEvent> e = gate_.next();
    // One step at a time, and only when the gate has nothing left: if the first of two queued
    // steps posts a command, the order is step, command, step. The step leaves the queue whatever
    // the gate's verdict, so a refused one cannot keep the loop going.
    if (!e && gate_.open() && !queuedSteps_.empty()) {
      // What the window system queued behind the gate's own events.
      gate_.offer(queuedSteps_.front());
      queuedSteps_.pop_front();
      continue;
    }
    if (!e) break;
    deliver(*e, gate_, *events_, *this);
  }
}

// The click toggles a check box as it reaches the logic: a click that never does leaves the box as it was.
void HeadlessDialog::inputTaken(const GateEvent& event) {
  Control* c = find(event.id);
  // The action is tested as well as the code, because option menu and spin step events also carry
  // kBnClicked as their default code.
  if (c != nullptr && event.action == GateEvent::Action::Command && event.code == kBnClicked &&
      c->desc.kind == ControlKind::CheckBox)
    c->checked = !c->checked;
}

// The model is handed out by pointer into the control, not copied, so a step changes the control's
// own state. An empty slot stands for a missing control or one without a spin model.
HeadlessDialog::SpinSlot HeadlessDialog::spinSlot(int id) {
  Control* c = find(id);
  if (c == nullptr || !c->spin) return {};
  return {&*c->spin, c->buddy};
}

int HeadlessDialog::runModal(DialogEvents& events) {
  // A second call does not start the dialog again: it ignores its argument and reports the result
  // or kStillOpen.
  if (events_ != nullptr) return ended_ ? result_ : kStillOpen;
  events_ = &events;
  running_ = true;
  {
    // The inner block ends the hold before drain() is called; with the gate still shut, the
    // commands posted by onInitDialog would not be delivered.
    const EventGate::Hold hold(gate_);
    initFocus_ = events.onInitDialog();
  }
  drain();
  return ended_ ? result_ : kStillOpen;
}

// The first result counts, later calls change nothing. Queued spin steps lie outside the gate, so
// gate_.end() does not reach them and they are cleared here.
void HeadlessDialog::endDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  gate_.end();
  queuedSteps_.clear();
  timers_.clear();  // they die with the window
}

bool HeadlessDialog::createControl(int id) {
  return controls_.create(id) != nullptr;
}

void HeadlessDialog::makeOptionButton(int id) {
  Control* c = find(id);
  if (c != nullptr && c->desc.kind == ControlKind::PushButton) c->optionButton = true;
}

std::string HeadlessDialog::text(int id) const {
  if (id == kIdDialog) return caption_;
  const Control* c = find(id);
  if (c == nullptr) return {};
  if (c->combo) return c->combo->editText();
  return c->text;
}

void HeadlessDialog::setText(int id, std::string_view text) {
  if (id == kIdDialog) {
    caption_ = text;
    return;
  }
  Control* c = find(id);
  if (c == nullptr) return;
  if (c->combo) {
    c->combo->setEditText(text);
  } else {
    c->text = text;
  }
  // The control's kind and the source of the change decide whether there is a notification at all.
  // If there is, its handler has run by the time setText returns, so a handler that sets text can
  // be entered again from here.
  if (const auto code = textChangeNotification(c->desc.kind, TextSource::Program)) {
    deliverCommand({id, *code, true});
  }
}

void HeadlessDialog::enable(int id, bool enabled) {
  if (Control* c = find(id)) c->enabled = enabled;
}

void HeadlessDialog::show(int id, bool visible) {
  if (Control* c = find(id)) c->visible = visible;
}

// Sets the state silently; a box changed by the program raises no click.
void HeadlessDialog::setChecked(int id, bool checked) {
  Control* c = find(id);
  if (c != nullptr && c->desc.kind == ControlKind::CheckBox) c->checked = checked;
}

bool HeadlessDialog::isChecked(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->checked;
}

void HeadlessDialog::comboReset(int id) {
  Control* c = find(id);
  if (c != nullptr && c->combo) c->combo->reset();
}

int HeadlessDialog::comboAdd(int id, std::string_view text) {
  Control* c = find(id);
  return c != nullptr && c->combo ? c->combo->add(text) : -1;
}

void HeadlessDialog::comboSetItemData(int id, int index, std::int64_t data) {
  Control* c = find(id);
  if (c != nullptr && c->combo) c->combo->setItemData(index, data);
}

// A missing control or one without a list gives -1, which looks the same as an item whose stored
// data is -1.
std::int64_t HeadlessDialog::comboItemData(int id, int index) const {
  const Control* c = find(id);
  return c != nullptr && c->combo ? c->combo->itemData(index) : -1;
}

void HeadlessDialog::comboSetSelection(int id, int index) {
  Control* c = find(id);
  if (c != nullptr && c->combo) c->combo->setSelection(index);
}

int HeadlessDialog::comboSelection(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->combo ? c->combo->selection() : -1;
}

// Starting a running timer replaces its entry. At time 100 an interval of 50, if not below the
// minimum, makes it due at 150. The new order number puts it behind timers already set for the
// same moment.
void HeadlessDialog::startTimer(int timerId, int intervalMs) {
  if (ended_) return;
  const int interval = std::max(intervalMs, kMinTimerIntervalMs);
  timers_[timerId] = {interval, now_ + interval, timerOrder_++};
  // A restarted timer's first tick comes one full period later.
  gate_.timerReset(timerId);
}

void HeadlessDialog::stopTimer(int timerId) {
  timers_.erase(timerId);
  gate_.timerReset(timerId);
}

// The prompt is open: the test's hook for it runs now, with the gate shut.
void HeadlessDialog::promptOpen() {
  // The hook leaves the queue before it runs, as it may itself open a prompt, which then takes the
  // next hook. An empty function uses up its turn and does nothing.
  if (promptHooks_.empty()) return;
  const std::function<void()> meanwhile = std::move(promptHooks_.front());
  promptHooks_.pop_front();
  const EventGate::Hold hold(gate_);
  // Tells spin() that a loop is running, so a step made in the hook goes to the gate instead of
  // into queuedSteps_.
  const LoopRuns runs(loopsRunning_);
  if (meanwhile) meanwhile();
}

void HeadlessDialog::messageBox(MessageBoxType type, std::string_view title, std::string_view text) {
  promptOpen();
  // Recorded after the hook, so a message box opened inside the hook comes before this one in
  // messages_.
  messages_.push_back({type, std::string(title), std::string(text)});
  drain();  // only outside a handler, where nothing else would let the held events through
}

void HeadlessDialog::unscriptedPrompt(const std::string& what) {
  unscripted_.push_back(what);
  if (unscriptedHandler_) unscriptedHandler_(what);
}

int HeadlessDialog::popupMenu(int popupIndex, std::uint32_t checkedPositions) {
  promptOpen();
  int answer = 0;
  if (popupAnswers_.empty()) {
    unscriptedPrompt("popup menu " + std::to_string(popupIndex) + " shown without a scripted answer");
  } else {
    answer = popupAnswers_.front();
    popupAnswers_.pop_front();
    const auto items = static_cast<int>(optionPopup(popupIndex).items.size());
    // The end of the range is exclusive: with three items, optionItemId(3) is already refused. 0
    // is let through as a dismissed menu.
    if (answer != 0 && (answer < optionItemId(0) || answer >= optionItemId(items))) {
      unscriptedPrompt("popup menu " + std::to_string(popupIndex) + " has no item " +
                       std::to_string(answer));
      answer = 0;
    }
  }
  // Holds the answer the caller gets, so one that named no item is recorded as 0.
  popups_.push_back({popupIndex, checkedPositions, answer});
  drain();
  return answer;
}

// No path can mean a scripted cancel or an empty queue; only the empty queue is reported as
// unscripted. The caller picks the queue, so open and save answers do not mix.
std::optional<std::string> HeadlessDialog::fileDialog(FileDialogKind kind, const FileDialogRequest& request,
                                                      std::deque<std::optional<std::string>>& answers,
                                                      const char* name) {
  promptOpen();
  std::optional<std::string> answer;
  if (answers.empty()) {
    unscriptedPrompt(std::string(name) + " dialog shown without a scripted answer");
  } else {
    answer = answers.front();
    answers.pop_front();
  }
  fileDialogs_.push_back({kind, request, answer});
  drain();
  return answer;
}

std::optional<std::string> HeadlessDialog::openFileDialog(const FileDialogRequest& request) {
  return fileDialog(FileDialogKind::Open, request, openAnswers_, "open-file");
}

std::optional<std::string> HeadlessDialog::saveFileDialog(const FileDialogRequest& request) {
  return fileDialog(FileDialogKind::Save, request, saveAnswers_, "save-file");
}

void HeadlessDialog::beep() { ++beeps_; }

std::optional<ScreenPoint> HeadlessDialog::windowPosition() const {
  if (placementFails_) return std::nullopt;
  return position_;
}

bool HeadlessDialog::setWindowPosition(ScreenPoint topLeft) {
  if (placementFails_) return false;
  position_ = topLeft;
  return true;
}

// Does not drain, even with the gate open: the command runs at the next drain, for instance in
// advance(0), and not inside this call.
void HeadlessDialog::postCommand(int id) {
  if (!ended_) gate_.offer(GateEvent::posted(id));
}

void HeadlessDialog::sendNotification(int id, int code) { deliverCommand({id, code, true}); }

void HeadlessDialog::sendCommand(int id) { deliverCommand({id, kBnClicked, false}); }

// True means the click was offered, not that the logic saw it. Inside a handler it still waits,
// and during an operation it has been dropped.
bool HeadlessDialog::clickButton(int id) {
  const Control* c = find(id);
  if (!canAct(c)) return false;
  if (c->desc.kind != ControlKind::CheckBox && c->desc.kind != ControlKind::PushButton) return false;
  raise(GateEvent::input(id));
  return true;
}

// Leaves the box alone itself; inputTaken flips it on delivery, so after a true result from inside
// a handler the old state still shows.
bool HeadlessDialog::toggleCheck(int id) {
  const Control* c = find(id);
  if (c == nullptr || c->desc.kind != ControlKind::CheckBox) return false;
  return clickButton(id);
}

void HeadlessDialog::userTextChange(Control& c, std::string_view text) {
  if (c.combo) {
    // An edit the combo model turns down ends here, without a notification.
    if (!c.combo->userEdits(text)) return;
  } else {
    c.text = text;
  }
  if (const auto code = textChangeNotification(c.desc.kind, TextSource::User)) {
    deliverCommand({c.desc.id, *code, true});
  }
}

bool HeadlessDialog::typeText(int id, std::string_view text) {
  Control* c = find(id);
  if (!canTypeInto(c)) return false;
  if (text.empty()) {
    userTextChange(*c, "");
  }
  // The field is read again for each character, so what a handler made of the text is kept: if it
  // turns "a" into "A", typing "ab" goes on with "Ab". Commands the handlers post wait until the
  // last character is in.
  for (std::size_t i = 0; i < text.size();) {
    // Steps by whole UTF-8 characters; the minimum keeps a sequence cut off at the end from
    // reaching past the text.
    const std::size_t n = std::min(utf8SequenceLength(text[i]), text.size() - i);
    // The first keystroke replaces the selected whole text.
    const std::string now = (i == 0 ? std::string() : this->text(id)) + std::string(text.substr(i, n));
    userTextChange(*c, now);
    i += n;
  }
  drain();
  return true;
}

bool HeadlessDialog::pasteText(int id, std::string_view text) {
  Control* c = find(id);
  if (!canTypeInto(c)) return false;
  userTextChange(*c, text);
  drain();
  return true;
}

bool HeadlessDialog::selectComboItem(int id, int index) {
  Control* c = find(id);
  // userSelects stands last because it changes the model; by then nothing else can refuse the
  // pick.
  if (!canAct(c) || !gate_.open() || !c->combo || !c->combo->userSelects(index)) return false;
  deliverCommand({id, kCbnSelChange, true});
  drain();
  return true;
}

bool HeadlessDialog::spin(int id, int delta) {
  const Control* c = find(id);
  if (!canAct(c) || !c->spin) return false;
  // In a plain handler the gate is shut with no loop running, so the step is queued. In the hook
  // of a prompt that handler opens, loopsRunning_ is 1 and the step goes to the gate, which
  // refuses it. During an operation it goes there as well, to be dropped. The result is true in
  // all these cases.
  if (!gate_.open() && loopsRunning_ == 0 && !gate_.dropsInput()) {
    // A plain handler keeps the loop from running: the key waits in the queue until it has returned.
    queuedSteps_.push_back(GateEvent::spinStep(id, delta));
    return true;
  }
  raise(GateEvent::spinStep(id, delta));
  return true;
}

bool HeadlessDialog::openOptionMenu(int id) {
  const Control* c = find(id);
  if (!canAct(c) || !c->optionButton) return false;
  raise(GateEvent::optionMenu(id));
  return true;
}

bool HeadlessDialog::pressEnter(int focused) {
  if (!canAct(find(focused))) return false;  // the focus cannot be there
  const int target = enterTarget(focused);
  return target != kIdNone && clickButton(target);
}

bool HeadlessDialog::deviceChange() {
  if (!running()) return false;
  raise(GateEvent::deviceChange());
  return true;
}

bool HeadlessDialog::requestClose() {
  if (!running()) return false;
  raise(GateEvent::close());
  return true;
}

void HeadlessDialog::advance(long long ms) {
  // A negative ms counts as 0, which still delivers what waits and fires timers already due.
  const long long until = now_ + std::max(ms, 0LL);
  drain();
  // The search starts afresh after each tick, since a handler may start, stop or restart timers.
  // Example: timers of 50 and 100 started in that order, then advance(100). The first fires at 50
  // and is due again at 100 with a newer order number, so at 100 the second goes first.
  while (running()) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due > until) continue;
      if (next == timers_.end() || it->second.due < next->second.due ||
          (it->second.due == next->second.due && it->second.order < next->second.order)) {
        next = it;
      }
    }
    if (next == timers_.end()) break;
    // Copied out, and next is not used after raise(): the handler may erase the entry it points
    // to.
    const int id = next->first;
    // The clock moves to the due time first, so the handler sees the moment of its tick and timers
    // it starts count from there.
    now_ = next->second.due;
    // Re-armed before the handler, which may stop or restart it.
    next->second.due = now_ + next->second.interval;
    next->second.order = timerOrder_++;
    raise(GateEvent::timer(id));
  }
  now_ = until;
}

void HeadlessDialog::endOperation() {
  // Asked before the gate counts down, so that only the outermost operation takes the bar away; an
  // inner end, from 2 to 1, leaves it. busy_ keeps a bar already ended from being counted twice in
  // progressEnds_.
  if (gate_.operations() == 1 && busy_) endProgress();
  gate_.endOperation();
}

void HeadlessDialog::showProgress(int done, int total) {
  if (Control* bar = find(kIdProgressBar)) {
    // The maximum is set first and never negative, because the clamp below needs a valid range. 12
    // of 10 shows as 10, while progress_ keeps the figures as given.
    bar->maximum = std::max(total, 0);
    bar->value = std::clamp(done, 0, bar->maximum);
    bar->visible = true;
  }
  busy_ = true;
  progress_.push_back({done, total, caption_});
  if (progressHook_) {
    // Nothing is drained after the hook: a device change it raises waits until a later drain finds
    // the gate open.
    const EventGate::Hold hold(gate_);
    const LoopRuns runs(loopsRunning_);
    progressHook_(done, total);
  }
}

void HeadlessDialog::endProgress() {
  if (Control* bar = find(kIdProgressBar)) {
    bar->visible = false;
    bar->value = 0;
  }
  busy_ = false;
  ++progressEnds_;
}

bool HeadlessDialog::pressEscape() {
  if (!running()) return false;
  if (gate_.dropsInput()) {
    // Sets a flag and offers no event, so the gate's offered() count does not move.
    gate_.requestCancel();
  } else {
    raise(GateEvent::close());
  }
  return true;
}

std::pair<int, int> HeadlessDialog::progressValue(int id) const {
  const Control* c = find(id);
  if (c == nullptr || c->desc.kind != ControlKind::ProgressBar) return {0, 0};
  return {c->value, c->maximum};
}

// Not checked here, as the menu it will answer is not known yet; popupMenu checks it when its turn
// comes.
void HeadlessDialog::answerPopup(int commandId) { popupAnswers_.push_back(commandId); }

void HeadlessDialog::answerOpenFile(std::optional<std::string> path) {
  openAnswers_.push_back(std::move(path));
}

void HeadlessDialog::answerSaveFile(std::optional<std::string> path) {
  saveAnswers_.push_back(std::move(path));
}

void HeadlessDialog::setUnscriptedHandler(std::function<void(const std::string&)> handler) {
  unscriptedHandler_ = std::move(handler);
}

void HeadlessDialog::duringNextPrompt(std::function<void()> meanwhile) {
  // One hook per prompt, in the order given.
  promptHooks_.push_back(std::move(meanwhile));
}

bool HeadlessDialog::isEnabled(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->enabled;
}

bool HeadlessDialog::isVisible(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->visible;
}

bool HeadlessDialog::isOptionButton(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->optionButton;
}

void HeadlessDialog::setToolTip(int id, std::string_view text) {
  if (Control* c = find(id)) c->toolTip = std::string(text);
}

std::string HeadlessDialog::toolTip(int id) const {
  const Control* c = find(id);
  return c != nullptr ? c->toolTip : std::string();
}

// Points into the control itself, so a test sees later changes through it; null when there is no
// combo model.
const ComboModel* HeadlessDialog::combo(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->combo ? &*c->combo : nullptr;
}

const SpinModel* HeadlessDialog::spinControl(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->spin ? &*c->spin : nullptr;
}

int HeadlessDialog::spinBuddy(int id) const {
  const Control* c = find(id);
  return c != nullptr ? c->buddy : kIdNone;
}

std::vector<int> HeadlessDialog::windowOrder() const {
  std::vector<int> ids;
  for (const auto& c : controls_) ids.push_back(c->desc.id);
  return ids;
}

bool HeadlessDialog::timerRunning(int timerId) const { return timers_.contains(timerId); }

std::optional<int> HeadlessDialog::timerInterval(int timerId) const {
  const auto it = timers_.find(timerId);
  if (it == timers_.end()) return std::nullopt;
  return it->second.interval;
}

std::optional<long long> HeadlessDialog::timerRemaining(int timerId) const {
  const auto it = timers_.find(timerId);
  if (it == timers_.end()) return std::nullopt;
  // Inside a tick's own handler this is normally the full interval, as advance() has re-armed the
  // timer by then.
  return it->second.due - now_;
}

}  // namespace velmo::ui
