// The few widgets the Qt dialog needs beyond Qt's own: window, group box, option button, bit box, spin arrows.
//
// None of them knows the dialog's logic: each reports what the user did
// through a std::function slot that the backend fills in.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

class QToolButton;

namespace velmo::ui::qt {

// The main window. Escape and the close box do not close it; they ask.
class DialogWindow : public QDialog {
 public:
  explicit DialogWindow(QWidget* parent = nullptr);

  std::function<void()> onCloseRequest;
  // Set once the dialog has ended, so that closing the window goes through.
  bool ending = false;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The window keeps its fixed size even when something outside asks for
  // another (a display without a window manager applies any such request).
  void resizeEvent(QResizeEvent* event) override;
};

// A group box whose access key focuses a control outside it (controls are
// placed on the window, not inside the frame).
class MnemonicGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;
  std::function<QWidget*()> focusTarget;

 protected:
  bool event(QEvent* event) override;
};

// A push button that can become an option button: a drop-down arrow at its
// right end and a context menu, both reported through onDropDown while the
// button is enabled. A click on the main part stays a click.
class OptionButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

  void setSplit(bool split);
  bool split() const { return split_; }
  // The part of the button that is the drop-down arrow (empty unless split).
  QRect arrowRect() const;
  // Width of the arrow part of a split button of this size.
  static int arrowWidth(int width, int height);

  std::function<void()> onDropDown;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  bool split_ = false;
};

// A bit box: the check mark above, the caption centred below it in one or
// two lines, so that a row of boxes reads like a register's bit row. The
// caption is laid out by ui/bit_caption.h with this box's font metrics.
class BitBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

  QRect indicatorRect() const;
  // Where the caption's first line begins: under the check mark.
  int captionTop() const;
  // The caption as it is drawn: its lines and the font that fits them.
  QStringList captionLines(QFont* font = nullptr) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

// The two arrows of a spin control. An arrow held down repeats and speeds up
// as Windows' up-down controls do: steps of 1, of 5 after 2 s, of 20 after 5 s.
class SpinArrows : public QWidget {
 public:
  explicit SpinArrows(QWidget* parent = nullptr);

  // +1 for the upper arrow, -1 for the lower one, more while held.
  std::function<void(int delta)> onStep;

  QToolButton* upArrow() const { return up_; }
  QToolButton* downArrow() const { return down_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrowClicked(int direction);

  QToolButton* up_;
  QToolButton* down_;
  QElapsedTimer held_;  // since the arrow went down
};

// The acceleration of a held arrow: the step size after heldMs.
int spinStepSize(qint64 heldMs);

}  // namespace velmo::ui::qt
