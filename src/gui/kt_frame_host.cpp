/*
 * Builds the KT signing frame's host on the shared SoftCaFrameHost base. It attaches the
 * authority's KT controls, then hands their seal control and SOF, this host as the UI, the main
 * form and any hardware info to a TKTCAFrm.
 */
#include "gui/kt_frame_host.h"

#include "core/fingerprint.h"
#include "gui/seal_pdf_view.h"

namespace quenby {

KtFrameHost::KtFrameHost(QWidget* hostPanel, SoftCaHostOptions options)
    : SoftCaFrameHost(hostPanel, std::move(options), TKTCAFrm::FrameName) {
  controls_ = authority().CreateKtControls(*this);
  attachControls(controls_.get());
  KtFrameParts parts;
  parts.KTSEDocAxEx1 = &controls_->SealControl();
  parts.KTSOF1 = &controls_->Sof();
  parts.ui = this;
  parts.mainFrm = this->options().mainFrm;
  // Overrides the parts' default only when the options supply one.
  if (this->options().hardwareInfo) parts.hardwareInfo = this->options().hardwareInfo;
  frame_ = std::make_unique<TKTCAFrm>(std::move(parts));
}

KtFrameHost::~KtFrameHost() {
  // The frame is dropped before the controls are detached, because it holds references into them.
  frame_.reset();
  attachControls(nullptr);
}

KtFrameHost* CreateKTCAFrm(QWidget* hostPanel, SoftCaHostOptions options) {
  auto* host = new KtFrameHost(hostPanel, std::move(options));
  placeFrameHost(hostPanel, host);
  // Run after placement, on the finished frame.
  host->frame().SetToolButtonVis();
  host->frame().DelSaveDlg(true);
  return host;
}

}  // namespace quenby
