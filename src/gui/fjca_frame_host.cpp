#include "gui/fjca_frame_host.h"

#include "gui/seal_pdf_view.h"
#include "platform/softca/soft_fjca_controls.h"

namespace quenby {

FjcaFrameHost::FjcaFrameHost(QWidget* hostPanel, SoftCaHostOptions options)
    : SoftCaFrameHost(hostPanel, std::move(options), TFJCAFrm::FrameName) {
  reader_ = std::make_unique<softca::SoftPdfReader>(session());
  fun_ = std::make_unique<softca::SoftFjcaFun>(session());
  reader_->SetViewport(view());
  attachView(&reader_->viewportOwner());
  FjcaFrameParts parts;
  parts.PDFReader1 = reader_.get();
  parts.FJCA = fun_.get();
  frame_ = std::make_unique<TFJCAFrm>(parts);
}

FjcaFrameHost::~FjcaFrameHost() {
  frame_.reset();
  attachView(nullptr);
  reader_->SetViewport(nullptr);
}

FjcaFrameHost* CreateFJCAFrm(QWidget* hostPanel, SoftCaHostOptions options) {
  auto* host = new FjcaFrameHost(hostPanel, std::move(options));
  placeFrameHost(hostPanel, host);
  return host;
}

}  // namespace quenby
