#pragma once
// The bid preview window: the package tree on the left, on the right the caption strip with
// the page-range marks and the browser that shows the PDF viewer page or the quotation page.
// A thin view over BidPreviewController, which the opener builds over the window's dialogs and
// hands in (attach).
#include <QDialog>
#include <QUrl>
#include <string>
#include <vector>

#include "gui/qt_ui.h"
#include "workspace/bid_preview_controller.h"
#include "workspace/price/quotation_bridge.h"

class QLabel;
class QListWidget;
class QPushButton;
class QWebEngineView;
class QWidget;

namespace quenby {

class QuotationBrowser;
class WorkspaceTreeView;

class BidPreviewWindow : public QDialog, public IBidPreviewView, private IQuotationPageEvents {
  Q_OBJECT
 public:
  explicit BidPreviewWindow(QWidget* parent = nullptr);
  ~BidPreviewWindow() override;

  // The controller behind the window, built over ui(); attach makes the window's widgets, the
  // tree view over the controller's tree. The window watches that tree until it is freed: it
  // goes before the controller.
  void attach(BidPreviewController& controller);
  // The window's dialogs, for the controller.
  QtUi& ui() { return ui_; }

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
  BidPreviewController* controller_ = nullptr;
  // Scripts asked for while a page is still loading run once that page is there, not in the
  // page it replaces.
  QUrl pendingUrl_;
  bool loadPending_ = false;
  std::vector<std::string> queuedScripts_;

  // Made by attach.
  WorkspaceTreeView* tv = nullptr;
  QWidget* pnlBj = nullptr;
  QLabel* LblBJCaption = nullptr;
  QListWidget* lvPages = nullptr;
  QuotationBrowser* WebBrowser2 = nullptr;
  QPushButton* Button1 = nullptr;
};

}  // namespace quenby
