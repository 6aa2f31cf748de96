/*
 * Runs the price side of the main window. LazyBrowser stands in for the quotation browser, so the
 * bridge can exist before any browser does; the real browser is made on the first call that needs
 * it. The constructor wires the bridge to the port in the state, starts the one-second poll and
 * adds the developer-tools action. Messages, page-server steps and deviation printing all go
 * through the message boxes or the slot guard.
 */
#include "gui/price_pages.h"

#include <QAction>
#include <QTimer>
#include <QWidget>

#include "gui/quotation_browser.h"
#include "gui/slot_guard.h"
#include "workspace/package/package_identity.h"

namespace quenby {

// The bridge's browser, made on its first call: Qt WebEngine starts only when a page is needed.
class PricePages::LazyBrowser : public IQuotationBrowser {
 public:
  explicit LazyBrowser(PricePages& owner) : owner_(owner) {}
  // The events are kept so that a browser made later gets them too; a browser that already exists
  // gets them at once.
  void setEvents(IQuotationPageEvents* events) override {
    events_ = events;
    if (owner_.browser_) owner_.browser_->setEvents(events);
  }
  void runScript(const std::string& script) override { get().runScript(script); }
  PageScriptReply evaluate(const std::string& script, std::chrono::milliseconds timeout) override {
    return get().evaluate(script, timeout);
  }
  // These two calls never create the browser: without one, input counts as settled and the address
  // is empty.
  bool settleInput(std::chrono::milliseconds timeout) override {
    return owner_.browser_ ? owner_.browser_->settleInput(timeout) : true;
  }
  std::string address() const override { return owner_.browser_ ? owner_.browser_->address() : std::string(); }
  void load(const std::string& url) override { get().load(url); }
  void openDevTools() override { get().openDevTools(); }
  bool printToPdf(const std::filesystem::path& file, std::chrono::milliseconds timeout) override {
    return get().printToPdf(file, timeout);
  }
  IQuotationPageEvents* events() const { return events_; }

 private:
  IQuotationBrowser& get() { return owner_.browser(); }
  PricePages& owner_;
  IQuotationPageEvents* events_ = nullptr;
};

template <typename F>
void PricePages::guarded(F&& f) {
  runGuarded(ui_, std::forward<F>(f));
}

PricePages::PricePages(QWidget* window, MainWindowState& state, const IWorkspaceWindow& mainWindow)
    : QObject(window), window_(window), state_(state), mainWindow_(mainWindow), ui_(window) {
  lazy_ = std::make_unique<LazyBrowser>(*this);
  // The bridge gets the port as a function reading state_.priceport, not as a value fixed here.
  bridge_ = std::make_unique<QuotationBridge>(*lazy_, [this] { return state_.priceport; });

  timer1_ = new QTimer(this);
  timer1_->setObjectName("Timer1");
  timer1_->setInterval(1000);
  connect(timer1_, &QTimer::timeout, this, [this] {
    // Ticks before attach do nothing; after it, each tick runs under the guard.
    if (actions_) guarded([this] { actions_->Timer1Timer(); });
  });
  timer1_->start();

  actDevTool_ = new QAction(QString::fromUtf8("开发者工具"), window);
  actDevTool_->setObjectName("actDevTool");
  actDevTool_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
  // The shortcut works while any window of the application has focus, not only this one.
  actDevTool_->setShortcutContext(Qt::ApplicationShortcut);
  window->addAction(actDevTool_);
  connect(actDevTool_, &QAction::triggered, this, [this] { guarded([this] { bridge().actDevToolExecute(); }); });
}

// The bridge lets go of the browser before either goes.
PricePages::~PricePages() { bridge_.reset(); }

QuotationBrowser& PricePages::browser() {
  if (!browser_) {
    // The window owns the browser, and browser_ is a QPointer, so if Qt deletes it, browserCreated
    // turns false and the next call makes a new one. It stays hidden until placeBrowser puts it
    // into a host.
    browser_ = new QuotationBrowser(window_);
    browser_->hide();
    browser_->setEvents(lazy_->events());
  }
  return *browser_;
}

void PricePages::placeBrowser(QWidget* host) { browser().placeInto(host); }

void PricePages::runPageScript(const std::string& script) { bridge().RunPageScript(script); }

void PricePages::printDeviationPdf(const std::string& kind) {
  guarded([&] { PrintDeviationPdf(state_, *this, kind, state_.package.bidFolderText()); });
}

void PricePages::hostedPriceDataArrived() { state_.saasbjpdfstatus = "1"; }

void PricePages::loadQuotationUrl(const std::string& url) {
  // This only loads into a browser that already exists; it never starts one.
  if (browserCreated()) bridge().LoadPage(url);
}

// The browser starts only once the price part shows the quotation page.
void PricePages::showQuotationPage(const std::string& url) {
  bridge().ShowQuotationPage(url, state_.package.workingFile(WorkingFile::Price));
}

void PricePages::ShowMessage(const std::string& text) { ui_.showMessage(text); }

void PricePages::ShowError(const std::string& text, const std::string& caption) {
  ui_.messageBox(text, caption, MessageIcon::Error);
}

bool PricePages::projectEncrypted() { return mainWindow_.encryptedMarkerShown(); }

// This makes the browser if needed and waits at most kPrintTimeout, 60000 ms.
bool PricePages::printPageToPdf(const std::filesystem::path& file) { return browser().printToPdf(file, kPrintTimeout); }

}  // namespace quenby
