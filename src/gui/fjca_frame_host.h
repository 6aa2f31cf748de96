#pragma once
// The host of the "FJCA" signing frame over the software CA's FJCA controls.
#include <memory>

#include "gui/softca_frame_host.h"
#include "signing/fjca_frame.h"

namespace quenby {

namespace softca {
class SoftPdfReader;
class SoftFjcaFun;
}  // namespace softca

class FjcaFrameHost : public SoftCaFrameHost {
  Q_OBJECT
 public:
  // Throws ControlNotInstalled when the software CA is not configured.
  FjcaFrameHost(QWidget* hostPanel, SoftCaHostOptions options);
  ~FjcaFrameHost() override;

  TFJCAFrm& frame() { return *frame_; }
  softca::SoftPdfReader& sealControl() { return *reader_; }

 private:
  std::unique_ptr<softca::SoftPdfReader> reader_;
  std::unique_ptr<softca::SoftFjcaFun> fun_;
  std::unique_ptr<TFJCAFrm> frame_;
};

// Creates the host in the panel (name "FJCAFrm", filling the panel, shown).
FjcaFrameHost* CreateFJCAFrm(QWidget* hostPanel, SoftCaHostOptions options = {});

}  // namespace quenby
