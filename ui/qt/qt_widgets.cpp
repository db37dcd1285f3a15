// Painting and input handling of the dialog's own widgets.
#include "ui/qt/qt_widgets.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>

#include <climits>
#include <string>

#include "ui/bit_caption.h"

namespace velmo::ui::qt {

// Draws the dialog's custom controls and turns raw Qt events into calls of the std::function
// slots; each slot is tested first, so an unset one is skipped. Geometry helpers are shared
// between painting and input: arrowRect places the split button's arrow and decides which presses
// open its menu, and indicatorRect fixes where a bit box's caption may begin. Nothing computed for
// painting is cached, so a change of text, font or size takes effect at the next paint. Spin
// arrows combine the buttons' auto-repeat with a clock restarted at each press to choose the step
// size.
DialogWindow::DialogWindow(QWidget* parent) : QDialog(parent) {}

void DialogWindow::reject() {
  // Escape: the logic decides whether and how the window closes.
  if (onCloseRequest) onCloseRequest();
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // The owner must set ending before it closes the window; otherwise the close is refused and
  // becomes another close request.
  if (ending) {
    event->accept();
    return;
  }
  event->ignore();
  if (onCloseRequest) onCloseRequest();
}

void DialogWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const QSize fixed = minimumSize();
  // Equal minimum and maximum sizes mark the window as fixed. The resize made below raises this
  // event again, and the size comparison ends that round trip.
  if (fixed != maximumSize() || event->size() == fixed) return;
  // After this event: the window system is told the size again once it is done with its own.
  QTimer::singleShot(0, this, [this] {
    // Both conditions are tested again because size or limits may have changed before the timer
    // fired. With this as context object, the call is dropped if the window is gone.
    if (size() != minimumSize() && minimumSize() == maximumSize()) resize(minimumSize());
  });
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  // No "What's This?" menu on the window's background.
  event->accept();
}

bool MnemonicGroupBox::event(QEvent* event) {
  if (event->type() == QEvent::Shortcut && focusTarget) {
    if (QWidget* target = focusTarget(); target != nullptr && target->isEnabled()) {
      target->setFocus(Qt::ShortcutFocusReason);
    }
    // The shortcut counts as handled even when the target is null or disabled, so QGroupBox does
    // not move the focus itself.
    return true;
  }
  return QGroupBox::event(event);
}

void OptionButton::setSplit(bool split) {
  split_ = split;
  update();
}

// A 90x24 button gets min(max(12, 18), 30) = 18 pixels; one only 30 wide gets 10, so the label
// keeps about two thirds. The outer qMax keeps the result at 1 or more for tiny widths.
int OptionButton::arrowWidth(int width, int height) {
  // Three quarters of the button's height, like the split buttons of Windows.
  return qMax(1, qMin(qMax(12, height * 3 / 4), width / 3));
}

QRect OptionButton::arrowRect() const {
  if (!split_) return {};
  const int w = arrowWidth(width(), height());
  return {width() - w, 0, w, height()};
}

void OptionButton::paintEvent(QPaintEvent* event) {
  if (!split_) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // The bevel spans the whole button, while the label gets only the part left of the arrow, so its
  // text does not run under the arrow.
  p.drawControl(QStyle::CE_PushButtonBevel, option);

  const QRect arrow = arrowRect();
  QStyleOptionButton label = option;
  label.rect = rect().adjusted(0, 0, -arrow.width(), 0);
  p.drawControl(QStyle::CE_PushButtonLabel, label);

  const QColor line = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Mid);
  p.setPen(line);
  const int inset = qMax(3, height() / 5);
  p.drawLine(arrow.left(), arrow.top() + inset, arrow.left(), arrow.bottom() - inset);

  QStyleOption arrowOption;
  arrowOption.initFrom(this);
  const int side = qMin(arrow.width(), arrow.height()) / 2;
  arrowOption.rect = QRect(0, 0, side, side);
  arrowOption.rect.moveCenter(arrow.center() + QPoint(1, 0));
  p.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrowOption);
}

void OptionButton::mousePressEvent(QMouseEvent* event) {
  // The menu opens on the press, not the release. QPushButton never sees this press, so the button
  // does not go down and no click follows.
  if (split_ && event->button() == Qt::LeftButton && arrowRect().contains(event->position().toPoint())) {
    event->accept();
    if (isEnabled() && onDropDown) onDropDown();
    return;
  }
  QPushButton::mousePressEvent(event);
}

void OptionButton::contextMenuEvent(QContextMenuEvent* event) {
  if (!split_) {
    QPushButton::contextMenuEvent(event);
    return;
  }
  event->accept();
  // The request is honoured anywhere on a split button, not just over the arrow.
  if (isEnabled() && onDropDown) onDropDown();
}

bool OptionButton::hitButton(const QPoint& pos) const {
  // Also covers a press on the main part that is dragged onto the arrow and released there: it
  // does not count as a click.
  if (split_ && arrowRect().contains(pos)) return false;
  return QPushButton::hitButton(pos);
}

QRect BitBox::indicatorRect() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
  const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
  // Centred in the top third, which is one line of the dialog's font.
  const int line = height() / 3;
  // With height 36 the line is 12: a 10-pixel mark starts at y = 1, while a 16-pixel one would
  // start at -2 and is held at 0.
  return {(width() - w) / 2, qMax(0, (line - h) / 2), w, h};
}

namespace {

// The box's font a number of steps smaller (ui/bit_caption.h).
QFont fontAtStep(const QFont& base, int step) {
  if (step == 0) return base;
  QFont f = base;
  double scale = 1.0;
  for (int i = 0; i < step; ++i) scale *= ui::kCaptionStepScale;
  // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead.
  if (base.pointSizeF() > 0) {
    f.setPointSizeF(base.pointSizeF() * scale);
  } else {
    f.setPixelSize(qMax(1, qRound(base.pixelSize() * scale)));
  }
  return f;
}

}  // namespace

// QRect::bottom() is the last row inside the mark, hence the + 1. A mark taller than a third of
// the box does not push the caption down further, so two thirds of the height stay available for
// text.
int BitBox::captionTop() const { return qMin(indicatorRect().bottom() + 1, height() / 3); }

QStringList BitBox::captionLines(QFont* fontOut) const {
  const QFont base = font();
  const ui::CaptionRoom room{width() - ui::captionGap(QFontMetrics(base).averageCharWidth()), height() - captionTop()};
  const ui::CaptionMetrics metrics{
      [&](std::string_view text, int step) {
        // Measures with the same fontAtStep that supplies the drawing font, so the widths the
        // layout relies on match what paintEvent draws.
        return QFontMetrics(fontAtStep(base, step))
            .horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
      },
      [&](int step) { return QFontMetrics(fontAtStep(base, step)).height(); }};
  const ui::CaptionLayout layout = ui::layoutBitCaption(text().toStdString(), room, metrics);
  if (fontOut) *fontOut = fontAtStep(base, layout.step);
  QStringList lines;
  for (const std::string& l : layout.lines) lines << QString::fromStdString(l);
  return lines;
}

void BitBox::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);

  QStyleOptionButton indicator = option;
  indicator.rect = indicatorRect();
  // The focus frame is drawn around the caption further down, so the mark must not show focus as
  // well.
  indicator.state &= ~QStyle::State_HasFocus;
  p.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);

  QFont f;
  const QStringList lines = captionLines(&f);
  p.setFont(f);
  const QFontMetrics m(f);
  // The caption starts under the check mark whether it has one line or two,
  // so that the captions of a row line up.
  const int top = captionTop();
  QRect textRect;
  for (int i = 0; i < lines.size(); ++i) {
    QRect r(0, top + i * m.height(), width(), m.height());
    style()->drawItemText(&p, r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, palette(), isEnabled(),
                          lines[i], QPalette::WindowText);
    const int w = m.horizontalAdvance(lines[i]);
    // Unites the lines' rectangles, so the focus frame encloses one or two lines alike.
    textRect |= QRect((width() - w) / 2, r.top(), w, m.height());
  }
  if (hasFocus() && !text().isEmpty()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = textRect.adjusted(-1, 0, 1, 0);
    p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// The whole box toggles, caption and margins included, since the style's own hit area would not
// match this layout.
bool BitBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

int spinStepSize(qint64 heldMs) {
  // Longest time first: 1999 ms gives 1, 2000 ms gives 5, 5000 ms gives 20.
  if (heldMs >= 5000) return 20;
  if (heldMs >= 2000) return 5;
  return 1;
}

namespace {

// Restarts the hold clock whenever an arrow is pressed.
class PressWatch : public QObject {
 public:
  PressWatch(QObject* parent, QElapsedTimer& held) : QObject(parent), held_(held) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Auto-repeat produces clicks without new press events, so the clock runs on while an arrow is
    // held. The event is only observed and still reaches the button.
    if (event->type() == QEvent::MouseButtonPress) held_.restart();
    return QObject::eventFilter(watched, event);
  }

 private:
  QElapsedTimer& held_;
};

}  // namespace

SpinArrows::SpinArrows(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  auto* watch = new PressWatch(this, held_);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    // Clicking an arrow leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->installEventFilter(watch);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  QObject::connect(up_, &QToolButton::clicked, this, [this] { arrowClicked(+1); });
  QObject::connect(down_, &QToolButton::clicked, this, [this] { arrowClicked(-1); });
  setFocusPolicy(Qt::NoFocus);
}

void SpinArrows::resizeEvent(QResizeEvent*) {
  // With an odd height the lower arrow takes the extra pixel: 21 splits into 10 and 11.
  const int upper = height() / 2;
  up_->setGeometry(0, 0, width(), upper);
  down_->setGeometry(0, upper, width(), height() - upper);
}

void SpinArrows::arrowClicked(int direction) {
  // The clock is invalid until the first mouse press, so a click triggered from code before that
  // counts as a step of 1. Holding the lower arrow for 2.5 s gives -1 * 5 = -5.
  const qint64 held = held_.isValid() ? held_.elapsed() : 0;
  if (onStep) onStep(direction * spinStepSize(held));
}

}  // namespace velmo::ui::qt
