#pragma once
// Messages and confirmations for the user, as message boxes over a parent window.
#include <QPointer>
#include <QWidget>

#include "core/login_view.h"

namespace quenby {

class QtUi : public ILoginUi {
 public:
  explicit QtUi(QWidget* parent = nullptr) : parent_(parent) {}
  // The plain box, captioned with the application's title.
  void showMessage(const std::string& text) override;
  void messageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;
  bool confirm(const std::string& text, const std::string& caption) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace quenby
