#include "gui/hosted_frames.h"

#include <QWidget>

#include "gui/hrpt_frame_host.h"
#include "gui/kt_frame_host.h"
#include "workspace/frame_adapter.h"

namespace quenby {

HostedFrames::HostedFrames(QWidget* hostPanel, HostedFrameOptions options)
    : panel_(hostPanel), options_(std::move(options)) {}

HostedFrames::~HostedFrames() {
  freeHrpt();
  freeKt();
}

void HostedFrames::freeHrpt() {
  delete hrpt_;
  hrpt_ = nullptr;
}

void HostedFrames::freeKt() {
  delete kt_;
  kt_ = nullptr;
}

void HostedFrames::freeAll() {
  freeHrpt();
  freeKt();
}

void HostedFrames::ensure(const Authority& ca) {
  if (ca == Authority::Hrpt) {
    if (!hrpt_) {
      HrptHostOptions o;
      o.mainFrm = options_.mainFrm;
      o.ca = options_.ca;
      o.messageSink = options_.messageSink;
      o.pinSource = options_.pinSource;
      o.certificateChooser = options_.certificateChooser;
      hrpt_ = CreateHRPTFrm(panel_, o);
    }
  } else if (ca == Authority::Kt) {
    if (!kt_) {
      SoftCaHostOptions o;
      o.mainFrm = options_.mainFrm;
      o.ca = options_.ca;
      o.messageSink = options_.messageSink;
      o.pinSource = options_.pinSource;
      o.certificateChooser = options_.certificateChooser;
      kt_ = CreateKTCAFrm(panel_, o);
    }
  } else {
    return;
  }
  IReviewFrame* f = frame(ca);
  f->closeDocuments();
  f->setHint("");
}

void HostedFrames::prepare(const Authority& ca, const std::string& environmentVersion) {
  if (ca == Authority::Hrpt)
    freeKt();
  else if (ca == Authority::Kt)
    freeHrpt();
  else
    return;
  ensure(ca);
  signingFrame(ca)->enableSealTools(true);
  signingFrame(ca)->setBusinessName(environmentVersion);
}

void HostedFrames::recreate(const Authority& ca, const std::string& environmentVersion) {
  if (ca == Authority::Hrpt)
    freeHrpt();
  else if (ca == Authority::Kt)
    freeKt();
  else
    return;
  ensure(ca);
  signingFrame(ca)->setBusinessName(environmentVersion);
}

void HostedFrames::close(const Authority& ca) {
  if (IReviewFrame* f = frame(ca)) {
    f->closeDocuments();
    f->setHint("");
  }
}

SigningFrame* HostedFrames::signingFrame(const Authority& ca) const {
  if (ca == Authority::Hrpt && hrpt_) return &hrpt_->frame();
  if (ca == Authority::Kt && kt_) return &kt_->frame();
  return nullptr;
}

IReviewFrame* HostedFrames::frame(const Authority& ca) {
  if (!signingFrame(ca)) return nullptr;
  std::unique_ptr<FrameAdapter>& a = adapters_[ca.kind()];
  if (!a) a = std::make_unique<FrameAdapter>([this, kind = ca.kind()] { return signingFrame(kind); });
  return a.get();
}

}  // namespace quenby
