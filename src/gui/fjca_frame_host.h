#pragma once
// The host of the "FJCA" signing frame over the certificate authority's FJCA controls.
#include <memory>

#include "gui/softca_frame_host.h"
#include "signing/fjca_frame.h"

namespace quenby {

class FjcaFrameHost : public SoftCaFrameHost {
  Q_OBJECT
 public:
  // Throws ControlNotInstalled when the certificate authority is missing or not configured.
  FjcaFrameHost(QWidget* hostPanel, SoftCaHostOptions options);
  ~FjcaFrameHost() override;

  TFJCAFrm& frame() { return *frame_; }
  IFjcaControls& controls() { return *controls_; }

 private:
  std::unique_ptr<IFjcaControls> controls_;
  std::unique_ptr<TFJCAFrm> frame_;
};

// Creates the host in the panel (name "FJCAFrm", filling the panel, shown).
FjcaFrameHost* CreateFJCAFrm(QWidget* hostPanel, SoftCaHostOptions options = {});

}  // namespace quenby
