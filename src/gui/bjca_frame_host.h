#pragma once
// The host of the "BJCA" signing frame over the software CA's BJCA controls.
#include <memory>

#include "gui/softca_frame_host.h"
#include "signing/bjca_frame.h"

namespace quenby {

namespace softca {
class SoftPdfOcx;
class SoftXtxApp;
}  // namespace softca

class BjcaFrameHost : public SoftCaFrameHost {
  Q_OBJECT
 public:
  // Throws ControlNotInstalled when the software CA is not configured.
  BjcaFrameHost(QWidget* hostPanel, SoftCaHostOptions options);
  ~BjcaFrameHost() override;

  TBJCAFrm& frame() { return *frame_; }
  softca::SoftPdfOcx& sealControl() { return *ocx_; }

 private:
  std::unique_ptr<softca::SoftPdfOcx> ocx_;
  std::unique_ptr<softca::SoftXtxApp> xtx_;
  std::unique_ptr<TBJCAFrm> frame_;
};

// Creates the host in the panel (name "BJCAFrm", filling the panel, shown).
BjcaFrameHost* CreateBJCAFrm(QWidget* hostPanel, SoftCaHostOptions options = {});

}  // namespace quenby
