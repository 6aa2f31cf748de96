#pragma once
// The fonts of the workspace's dialogs: "Tahoma" 11 px for the window, "宋体" for trees and lists.
#include <QFont>
#include <QWidget>

namespace quenby {

inline QFont songtiFont(int pixels) {
  QFont f(QString::fromUtf8("宋体"));
  f.setPixelSize(pixels);
  return f;
}

inline void setDialogFont(QWidget* dialog) {
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(11);
  dialog->setFont(tahoma);
}

}  // namespace quenby
