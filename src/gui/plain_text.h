#pragma once
// Text from outside (the server's replies, files and file names, certificates) shown as it
// stands. Qt reads a label's or a tool tip's text that looks like markup as rich text: tags
// would format it, links and pictures (local files among them) would show. Labels that show
// such text get the plain format; tool tips, which have no format of their own, get the text
// escaped.
#include <QLabel>
#include <QString>
#include <QWidget>

namespace quenby {

// The tool tip that shows `text` as it stands, its line breaks kept; empty for none.
QString plainToolTip(const QString& text);
// The widget's tool tip shows `text` as it stands; a screen reader reads the same text.
void setPlainToolTip(QWidget* widget, const QString& text);
// The label shows every text it is given as it stands. Returns the label.
QLabel* plainLabel(QLabel* label);

}  // namespace quenby
