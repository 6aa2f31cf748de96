#pragma once
// The host of the "HRPT" signing frame: a widget that fills its panel with the seal
// application's view, owns the software CA behind the frame's controls, shows the frame's
// messages and its QR window, and runs the controls' event dispatch from the event loop.
//
//   THRPTFrm& f = CreateHRPTFrm(panel, {.mainFrm = mainWindow})->frame();
//
// Creation throws ControlNotInstalled when the software CA is not configured ("softca.ini"
// beside the program or QUENBY_SOFTCA_KEYSTORE); callers show their load-failure message.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/softca/softca_prompt.h"
#include "signing/frame_ui.h"
#include "signing/hrpt_frame.h"

class QTimer;

namespace quenby {

namespace softca {
class KeySession;
class SoftCertClient;
class SoftCertAsync;
class SoftSealApplication;
}  // namespace softca

class SealPdfView;

struct HrptHostOptions {
  ISealCallbacks* mainFrm = nullptr;
  // Folder of "softca.ini"; empty: the program folder.
  std::filesystem::path programFolder;
  // Hardware information as the fingerprint routine gives it; empty: the running machine's.
  std::function<std::string()> hardwareInfo;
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
  softca::SoftSealApplication& sealApplication() { return *app_; }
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
  std::unique_ptr<softca::KeySession> session_;
  std::unique_ptr<softca::SoftCertAsync> async_;
  std::unique_ptr<softca::SoftCertClient> client_;
  std::unique_ptr<softca::SoftSealApplication> app_;
  SealPdfView* view_ = nullptr;
  std::unique_ptr<THRPTFrm> frame_;
  QTimer* events_ = nullptr;
  QWidget* qrWindow_ = nullptr;
};

// Creates the frame's host in the panel (name "HRPTFrm", filling the panel, shown).
HrptFrameHost* CreateHRPTFrm(QWidget* hostPanel, HrptHostOptions options = {});

}  // namespace quenby
