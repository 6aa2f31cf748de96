#pragma once
// A tool button marked as the next step (or the encrypted state) by its background. Not by a
// style sheet: a style sheet gives the button the application's font, which it keeps after
// the sheet is taken away, so the caption shrank among the window's own.
#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace quenby {

inline void setButtonHighlight(QWidget* button, bool on) {
  if (!on) {
    button->setAutoFillBackground(false);
    button->setPalette(QPalette());  // nothing set of its own: the tool bar's palette again
    return;
  }
  QPalette p = button->palette();
  const QColor c = QApplication::palette().color(QPalette::ToolTipBase);
  p.setColor(QPalette::Window, c);
  p.setColor(QPalette::Button, c);
  button->setPalette(p);
  button->setAutoFillBackground(true);
}

inline bool buttonHighlighted(const QWidget* button) { return button->autoFillBackground(); }

}  // namespace quenby
