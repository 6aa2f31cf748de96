#include "gui/login_frames.h"

#include <stdexcept>

#include "gui/hrpt_frame_host.h"

namespace quenby {

namespace {

// The authorities whose controls this build has no frame for count as not installed.
[[noreturn]] void notInstalled(const std::string& caType) {
  throw std::runtime_error(caType + " 电子签章控件未安装");
}

}  // namespace

LoginFrames::~LoginFrames() { freeHrpt(); }

HrptFrameHost& LoginFrames::hrpt() {
  if (!hrpt_) hrpt_ = CreateHRPTFrm(panel_.data());
  return *hrpt_;
}

void LoginFrames::freeHrpt() {
  if (hrpt_) delete hrpt_.data();
}

std::string LoginFrames::hrptVersion() { return hrpt().frame().getversion(); }

void LoginFrames::prepareFrame(const std::string& caType) {
  if (caType == "HRPT") {
    hrpt();
    return;
  }
  freeHrpt();
  notInstalled(caType);
}

std::string LoginFrames::bjcaCarNo() { notInstalled("BJCA"); }

bool LoginFrames::readKey(const std::string& caType, std::string& serial, std::string& supplier) {
  if (caType != "HRPT") notInstalled(caType);
  return hrpt().frame().GetCarNoEx(serial, supplier);
}

std::string LoginFrames::checkKey(const std::string& caType, const std::string& pin) {
  if (caType != "HRPT") notInstalled(caType);
  return hrpt().frame().CheckKey(pin);
}

}  // namespace quenby
