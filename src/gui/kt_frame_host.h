#pragma once
// The host of the "FJCA_KT" signing frame over the certificate authority's KT controls.
//
//   TKTCAFrm& f = CreateKTCAFrm(panel, {.mainFrm = mainWindow})->frame();
#include <memory>

#include "gui/softca_frame_host.h"
#include "signing/kt_frame.h"

namespace quenby {

class KtFrameHost : public SoftCaFrameHost {
  Q_OBJECT
 public:
  // Throws ControlNotInstalled when the certificate authority is missing or not configured.
  KtFrameHost(QWidget* hostPanel, SoftCaHostOptions options);
  ~KtFrameHost() override;

  TKTCAFrm& frame() { return *frame_; }
  IKtControls& controls() { return *controls_; }

 private:
  std::unique_ptr<IKtControls> controls_;
  std::unique_ptr<TKTCAFrm> frame_;
};

// Creates the host in the panel (name "KTCAFrm", filling the panel, shown), with the seal
// control's tool buttons set and its save dialogue off.
KtFrameHost* CreateKTCAFrm(QWidget* hostPanel, SoftCaHostOptions options = {});

}  // namespace quenby
