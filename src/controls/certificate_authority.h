#pragma once
// The certificate authority behind the signing frames: it makes the controls of one frame.
// The program's wiring builds one (the software CA) and hands it to the frame hosts, which
// only ever see these interfaces; tests hand in theirs.
#include <memory>

#include "controls/bjca_controls.h"
#include "controls/controls.h"
#include "controls/fjca_controls.h"
#include "controls/kt_controls.h"
#include "controls/seal_viewport.h"
#include "controls/softca_prompt.h"

namespace quenby {

// The controls of one frame, made and freed together. The frame host keeps them exactly as
// long as its frame and detaches its viewport (SetViewport(nullptr)) before freeing them.
class IFrameControls {
 public:
  virtual ~IFrameControls() = default;
  // The window that shows the seal control's document; nullptr: none.
  virtual void SetViewport(softca::ISealViewport* viewport) = 0;
  // Where that window reports clicks on tools and on seals.
  virtual softca::ISealViewportOwner& ViewportOwner() = 0;
};

// "HRPT": the seal application, the certificate client and its asynchronous events.
class IHrptControls : public IFrameControls {
 public:
  virtual ISPApplication& SPApplication() = 0;
  virtual IRSCertSafe& CertSafe() = 0;
  virtual IRSAsync& Async() = 0;
};

// "FJCA_KT": the seal document control and the certificate functions.
class IKtControls : public IFrameControls {
 public:
  virtual IKTSEDocAxEx& SealControl() = 0;
  virtual IKTSOF& Sof() = 0;
};

// "BJCA": the PDF seal control and the certificate application.
class IBjcaControls : public IFrameControls {
 public:
  virtual IPDFOcx& PdfOcx() = 0;
  virtual IXTXApp& XtxApp() = 0;
};

// "FJCA": the PDF reader control and the authority's functions.
class IFjcaControls : public IFrameControls {
 public:
  virtual IPDFReader& PdfReader() = 0;
  virtual IFJCA_FUN_GT& Functions() = 0;
};

class ICertificateAuthority {
 public:
  virtual ~ICertificateAuthority() = default;
  // Each throws ControlNotInstalled when the authority is not installed or not configured.
  // The controls ask for PINs and certificates and show their own messages through prompt,
  // which must outlive them.
  virtual std::unique_ptr<IHrptControls> CreateHrptControls(softca::ISoftCaPrompt& prompt) = 0;
  virtual std::unique_ptr<IKtControls> CreateKtControls(softca::ISoftCaPrompt& prompt) = 0;
  virtual std::unique_ptr<IBjcaControls> CreateBjcaControls(softca::ISoftCaPrompt& prompt) = 0;
  virtual std::unique_ptr<IFjcaControls> CreateFjcaControls(softca::ISoftCaPrompt& prompt) = 0;
};

}  // namespace quenby
