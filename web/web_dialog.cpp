// The web dialog backend: control state here, drawing and the user's input in the page's view, prompts awaited.
#include "web/web_dialog.h"

#include <emscripten.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "web/script_string.h"
#include "web/web_files.h"

// The view's side (web/page/dialog.js): Module.velmoView. Texts cross as UTF-8.
// clang-format off
// The page's clock, the one the view stamps its events with.
EM_JS(double, velmo_now, (), { return performance.now(); });
EM_JS(void, velmo_view_base_units, (int* out), {
  const u = Module.velmoView.baseUnits();
  HEAP32[out >> 2] = u[0];
  HEAP32[(out >> 2) + 1] = u[1];
});
EM_JS(void, velmo_view_size, (int w, int h), { Module.velmoView.size(w, h); });
EM_JS(void, velmo_view_caption, (const char* text), { Module.velmoView.caption(UTF8ToString(text)); });
EM_JS(void, velmo_view_add, (int id, int kind, const char* caption, int x, int y, int w, int h, int style, int after,
                             int buddy), {
  Module.velmoView.add(id, kind, UTF8ToString(caption), x, y, w, h, style, after, buddy);
});
EM_JS(void, velmo_view_text, (int id, const char* text), { Module.velmoView.text(id, UTF8ToString(text)); });
EM_JS(void, velmo_view_state, (int id, int what, int value), { Module.velmoView.state(id, what, value); });
EM_JS(void, velmo_view_combo_reset, (int id), { Module.velmoView.comboReset(id); });
EM_JS(void, velmo_view_combo_add, (int id, const char* text), { Module.velmoView.comboAdd(id, UTF8ToString(text)); });
EM_JS(void, velmo_view_combo_select, (int id, int index), { Module.velmoView.comboSelect(id, index); });
EM_JS(void, velmo_view_tooltip, (int id, const char* text), { Module.velmoView.toolTip(id, UTF8ToString(text)); });
EM_JS(void, velmo_view_progress, (int done, int total, int visible), {
  Module.velmoView.progress(done, total, visible);
});
EM_JS(void, velmo_view_busy, (int on), { Module.velmoView.busy(on); });
EM_JS(void, velmo_view_beep, (), { Module.velmoView.beep(); });
EM_JS(void, velmo_view_shown, (), { Module.velmoView.shown(); });
EM_JS(void, velmo_view_ended, (), { Module.velmoView.ended(); });
EM_JS(void, velmo_view_download, (const char* path), { Module.velmoView.download(UTF8ToString(path)); });
EM_ASYNC_JS(void, velmo_view_message, (int type, const char* title, const char* text), {
  await Module.velmoView.messageBox(type, UTF8ToString(title), UTF8ToString(text));
});
EM_ASYNC_JS(int, velmo_view_popup, (int index, const char* items, unsigned checked), {
  return await Module.velmoView.popupMenu(index, UTF8ToString(items).split("\n"), checked);
});
// The chosen path as a new UTF-8 string (takeScriptString), 0 when cancelled.
EM_ASYNC_JS(char*, velmo_view_file, (int save, const char* filters, const char* initial), {
  const path = await Module.velmoView.fileDialog(save, UTF8ToString(filters).split("\n"), UTF8ToString(initial));
  if (path === null || path === undefined) return 0;
  return allocateUTF8(path);
});
// Resolves when the view has an event (1) or after timeoutMs (0); -1 waits without end.
EM_ASYNC_JS(int, velmo_view_wait, (int timeoutMs), { return await Module.velmoView.wait(timeoutMs); });
// The oldest waiting event: its kind (0 when none), id and value in fields, when it came in at, its text
// (takeScriptString) or 0.
EM_JS(char*, velmo_view_take, (int* fields, double* at), {
  const e = Module.velmoView.take();
  HEAP32[fields >> 2] = e ? e.kind : 0;
  if (!e) return 0;
  HEAPF64[at >> 3] = typeof e.at === "number" ? e.at : performance.now();
  HEAP32[(fields >> 2) + 1] = e.id | 0;
  HEAP32[(fields >> 2) + 2] = e.value | 0;
  if (e.text === undefined) return 0;
  return allocateUTF8(e.text);
});
// clang-format on

namespace velmo::web {

namespace {

using namespace ui;

// What velmo_view_state sets.
enum StateSlot { kEnabled = 0, kVisible = 1, kChecked = 2, kOptionButton = 3 };

std::optional<std::string> fileDialog(bool save, const FileDialogRequest& request) {
  std::string filters;
  for (const FileFilter& f : request.filters) {
    if (!filters.empty()) filters += '\n';
    filters += f.name + '\n' + f.pattern;
  }
  return takeScriptString(velmo_view_file(save ? 1 : 0, filters.c_str(), request.initialPath.c_str()));
}

}  // namespace

WebDialog::WebDialog(Language language)
    : language_(language), caption_(dialogDesc().caption.in(language)), controls_(language) {}

bool WebDialog::takeFromView(Taken& e) {
  int fields[3] = {0, 0, 0};
  e.text = takeScriptString(velmo_view_take(fields, &e.at)).value_or(std::string());
  e.kind = static_cast<ViewEvent>(fields[0]);
  e.id = fields[1];
  e.value = fields[2];
  return e.kind != ViewEvent::None;
}

void WebDialog::takeQueued() {
  Taken e;
  while (takeFromView(e)) take(e);
}

bool WebDialog::canAct(const Control* c) const {
  return events_ != nullptr && !ended_ && c != nullptr && c->enabled && c->visible;
}

// Measured once: each measurement lays the page out again.
DialogBaseUnits WebDialog::baseUnits() {
  if (base_.avgCharWidth == 0) {
    int units[2] = {6, 13};
    velmo_view_base_units(units);
    base_ = {units[0], units[1]};
  }
  return base_;
}

// One switch on the kind lives in the view; here every control is sent at its place in pixels.
void WebDialog::render(const Control& c, int insertAfter) {
  Rect du = c.desc.rect;
  if (c.desc.kind == ControlKind::ComboBox || c.desc.kind == ControlKind::DropDownList) du.h = kClosedComboHeight;
  const PixelRect px = toPixels(du, baseUnits());
  velmo_view_add(c.desc.id, static_cast<int>(c.desc.kind), c.text.c_str(), px.x, px.y, px.w, px.h,
                 static_cast<int>(c.desc.style), insertAfter, c.buddy);
}

void WebDialog::deliverCommand(const Command& command) {
  if (events_ == nullptr) return;
  const EventGate::Hold hold(gate_);
  events_->onCommand(command);
}

void WebDialog::drain() {
  while (!ended_) {
    const std::optional<GateEvent> e = gate_.next();
    if (!e) break;
    deliver(*e, gate_, *events_, *this);
    handOverDownload();
  }
}

// A click toggles a check box as it reaches the logic: one that never does leaves the box as it was.
void WebDialog::inputTaken(const GateEvent& event) {
  Control* c = find(event.id);
  if (c != nullptr && event.action == GateEvent::Action::Command && event.code == kBnClicked &&
      c->desc.kind == ControlKind::CheckBox) {
    c->checked = !c->checked;
    velmo_view_state(c->desc.id, kChecked, c->checked);
  }
}

WebDialog::SpinSlot WebDialog::spinSlot(int id) {
  Control* c = find(id);
  if (c == nullptr || !c->spin) return {};
  return {&*c->spin, c->buddy};
}

void WebDialog::userTextChange(Control& c, std::string_view text) {
  if (c.combo) {
    if (!c.combo->userEdits(text)) return;
  } else {
    c.text = text;
  }
  if (const auto code = textChangeNotification(c.desc.kind, TextSource::User)) {
    deliverCommand({c.desc.id, *code, true});
  }
}

void WebDialog::take(const Taken& e) {
  Control* c = find(e.id);
  switch (e.kind) {
    case ViewEvent::None:
      return;
    case ViewEvent::Click:
      if (c != nullptr) gate_.offer(GateEvent::input(e.id));
      break;
    case ViewEvent::OptionMenu:
      if (c != nullptr) gate_.offer(GateEvent::optionMenu(e.id));
      break;
    case ViewEvent::Spin:
      if (c != nullptr) gate_.offer(GateEvent::spinStep(e.id, e.value));
      break;
    case ViewEvent::DeviceChange:
      gate_.offer(GateEvent::deviceChange());
      break;
    case ViewEvent::Close:
      gate_.offer(GateEvent::close());
      break;
    case ViewEvent::Escape:
      // During an operation it asks the work to stop; otherwise it asks to close, as the close box would.
      if (gate_.dropsInput()) {
        gate_.requestCancel();
      } else {
        gate_.offer(GateEvent::close());
      }
      break;
    case ViewEvent::Enter:
      // In the control that has the focus (id): the button it clicks, if any.
      if (const int target = enterTarget(e.id); target != kIdNone) gate_.offer(GateEvent::input(target));
      break;
    case ViewEvent::Text:
    case ViewEvent::Select:
    case ViewEvent::FileDrop: {
      // Typing and picks reach the logic only through an open gate; otherwise the
      // view goes back to what the control holds.
      if (e.kind == ViewEvent::FileDrop) c = find(kIdHexPath);
      const bool editable =
          c != nullptr && (c->desc.kind == ControlKind::EditField || (c->combo && c->combo->editable()));
      if (gate_.open() && canAct(c) && e.kind != ViewEvent::Select && editable) {
        userTextChange(*c, e.text);
      } else if (gate_.open() && canAct(c) && e.kind == ViewEvent::Select && c->combo &&
                 c->combo->userSelects(e.value)) {
        // The pick shows in the edit field, as a toolkit's combo box shows it.
        velmo_view_text(c->desc.id, c->combo->editText().c_str());
        deliverCommand({c->desc.id, kCbnSelChange, true});
      } else if (c != nullptr) {
        if (c->combo) velmo_view_combo_select(c->desc.id, c->combo->selection());
        velmo_view_text(c->desc.id, text(c->desc.id).c_str());
      }
      break;
    }
  }
  if (gate_.open()) drain();
}

bool WebDialog::offerWaiting() {
  std::vector<Taken> came;
  Taken e;
  while (takeFromView(e)) came.push_back(e);
  struct Due {
    double at;
    int id;
  };
  std::vector<Due> due;
  const double now = velmo_now();
  for (Timer& t : timers_) {
    if (t.due > now) continue;
    due.push_back({t.due, t.id});
    // Ticks missed meanwhile come as one; the next is a full period on.
    t.due = now + t.interval;
  }
  // In the order they fell due; a dialog has a few timers, which a plain
  // insertion orders in less code than the library's sort.
  for (std::size_t i = 1; i < due.size(); ++i)
    for (std::size_t j = i; j > 0 && due[j].at < due[j - 1].at; --j) std::swap(due[j], due[j - 1]);
  if (came.empty() && due.empty()) return false;

  std::optional<EventGate::Hold> batch;
  batch.emplace(gate_);
  auto nextDue = due.begin();
  const auto timersUntil = [&](double at) {
    for (; nextDue != due.end() && nextDue->at <= at; ++nextDue) gate_.offer(GateEvent::timer(nextDue->id));
  };
  for (const Taken& c : came) {
    timersUntil(c.at);
    if (c.kind == ViewEvent::Text || c.kind == ViewEvent::Select || c.kind == ViewEvent::FileDrop ||
        c.kind == ViewEvent::Spin) {
      batch.reset();
      drain();
      if (ended_) return true;
      take(c);
      batch.emplace(gate_);
    } else {
      take(c);
    }
  }
  timersUntil(now);
  batch.reset();
  drain();
  return true;
}

int WebDialog::msToNextTimer() const {
  if (timers_.empty()) return -1;
  double next = timers_.front().due;
  for (const Timer& t : timers_) next = std::min(next, t.due);
  const double ms = next - velmo_now();
  return ms <= 0 ? 0 : static_cast<int>(ms) + 1;
}

void WebDialog::handOverDownload() {
  if (!pendingDownload_) return;
  const std::string path = *std::exchange(pendingDownload_, std::nullopt);
  if (fileExists(path)) velmo_view_download(path.c_str());
}

int WebDialog::runModal(DialogEvents& events) {
  if (events_ != nullptr) return result_;
  events_ = &events;
  velmo_view_caption(caption_.c_str());
  const PixelRect client = toPixels({0, 0, dialogDesc().width, dialogDesc().height}, baseUnits());
  velmo_view_size(client.w, client.h);
  for (const auto& c : controls_) render(*c, kIdNone);
  {
    const EventGate::Hold hold(gate_);
    events.onInitDialog();
  }
  velmo_view_shown();
  while (!ended_) {
    drain();
    if (ended_ || offerWaiting()) continue;
    if (!quiet_.empty()) {
      const std::function<void()> then = std::move(quiet_.front());
      quiet_.erase(quiet_.begin());
      then();
      continue;
    }
    velmo_view_wait(msToNextTimer());
  }
  velmo_view_ended();
  return result_;
}

void WebDialog::endDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  gate_.end();
  timers_.clear();
}

bool WebDialog::createControl(int id) {
  const Control* added = controls_.create(id);
  if (added == nullptr) return false;
  render(*added, findRuntimeControl(id)->insertAfter);
  return true;
}

void WebDialog::makeOptionButton(int id) {
  Control* c = find(id);
  if (c == nullptr || c->desc.kind != ControlKind::PushButton) return;
  c->optionButton = true;
  velmo_view_state(id, kOptionButton, 1);
}

std::string WebDialog::text(int id) const {
  if (id == kIdDialog) return caption_;
  const Control* c = find(id);
  if (c == nullptr) return {};
  if (c->combo) return c->combo->editText();
  return c->text;
}

void WebDialog::setText(int id, std::string_view text) {
  if (id == kIdDialog) {
    caption_ = text;
    velmo_view_caption(caption_.c_str());
    return;
  }
  Control* c = find(id);
  if (c == nullptr) return;
  if (c->combo) {
    c->combo->setEditText(text);
  } else {
    c->text = text;
  }
  velmo_view_text(id, this->text(id).c_str());
  if (const auto code = textChangeNotification(c->desc.kind, TextSource::Program)) {
    deliverCommand({id, *code, true});
  }
}

void WebDialog::enable(int id, bool enabled) {
  if (Control* c = find(id)) {
    c->enabled = enabled;
    velmo_view_state(id, kEnabled, enabled);
  }
}

void WebDialog::show(int id, bool visible) {
  if (Control* c = find(id)) {
    c->visible = visible;
    velmo_view_state(id, kVisible, visible);
  }
}

void WebDialog::setChecked(int id, bool checked) {
  Control* c = find(id);
  if (c == nullptr || c->desc.kind != ControlKind::CheckBox) return;
  c->checked = checked;
  velmo_view_state(id, kChecked, checked);
}

bool WebDialog::isChecked(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->checked;
}

void WebDialog::comboReset(int id) {
  Control* c = find(id);
  if (c == nullptr || !c->combo) return;
  c->combo->reset();
  velmo_view_combo_reset(id);
}

int WebDialog::comboAdd(int id, std::string_view text) {
  Control* c = find(id);
  if (c == nullptr || !c->combo) return -1;
  const int index = c->combo->add(text);
  if (index >= 0) velmo_view_combo_add(id, c->combo->itemText(index).c_str());
  return index;
}

void WebDialog::comboSetItemData(int id, int index, std::int64_t data) {
  Control* c = find(id);
  if (c != nullptr && c->combo) c->combo->setItemData(index, data);
}

std::int64_t WebDialog::comboItemData(int id, int index) const {
  const Control* c = find(id);
  return c != nullptr && c->combo ? c->combo->itemData(index) : -1;
}

void WebDialog::comboSetSelection(int id, int index) {
  Control* c = find(id);
  if (c == nullptr || !c->combo) return;
  c->combo->setSelection(index);
  velmo_view_combo_select(id, c->combo->selection());
  velmo_view_text(id, c->combo->editText().c_str());
}

int WebDialog::comboSelection(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->combo ? c->combo->selection() : -1;
}

void WebDialog::setToolTip(int id, std::string_view text) {
  if (find(id) != nullptr) velmo_view_tooltip(id, std::string(text).c_str());
}

void WebDialog::startTimer(int timerId, int intervalMs) {
  if (ended_) return;
  const int interval = std::max(intervalMs, kMinTimerIntervalMs);
  auto at = timers_.begin();
  while (at != timers_.end() && at->id < timerId) ++at;
  if (at == timers_.end() || at->id != timerId) at = timers_.insert(at, Timer{timerId, 0, 0});
  at->interval = interval;
  at->due = velmo_now() + interval;
  gate_.timerReset(timerId);
}

void WebDialog::stopTimer(int timerId) {
  std::erase_if(timers_, [&](const Timer& t) { return t.id == timerId; });
  gate_.timerReset(timerId);
}

void WebDialog::messageBox(MessageBoxType type, std::string_view title, std::string_view text) {
  const EventGate::Hold hold(gate_);
  velmo_view_message(static_cast<int>(type), std::string(title).c_str(), std::string(text).c_str());
}

int WebDialog::popupMenu(int popupIndex, std::uint32_t checkedPositions) {
  const OptionPopupDesc popup = optionPopup(popupIndex);
  std::string items;
  for (const OptionMenuItem& item : popup.items) {
    if (!items.empty()) items += '\n';
    items += optionItemText(item, language_);
  }
  int answer = 0;
  {
    const EventGate::Hold hold(gate_);
    answer = velmo_view_popup(popupIndex, items.c_str(), checkedPositions);
  }
  const auto count = static_cast<int>(popup.items.size());
  return answer >= optionItemId(0) && answer < optionItemId(count) ? answer : 0;
}

std::optional<std::string> WebDialog::openFileDialog(const FileDialogRequest& request) {
  const EventGate::Hold hold(gate_);
  return fileDialog(false, request);
}

std::optional<std::string> WebDialog::saveFileDialog(const FileDialogRequest& request) {
  std::optional<std::string> answer;
  {
    const EventGate::Hold hold(gate_);
    answer = fileDialog(true, request);
  }
  // Written by the handler under this name, then handed to the browser.
  if (answer) pendingDownload_ = answer;
  return answer;
}

void WebDialog::beep() { velmo_view_beep(); }

void WebDialog::postCommand(int id) {
  if (!ended_) gate_.offer(GateEvent::posted(id));
}

void WebDialog::sendNotification(int id, int code) { deliverCommand({id, code, true}); }

void WebDialog::sendCommand(int id) { deliverCommand({id, kBnClicked, false}); }

void WebDialog::beginOperation() {
  if (gate_.operations() == 0) velmo_view_busy(1);
  gate_.beginOperation();
}

void WebDialog::endOperation() {
  if (gate_.operations() == 1) {
    endProgress();
    // What the user did while the work ran, and the view still holds, is taken now, while it is
    // still dropped: it must not count once the operation is over.
    takeQueued();
    velmo_view_busy(0);
  }
  gate_.endOperation();
}

// What came while the bar moved: Escape stops the operation, other input is dropped, the rest waits.
void WebDialog::showProgress(int done, int total) {
  velmo_view_progress(done, total, 1);
  // The gate is shut: typing and picks put the view back to the controls' state.
  takeQueued();
}

void WebDialog::endProgress() { velmo_view_progress(0, 0, 0); }

}  // namespace velmo::web
