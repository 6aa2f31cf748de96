#pragma once
// The main window's price side: the quotation browser and its bridge, the buttons
// "报价保存" and "报价盖章", the one-second poll that builds the hosted tables, the local page
// server's steps that need the browser (hiding the page's buttons, printing a deviation page)
// and the developer tools (Ctrl+Alt+D). Messages go out as message boxes over the window.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "gui/qt_ui.h"
#include "gui/quotation_browser.h"
#include "workspace/package/workspace_window.h"
#include "workspace/pageserver/page_server.h"
#include "workspace/pageserver/page_server_deviation.h"
#include "workspace/price/quotation_bridge.h"
#include "workspace/price_actions.h"

class QAction;
class QTimer;
class QWidget;

namespace quenby {

inline constexpr std::chrono::milliseconds kPrintTimeout{60000};

class PricePages : public QObject,
                   public IPriceUi,
                   public IDeviationPrintView,
                   public IQuotationPage,
                   public IPageServerHost {
  Q_OBJECT
 public:
  // mainWindow: its encrypted marker refuses the page server's steps for an encrypted bid.
  PricePages(QWidget* window, MainWindowState& state, const IWorkspaceWindow& mainWindow);
  ~PricePages() override;

  // The price buttons' controller, over this bridge and these messages; built by the
  // composition root.
  void attach(PriceActions& actions) { actions_ = &actions; }

  // The browser, made on first use (Qt WebEngine starts then).
  QuotationBrowser& browser();
  QuotationBridge& bridge() { return *bridge_; }
  PriceActions& actions() { return *actions_; }
  bool browserCreated() const { return browser_ != nullptr; }
  // The window's action "actDevTool" (Ctrl+Alt+D).
  QAction* devToolAction() const { return actDevTool_; }

  // Puts the browser into the host (the classic price page, a hosted quotation page).
  void placeBrowser(QWidget* host);

  // IPageServerHost: the local page server's steps, on the main thread.
  void runPageScript(const std::string& script) override;
  void printDeviationPdf(const std::string& kind) override;
  void hostedPriceDataArrived() override;

  // IQuotationPage
  void loadQuotationUrl(const std::string& url) override;
  void showQuotationPage(const std::string& url) override;
  // IPriceUi
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text, const std::string& caption) override;
  // IDeviationPrintView and IPageServerHost
  bool projectEncrypted() override;
  void showMessage(const std::string& text) override { ShowMessage(text); }
  bool printPageToPdf(const std::filesystem::path& file) override;

 private:
  template <typename F>
  void guarded(F&& f);

  QPointer<QWidget> window_;
  MainWindowState& state_;
  const IWorkspaceWindow& mainWindow_;
  QtUi ui_;
  class LazyBrowser;
  QPointer<QuotationBrowser> browser_;  // a child of the window
  std::unique_ptr<LazyBrowser> lazy_;
  std::unique_ptr<QuotationBridge> bridge_;
  PriceActions* actions_ = nullptr;
  QTimer* timer1_ = nullptr;
  QAction* actDevTool_ = nullptr;
};

}  // namespace quenby
