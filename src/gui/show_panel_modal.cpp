/*
 * Moves a panel out of its window into a modal dialog of its own, wires its OK-marked buttons to
 * accept, runs the dialog, and through a scope guard restores the panel, hidden, to its former
 * parent and layout slot on both return and exception.
 */
#include "gui/show_panel_modal.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quenby {

bool ShowPanelModal(QWidget* panel, const std::string& caption, QWidget* owner) {
  if (!panel) return false;
  // A QPointer, so a parent destroyed while the dialog runs is seen as null and the panel is left
  // unparented.
  QPointer<QWidget> oldParent = panel->parentWidget();
  QLayout* oldLayout = oldParent ? oldParent->layout() : nullptr;
  int oldIndex = oldLayout ? oldLayout->indexOf(panel) : -1;

  QDialog dialog(owner ? owner->window() : nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  dialog.setObjectName("ShowPanelModal");
  dialog.setFont(panel->font());
  dialog.setPalette(panel->palette());
  dialog.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<int>(caption.size())));
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // sized to the panel
  layout->addWidget(panel);
  panel->setVisible(true);

  std::vector<QMetaObject::Connection> links;
  for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
    if (b->property(kModalResultOk).toBool())
      links.push_back(QObject::connect(b, &QAbstractButton::clicked, &dialog, &QDialog::accept));

  struct GiveBack {
    QWidget* panel;
    QPointer<QWidget>& parent;
    QLayout* layout;
    int index;
    std::vector<QMetaObject::Connection>& links;
    // Also runs when exec() throws, so the panel is never left inside the destroyed dialog.
    ~GiveBack() {
      for (auto& c : links) QObject::disconnect(c);
      panel->hide();
      panel->setParent(parent);
      if (parent && layout && index >= 0) {
        // A box layout gets the panel back at its old index; any other layout only appends it.
        if (auto* box = qobject_cast<QBoxLayout*>(layout))
          box->insertWidget(index, panel);
        else
          layout->addWidget(panel);
      }
      panel->hide();
    }
  } giveBack{panel, oldParent, oldLayout, oldIndex, links};

  dialog.adjustSize();
  if (owner) {
    QRect area = owner->window()->frameGeometry();
    dialog.move(area.center() - dialog.rect().center());
  }
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace quenby
