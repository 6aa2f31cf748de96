#include "gui/qt_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace quenby {

namespace {

QMessageBox::Icon qtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    default:
      return QMessageBox::NoIcon;
  }
}

QString applicationTitle() {
  QString t = QGuiApplication::applicationDisplayName();
  return t.isEmpty() ? QCoreApplication::applicationName() : t;
}

}  // namespace

void QtUi::showMessage(const std::string& text) { messageBox(text, applicationTitle().toStdString(), MessageIcon::None); }

void QtUi::messageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
  QMessageBox box(qtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                  parent_.data());
  box.setTextFormat(Qt::PlainText);  // texts often come from the server
  box.exec();
}

bool QtUi::confirm(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok | QMessageBox::Cancel, parent_.data());
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Ok)->setText(QString::fromUtf8("确定"));
  box.button(QMessageBox::Cancel)->setText(QString::fromUtf8("取消"));
  return box.exec() == QMessageBox::Ok;
}

}  // namespace quenby
