#pragma once
// The bid preview window: the package tree on the left, on the right the caption strip with
// the page-range marks and the browser that shows the PDF viewer page or the quotation page.
// A thin view over BidPreviewController.
#include <QDialog>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "gui/qt_ui.h"
#include "workspace/bid_preview_controller.h"
#include "workspace/quotation_bridge.h"

class QLabel;
class QListWidget;
class QPushButton;
class QWebEngineView;
class QWidget;

namespace quenby {

// What the opener sets before showing the window.
struct BidPreviewSettings {
  int XmOrSaas = 0;  // 0 classic outline, 1 hosted review tree
  std::string priceport;
  std::string priceurl;
  std::string priceurl_fx;
};

class QuotationBrowser;
class WorkspaceTreeView;

class BidPreviewWindow : public QDialog, public IBidPreviewView, private IQuotationPageEvents {
  Q_OBJECT
 public:
  // served: the page server's PDF for the viewer page.
  BidPreviewWindow(const BidPreviewSettings& settings, ServedPdf& served, const OpenPackage& package,
                   QWidget* parent = nullptr);
  ~BidPreviewWindow() override;

  // Loads the tree and the viewer; false (after its message) when the tree file cannot be
  // read: the window must then not be shown.
  bool prepare();
  // prepare(), then the modal run; Rejected at once when prepare() fails.
  int showModal();

  BidPreviewController& controller() { return *controller_; }
  WorkspaceTreeView* tree() const { return tv; }
  QListWidget* pageMarkList() const { return lvPages; }
  QLabel* caption() const { return LblBJCaption; }
  QWidget* captionStrip() const { return pnlBj; }
  QWebEngineView* browser() const;
  QPushButton* devToolsButton() const { return Button1; }
  // Selects the tree node with this text (first in tree order); false when there is none.
  bool selectNode(const QString& text);

  // IBidPreviewView
  void setTreeEnabled(bool enabled) override;
  void repaintTree() override;
  void setPartVisible(PreviewPart part, bool visible) override;
  void setCaption(const std::string& text) override;
  void setPageMarks(const std::vector<PageMarkEntry>& marks) override;
  void selectPageMark(int row) override;
  void loadUrl(const std::string& url) override;
  void runScript(const std::string& script) override;
  void openDevTools() override;
  void processMessages() override;

 private:
  template <typename F>
  void guarded(F&& f);
  // IQuotationPageEvents
  void pageLoadStarted() override {}
  void pageLoadFinished(bool ok) override;

  QtUi ui_;
  std::unique_ptr<BidPreviewController> controller_;
  // Scripts asked for while a page is still loading run once that page is there, not in the
  // page it replaces.
  QUrl pendingUrl_;
  bool loadPending_ = false;
  std::vector<std::string> queuedScripts_;

  WorkspaceTreeView* tv = nullptr;
  QWidget* pnlBj = nullptr;
  QLabel* LblBJCaption = nullptr;
  QListWidget* lvPages = nullptr;
  QuotationBrowser* WebBrowser2 = nullptr;
  QPushButton* Button1 = nullptr;
};

}  // namespace quenby
