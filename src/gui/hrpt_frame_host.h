#pragma once
// The host of the "HRPT" signing frame: a widget that fills its panel with the seal
// application's view, owns the software CA behind the frame's controls, shows the frame's
// messages and its QR window, and runs the controls' event dispatch from the event loop.
//
//   THRPTFrm& f = CreateHRPTFrm(panel, {.mainFrm = mainWindow})->frame();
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

#include "controls/certificate_authority.h"
#include "controls/softca_prompt.h"
#include "signing/frame_ui.h"
#include "signing/hrpt_frame.h"

class QTimer;

namespace quenby {

class SealPdfView;

struct HrptHostOptions {
  ICertificateAuthority* ca = nullptr;  // makes the frame's controls
  ISealCallbacks* mainFrm = nullptr;
  // Tests: messages and questions answered without dialogs.
  std::function<void(const std::string&)> messageSink;
  std::function<std::optional<std::string>(const std::string& holder)> pinSource;
  std::function<std::optional<size_t>(const std::vector<std::string>&)> certificateChooser;
};

class HrptFrameHost : public QWidget, public IFrameUi, public softca::ISoftCaPrompt {
  Q_OBJECT
 public:
  HrptFrameHost(QWidget* hostPanel, HrptHostOptions options);
  ~HrptFrameHost() override;

  THRPTFrm& frame() { return *frame_; }
  SealPdfView* view() const { return view_; }
  IHrptControls& controls() { return *controls_; }
  // The QR window while it is shown (tests).
  QWidget* qrWindow() const { return qrWindow_; }

  // IFrameUi
  void ShowMessage(const std::string& text) override;
  std::unique_ptr<IQrCodeWindow> CreateQrCodeWindow(const std::string& picturePath) override;
  // ISoftCaPrompt
  std::optional<std::string> AskPin(const std::string& holder) override;
  std::optional<size_t> ChooseCertificate(const std::vector<std::string>& holders) override;

 private:
  HrptHostOptions options_;
  std::unique_ptr<IHrptControls> controls_;
  SealPdfView* view_ = nullptr;
  std::unique_ptr<THRPTFrm> frame_;
  QTimer* events_ = nullptr;
  QWidget* qrWindow_ = nullptr;
};

// Creates the frame's host in the panel (name "HRPTFrm", filling the panel, shown).
HrptFrameHost* CreateHRPTFrm(QWidget* hostPanel, HrptHostOptions options = {});

}  // namespace quenby
