/*
 * Builds the host widget for the HRPT signing frame. The constructor gets the frame's controls
 * from the options' certificate authority and fills the widget with a SealPdfView that serves as
 * their viewport. It then hands the controls, this host as the UI and the main form to a THRPTFrm,
 * and starts a timer that delivers the controls' events. Messages, PIN requests and certificate
 * choices go to the option callbacks when they are set, and to dialogs otherwise. The destructor
 * undoes these links in reverse order.
 */
#include "gui/hrpt_frame_host.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "core/dm.h"
#include "gui/qr_code_window.h"
#include "gui/qt_ui.h"
#include "gui/seal_pdf_view.h"
#include "gui/softca_dialogs.h"

namespace quenby {

namespace {

// The QR window that also remembers itself in the host while it is shown.
class HostedQrWindow : public QrCodeWindow {
 public:
  // The window writes its widget into the host's slot here and clears it in the destructor, so
  // qrWindow() is non-null only while this object lives.
  HostedQrWindow(const std::string& path, QWidget* owner, QWidget*& slot) : QrCodeWindow(path, owner), slot_(slot) {
    slot_ = widget();
  }
  ~HostedQrWindow() override { slot_ = nullptr; }

 private:
  QWidget*& slot_;
};

}  // namespace

HrptFrameHost::HrptFrameHost(QWidget* hostPanel, HrptHostOptions options)
    : QWidget(hostPanel), options_(std::move(options)) {
  setObjectName(THRPTFrm::FrameName);
  // Checked first because every later step works through the controls the authority creates.
  if (!options_.ca) throw ControlNotInstalled("电子签章客户端未安装或未配置（softca.ini）");
  controls_ = options_.ca->CreateHrptControls(*this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new SealPdfView(this);
  // The view and the controls point at each other, so both links are cleared again in the
  // destructor.
  view_->setOwner(&controls_->ViewportOwner());
  view_->setMessageSink([this](const std::string& text) { ShowMessage(text); });
  layout->addWidget(view_);
  controls_->SetViewport(view_);

  HrptFrameParts parts;
  parts.SPApplication1 = &controls_->SPApplication();
  parts.RS_CertSafe1 = &controls_->CertSafe();
  parts.RSAsync1 = &controls_->Async();
  parts.ui = this;
  parts.mainFrm = options_.mainFrm;
  frame_ = std::make_unique<THRPTFrm>(std::move(parts));

  // The controls' events arrive through the event loop, modal loops included.
  events_ = new QTimer(this);
  events_->setInterval(100);
  // Exceptions are logged and swallowed so none leaves the Qt slot, and the timer keeps trying on
  // the next 100 ms tick.
  connect(events_, &QTimer::timeout, this, [this] {
    try {
      frame_->DeliverControlEvents();
    } catch (const std::exception& e) {
      DM.addlog(std::string("error:") + e.what());
    } catch (...) {
      DM.addlog("error:unknown");
    }
  });
  events_->start();
}

HrptFrameHost::~HrptFrameHost() {
  // The timer stops and the frame is destroyed before the viewport links are cleared, so no tick
  // reaches a frame whose controls have lost their view.
  events_->stop();
  frame_.reset();
  view_->setOwner(nullptr);
  controls_->SetViewport(nullptr);
}

void HrptFrameHost::ShowMessage(const std::string& text) {
  if (options_.messageSink) {
    options_.messageSink(text);
    return;
  }
  QtUi(window()).messageBox(text, "", MessageIcon::Information);
}

std::unique_ptr<IQrCodeWindow> HrptFrameHost::CreateQrCodeWindow(const std::string& picturePath) {
  return std::make_unique<HostedQrWindow>(picturePath, this, qrWindow_);
}

std::optional<std::string> HrptFrameHost::AskPin(const std::string& holder) {
  if (options_.pinSource) return options_.pinSource(holder);
  return askPinDialog(window(), holder);
}

std::optional<size_t> HrptFrameHost::ChooseCertificate(const std::vector<std::string>& holders) {
  if (options_.certificateChooser) return options_.certificateChooser(holders);
  return chooseCertificateDialog(window(), holders);
}

HrptFrameHost* CreateHRPTFrm(QWidget* hostPanel, HrptHostOptions options) {
  auto* host = new HrptFrameHost(hostPanel, std::move(options));
  // With a null panel the host has no parent and is only shown; otherwise it is added to the
  // panel's layout, which is created with zero margins if missing.
  if (hostPanel) {
    if (!hostPanel->layout()) {
      auto* layout = new QVBoxLayout(hostPanel);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    hostPanel->layout()->addWidget(host);
  }
  host->show();
  return host;
}

}  // namespace quenby
