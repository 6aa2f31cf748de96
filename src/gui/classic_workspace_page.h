#pragma once
// The classic workspace inside the main window: the outline tree "tv" with the imported
// document list above it and the requirement panel below, the document header with the mark
// buttons and the page-mark list, the quotation page's browser host, and the package
// authority's frame in PnlOCX. A thin view: the entry, navigation, import, marks and seal
// callbacks are the workspace's controllers, built by the composition root and handed to the
// page (attach); this page shows what they say and hands them the user's clicks.
//
// The quotation browser is not this page's: whoever builds it puts it into the widget named
// "priceBrowserHost" and shows the quotation page the page asks for (IQuotationPage).
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/dialog_folders.h"
#include "gui/qt_ui.h"
#include "workspace/classic/classic_navigation.h"
#include "workspace/classic/classic_outline_controller.h"
#include "workspace/classic/classic_outline_view.h"
#include "workspace/classic/classic_seal_callbacks.h"
#include "workspace/classic/document_import.h"
#include "workspace/classic/page_marks.h"
#include "workspace/encryption/key_wrap.h"
#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/package/project_list_controller.h"
#include "workspace/price/price_ui.h"
#include "workspace/price/quotation_bridge.h"

class QAction;
class QLabel;
class QListWidget;
class QMainWindow;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace quenby {

class FrameHolder;
class WorkspaceTreeView;

// The controllers the page hands the user's clicks to.
struct ClassicPageControllers {
  ProjectListController& shell;
  ClassicOutlineController& entry;
  ClassicNavigation& navigation;
  DocumentImport& documents;
  PageMarks& marks;
  ClassicSealCallbacks& seals;
  // "导入PDF"/"删除" of a deviation item (techDeviation.pdf, bidDeviation.pdf).
  HostedUploadController& deviation;
};

class ClassicWorkspacePage : public QObject, public IClassicOutlineView, public IPriceUi, public IKeyWrapUi {
  Q_OBJECT
 public:
  // dialogs: where the file dialogs open (the program's, over its registry).
  ClassicWorkspacePage(QMainWindow* window, IMainWindowView& shellView, MainWindowState& state, FrameHolder& frames,
                       IQuotationPage& quotation, DialogFolders& dialogs);
  ~ClassicWorkspacePage() override;

  void attach(const ClassicPageControllers& controllers);

  // btnBidMngClick: entering the classic workspace for the selected row.
  bool enter();
  // Another package opens: the page and the main window's frames forget this one.
  void clearPackage();
  // Frees the other authorities' frames, makes this one's when missing and sets it up.
  void prepareSigningFrame(const Authority& ca, const std::string& environmentVersion);
  // The dialogs of the deviation import, over the main window's message boxes.
  IUploadView& deviationView() { return *deviationView_; }

  ClassicOutlineController& entry() { return *entry_; }
  ClassicNavigation& navigation() { return *navigation_; }
  DocumentImport& documents() { return *import_; }
  // "导入PDF"/"删除" of a deviation item (techDeviation.pdf, bidDeviation.pdf).
  HostedUploadController& deviationUpload() { return *deviation_; }
  PageMarks& marks() { return *marks_; }
  ClassicSealCallbacks& sealCallbacks() { return *seals_; }
  WorkspaceTreeView* outlineTree() const { return tv_; }
  // The last address asked for the quotation page.
  const std::string& priceUrl() const { return priceUrl_; }

  // IClassicWorkspaceView
  void showMessage(const std::string& text) override;
  void setApplicationTitle(const std::string& title) override;
  void setStepCaption(const std::string& text) override;
  void setControlVisible(ClassicControl control, bool visible) override;
  void setControlEnabled(ClassicControl control, bool enabled) override;
  void highlightButton(ClassicControl control) override;
  void clearHighlights() override;
  void showPage(MainPage page) override;
  void placeSigningHost(MainPage page) override;
  void showDocumentPage(const std::string& name) override;
  void loadPriceUrl(const std::string& url) override;
  void setFileListRows(const std::vector<FileListRow>& rows) override;
  void requestTerminate() override;
  // IClassicOutlineView
  bool confirm(const std::string& text, const std::string& caption) override;
  std::optional<std::string> chooseOpenFile(const std::string& filter) override;
  void setDocumentCaption(const std::string& text) override;
  void setImportCaption(const std::string& text) override;
  void showRequirement(const std::string& html) override;
  void selectFileListRow(int row) override;
  int selectedFileListRow() const override;
  void setPageMarks(const std::vector<PageMarkEntry>& entries) override;
  int selectedPageMark() const override;
  void setUploadAttactment(TUploadAttactment mode) override;
  bool projectEncrypted() const override;
  void showQuotationPage(const std::string& url) override;
  // IPriceUi
  void ShowMessage(const std::string& text) override { showMessage(text); }
  void ShowError(const std::string& text, const std::string& caption) override;
  // IKeyWrapUi
  void ShowWarning(const std::string& text) override;

 private:
  template <typename F>
  void guarded(F&& f);
  void build();
  QWidget* widgetOf(ClassicControl control) const;
  QAction* actionOf(ClassicControl control) const;

  QMainWindow* window_;
  IMainWindowView& shellView_;
  MainWindowState& w_;
  FrameHolder& frames_;
  IQuotationPage& quotation_;
  DialogFolders& dialogs_;
  QtUi ui_;
  std::string priceUrl_;
  std::unique_ptr<IUploadView> deviationView_;

  ProjectListController* shell_ = nullptr;
  PageMarks* marks_ = nullptr;
  ClassicNavigation* navigation_ = nullptr;
  DocumentImport* import_ = nullptr;
  ClassicSealCallbacks* seals_ = nullptr;
  ClassicOutlineController* entry_ = nullptr;
  HostedUploadController* deviation_ = nullptr;

  WorkspaceTreeView* tv_ = nullptr;
  QListWidget* ListView1 = nullptr;
  QListWidget* lvPages = nullptr;
  QTextBrowser* WebBrowser1 = nullptr;
  QLabel* LblBJCaption = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr, *Button2 = nullptr;
  QStackedWidget* nb = nullptr;
};

}  // namespace quenby
