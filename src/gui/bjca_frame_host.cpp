#include "gui/bjca_frame_host.h"

#include "gui/seal_pdf_view.h"
#include "platform/softca/soft_bjca_controls.h"

namespace quenby {

BjcaFrameHost::BjcaFrameHost(QWidget* hostPanel, SoftCaHostOptions options)
    : SoftCaFrameHost(hostPanel, std::move(options), TBJCAFrm::FrameName) {
  ocx_ = std::make_unique<softca::SoftPdfOcx>(session());
  xtx_ = std::make_unique<softca::SoftXtxApp>(session());
  ocx_->SetViewport(view());
  attachView(&ocx_->viewportOwner());
  BjcaFrameParts parts;
  parts.PDFOcx1 = ocx_.get();
  parts.XTXApp1 = xtx_.get();
  parts.ui = this;
  frame_ = std::make_unique<TBJCAFrm>(parts);
}

BjcaFrameHost::~BjcaFrameHost() {
  frame_.reset();
  attachView(nullptr);
  ocx_->SetViewport(nullptr);
}

BjcaFrameHost* CreateBJCAFrm(QWidget* hostPanel, SoftCaHostOptions options) {
  auto* host = new BjcaFrameHost(hostPanel, std::move(options));
  placeFrameHost(hostPanel, host);
  return host;
}

}  // namespace quenby
