#pragma once
// The signing frames of the login window, hosted in its panel: the "HRPT" frame made at every
// start to read the certificate client's version, and the frame of the server's authority
// for a certificate login. At most one frame per authority lives at a time.
#include <QPointer>
#include <QWidget>

#include "core/login_view.h"

namespace quenby {

class HrptFrameHost;

class LoginFrames : public ILoginSigning {
 public:
  explicit LoginFrames(QWidget* panel) : panel_(panel) {}
  ~LoginFrames() override;

  std::string hrptVersion() override;
  void prepareFrame(const std::string& caType) override;
  std::string bjcaCarNo() override;
  bool readKey(const std::string& caType, std::string& serial, std::string& supplier) override;
  std::string checkKey(const std::string& caType, const std::string& pin) override;

 private:
  HrptFrameHost& hrpt();  // created when absent
  void freeHrpt();

  QPointer<QWidget> panel_;
  QPointer<HrptFrameHost> hrpt_;
};

}  // namespace quenby
