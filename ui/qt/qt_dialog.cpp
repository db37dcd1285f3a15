// The Qt dialog backend: the template as widgets, fed to the event gate, prompts, timers, placement.
#include "ui/qt/qt_dialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "ui/qt/device_watch.h"
#include "ui/qt/qt_widgets.h"

// The window icon lives in the library's Qt resources, which a static
// library has to register by name.
static void initVelmoQtResources() { Q_INIT_RESOURCE(velmo_qt); }

namespace velmo::ui::qt {

namespace {

using K = ControlKind;

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label without a control to focus shows its "&" markers as Windows does (ui/dialog_template.h).
QString withoutAccessKeys(const QString& text) {
  return fromUtf8(ui::withoutAccessKeys(text.toStdString()));
}

bool takesAccessKey(const ControlDesc& desc) {
  return (desc.style & style::kNoPrefix) == 0 && desc.focusTarget != kIdNone;
}

Rect closedRect(const ControlDesc& desc) {
  Rect r = desc.rect;
  if (desc.kind == K::ComboBox || desc.kind == K::DropDownList) r.h = kClosedComboHeight;
  return r;
}

// Up and down keys in a spin control's buddy step the spin control.
class ArrowKeyFilter : public QObject {
 public:
  ArrowKeyFilter(QObject* parent, std::function<bool(int)> step) : QObject(parent), step_(std::move(step)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
        if (key->key() == Qt::Key_Up && step_(+1)) return true;
        if (key->key() == Qt::Key_Down && step_(-1)) return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(int)> step_;
};

// Letters typed into the open list of a combo box pick the item that
// match(text typed so far) names, instead of Qt's search onwards from the
// current item, which finds "FSR1_SHAD" below the current item before "FSR1"
// at the top. Typing pauses longer than the platform's interval start anew.
class TypedSearchFilter : public QObject {
 public:
  TypedSearchFilter(QAbstractItemView* list, std::function<int(const std::string&)> match)
      : QObject(list), list_(list), match_(std::move(match)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const QString text = key->text();
      const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                             (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
      if (printable) {
        if (!since_.isValid() || since_.elapsed() > QApplication::keyboardInputInterval()) typed_.clear();
        since_.restart();
        typed_ += text.toStdString();
        const int row = match_(typed_);
        if (row >= 0 && list_->model() != nullptr) list_->setCurrentIndex(list_->model()->index(row, 0));
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QAbstractItemView* list_;
  std::function<int(const std::string&)> match_;
  std::string typed_;
  QElapsedTimer since_;
};

// Shuts the gate while a prompt is open, and lets it drain again afterwards.
class PromptHold {
 public:
  PromptHold(EventGate& gate, std::function<void()> resume)
      : gate_(gate), hold_(std::make_unique<EventGate::Hold>(gate)), resume_(std::move(resume)) {}
  ~PromptHold() {
    hold_.reset();
    if (gate_.depth() == 0 && resume_) resume_();
  }
  PromptHold(const PromptHold&) = delete;
  PromptHold& operator=(const PromptHold&) = delete;

 private:
  EventGate& gate_;
  std::unique_ptr<EventGate::Hold> hold_;
  std::function<void()> resume_;
};

// Installed on the application: asks the dialog about every event.
class InputFilter : public QObject {
 public:
  explicit InputFilter(QtDialog& dialog) : dialog_(dialog) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    return dialog_.swallowsInput(watched, event) || QObject::eventFilter(watched, event);
  }

 private:
  QtDialog& dialog_;
};

}  // namespace

QtDialog::QtDialog(Language language) : QtDialog(language, Options{}) {}

QtDialog::QtDialog(Language language, Options options) : language_(language), options_(std::move(options)) {
  initVelmoQtResources();
  // The dialog alone decides when the program ends.
  QApplication::setQuitOnLastWindowClosed(false);

  window_ = std::make_unique<DialogWindow>();
  const DialogDesc& desc = dialogDesc();
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (desc.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (desc.maximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  window_->setWindowFlags(flags);
  window_->setWindowTitle(fromUtf8(desc.caption.in(language_)));
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/velmo/velmo-%1.png").arg(size), QSize(size, size));
  }
  window_->setWindowIcon(icon);
  window_->onCloseRequest = [this] { offer(GateEvent::close()); };

  // Dialog units as Windows defines them, from the font the window uses.
  const QFontMetrics metrics(window_->font());
  units_.avgCharWidth = averageCharWidth(metrics.horizontalAdvance(fromUtf8(kAverageWidthSample)));
  units_.charHeight = metrics.height();

  for (const ControlDesc& c : templateControls()) addControl(c, kIdNone, kIdNone);
  widenUnitsForCaptions();
  for (const auto& c : controls_) {
    place(*c);
    if (c->desc.kind == K::Label) fitLabelFont(*c);
  }
  const PixelRect client = toPixels({0, 0, desc.width, desc.height}, units_);
  window_->setFixedSize(client.w, client.h);
  for (const auto& c : controls_) {
    if (c->desc.kind != K::Label || !takesAccessKey(c->desc)) continue;
    if (auto* label = qobject_cast<QLabel*>(c->widget.data())) label->setBuddy(widget(c->desc.focusTarget));
  }
  updateTabOrder();

  if (!options_.deviceFolder.isEmpty()) {
    deviceWatch_ = std::make_unique<DeviceWatch>(options_.deviceFolder, [this] { offer(GateEvent::deviceChange()); });
  }
  inputFilter_ = std::make_unique<InputFilter>(*this);
  QCoreApplication::instance()->installEventFilter(inputFilter_.get());
}

QtDialog::~QtDialog() {
  inputFilter_.reset();  // leaves the application's filters as it goes
  if (busy_) QApplication::restoreOverrideCursor();
  timers_.clear();
  deviceWatch_.reset();
  controls_.clear();
  if (window_) window_->ending = true;
}

QtDialog::Control* QtDialog::find(int id) {
  if (id == kIdNone) return nullptr;
  for (auto& c : controls_) {
    if (c->desc.id == id) return c.get();
  }
  return nullptr;
}

const QtDialog::Control* QtDialog::find(int id) const { return const_cast<QtDialog*>(this)->find(id); }

QWidget* QtDialog::window() const { return window_.get(); }

QWidget* QtDialog::widget(int id) const {
  const Control* c = find(id);
  return c != nullptr ? c->widget.data() : nullptr;
}

QtDialog::Control& QtDialog::addControl(const ControlDesc& desc, int buddy, int insertAfter) {
  auto c = std::make_unique<Control>();
  c->desc = desc;
  c->text = std::string(desc.caption.in(language_));
  c->buddy = buddy;
  Control& ref = *c;
  auto at = controls_.end();
  if (insertAfter != kIdNone) {
    at = std::find_if(controls_.begin(), controls_.end(), [&](const auto& x) { return x->desc.id == insertAfter; });
    if (at != controls_.end()) ++at;
  }
  controls_.insert(at, std::move(c));
  ref.widget = makeWidget(ref);
  place(ref);
  return ref;
}

// The one place that turns a control description into a widget.
QWidget* QtDialog::makeWidget(Control& c) {
  QWidget* parent = window_.get();
  const int id = c.desc.id;
  const std::uint32_t s = c.desc.style;
  const QString caption = fromUtf8(c.text);
  QWidget* w = nullptr;

  switch (c.desc.kind) {
    case K::GroupBox: {
      auto* box = new MnemonicGroupBox(caption, parent);
      const int target = c.desc.focusTarget;
      box->focusTarget = [this, target] { return widget(target); };
      w = box;
      break;
    }
    case K::Label: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(((s & style::kCentred) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
      label->setText(takesAccessKey(c.desc) || (s & style::kNoPrefix) != 0 ? caption : withoutAccessKeys(caption));
      w = label;
      break;
    }
    case K::DropDownList:
    case K::ComboBox: {
      const bool editable = c.desc.kind == K::ComboBox;
      auto* box = new QComboBox(parent);
      c.combo.emplace(editable);
      // The template's height is the box with its list open.
      const int listPx = dialogUnitsToPixelsY(c.desc.rect.h - kClosedComboHeight, units_);
      box->setMaxVisibleItems(std::max(1, listPx / std::max(1, units_.charHeight + 2)));
      QObject::connect(box, &QComboBox::activated, parent, [this, id](int index) { userSelected(id, index); });
      box->view()->installEventFilter(new TypedSearchFilter(box->view(), [this, id](const std::string& typed) {
        const Control* self = find(id);
        return self != nullptr && self->combo ? self->combo->typedMatch(typed) : -1;
      }));
      if (editable) {
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        QLineEdit* edit = box->lineEdit();
        // Qt would pick the item whose text was typed on Enter or on leaving
        // the field; only the user's own picks count as picks.
        QObject::disconnect(edit, &QLineEdit::editingFinished, box, nullptr);
        QObject::disconnect(edit, &QLineEdit::returnPressed, box, nullptr);
        QObject::connect(edit, &QLineEdit::textEdited, parent,
                         [this, id](const QString& text) { userEdited(id, text); });
      }
      w = box;
      break;
    }
    case K::EditField: {
      auto* edit = new QLineEdit(parent);
      if ((s & style::kCentred) != 0) edit->setAlignment(Qt::AlignHCenter);
      edit->setReadOnly((s & style::kReadOnly) != 0);
      QObject::connect(edit, &QLineEdit::textEdited, parent, [this, id](const QString& text) { userEdited(id, text); });
      w = edit;
      break;
    }
    case K::PushButton: {
      auto* button = new OptionButton(caption, parent);
      if ((s & style::kDefaultButton) != 0) button->setDefault(true);
      QObject::connect(button, &QPushButton::clicked, parent, [this, id] { userClicked(id); });
      button->onDropDown = [this, id] { offer(GateEvent::optionMenu(id)); };
      w = button;
      break;
    }
    case K::CheckBox: {
      auto* box = new BitBox(caption, parent);
      QObject::connect(box, &QCheckBox::clicked, parent, [this, id] { userClicked(id); });
      w = box;
      break;
    }
    case K::UpDown: {
      auto* arrows = new SpinArrows(parent);
      c.spin.emplace(spinStyleOf(s));
      arrows->onStep = [this, id](int delta) { userStepped(id, delta); };
      if ((s & style::kArrowKeys) != 0) {
        if (QWidget* buddyWidget = widget(c.buddy)) {
          buddyWidget->installEventFilter(new ArrowKeyFilter(arrows, [this, id](int delta) {
            const QWidget* self = widget(id);
            if (self == nullptr || !self->isEnabled() || self->isHidden()) return false;
            userStepped(id, delta);
            return true;
          }));
        }
      }
      w = arrows;
      break;
    }
    case K::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      bar->setRange(0, 1);
      bar->setValue(0);
      w = bar;
      break;
    }
  }

  w->setObjectName(QStringLiteral("control%1").arg(id));
  w->setEnabled((s & style::kDisabled) == 0);
  switch (c.desc.kind) {
    case K::GroupBox:
    case K::Label:
    case K::UpDown:
    case K::ProgressBar:
      w->setFocusPolicy(Qt::NoFocus);
      break;
    default:
      w->setFocusPolicy((s & style::kTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
      break;
  }
  if ((s & style::kHidden) != 0) {
    w->setHidden(true);
  } else if (window_->isVisible()) {
    w->show();
  }
  return w;
}

void QtDialog::place(Control& c) {
  if (!c.widget) return;
  const PixelRect px = toPixels(closedRect(c.desc), units_);
  c.widget->setGeometry(px.x, px.y, px.w, px.h);
  if (c.desc.kind != K::UpDown || (c.desc.style & style::kAlignRight) == 0) return;
  // Inside the right edge of its buddy, which gives up that much width.
  if (Control* buddy = find(c.buddy); buddy != nullptr && buddy->widget) {
    const PixelRect b = toPixels(closedRect(buddy->desc), units_);
    buddy->widget->setGeometry(b.x, b.y, std::max(0, px.x - b.x), b.h);
  }
}

namespace {

// Pixels that the template's own caption of a control needs on one line; 0
// for controls whose caption may wrap or that have none.
int captionWidthNeeded(const ControlDesc& desc, const QString& caption, const QWidget& w, int heightPx) {
  const QFontMetrics m(w.font());
  int widest = 0;
  for (const QString& line : caption.split(QLatin1Char('\n'))) {
    widest = std::max(widest, m.horizontalAdvance(withoutAccessKeys(line)));
  }
  if (widest == 0) return 0;
  const QStyle* qs = w.style();
  switch (desc.kind) {
    case K::PushButton: {
      int need = widest + 2 * qs->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &w) +
                 2 * qs->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &w);
      if ((desc.style & style::kSplitButton) != 0) need += OptionButton::arrowWidth(INT_MAX, heightPx);
      return need;
    }
    case K::Label:
      return desc.rect.h <= 8 ? widest : 0;  // one line high: it must not wrap
    case K::GroupBox:
      return widest + 2 * m.averageCharWidth();
    default:
      return 0;
  }
}

}  // namespace

// The template was laid out for a font whose texts are narrow for their
// average character width; a wider font (DejaVu Sans, say) would clip them.
// Widening the dialog unit until every caption fits keeps the layout's
// proportions and the font as the user chose it.
void QtDialog::widenUnitsForCaptions() {
  const int measured = units_.avgCharWidth;
  for (int a = measured; a <= measured * 3 / 2 + 1; ++a) {
    units_.avgCharWidth = a;
    const bool fits = std::all_of(controls_.begin(), controls_.end(), [&](const auto& c) {
      if (!c->widget) return true;
      const int h = dialogUnitsToPixelsY(closedRect(c->desc).h, units_);
      const int need = captionWidthNeeded(c->desc, fromUtf8(c->text), *c->widget, h);
      return need <= dialogUnitsToPixelsX(c->desc.rect.w, units_);
    });
    if (fits) return;
  }
}

// A label keeps its place; text that its lines cannot hold in the window's
// font is drawn smaller, down to three quarters of it, rather than cut off.
void QtDialog::fitLabelFont(Control& c) {
  auto* label = qobject_cast<QLabel*>(c.widget.data());
  if (label == nullptr) return;
  const QFont base = window_->font();
  QFont f = base;
  const QRect box(0, 0, label->width(), label->height());
  int flags = static_cast<int>(label->alignment()) | Qt::TextWordWrap;
  if (takesAccessKey(c.desc)) flags |= Qt::TextShowMnemonic;
  for (int step = 0; step < 6; ++step) {
    const QRect needed = QFontMetrics(f).boundingRect(box.adjusted(0, 0, 0, 100000), flags, label->text());
    if (needed.height() <= box.height() && needed.width() <= box.width()) break;
    if (f.pointSizeF() <= base.pointSizeF() * 0.75) break;
    f.setPointSizeF(f.pointSizeF() * 0.95);
  }
  label->setFont(f);
}

void QtDialog::updateTabOrder() {
  QWidget* previous = nullptr;
  for (const auto& c : controls_) {
    QWidget* w = c->widget.data();
    if (w == nullptr || (w->focusPolicy() & Qt::TabFocus) == 0) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

// --- the event gate ---

void QtDialog::offer(const GateEvent& event) {
  if (!running_ || ended_) return;
  if (gate_.offer(event) == EventGate::Verdict::Deliver) pump();
}

void QtDialog::pump() {
  pumpScheduled_ = false;
  if (gate_.depth() > 0 || !running_ || events_ == nullptr) return;
  while (const std::optional<GateEvent> e = gate_.next()) deliver(*e, gate_, *events_, *this);
  if (ended_) finish();
}

bool QtDialog::canTakeInput(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->widget && c->widget->isEnabled() && !c->widget->isHidden();
}

QtDialog::SpinSlot QtDialog::spinSlot(int id) {
  Control* c = find(id);
  if (c == nullptr || !c->spin) return {};
  return {&*c->spin, c->buddy};
}

void QtDialog::deliverCommand(const Command& command) {
  if (events_ == nullptr) return;
  const EventGate::Hold hold(gate_);
  events_->onCommand(command);
}

void QtDialog::finish() {
  for (auto& [id, timer] : timers_) timer->stop();
  gate_.end();
  window_->ending = true;
  window_->hide();
  if (loop_ != nullptr) loop_->quit();
}

void QtDialog::userClicked(int id) { offer(GateEvent::input(id)); }

void QtDialog::userEdited(int id, const QString& text) {
  Control* c = find(id);
  if (c == nullptr) return;
  if (c->combo && !c->combo->userEdits(text.toStdString())) return;
  if (const auto code = textChangeNotification(c->desc.kind, TextSource::User)) offer(GateEvent::input(id, *code));
}

void QtDialog::userSelected(int id, int index) {
  Control* c = find(id);
  if (c == nullptr || !c->combo || !c->combo->userSelects(index)) return;
  offer(GateEvent::input(id, kCbnSelChange));
}

void QtDialog::userStepped(int id, int delta) { offer(GateEvent::spinStep(id, delta)); }

namespace {

bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Only the dialog's own window: a prompt opened meanwhile keeps its input.
// Escape pressed there asks the operation to stop; it is swallowed as well,
// so that it never reaches the window as a close request.
bool QtDialog::swallowsInput(QObject* receiver, const QEvent* event) {
  if (!isUserInput(event->type()) || !window_) return false;
  const auto* w = qobject_cast<const QWidget*>(receiver);
  const bool ours = receiver == static_cast<QObject*>(window_->windowHandle()) ||
                    (w != nullptr && w->window() == window_.get());
  if (!ours) return false;
  if (!gate_.dropsInput()) return w != nullptr && (takesEnter(*w, *event) || takesWheel(*w, *event));
  if (event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    gate_.requestCancel();
  }
  return true;
}

// The control whose widget is w or holds it (the line edit of the combo box).
int QtDialog::controlOf(const QWidget* w) const {
  for (; w != nullptr && w != window_.get(); w = w->parentWidget()) {
    for (const auto& c : controls_) {
      if (c->widget.data() == w) return c->desc.id;
    }
  }
  return kIdNone;
}

// Enter and Return are ours before any widget (or QDialog's default button)
// sees them: they click the button enterTarget names for the control that
// has the key, or nothing. The open list of the combo box is a window of its
// own and still takes Enter as its pick.
bool QtDialog::takesEnter(const QWidget& receiver, const QEvent& event) {
  if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return false;
  const auto& key = static_cast<const QKeyEvent&>(event);
  if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
  if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  if (event.type() == QEvent::KeyPress && !key.isAutoRepeat()) {
    const int target = enterTarget(controlOf(&receiver));
    if (target != kIdNone) userClicked(target);
  }
  return true;
}

// A wheel turned over a combo box that has no focus moves nothing, as on
// Windows: the register would change under a pointer that only passes by.
bool QtDialog::takesWheel(const QWidget& receiver, const QEvent& event) {
  if (event.type() != QEvent::Wheel) return false;
  const Control* c = find(controlOf(&receiver));
  if (c == nullptr || !c->combo || !c->widget) return false;
  const QWidget* focus = QApplication::focusWidget();
  return focus == nullptr || (focus != c->widget.data() && !c->widget->isAncestorOf(focus));
}

void QtDialog::beginOperation() { gate_.beginOperation(); }

void QtDialog::endOperation() {
  if (gate_.operations() == 1) {
    if (busy_) endProgress();
    discardQueuedInput();
  }
  gate_.endOperation();
}

// Repaint only, as far as the logic is concerned: the gate holds every
// event for it (a handler runs), and the input filter swallows the user's
// clicks and keys on the window before any widget sees them. The loop runs
// for what the window system asks meanwhile, exposures and paints above
// all, and for the keys themselves, so that Escape is seen while the
// operation runs rather than when it is over.
void QtDialog::showProgress(int done, int total) {
  if (!running_ || ended_ || !window_) return;
  if (auto* bar = qobject_cast<QProgressBar*>(widget(kIdProgressBar))) {
    const int maximum = std::max(total, 1);
    if (bar->maximum() != maximum) bar->setRange(0, maximum);
    bar->setValue(std::clamp(done, 0, maximum));
    bar->setVisible(true);
  }
  if (!busy_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busy_ = true;
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtDialog::endProgress() {
  if (auto* bar = qobject_cast<QProgressBar*>(widget(kIdProgressBar))) {
    bar->setVisible(false);
    bar->setValue(0);
  }
  if (busy_) {
    QApplication::restoreOverrideCursor();
    busy_ = false;
  }
}

bool QtDialog::cancelRequested() const { return gate_.cancelRequested(); }

// The clicks and keys made while the handler kept the loop from running
// wait in the window system's queue and in Qt's own. They come in now,
// while the operation still runs, for the filter to swallow; what else
// comes meanwhile only waits at the gate, as the handler has not returned.
// Qt takes window-system events in two steps (read, then sent), hence more
// than one pass.
void QtDialog::discardQueuedInput() {
  if (!running_) return;
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// --- DialogPort ---

int QtDialog::runModal(DialogEvents& events) {
  if (events_ != nullptr) return result_;
  events_ = &events;
  running_ = true;
  bool placeFocus = false;
  {
    const EventGate::Hold hold(gate_);
    placeFocus = events.onInitDialog();
  }
  if (!ended_) {
    window_->show();
    if (placeFocus) {
      for (const auto& c : controls_) {
        QWidget* w = c->widget.data();
        if (w != nullptr && (w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled() && !w->isHidden()) {
          w->setFocus(Qt::OtherFocusReason);
          break;
        }
      }
    }
    if (!options_.snapshotPath.isEmpty()) {
      QTimer::singleShot(std::max(0, options_.snapshotDelayMs), window_.get(), [this] { takeSnapshot(); });
    }
    QEventLoop loop;
    loop_ = &loop;
    // The commands the initialisation posted run first, once the loop runs.
    QTimer::singleShot(0, &loop, [this] { pump(); });
    loop.exec();
    loop_ = nullptr;
    // The application was told to quit (the session ends, say): close the
    // way the user would, so that the settings are kept.
    if (!ended_) {
      gate_.clear();
      const EventGate::Hold hold(gate_);
      events.onCloseRequest();
    }
  }
  finish();
  running_ = false;
  return result_;
}

void QtDialog::endDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  gate_.end();
  for (auto& [id, timer] : timers_) timer->stop();
  if (gate_.depth() == 0 && running_) finish();
}

bool QtDialog::createControl(int id) {
  const RuntimeControlDesc* desc = findRuntimeControl(id);
  if (desc == nullptr || find(id) != nullptr) return false;
  addControl(desc->control, desc->buddy, desc->insertAfter);
  updateTabOrder();
  return true;
}

void QtDialog::makeOptionButton(int id) {
  Control* c = find(id);
  if (c == nullptr || c->desc.kind != K::PushButton) return;
  if (auto* button = dynamic_cast<OptionButton*>(c->widget.data())) button->setSplit(true);
}

std::string QtDialog::text(int id) const {
  if (id == kIdDialog) return window_->windowTitle().toStdString();
  const Control* c = find(id);
  if (c == nullptr) return {};
  if (c->combo) return c->combo->editText();
  if (c->desc.kind == K::EditField) {
    const auto* edit = qobject_cast<const QLineEdit*>(c->widget.data());
    if (edit == nullptr) return {};
    // A file name is bytes, which need not be UTF-8: while the field shows
    // what was put into it, that is its text, not the characters shown for it.
    if (edit->text() == fromUtf8(c->text)) return c->text;
    return edit->text().toStdString();
  }
  return c->text;
}

void QtDialog::setText(int id, std::string_view text) {
  if (id == kIdDialog) {
    window_->setWindowTitle(fromUtf8(text));
    return;
  }
  Control* c = find(id);
  if (c == nullptr || !c->widget) return;
  const QString t = fromUtf8(text);
  switch (c->desc.kind) {
    case K::GroupBox:
      c->text = text;
      static_cast<QGroupBox*>(c->widget.data())->setTitle(t);
      break;
    case K::Label: {
      c->text = text;
      const bool prefix = takesAccessKey(c->desc) || (c->desc.style & style::kNoPrefix) != 0;
      static_cast<QLabel*>(c->widget.data())->setText(prefix ? t : withoutAccessKeys(t));
      fitLabelFont(*c);
      break;
    }
    case K::PushButton:
    case K::CheckBox:
      c->text = text;
      static_cast<QAbstractButton*>(c->widget.data())->setText(t);
      break;
    case K::EditField:
      c->text = text;
      static_cast<QLineEdit*>(c->widget.data())->setText(t);
      break;
    case K::ComboBox:
      if (c->combo->setEditText(text)) static_cast<QComboBox*>(c->widget.data())->setEditText(t);
      break;
    case K::DropDownList:
    case K::UpDown:
    case K::ProgressBar:
      break;
  }
  if (const auto code = textChangeNotification(c->desc.kind, TextSource::Program)) {
    deliverCommand({id, *code, true});
  }
}

void QtDialog::enable(int id, bool enabled) {
  if (QWidget* w = widget(id)) w->setEnabled(enabled);
}

void QtDialog::show(int id, bool visible) {
  if (QWidget* w = widget(id)) w->setVisible(visible);
}

void QtDialog::setChecked(int id, bool checked) {
  const Control* c = find(id);
  if (c != nullptr && c->desc.kind == K::CheckBox) static_cast<QCheckBox*>(c->widget.data())->setChecked(checked);
}

bool QtDialog::isChecked(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->desc.kind == K::CheckBox && static_cast<const QCheckBox*>(c->widget.data())->isChecked();
}

void QtDialog::comboReset(int id) {
  Control* c = find(id);
  if (c == nullptr || !c->combo) return;
  c->combo->reset();
  auto* box = static_cast<QComboBox*>(c->widget.data());
  box->clear();
  box->view()->setMinimumWidth(0);
  if (box->isEditable()) box->setEditText(QString());
}

int QtDialog::comboAdd(int id, std::string_view text) {
  Control* c = find(id);
  if (c == nullptr || !c->combo) return -1;
  const int index = c->combo->add(text);
  auto* box = static_cast<QComboBox*>(c->widget.data());
  const QString item = fromUtf8(text);
  box->addItem(item);
  // The open list of the port list grows to its widest item; the closed box keeps its size.
  if (c->desc.kind == K::DropDownList) {
    QAbstractItemView* list = box->view();
    const QStyle* qs = box->style();
    const int need = box->fontMetrics().horizontalAdvance(item) + 2 * list->frameWidth() +
                     4 * qs->pixelMetric(QStyle::PM_FocusFrameHMargin) + qs->pixelMetric(QStyle::PM_ScrollBarExtent);
    list->setMinimumWidth(std::max({list->minimumWidth(), box->width(), need}));
  }
  return index;
}

void QtDialog::comboSetItemData(int id, int index, std::int64_t data) {
  Control* c = find(id);
  if (c != nullptr && c->combo) c->combo->setItemData(index, data);
}

std::int64_t QtDialog::comboItemData(int id, int index) const {
  const Control* c = find(id);
  return c != nullptr && c->combo ? c->combo->itemData(index) : -1;
}

void QtDialog::comboSetSelection(int id, int index) {
  Control* c = find(id);
  if (c == nullptr || !c->combo) return;
  const bool valid = c->combo->setSelection(index);
  auto* box = static_cast<QComboBox*>(c->widget.data());
  box->setCurrentIndex(valid ? index : -1);
  if (!valid && box->isEditable()) box->setEditText(QString());
}

int QtDialog::comboSelection(int id) const {
  const Control* c = find(id);
  return c != nullptr && c->combo ? c->combo->selection() : -1;
}

void QtDialog::setToolTip(int id, std::string_view text) {
  // Escaped inside markup of our own: a product name is never read as markup, whatever it holds.
  QWidget* w = widget(id);
  if (w == nullptr) return;
  w->setToolTip(text.empty() ? QString()
                             : QStringLiteral("<p style='white-space:pre'>") + fromUtf8(text).toHtmlEscaped() +
                                   QStringLiteral("</p>"));
}

void QtDialog::startTimer(int timerId, int intervalMs) {
  if (ended_) return;
  auto& timer = timers_[timerId];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, timerId] { offer(GateEvent::timer(timerId)); });
  }
  // A restarted timer's first tick comes one full period later.
  gate_.timerReset(timerId);
  timer->start(std::max(intervalMs, kMinTimerIntervalMs));
}

void QtDialog::stopTimer(int timerId) {
  if (const auto it = timers_.find(timerId); it != timers_.end()) it->second->stop();
  gate_.timerReset(timerId);
}

bool QtDialog::timerRunning(int timerId) const {
  const auto it = timers_.find(timerId);
  return it != timers_.end() && it->second->isActive();
}

void QtDialog::requestEnd() {
  if (ended_) return;
  endRequested_ = true;
  offer(GateEvent::close());
  if (!openPrompt_) return;
  if (auto* menu = qobject_cast<QMenu*>(openPrompt_.data())) {
    menu->close();
  } else if (auto* dialog = qobject_cast<QDialog*>(openPrompt_.data())) {
    dialog->reject();
  }
}

bool QtDialog::runPrompt(QWidget& prompt, const std::function<void()>& exec) {
  if (endRequested_) return false;
  const QPointer<QWidget> outer = openPrompt_;
  openPrompt_ = &prompt;
  exec();
  openPrompt_ = outer;
  return true;
}

void QtDialog::messageBox(MessageBoxType type, std::string_view title, std::string_view text) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if (type == MessageBoxType::Warning) icon = QMessageBox::Warning;
  if (type == MessageBoxType::Information) icon = QMessageBox::Information;
  QMessageBox box(icon, fromUtf8(title), fromUtf8(text), QMessageBox::Ok, window_.get());
  box.setTextFormat(Qt::PlainText);
  const PromptHold hold(gate_, [this] { schedulePump(); });
  runPrompt(box, [&] { box.exec(); });
}

int QtDialog::popupMenu(int popupIndex, std::uint32_t checkedPositions) {
  const OptionPopupDesc popup = optionPopup(popupIndex);
  if (popup.items.empty()) return 0;
  QMenu menu(window_.get());
  for (std::size_t i = 0; i < popup.items.size(); ++i) {
    QAction* item = menu.addAction(fromUtf8(optionItemText(popup.items[i], language_)));
    item->setCheckable(true);
    item->setChecked(((checkedPositions >> i) & 1u) != 0);
    item->setData(optionItemId(static_cast<int>(i)));
  }
  const PromptHold hold(gate_, [this] { schedulePump(); });
  const QAction* chosen = nullptr;
  runPrompt(menu, [&] { chosen = menu.exec(QCursor::pos()); });
  return chosen != nullptr ? chosen->data().toInt() : 0;
}

namespace {

// Qt's own dialog set up for the request.
void prepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request, bool save) {
  // Qt's own dialog, so that the default extension and the overwrite
  // question behave the same on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(!save && request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  QStringList filters;
  for (const FileFilter& f : request.filters) {
    QString pattern = fromUtf8(f.pattern);
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << QStringLiteral("%1 (%2)").arg(fromUtf8(f.name), pattern);
  }
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 0 && request.filterIndex < filters.size()) {
      dialog.selectNameFilter(filters[request.filterIndex]);
    }
  }
  dialog.setDefaultSuffix(fromUtf8(request.defaultExtension));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && request.overwritePrompt));
  if (!request.initialPath.empty()) {
    const QFileInfo initial(QFile::decodeName(QByteArray::fromStdString(request.initialPath)));
    if (initial.isDir()) {
      dialog.setDirectory(initial.absoluteFilePath());
    } else {
      dialog.setDirectory(initial.absolutePath());
      dialog.selectFile(initial.fileName());
    }
  }
}

}  // namespace

std::optional<std::string> QtDialog::fileDialog(const FileDialogRequest& request, bool save) {
  QFileDialog dialog(window_.get());
  prepareFileDialog(dialog, request, save);
  const PromptHold hold(gate_, [this] { schedulePump(); });
  int result = QDialog::Rejected;
  runPrompt(dialog, [&] { result = dialog.exec(); });
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  // The name as the system spells it in bytes.
  return QFile::encodeName(chosen.first()).toStdString();
}

std::optional<std::string> QtDialog::openFileDialog(const FileDialogRequest& request) {
  return fileDialog(request, false);
}

std::optional<std::string> QtDialog::saveFileDialog(const FileDialogRequest& request) {
  return fileDialog(request, true);
}

void QtDialog::beep() { QApplication::beep(); }

namespace {

// Wayland neither tells nor lets a program choose where its window is.
bool placementKnown() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

std::optional<ScreenPoint> QtDialog::windowPosition() const {
  if (!placementKnown()) return std::nullopt;
  const QPoint p = window_->pos();
  return ScreenPoint{p.x(), p.y()};
}

bool QtDialog::setWindowPosition(ScreenPoint topLeft) {
  if (!placementKnown()) return false;
  window_->move(topLeft.x, topLeft.y);
  return true;
}

void QtDialog::postCommand(int id) {
  if (ended_) return;
  // Behind the running handler; outside one, as soon as the loop runs.
  if (gate_.offer(GateEvent::posted(id)) == EventGate::Verdict::Deliver) schedulePump();
}

void QtDialog::schedulePump() {
  if (!running_ || pumpScheduled_) return;
  pumpScheduled_ = true;
  QTimer::singleShot(0, window_.get(), [this] { pump(); });
}

void QtDialog::sendNotification(int id, int code) { deliverCommand({id, code, true}); }

void QtDialog::sendCommand(int id) { deliverCommand({id, kBnClicked, false}); }

bool QtDialog::saveSnapshot(const QString& path) const {
  QPixmap picture;
  // On a real display take what the display server shows, which proves the
  // window is mapped and painted; elsewhere let the widgets paint themselves.
  if (QGuiApplication::platformName() == QLatin1String("xcb") && window_->isVisible()) {
    if (QScreen* screen = window_->screen()) picture = screen->grabWindow(window_->winId());
  }
  if (picture.isNull()) picture = window_->grab();
  return !picture.isNull() && picture.save(path, "PNG");
}

bool QtDialog::watchingDevices() const { return deviceWatch_ != nullptr && deviceWatch_->watching(); }

void QtDialog::takeSnapshot() {
  if (!saveSnapshot(options_.snapshotPath)) {
    std::fprintf(stderr, "velmo: cannot save the window to %s\n", options_.snapshotPath.toLocal8Bit().constData());
  }
  offer(GateEvent::close());
}

}  // namespace velmo::ui::qt
