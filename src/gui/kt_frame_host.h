#pragma once
// The host of the "FJCA_KT" signing frame over the software CA's KT controls.
//
//   TKTCAFrm& f = CreateKTCAFrm(panel, {.mainFrm = mainWindow})->frame();
#include <memory>

#include "gui/softca_frame_host.h"
#include "signing/kt_frame.h"

namespace quenby {

namespace softca {
class SoftKtSealControl;
class SoftKtSof;
}  // namespace softca

class KtFrameHost : public SoftCaFrameHost {
  Q_OBJECT
 public:
  // Throws ControlNotInstalled when the software CA is not configured.
  KtFrameHost(QWidget* hostPanel, SoftCaHostOptions options);
  ~KtFrameHost() override;

  TKTCAFrm& frame() { return *frame_; }
  softca::SoftKtSealControl& sealControl() { return *seal_; }

 private:
  std::unique_ptr<softca::SoftKtSealControl> seal_;
  std::unique_ptr<softca::SoftKtSof> sof_;
  std::unique_ptr<TKTCAFrm> frame_;
};

// Creates the host in the panel (name "KTCAFrm", filling the panel, shown), with the seal
// control's tool buttons set and its save dialogue off.
KtFrameHost* CreateKTCAFrm(QWidget* hostPanel, SoftCaHostOptions options = {});

}  // namespace quenby
