#pragma once
// What a tool tip shows: Qt reads a tip that looks like markup as rich text, so outside text is
// set escaped; this gives it back as the user reads it.
#include <QString>
#include <QTextDocumentFragment>
#include <Qt>

namespace testsupport {

inline QString shownToolTip(const QString& tip) {
  return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

}  // namespace testsupport
