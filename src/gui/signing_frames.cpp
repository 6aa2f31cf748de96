#include "gui/signing_frames.h"

namespace quenby {

namespace {
const char* const kCodes[] = {"BJCA", "HRPT", "FJCA_KT", "FJCA"};
}

SigningFrames::SigningFrames(QWidget* hostPanel, ISealCallbacks* callbacks, ICertificateAuthority* ca)
    : panel_(hostPanel), callbacks_(callbacks), ca_(ca) {}

SigningFrames::~SigningFrames() { freeAll(); }

void SigningFrames::freeAll() {
  for (const char* ca : kCodes) free(ca);
}

FrameSlots SigningFrames::frameSlots() const {
  FrameSlots s;
  if (hrpt_) s.hrpt = &hrpt_->frame();
  if (kt_) s.kt = &kt_->frame();
  if (bjca_) s.bjca = &bjca_->frame();
  if (fjca_) s.fjca = &fjca_->frame();
  return s;
}

QWidget* SigningFrames::host(const std::string& ca) const {
  if (ca == "HRPT") return hrpt_;
  if (ca == "FJCA_KT") return kt_;
  if (ca == "BJCA") return bjca_;
  if (ca == "FJCA") return fjca_;
  return nullptr;
}

void SigningFrames::keepOnly(const std::string& ca) {
  if (!host(ca) && ca != "HRPT" && ca != "FJCA_KT" && ca != "BJCA" && ca != "FJCA") return;
  for (const char* other : kCodes)
    if (ca != other) free(other);
  create(ca);
}

void SigningFrames::create(const std::string& ca) {
  if (host(ca)) return;
  if (ca == "HRPT") {
    HrptHostOptions o;
    o.ca = ca_;
    o.mainFrm = callbacks_;
    hrpt_ = CreateHRPTFrm(panel_, o);
  } else {
    SoftCaHostOptions o;
    o.ca = ca_;
    o.mainFrm = callbacks_;
    if (ca == "FJCA_KT") kt_ = CreateKTCAFrm(panel_, o);
    else if (ca == "BJCA") bjca_ = CreateBJCAFrm(panel_, o);
    else if (ca == "FJCA") fjca_ = CreateFJCAFrm(panel_, o);
  }
}

void SigningFrames::free(const std::string& ca) {
  QWidget* h = host(ca);
  if (!h) return;
  h->hide();
  delete h;  // the QPointer clears itself
}

void SigningFrames::recreate(const std::string& ca) {
  free(ca);
  create(ca);
}

void SigningFrames::closeDocuments(const std::string& ca) {
  if (!host(ca)) return;
  OutlineFrame(ca, frameSlots()).closeAndForget();
}

}  // namespace quenby
