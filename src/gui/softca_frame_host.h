#pragma once
// What the hosts of the "FJCA_KT", "BJCA" and "FJCA" signing frames share: a widget that
// fills its panel with the seal control's view, owns the software CA's key session behind the
// frame's controls, shows the frame's and the controls' messages and asks for PINs and
// certificates. Each authority's host adds its controls and its frame.
//
// The controls come from the certificate authority the program's wiring hands in. Creation
// throws ControlNotInstalled when there is none or it is not configured; callers show their
// load-failure message.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/certificate_authority.h"
#include "controls/seal_viewport.h"
#include "controls/softca_prompt.h"
#include "signing/frame_ui.h"

namespace quenby {

class SealPdfView;

struct SoftCaHostOptions {
  ICertificateAuthority* ca = nullptr;  // makes the frame's controls
  ISealCallbacks* mainFrm = nullptr;    // the KT frame's seal callbacks
  // Hardware information as the fingerprint routine gives it (KT frame); empty: the running machine's.
  std::function<std::string()> hardwareInfo;
  // Tests: messages and questions answered without dialogs.
  std::function<void(const std::string&)> messageSink;
  std::function<std::optional<std::string>(const std::string& holder)> pinSource;
  std::function<std::optional<size_t>(const std::vector<std::string>&)> certificateChooser;
};

class SoftCaFrameHost : public QWidget, public IFrameUi, public softca::ISoftCaPrompt {
  Q_OBJECT
 public:
  ~SoftCaFrameHost() override;

  SealPdfView* view() const { return view_; }

  // IFrameUi
  void ShowMessage(const std::string& text) override;
  std::unique_ptr<IQrCodeWindow> CreateQrCodeWindow(const std::string& picturePath) override;
  // ISoftCaPrompt
  std::optional<std::string> AskPin(const std::string& holder) override;
  std::optional<size_t> ChooseCertificate(const std::vector<std::string>& holders) override;

 protected:
  SoftCaFrameHost(QWidget* hostPanel, SoftCaHostOptions options, const char* frameName);
  const SoftCaHostOptions& options() const { return options_; }
  // The authority that makes the controls; throws ControlNotInstalled without one.
  ICertificateAuthority& authority() const;
  // The view shows the controls' document and its clicks and tools go to them from now on;
  // nullptr detaches.
  void attachControls(IFrameControls* controls);

 private:
  SoftCaHostOptions options_;
  IFrameControls* attached_ = nullptr;
  SealPdfView* view_ = nullptr;
};

// Puts the host into its panel, filling it, and shows it.
void placeFrameHost(QWidget* hostPanel, QWidget* host);

}  // namespace quenby
