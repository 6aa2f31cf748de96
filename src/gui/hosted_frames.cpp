#include "gui/hosted_frames.h"

#include <QWidget>

#include "gui/hrpt_frame_host.h"
#include "gui/kt_frame_host.h"

namespace quenby {

class HostedFrames::HrptAdapter : public IReviewFrame {
 public:
  explicit HrptAdapter(THRPTFrm& f) : f_(f) {}
  void closeDocuments() override { f_.CloseAll(); }
  void open(const std::string& file) override { f_.Open(file); }
  std::string hint() const override { return f_.GetHint(); }
  void setHint(const std::string& hint) override { f_.SetHint(hint); }
  void enableSealTools(bool on) override { f_.EnableToolsmenu(on ? 1 : 0); }
  // The "HRPT" frame stamps the document it shows.
  int waterMark(const std::string&, const std::string& t1, const std::string& t2) override {
    return f_.WaterMark(t1, t2);
  }
  void setPriceFile(const std::string& file) override { f_.SetPriceFile(file); }
  bool currentPosition(std::string& position, int& page) override { return f_.GetStartXY(position, page); }
  void showPosition(const std::string& position) override { f_.SetCoordinate(position); }

 private:
  THRPTFrm& f_;
};

class HostedFrames::KtAdapter : public IReviewFrame {
 public:
  explicit KtAdapter(TKTCAFrm& f) : f_(f) {}
  void closeDocuments() override { f_.CloseDocument(); }
  void open(const std::string& file) override { f_.loadPDFDocument(file); }
  std::string hint() const override { return f_.GetHint(); }
  void setHint(const std::string& hint) override { f_.SetHint(hint); }
  void enableSealTools(bool on) override { f_.EnableToolsmenu(on ? 1 : 0); }
  int waterMark(const std::string& file, const std::string& t1, const std::string& t2) override {
    return f_.WaterMark(file, t1, t2);
  }
  void setPriceFile(const std::string& file) override { f_.SetPriceFile(file); }
  bool currentPosition(std::string& position, int& page) override { return f_.GetStartXY(position, page); }
  void showPosition(const std::string& position) override { f_.GoToPdfPos(position); }

 private:
  TKTCAFrm& f_;
};

HostedFrames::HostedFrames(QWidget* hostPanel, HostedFrameOptions options)
    : panel_(hostPanel), options_(std::move(options)) {}

HostedFrames::~HostedFrames() {
  freeHrpt();
  freeKt();
}

void HostedFrames::freeHrpt() {
  hrptAdapter_.reset();
  delete hrpt_;
  hrpt_ = nullptr;
}

void HostedFrames::freeKt() {
  ktAdapter_.reset();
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
      hrptAdapter_ = std::make_unique<HrptAdapter>(hrpt_->frame());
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
      ktAdapter_ = std::make_unique<KtAdapter>(kt_->frame());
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
  frame(ca)->enableSealTools(true);
  if (ca == Authority::Hrpt && !environmentVersion.empty()) {
    hrpt_->frame().setqzsz(environmentVersion);
    hrpt_->frame().SetBussName(environmentVersion);
  }
}

void HostedFrames::recreate(const Authority& ca, const std::string& environmentVersion) {
  if (ca == Authority::Hrpt)
    freeHrpt();
  else if (ca == Authority::Kt)
    freeKt();
  else
    return;
  ensure(ca);
  if (ca == Authority::Hrpt && !environmentVersion.empty()) {
    hrpt_->frame().setqzsz(environmentVersion);
    hrpt_->frame().SetBussName(environmentVersion);
  }
}

void HostedFrames::close(const Authority& ca) {
  if (IReviewFrame* f = frame(ca)) {
    f->closeDocuments();
    f->setHint("");
  }
}

IReviewFrame* HostedFrames::frame(const Authority& ca) {
  if (ca == Authority::Hrpt) return hrptAdapter_.get();
  if (ca == Authority::Kt) return ktAdapter_.get();
  return nullptr;
}

}  // namespace quenby
