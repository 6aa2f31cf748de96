#pragma once
// TFormcode: the modal window "加密授权码" that shows the QR code of the phone authorisation.
#include <QDialog>
#include <memory>
#include <string>

#include "signing/frame_ui.h"

class QLabel;

namespace quenby {

class TFormcode : public QDialog {
  Q_OBJECT
 public:
  // Loads the picture when the file exists; otherwise the window opens empty.
  TFormcode(const QString& picturePath, QWidget* owner);
  QLabel* Image1 = nullptr;
};

// The window as the frame sees it.
class QrCodeWindow : public IQrCodeWindow {
 public:
  QrCodeWindow(const std::string& picturePath, QWidget* owner);
  ~QrCodeWindow() override;
  void ShowModal() override;
  void Close() override;
  bool Showing() const override;
  TFormcode* widget() const { return form_; }

 private:
  TFormcode* form_;
  bool running_ = false;
};

}  // namespace quenby
