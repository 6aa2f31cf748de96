/*
 * Builds the BJCA signing frame inside a SoftCaFrameHost. The authority supplies the BJCA
 * controls, and TBJCAFrm receives their PDF and XTX parts by pointer. Teardown reverses this: the
 * frame goes first, then the host detaches the controls.
 */
#include "gui/bjca_frame_host.h"

#include "gui/seal_pdf_view.h"

namespace quenby {

BjcaFrameHost::BjcaFrameHost(QWidget* hostPanel, SoftCaHostOptions options)
    : SoftCaFrameHost(hostPanel, std::move(options), TBJCAFrm::FrameName) {
  controls_ = authority().CreateBjcaControls(*this);
  attachControls(controls_.get());
  BjcaFrameParts parts;
  parts.PDFOcx1 = &controls_->PdfOcx();
  parts.XTXApp1 = &controls_->XtxApp();
  parts.ui = this;
  parts.mainFrm = this->options().mainFrm;
  frame_ = std::make_unique<TBJCAFrm>(parts);
}

BjcaFrameHost::~BjcaFrameHost() {
  frame_.reset();
  attachControls(nullptr);
}

BjcaFrameHost* CreateBJCAFrm(QWidget* hostPanel, SoftCaHostOptions options) {
  auto* host = new BjcaFrameHost(hostPanel, std::move(options));
  // placeFrameHost puts the new host into the panel; the caller receives the pointer.
  placeFrameHost(hostPanel, host);
  return host;
}

}  // namespace quenby
