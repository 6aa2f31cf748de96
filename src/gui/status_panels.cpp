/*
 * Sizes each status panel through its hints: sizeHint asks for the set width, and minimumSizeHint
 * lets the layout shrink the panel to the narrowest. paintEvent replaces the label's painting and
 * shortens the text to the room that is left.
 */
#include "gui/status_panels.h"

#include "gui/plain_text.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace quenby {

StatusPanel::StatusPanel(int width, int narrowest, QWidget* parent)
    : QLabel(parent), width_(width), narrowest_(narrowest) {
  plainLabel(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  if (width_ > 0) setMaximumWidth(width_);
  // Equal widths fix the panel at that width; width 0 sets neither limit.
  if (width_ > 0 && width_ == narrowest_) setMinimumWidth(width_);
}

QSize StatusPanel::sizeHint() const { return {width_, QLabel::sizeHint().height()}; }
QSize StatusPanel::minimumSizeHint() const { return {narrowest_, QLabel::minimumSizeHint().height()}; }

void StatusPanel::setText(const QString& text) {
  QLabel::setText(text);
  // Only calls made through StatusPanel, not through a QLabel pointer, update the tool tip.
  setPlainToolTip(this, text);  // the whole text where the panel shows it shortened
}

void StatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // For example, a room of 60 px and a longer text shows as many leading characters as fit,
  // followed by "…".
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
  style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(),
                        shown, foregroundRole());
}

PanelProgressBar::PanelProgressBar(int width, QWidget* parent) : QProgressBar(parent), width_(width) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMaximumWidth(width_);
}

QSize PanelProgressBar::sizeHint() const { return {width_, QProgressBar::sizeHint().height()}; }
QSize PanelProgressBar::minimumSizeHint() const {
  // A bar set below the narrowest keeps its own width: width 150 gives a minimum of 60, and width
  // 40 gives 40.
  return {std::min(width_, kNarrowestStatusPanel), QProgressBar::minimumSizeHint().height()};
}

}  // namespace quenby
