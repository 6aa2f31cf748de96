#pragma once
// The signing frames of the login window, hosted in its panel: the "HRPT" frame made at every
// start to read the certificate client's version, and the frame of the server's authority
// for a certificate login. At most one frame per authority lives at a time; preparing one
// authority's frame frees the others'.
#include <QPointer>
#include <QWidget>

#include "controls/certificate_authority.h"
#include "core/login_view.h"

namespace quenby {

class HrptFrameHost;
class KtFrameHost;
class BjcaFrameHost;
class FjcaFrameHost;

class LoginFrames : public ILoginSigning {
 public:
  // ca: makes the frames' controls; nullptr: every frame fails to load.
  LoginFrames(QWidget* panel, ICertificateAuthority* ca) : panel_(panel), ca_(ca) {}
  ~LoginFrames() override;

  std::string hrptVersion() override;
  void prepareFrame(const Authority& ca) override;
  std::string bjcaCarNo() override;
  bool readKey(const Authority& ca, std::string& serial, std::string& supplier) override;
  std::string checkKey(const Authority& ca, const std::string& pin) override;

 private:
  // Each created when absent.
  HrptFrameHost& hrpt();
  KtFrameHost& kt();
  BjcaFrameHost& bjca();
  FjcaFrameHost& fjca();
  // Frees every frame but the one of that authority (None frees all).
  void freeOthers(Authority::Kind keep);

  QPointer<QWidget> panel_;
  ICertificateAuthority* ca_;
  QPointer<HrptFrameHost> hrpt_;
  QPointer<KtFrameHost> kt_;
  QPointer<BjcaFrameHost> bjca_;
  QPointer<FjcaFrameHost> fjca_;
};

}  // namespace quenby
