/*
 * Builds the shared frame host. The constructor checks for an authority before it makes the
 * zero-margin layout with its SealPdfView. attachControls moves the view between controls, and
 * prompts and messages prefer the test hooks in SoftCaHostOptions over dialogs. placeFrameHost
 * then puts a finished host into its panel.
 */
#include "gui/softca_frame_host.h"

#include <QApplication>
#include <QVBoxLayout>

#include "gui/qr_code_window.h"
#include "gui/qt_ui.h"
#include "gui/seal_pdf_view.h"
#include "gui/softca_dialogs.h"

namespace quenby {

SoftCaFrameHost::SoftCaFrameHost(QWidget* hostPanel, SoftCaHostOptions options, const char* frameName)
    : QWidget(hostPanel), options_(std::move(options)) {
  setObjectName(frameName);
  authority();  // fails before any widget is made

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new SealPdfView(this);
  // The view's own messages take the same route as the frame's: the test sink when set, else a
  // box.
  view_->setMessageSink([this](const std::string& text) { ShowMessage(text); });
  layout->addWidget(view_);
}

SoftCaFrameHost::~SoftCaFrameHost() {
  // The controls went with the authority's host already; they detach their viewport themselves.
  attached_ = nullptr;
  // The view is left with no owner, so it no longer hands clicks or tools to controls.
  view_->setOwner(nullptr);
}

ICertificateAuthority& SoftCaFrameHost::authority() const {
  if (!options_.ca) throw ControlNotInstalled("电子签章客户端未安装或未配置（softca.ini）");
  return *options_.ca;
}

void SoftCaFrameHost::attachControls(IFrameControls* controls) {
  // The old controls lose the view first, so at most one controls object holds it; nullptr ends
  // with none attached.
  if (attached_) attached_->SetViewport(nullptr);
  attached_ = controls;
  view_->setOwner(controls ? &controls->ViewportOwner() : nullptr);
  if (controls) controls->SetViewport(view_);
}

void SoftCaFrameHost::ShowMessage(const std::string& text) {
  if (options_.messageSink) {
    options_.messageSink(text);
    return;
  }
  QtUi(window()).messageBox(text, "", MessageIcon::Information);
}

std::unique_ptr<IQrCodeWindow> SoftCaFrameHost::CreateQrCodeWindow(const std::string& picturePath) {
  return std::make_unique<QrCodeWindow>(picturePath, this);
}

std::optional<std::string> SoftCaFrameHost::AskPin(const std::string& holder) {
  // A set pinSource answers instead of the dialog, and its nullopt stands for a cancel just as the
  // dialog's does.
  if (options_.pinSource) return options_.pinSource(holder);
  return askPinDialog(window(), holder);
}

std::optional<size_t> SoftCaFrameHost::ChooseCertificate(const std::vector<std::string>& holders) {
  if (options_.certificateChooser) return options_.certificateChooser(holders);
  return chooseCertificateDialog(window(), holders);
}

void placeFrameHost(QWidget* hostPanel, QWidget* host) {
  if (hostPanel) {
    // A layout is made only for a panel that has none, so later hosts are added to that same one.
    if (!hostPanel->layout()) {
      auto* layout = new QVBoxLayout(hostPanel);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    hostPanel->layout()->addWidget(host);
  }
  host->show();
}

}  // namespace quenby
