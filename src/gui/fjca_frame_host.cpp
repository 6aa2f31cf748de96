/*
 * Builds the FJCA signing frame inside a soft-CA host. The certificate authority makes the FJCA
 * controls with this host as their prompt, the host adopts them as its controls, and the frame is
 * assembled from the controls' PDF reader and functions plus the main window's seal callbacks.
 * Teardown undoes these steps in reverse order.
 */
#include "gui/fjca_frame_host.h"

#include "gui/seal_pdf_view.h"

namespace quenby {

FjcaFrameHost::FjcaFrameHost(QWidget* hostPanel, SoftCaHostOptions options)
    : SoftCaFrameHost(hostPanel, std::move(options), TFJCAFrm::FrameName) {
  // Throws out of the constructor when the authority cannot make the controls, before anything is
  // attached.
  controls_ = authority().CreateFjcaControls(*this);
  attachControls(controls_.get());
  FjcaFrameParts parts;
  parts.PDFReader1 = &controls_->PdfReader();
  parts.FJCA = &controls_->Functions();
  parts.mainFrm = this->options().mainFrm;
  frame_ = std::make_unique<TFJCAFrm>(parts);
}

FjcaFrameHost::~FjcaFrameHost() {
  // The frame is dropped first because its parts point into controls_, and only then are the
  // controls detached from the host.
  frame_.reset();
  attachControls(nullptr);
}

FjcaFrameHost* CreateFJCAFrm(QWidget* hostPanel, SoftCaHostOptions options) {
  auto* host = new FjcaFrameHost(hostPanel, std::move(options));
  placeFrameHost(hostPanel, host);
  return host;
}

}  // namespace quenby
