#pragma once
// The host of a signing frame, one class for every authority: a widget that fills its panel
// with the seal control's view, owns the controls the certificate authority makes for the
// frame, shows the frame's and the controls' messages and its QR window, asks for PINs and
// certificates, and runs the controls' event dispatch where the frame has one. What differs
// by authority (which controls, how the frame is put together, the factory's own set-up) is
// one row of the recipe table in frame_host.cpp.
//
//   SigningFrame& f = CreateFrameHost(panel, Authority::Kt, {.ca = ca, .mainFrm = window})->frame();
//
// Creation throws ControlNotInstalled when there is no certificate authority, it is not
// configured, or the authority has no frame; callers show their load-failure message.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/certificate_authority.h"
#include "controls/softca_prompt.h"
#include "core/authority.h"
#include "core/open_package.h"
#include "core/server_policy.h"
#include "signing/frame_ui.h"
#include "signing/signing_frame.h"

class QTimer;

namespace quenby {

class SealPdfView;

struct FrameHostOptions {
  ICertificateAuthority* ca = nullptr;   // makes the frame's controls
  ISealCallbacks* mainFrm = nullptr;     // the seal reports; the login window has none
  const OpenPackage* package = nullptr;  // the open package; the login window has none
  const ServerPolicy* policy = nullptr;  // the open package's seal flags; the login window has none
  // The program folder ("random.ini": the key information file's client number).
  std::filesystem::path programFolder{};
  // Hardware information as the fingerprint routine gives it (KT frame); empty: the running machine's.
  std::function<std::string()> hardwareInfo{};
  // Tests: messages and questions answered without dialogs.
  std::function<void(const std::string&)> messageSink{};
  std::function<std::optional<std::string>(const std::string& holder)> pinSource{};
  std::function<std::optional<size_t>(const std::vector<std::string>&)> certificateChooser{};
};

class FrameHost : public QWidget, public IFrameUi, public softca::ISoftCaPrompt {
  Q_OBJECT
 public:
  FrameHost(QWidget* hostPanel, Authority::Kind authority, FrameHostOptions options);
  ~FrameHost() override;

  Authority::Kind authority() const { return frame_->authority(); }
  SigningFrame& frame() { return *frame_; }
  // The frame as its own class, for what only that authority's frame has.
  template <class Frame>
  Frame& frameAs() {
    return dynamic_cast<Frame&>(*frame_);
  }
  template <class Controls>
  Controls& controlsAs() {
    return dynamic_cast<Controls&>(*controls_);
  }
  SealPdfView* view() const { return view_; }
  // The QR window while it is shown (tests).
  QWidget* qrWindow() const { return qrWindow_; }

  // IFrameUi
  void ShowMessage(const std::string& text) override;
  std::unique_ptr<IQrCodeWindow> CreateQrCodeWindow(const std::string& picturePath) override;
  // ISoftCaPrompt
  std::optional<std::string> AskPin(const std::string& holder) override;
  std::optional<size_t> ChooseCertificate(const std::vector<std::string>& holders) override;
  bool Confirm(const std::string& text) override;

  // What one authority's row puts into the host.
  struct Parts {
    std::unique_ptr<IFrameControls> controls;
    std::unique_ptr<SigningFrame> frame;
    std::function<void()> deliverEvents;  // the controls' event dispatch; empty: none
  };

 private:
  FrameHostOptions options_;
  SealPdfView* view_ = nullptr;
  std::unique_ptr<IFrameControls> controls_;
  std::unique_ptr<SigningFrame> frame_;
  QTimer* events_ = nullptr;
  QWidget* qrWindow_ = nullptr;
};

// The factory of the frame family: the host made in the panel (named after its frame, filling
// the panel, shown) with the authority's own set-up.
FrameHost* CreateFrameHost(QWidget* hostPanel, Authority::Kind authority, FrameHostOptions options = {});

// The factories by their frames' names.
inline FrameHost* CreateHRPTFrm(QWidget* hostPanel, FrameHostOptions options = {}) {
  return CreateFrameHost(hostPanel, Authority::Hrpt, std::move(options));
}
inline FrameHost* CreateKTCAFrm(QWidget* hostPanel, FrameHostOptions options = {}) {
  return CreateFrameHost(hostPanel, Authority::Kt, std::move(options));
}
inline FrameHost* CreateBJCAFrm(QWidget* hostPanel, FrameHostOptions options = {}) {
  return CreateFrameHost(hostPanel, Authority::Bjca, std::move(options));
}
inline FrameHost* CreateFJCAFrm(QWidget* hostPanel, FrameHostOptions options = {}) {
  return CreateFrameHost(hostPanel, Authority::Fjca, std::move(options));
}

}  // namespace quenby
