#include "gui/kt_frame_host.h"

#include "core/fingerprint.h"
#include "gui/seal_pdf_view.h"
#include "platform/softca/soft_kt_controls.h"

namespace quenby {

KtFrameHost::KtFrameHost(QWidget* hostPanel, SoftCaHostOptions options)
    : SoftCaFrameHost(hostPanel, std::move(options), TKTCAFrm::FrameName) {
  seal_ = std::make_unique<softca::SoftKtSealControl>(session());
  sof_ = std::make_unique<softca::SoftKtSof>(session());
  seal_->SetViewport(view());
  attachView(&seal_->viewportOwner());
  KtFrameParts parts;
  parts.KTSEDocAxEx1 = seal_.get();
  parts.KTSOF1 = sof_.get();
  parts.ui = this;
  parts.mainFrm = this->options().mainFrm;
  if (this->options().hardwareInfo) parts.hardwareInfo = this->options().hardwareInfo;
  frame_ = std::make_unique<TKTCAFrm>(std::move(parts));
}

KtFrameHost::~KtFrameHost() {
  frame_.reset();
  attachView(nullptr);
  seal_->SetViewport(nullptr);
}

KtFrameHost* CreateKTCAFrm(QWidget* hostPanel, SoftCaHostOptions options) {
  auto* host = new KtFrameHost(hostPanel, std::move(options));
  placeFrameHost(hostPanel, host);
  host->frame().SetToolButtonVis();
  host->frame().DelSaveDlg(true);
  return host;
}

}  // namespace quenby
