// What a bit box must keep whatever its caption: the whole name, broken only after a "/", inside the box, not clipped.
#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QString>
#include <QStringList>

#include <string>

#include "ui/qt/qt_widgets.h"

namespace velmo::test {

// Empty when the caption of box fits it; otherwise what is wrong. Measured
// with the font the box draws in, then checked on the box as drawn: no ink
// on its left, right and bottom edges, where a clipped caption would leave it.
inline std::string bitBoxCaptionProblems(const ui::qt::BitBox& box) {
  QFont font;
  const QStringList lines = box.captionLines(&font);
  const QString caption = box.text();
  std::string problems;
  const auto note = [&](const QString& what) { problems += what.toStdString() + "; "; };
  if (lines.join(QString()) != QString(caption).remove(QLatin1Char('\n'))) note("lines " + lines.join('|'));
  if (lines.size() == 2 && !caption.contains(QLatin1Char('\n')) && !lines[0].endsWith(QLatin1Char('/'))) {
    note("broken inside a name: " + lines.join('|'));
  }
  if (lines.size() > 2) note("more than two lines");
  const QFontMetrics m(font);
  for (const QString& l : lines) {
    // A little room to both sides, so that neighbouring captions do not touch.
    if (m.horizontalAdvance(l) > box.width() - 2) {
      note(QStringLiteral("%1 is %2 px wide in a box of %3").arg(l).arg(m.horizontalAdvance(l)).arg(box.width()));
    }
  }
  const int bottom = box.captionTop() + static_cast<int>(lines.size()) * m.height();
  if (bottom > box.height()) note(QStringLiteral("lines end at %1 in a box %2 high").arg(bottom).arg(box.height()));

  const QImage shown = const_cast<ui::qt::BitBox&>(box).grab().toImage();
  const QRgb background = shown.pixel(0, 0);
  const int w = shown.width();
  const int h = shown.height();
  for (int y = 0; y < h; ++y) {
    if (shown.pixel(0, y) != background || shown.pixel(w - 1, y) != background) {
      note(QStringLiteral("ink on a side edge at y=%1").arg(y));
      break;
    }
  }
  for (int x = 0; x < w; ++x) {
    if (shown.pixel(x, h - 1) != background) {
      note(QStringLiteral("ink on the bottom edge at x=%1").arg(x));
      break;
    }
  }
  return problems;
}

}  // namespace velmo::test
