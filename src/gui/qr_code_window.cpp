/*
 * Shows a picture file in a fixed-size modal dialog and drives it through the frame's window
 * interface: ShowModal blocks in the dialog's exec, Close rejects a visible dialog so that exec
 * returns, and Showing is true only while that exec runs with the dialog visible.
 */
#include "gui/qr_code_window.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>

namespace quenby {

TFormcode::TFormcode(const QString& picturePath, QWidget* owner) : QDialog(owner) {
  setObjectName("Formcode");
  setWindowTitle(QStringLiteral("加密授权码"));
  setModal(true);
  // 454 x 471 outside; the picture 401 x 401 at 24, 16.
  setFixedSize(438, 432);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(24, 16, 401, 401);
  Image1->setScaledContents(true);
  if (QFileInfo::exists(picturePath)) Image1->setPixmap(QPixmap(picturePath));
}

QrCodeWindow::QrCodeWindow(const std::string& picturePath, QWidget* owner)
    : form_(new TFormcode(QString::fromStdString(picturePath), owner)) {}

QrCodeWindow::~QrCodeWindow() { delete form_; }

void QrCodeWindow::ShowModal() {
  running_ = true;
  form_->exec();
  running_ = false;
}

void QrCodeWindow::Close() {
  if (form_->isVisible()) form_->reject();
}

bool QrCodeWindow::Showing() const { return running_ && form_->isVisible(); }

}  // namespace quenby
