#include "gui/login_frames.h"

#include <stdexcept>

#if __has_include("gui/hrpt_frame_host.h")
#include "gui/hrpt_frame_host.h"
#define QUENBY_HAVE_HRPT_HOST 1
#else
#define QUENBY_HAVE_HRPT_HOST 0
#endif

namespace quenby {

namespace {

// The authorities whose controls this build has no frame for count as not installed.
[[noreturn]] void notInstalled(const std::string& caType) {
  throw std::runtime_error(caType + " 电子签章控件未安装");
}

}  // namespace

LoginFrames::~LoginFrames() { freeHrpt(); }

#if QUENBY_HAVE_HRPT_HOST
HrptFrameHost& LoginFrames::hrpt() {
  if (!hrpt_) hrpt_ = CreateHRPTFrm(panel_.data());
  return *hrpt_;
}

void LoginFrames::freeHrpt() {
  if (hrpt_) delete hrpt_.data();
}

std::string LoginFrames::hrptVersion() { return hrpt().frame().getversion(); }
#else
// A build without the HRPT frame's host: its control counts as not installed.
HrptFrameHost& LoginFrames::hrpt() { notInstalled("HRPT"); }
void LoginFrames::freeHrpt() {}
std::string LoginFrames::hrptVersion() { notInstalled("HRPT"); }
#endif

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
#if QUENBY_HAVE_HRPT_HOST
  return hrpt().frame().GetCarNoEx(serial, supplier);
#else
  (void)serial;
  (void)supplier;
  notInstalled(caType);
#endif
}

std::string LoginFrames::checkKey(const std::string& caType, const std::string& pin) {
  if (caType != "HRPT") notInstalled(caType);
#if QUENBY_HAVE_HRPT_HOST
  return hrpt().frame().CheckKey(pin);
#else
  (void)pin;
  notInstalled(caType);
#endif
}

}  // namespace quenby
