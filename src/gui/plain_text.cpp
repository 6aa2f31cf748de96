/*
 * Helpers that make tool tips and labels show outside text literally rather than as rich text.
 */
#include "gui/plain_text.h"

#include <QTextDocument>

namespace quenby {

QString plainToolTip(const QString& text) {
  // Empty text gives an empty tool tip, meaning none.
  if (text.isEmpty()) return {};
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget* widget, const QString& text) {
  widget->setToolTip(plainToolTip(text));
  // The screen reader gets the raw text, not the escaped markup.
  widget->setAccessibleDescription(text);
}

QLabel* plainLabel(QLabel* label) {
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace quenby
