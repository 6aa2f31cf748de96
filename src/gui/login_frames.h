#pragma once
// The signing frames of the login window, hosted in its panel: the "HRPT" frame made at every
// start to read the certificate client's version, and the frame of the server's authority
// for a certificate login. At most one frame per authority lives at a time; preparing one
// authority's frame frees the others'.
#include <QWidget>

#include "controls/certificate_authority.h"
#include "core/login_view.h"
#include "gui/frame_holder.h"

namespace quenby {

class LoginFrames : public ILoginSigning {
 public:
  // ca: makes the frames' controls; nullptr: every frame fails to load.
  LoginFrames(QWidget* panel, ICertificateAuthority* ca) : frames_(panel, {.ca = ca}) {}

  std::string hrptVersion() override;
  void prepareFrame(const Authority& ca) override;
  std::string bjcaCarNo() override;
  bool readKey(const Authority& ca, std::string& serial, std::string& supplier) override;
  std::string checkKey(const Authority& ca, const std::string& pin) override;

 private:
  FrameHolder frames_;
};

}  // namespace quenby
