#include "gui/login_frames.h"

#include <stdexcept>

#include "gui/bjca_frame_host.h"
#include "gui/fjca_frame_host.h"
#include "gui/hrpt_frame_host.h"
#include "gui/kt_frame_host.h"

namespace quenby {

namespace {

// Key reading and the PIN check belong to the "HRPT" and "FJCA_KT" frames only.
[[noreturn]] void noKeyCheck(const std::string& caType) {
  throw std::logic_error("the " + caType + " frame reads no key");
}

template <typename Host>
void freeHost(QPointer<Host>& host) {
  if (host) delete host.data();
}

}  // namespace

LoginFrames::~LoginFrames() { freeOthers(""); }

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

void LoginFrames::freeOthers(const std::string& caType) {
  if (caType != "HRPT") freeHost(hrpt_);
  if (caType != "FJCA_KT") freeHost(kt_);
  if (caType != "BJCA") freeHost(bjca_);
  if (caType != "FJCA") freeHost(fjca_);
}

std::string LoginFrames::hrptVersion() { return hrpt().frame().getversion(); }

void LoginFrames::prepareFrame(const std::string& caType) {
  freeOthers(caType);
  if (caType == "HRPT")
    hrpt();
  else if (caType == "FJCA_KT")
    kt();
  else if (caType == "BJCA")
    bjca();
  else if (caType == "FJCA")
    fjca();
}

std::string LoginFrames::bjcaCarNo() { return bjca().frame().GetCarNo(); }

bool LoginFrames::readKey(const std::string& caType, std::string& serial, std::string& supplier) {
  if (caType == "HRPT") return hrpt().frame().GetCarNoEx(serial, supplier);
  if (caType == "FJCA_KT") return kt().frame().GetCarNoEx(serial, supplier);
  noKeyCheck(caType);
}

std::string LoginFrames::checkKey(const std::string& caType, const std::string& pin) {
  if (caType == "HRPT") return hrpt().frame().CheckKey(pin);
  if (caType == "FJCA_KT") return kt().frame().CheckKey(pin);
  noKeyCheck(caType);
}

}  // namespace quenby
