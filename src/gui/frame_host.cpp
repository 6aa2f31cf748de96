/*
 * One widget class hosts every authority's signing frame. The constructor looks up the authority's
 * recipe row, builds the seal PDF view, has the certificate authority make the controls, and
 * builds the frame over both. Where the row has an event dispatch, a 100 ms timer runs it. The
 * host also answers the frame as IFrameUi (messages, QR window) and the controls as ISoftCaPrompt
 * (PIN, certificate, confirm), with test hooks in the options taking precedence over dialogs.
 * CreateFrameHost places the host in the panel, shows it, and then runs the row's own set-up.
 */
#include "gui/frame_host.h"

#include <QTimer>
#include <QVBoxLayout>

#include "common/logger.h"
#include "gui/qr_code_window.h"
#include "gui/qt_ui.h"
#include "gui/seal_pdf_view.h"
#include "gui/softca_dialogs.h"
#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "signing/hrpt_frame.h"
#include "signing/kt_frame.h"

namespace quenby {

namespace {

// The QR window that also remembers itself in the host while it is shown.
class HostedQrWindow : public QrCodeWindow {
 public:
  // Writes the window's widget into the host's qrWindow_ slot for as long as this object lives;
  // the destructor nulls it again.
  HostedQrWindow(const std::string& path, QWidget* owner, QWidget*& slot) : QrCodeWindow(path, owner), slot_(slot) {
    slot_ = widget();
  }
  ~HostedQrWindow() override { slot_ = nullptr; }

 private:
  // A reference to the host's field, so this window must not outlive the host that made it.
  QWidget*& slot_;
};

// One authority's row: its frame's name, the controls its certificate authority makes, how its
// frame is put together over them, the factory's own set-up and the controls' event dispatch.
struct Recipe {
  Authority::Kind kind;
  const char* frameName;
  // Asks the certificate authority for this kind's controls, passing the host as the prompt for
  // PINs and certificates.
  std::unique_ptr<IFrameControls> (*controls)(ICertificateAuthority& ca, softca::ISoftCaPrompt& prompt);
  // Builds the frame over the controls made by the same row's controls function.
  std::unique_ptr<SigningFrame> (*frame)(IFrameControls& controls, IFrameUi& ui, const FrameHostOptions& o);
  // Run by CreateFrameHost after the host is shown; in this table only the KT row sets it.
  void (*placed)(SigningFrame& frame);         // may be null
  // Run every 100 ms by the host's timer; in this table only the HRPT row sets it.
  void (*deliverEvents)(SigningFrame& frame);  // may be null
};

// static_cast with no check: this is correct only because each row's frame function receives the
// controls made by that same row's controls function.
template <class Controls>
Controls& as(IFrameControls& c) {
  return static_cast<Controls&>(c);
}

// One row per authority that has a frame; any kind not listed here makes recipeOf throw.
const Recipe kRecipes[] = {
    {Authority::Hrpt, THRPTFrm::FrameName,
     [](ICertificateAuthority& ca, softca::ISoftCaPrompt& p) -> std::unique_ptr<IFrameControls> {
       return ca.CreateHrptControls(p);
     },
     [](IFrameControls& c, IFrameUi& ui, const FrameHostOptions& o) -> std::unique_ptr<SigningFrame> {
       HrptFrameParts parts;
       parts.SPApplication1 = &as<IHrptControls>(c).SPApplication();
       parts.RS_CertSafe1 = &as<IHrptControls>(c).CertSafe();
       parts.RSAsync1 = &as<IHrptControls>(c).Async();
       parts.ui = &ui;
       parts.mainFrm = o.mainFrm;
       parts.package = o.package;
       parts.programFolder = o.programFolder;
       parts.policy = o.policy;
       return std::make_unique<THRPTFrm>(std::move(parts));
     },
     nullptr, [](SigningFrame& f) { static_cast<THRPTFrm&>(f).DeliverControlEvents(); }},
    {Authority::Kt, TKTCAFrm::FrameName,
     [](ICertificateAuthority& ca, softca::ISoftCaPrompt& p) -> std::unique_ptr<IFrameControls> {
       return ca.CreateKtControls(p);
     },
     [](IFrameControls& c, IFrameUi& ui, const FrameHostOptions& o) -> std::unique_ptr<SigningFrame> {
       KtFrameParts parts;
       parts.KTSEDocAxEx1 = &as<IKtControls>(c).SealControl();
       parts.KTSOF1 = &as<IKtControls>(c).Sof();
       parts.ui = &ui;
       parts.mainFrm = o.mainFrm;
       parts.package = o.package;
       parts.programFolder = o.programFolder;
       parts.policy = o.policy;
       // The frame's own hardware source stays in place unless a function was given.
       if (o.hardwareInfo) parts.hardwareInfo = o.hardwareInfo;
       return std::make_unique<TKTCAFrm>(std::move(parts));
     },
     [](SigningFrame& f) {
       auto& kt = static_cast<TKTCAFrm&>(f);
       kt.SetToolButtonVis();
       kt.DelSaveDlg(true);
     },
     nullptr},
    {Authority::Bjca, TBJCAFrm::FrameName,
     [](ICertificateAuthority& ca, softca::ISoftCaPrompt& p) -> std::unique_ptr<IFrameControls> {
       return ca.CreateBjcaControls(p);
     },
     [](IFrameControls& c, IFrameUi& ui, const FrameHostOptions& o) -> std::unique_ptr<SigningFrame> {
       BjcaFrameParts parts;
       parts.PDFOcx1 = &as<IBjcaControls>(c).PdfOcx();
       parts.XTXApp1 = &as<IBjcaControls>(c).XtxApp();
       parts.ui = &ui;
       parts.mainFrm = o.mainFrm;
       parts.programFolder = o.programFolder;
       return std::make_unique<TBJCAFrm>(parts);
     },
     nullptr, nullptr},
    {Authority::Fjca, TFJCAFrm::FrameName,
     [](ICertificateAuthority& ca, softca::ISoftCaPrompt& p) -> std::unique_ptr<IFrameControls> {
       return ca.CreateFjcaControls(p);
     },
     [](IFrameControls& c, IFrameUi&, const FrameHostOptions& o) -> std::unique_ptr<SigningFrame> {
       FjcaFrameParts parts;
       parts.PDFReader1 = &as<IFjcaControls>(c).PdfReader();
       parts.FJCA = &as<IFjcaControls>(c).Functions();
       parts.mainFrm = o.mainFrm;
       parts.programFolder = o.programFolder;
       return std::make_unique<TFJCAFrm>(parts);
     },
     nullptr, nullptr},
};

// A linear search over the table; an unknown kind throws ControlNotInstalled, which escapes the
// constructor before any widget is made.
const Recipe& recipeOf(Authority::Kind kind) {
  for (const Recipe& r : kRecipes)
    if (r.kind == kind) return r;
  throw ControlNotInstalled("没有该CA的签章控件");
}

}  // namespace

FrameHost::FrameHost(QWidget* hostPanel, Authority::Kind authority, FrameHostOptions options)
    : QWidget(hostPanel), options_(std::move(options)) {
  // The recipe lookup comes first, so an unknown kind fails even when a certificate authority is
  // set.
  const Recipe& recipe = recipeOf(authority);
  setObjectName(recipe.frameName);
  // Fails before any widget is made.
  if (!options_.ca) throw ControlNotInstalled("电子签章客户端未安装或未配置（softca.ini）");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new SealPdfView(this);
  // Messages from the seal view go through ShowMessage as the frame's do, so a test messageSink
  // catches both.
  view_->setMessageSink([this](const std::string& text) { ShowMessage(text); });
  layout->addWidget(view_);

  // Order matters: the view needs the controls' viewport owner before the controls get the view as
  // their viewport, and the frame is built last over both.
  try {
    controls_ = recipe.controls(*options_.ca, *this);
    view_->setOwner(&controls_->ViewportOwner());
    controls_->SetViewport(view_);
    frame_ = recipe.frame(*controls_, *this, options_);
  } catch (...) {
    // No destructor runs for a host that was never made: the view lets go of the controls here.
    view_->setOwner(nullptr);
    if (controls_) controls_->SetViewport(nullptr);
    controls_.reset();
    throw;
  }

  // Only rows with a dispatch get a timer; events_ stays null otherwise, which the destructor
  // checks.
  if (recipe.deliverEvents) {
    // The controls' events arrive through the event loop, modal loops included.
    events_ = new QTimer(this);
    events_->setInterval(100);
    connect(events_, &QTimer::timeout, this, [this, deliver = recipe.deliverEvents] {
      // The lambda stops any exception here: it is logged and the timer keeps running.
      try {
        deliver(*frame_);
      } catch (const std::exception& e) {
        common::programLog(std::string("error:") + e.what());
      } catch (...) {
        common::programLog("error:unknown");
      }
    });
    events_->start();
  }
}

FrameHost::~FrameHost() {
  // The timer is stopped first so no delivery runs on a frame that is being destroyed.
  if (events_) events_->stop();
  // The frame goes before the controls it points into, and the controls and view are unhooked from
  // each other before the controls are destroyed.
  frame_.reset();
  if (controls_) controls_->SetViewport(nullptr);
  view_->setOwner(nullptr);
  controls_.reset();
}

void FrameHost::ShowMessage(const std::string& text) {
  // A test sink replaces the message box completely.
  if (options_.messageSink) {
    options_.messageSink(text);
    return;
  }
  // The box is owned by the host's top-level window.
  QtUi(window()).messageBox(text, "", MessageIcon::Information);
}

std::unique_ptr<IQrCodeWindow> FrameHost::CreateQrCodeWindow(const std::string& picturePath) {
  // The returned window registers itself in qrWindow_ and clears it when destroyed, so qrWindow()
  // follows its lifetime.
  return std::make_unique<HostedQrWindow>(picturePath, this, qrWindow_);
}

std::optional<std::string> FrameHost::AskPin(const std::string& holder) {
  if (options_.pinSource) return options_.pinSource(holder);
  return askPinDialog(window(), holder);
}

std::optional<size_t> FrameHost::ChooseCertificate(const std::vector<std::string>& holders) {
  if (options_.certificateChooser) return options_.certificateChooser(holders);
  return chooseCertificateDialog(window(), holders);
}

bool FrameHost::Confirm(const std::string& text) {
  // Any answer other than Yes, closing the box included, counts as false.
  return QtUi(window()).ask(text, "", Buttons::YesNo, MessageIcon::Warning) == Answer::Yes;
}

FrameHost* CreateFrameHost(QWidget* hostPanel, Authority::Kind authority, FrameHostOptions options) {
  auto* host = new FrameHost(hostPanel, authority, std::move(options));
  if (hostPanel) {
    // A panel without a layout gets a zero-margin vertical one, so the host fills it.
    if (!hostPanel->layout()) {
      auto* layout = new QVBoxLayout(hostPanel);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    hostPanel->layout()->addWidget(host);
  }
  host->show();
  // The row's set-up runs after show (the KT frame sets its tool buttons and save dialog here).
  // This lookup cannot throw, because the constructor already found the row.
  if (const Recipe& r = recipeOf(authority); r.placed) r.placed(host->frame());
  return host;
}

}  // namespace quenby
