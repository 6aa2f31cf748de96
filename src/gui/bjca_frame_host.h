#pragma once
// The host of the "BJCA" signing frame over the certificate authority's BJCA controls.
#include <memory>

#include "gui/softca_frame_host.h"
#include "signing/bjca_frame.h"

namespace quenby {

class BjcaFrameHost : public SoftCaFrameHost {
  Q_OBJECT
 public:
  // Throws ControlNotInstalled when the certificate authority is missing or not configured.
  BjcaFrameHost(QWidget* hostPanel, SoftCaHostOptions options);
  ~BjcaFrameHost() override;

  TBJCAFrm& frame() { return *frame_; }
  IBjcaControls& controls() { return *controls_; }

 private:
  std::unique_ptr<IBjcaControls> controls_;
  std::unique_ptr<TBJCAFrm> frame_;
};

// Creates the host in the panel (name "BJCAFrm", filling the panel, shown).
BjcaFrameHost* CreateBJCAFrm(QWidget* hostPanel, SoftCaHostOptions options = {});

}  // namespace quenby
