#pragma once
// What the hosts of the "FJCA_KT", "BJCA" and "FJCA" signing frames share: a widget that
// fills its panel with the seal control's view, owns the software CA's key session behind the
// frame's controls, shows the frame's and the controls' messages and asks for PINs and
// certificates. Each authority's host adds its controls and its frame.
//
// Creation throws ControlNotInstalled when the software CA is not configured ("softca.ini"
// beside the program or QUENBY_SOFTCA_KEYSTORE); callers show their load-failure message.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/softca/seal_viewport.h"
#include "platform/softca/softca_prompt.h"
#include "signing/frame_ui.h"

namespace quenby {

namespace softca {
class KeySession;
}

class SealPdfView;

struct SoftCaHostOptions {
  ISealCallbacks* mainFrm = nullptr;  // the KT frame's seal callbacks
  // Folder of "softca.ini"; empty: the program folder.
  std::filesystem::path programFolder;
  // Hardware information as the fingerprint routine gives it; empty: the running machine's.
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
  softca::KeySession& session() { return *session_; }
  const SoftCaHostOptions& options() const { return options_; }
  // The view's clicks and tools go to this control from now on.
  void attachView(softca::ISealViewportOwner* owner);

 private:
  SoftCaHostOptions options_;
  std::unique_ptr<softca::KeySession> session_;
  SealPdfView* view_ = nullptr;
};

// Puts the host into its panel, filling it, and shows it.
void placeFrameHost(QWidget* hostPanel, QWidget* host);

}  // namespace quenby
