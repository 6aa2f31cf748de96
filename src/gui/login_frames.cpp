#include "gui/login_frames.h"

#include <stdexcept>

#include "gui/bjca_frame_host.h"
#include "gui/fjca_frame_host.h"
#include "gui/hrpt_frame_host.h"
#include "gui/kt_frame_host.h"

namespace quenby {

namespace {

// Key reading and the PIN check belong to the "HRPT" and "FJCA_KT" frames only.
[[noreturn]] void noKeyCheck(const Authority& ca) {
  throw std::logic_error("the " + ca.code() + " frame reads no key");
}

template <typename Host>
void freeHost(QPointer<Host>& host) {
  if (host) delete host.data();
}

}  // namespace

LoginFrames::~LoginFrames() { freeOthers(Authority::None); }

HrptFrameHost& LoginFrames::hrpt() {
  if (!hrpt_) hrpt_ = CreateHRPTFrm(panel_.data(), {.ca = ca_});
  return *hrpt_;
}

KtFrameHost& LoginFrames::kt() {
  if (!kt_) kt_ = CreateKTCAFrm(panel_.data(), {.ca = ca_});
  return *kt_;
}

BjcaFrameHost& LoginFrames::bjca() {
  if (!bjca_) bjca_ = CreateBJCAFrm(panel_.data(), {.ca = ca_});
  return *bjca_;
}

FjcaFrameHost& LoginFrames::fjca() {
  if (!fjca_) fjca_ = CreateFJCAFrm(panel_.data(), {.ca = ca_});
  return *fjca_;
}

void LoginFrames::freeOthers(Authority::Kind keep) {
  if (keep != Authority::Hrpt) freeHost(hrpt_);
  if (keep != Authority::Kt) freeHost(kt_);
  if (keep != Authority::Bjca) freeHost(bjca_);
  if (keep != Authority::Fjca) freeHost(fjca_);
}

std::string LoginFrames::hrptVersion() { return hrpt().frame().getversion(); }

void LoginFrames::prepareFrame(const Authority& ca) {
  freeOthers(ca.kind());
  if (ca == Authority::Hrpt)
    hrpt();
  else if (ca == Authority::Kt)
    kt();
  else if (ca == Authority::Bjca)
    bjca();
  else if (ca == Authority::Fjca)
    fjca();
}

std::string LoginFrames::bjcaCarNo() { return bjca().frame().GetCarNo(); }

bool LoginFrames::readKey(const Authority& ca, std::string& serial, std::string& supplier) {
  if (ca == Authority::Hrpt) return hrpt().frame().GetCarNoEx(serial, supplier);
  if (ca == Authority::Kt) return kt().frame().GetCarNoEx(serial, supplier);
  noKeyCheck(ca);
}

std::string LoginFrames::checkKey(const Authority& ca, const std::string& pin) {
  if (ca == Authority::Hrpt) return hrpt().frame().CheckKey(pin);
  if (ca == Authority::Kt) return kt().frame().CheckKey(pin);
  noKeyCheck(ca);
}

}  // namespace quenby
