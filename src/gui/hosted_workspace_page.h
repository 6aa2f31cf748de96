#pragma once
// The hosted workflow in the main window: the upload tree with its import, delete and
// attachment buttons, the template download, the seal tree, and the marking page with the
// review tree, the volume list, the review standard and the marks. A thin view over the
// hosted controllers, which the composition root builds and hands to the page (attach).
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "core/dialog_folders.h"
#include "gui/hosted_frames.h"
#include "gui/qt_ui.h"
#include "signing/frame_ui.h"
#include "workspace/hosted/deviation_template.h"
#include "workspace/hosted/hosted_seal_controller.h"
#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/hosted/hosted_workspace_controller.h"
#include "workspace/hosted/review_marking_controller.h"
#include "workspace/price/price_ui.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

namespace quenby {

class MainWindow;
class WorkspaceTreeView;

struct HostedPageOptions {
  HostedFrameOptions frames;
  // The classic workflow's seal reports, when something handles them (the frames call one
  // object for both workflows).
  ISealCallbacks* classicSeals = nullptr;
  // The embedded browser: "about:blank", then the address. Empty: the address is only logged.
  std::function<void(const std::string& url)> loadPricePage;
};

// The controllers the page hands the user's clicks to.
struct HostedPageControllers {
  ProjectListController& shell;
  HostedWorkspaceController& workspace;
  HostedUploadController& upload;
  HostedSealController& seal;
  ReviewMarkingController& review;
};

class HostedWorkspacePage : public QObject,
                            public IHostedWorkspaceView,
                            public IUploadView,
                            public ITemplateView,
                            public IReviewView,
                            public ISealCallbacks,
                            public IPriceUi,
                            public IStepFrames,
                            public IPriceHashes {
  Q_OBJECT
 public:
  // dialogs: where the file dialogs open (the program's, over its registry).
  HostedWorkspacePage(MainWindow& window, DialogFolders& dialogs, HostedPageOptions options = {});
  ~HostedWorkspacePage() override;

  void attach(const HostedPageControllers& controllers);
  // ---- IStepFrames: the package authority's frame as the controllers use it ----
  IReviewFrame* projectFrame() override;
  void prepareProjectFrame(const Authority& ca) override;
  void closeAnyFrame(const Authority& ca) override;
  // ---- IPriceHashes, with this page's messages ----
  bool checkPdfHash(const std::string& pdf, const std::string& priceFile) override;
  bool buildPdfHash(const std::string& pdf, const std::string& priceFile) override;

  HostedWorkspaceController& workspace() { return *workspace_; }
  HostedUploadController& upload() { return *upload_; }
  HostedSealController& seal() { return *seal_; }
  ReviewMarkingController& review() { return *review_; }
  HostedFrames& frames() { return *frames_; }
  WorkspaceTreeView* uploadTree() const { return tvsaas_; }
  WorkspaceTreeView* sealTree() const { return tvgz_; }
  WorkspaceTreeView* reviewTree() const { return tvpsx_; }

  // ---- IHostedWorkspaceView / IUploadView / ITemplateView / IReviewView / IPriceUi ----
  void showMessage(const std::string& text) override;
  void setStepCaption(const std::string& text) override;
  void setApplicationTitle(const std::string& title) override;
  void setControlVisible(MainControl control, bool visible) override;
  void setControlEnabled(MainControl control, bool enabled) override;
  void showPage(MainPage page) override;
  void showHostedWorkspace() override;
  void showSealWorkspace() override;
  MainPage activePage() const override;
  // The browser back into the workspace's price page, when it was ever made.
  void restoreBrowserPanel() override;
  void requestTerminate() override;

  bool confirmDelete(const std::string& text, const std::string& caption) override;
  bool askYesNo(const std::string& text) override;
  std::optional<std::filesystem::path> choosePdf() override;
  std::optional<std::filesystem::path> chooseAttachment() override;
  void setTreesEnabled(bool on) override;
  void setNodeText(const std::string& text) override;
  void setDocCaption(const std::string& text) override;
  void setAffixName(const std::string& text) override;
  void showUploadPage(UploadPage page) override;
  void setButtonVisible(UploadButton button, bool visible) override;
  bool encryptedMarkerShown() const override;
  void openWithChooser(const std::string& file, std::function<void(const std::string& why)> notOpened) override;
  void refresh() override;

  std::optional<std::filesystem::path> chooseSaveFile(const std::string& suggestedName) override;

  void placeMarkingPanels() override;
  void showMarkPage(MarkPage page) override;
  void setVolumes(const std::vector<VolumeEntry>& entries) override;
  void selectVolume(int index) override;
  void setVolumesEnabled(bool on) override;
  void setStandardPanelVisible(bool on) override;
  void showStandard(const std::string& html) override;
  void setMarkControlsVisible(bool on) override;
  void setMarkButtonsEnabled(bool start, bool end) override;
  void setMarks(const std::vector<MarkEntry>& marks) override;
  void loadPricePage(const std::string& url) override;

  void ShowMessage(const std::string& text) override { showMessage(text); }
  void ShowError(const std::string& text, const std::string& caption) override;

  // ---- ISealCallbacks: the frames report seals here ----
  bool signature(const std::string& APdfFile, const std::string& APriceFile) override;
  bool signaturesaas(const std::string& APdfFile, const std::string& APriceFile) override;
  bool delsignature(const std::string& APdfFile, const std::string& APriceFile) override;
  bool delsignaturesaas(const std::string& APdfFile, const std::string& APriceFile) override;
  bool CheckPdfHash(const std::string& APdfFile, const std::string& APriceFile) override;

  // Entry points of the tool bar and the shell (also for tests).
  void enter();             // "上传文件" / opening a hosted row
  void enterResponse();     // "响应"
  void enterSeal();         // "盖章"
  void enterMarkingPage();  // the "应答标记" tab
  // Another package opens: the hosted pages and frames forget this one.
  void clearPackage();

 protected:
  // A click on the attachment's name opens the "open with" chooser.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  template <typename F>
  void guarded(F&& f);
  void buildUploadHeader();
  void buildAffixPage();
  void buildTrees();
  void buildMarkingPage();
  void connectToolBar();

  MainWindow& window_;
  HostedPageOptions options_;
  DialogFolders& dialogs_;
  QtUi ui_;
  std::unique_ptr<HostedFrames> frames_;
  ProjectListController* shell_ = nullptr;
  HostedWorkspaceController* workspace_ = nullptr;
  HostedUploadController* upload_ = nullptr;
  HostedSealController* seal_ = nullptr;
  ReviewMarkingController* review_ = nullptr;

  QTabWidget* pc_ = nullptr;
  QStackedWidget* nbTree_ = nullptr;
  QStackedWidget* nb_ = nullptr;
  QWidget* treePageSaas_ = nullptr;
  QWidget* treePageGz_ = nullptr;
  QWidget* PnlOCX_ = nullptr;
  QWidget* workspaceDocPanel_ = nullptr;
  QWidget* markingDocPanel_ = nullptr;
  QPushButton *saasinpdf_ = nullptr, *saasdelpdf_ = nullptr, *btnDownTemplete_ = nullptr;
  QLabel* nodetext_ = nullptr;
  QLabel* LblBJCaption_ = nullptr;
  QLabel* affixname_ = nullptr;
  QPushButton *affixup_ = nullptr, *affixdel_ = nullptr;
  WorkspaceTreeView *tvsaas_ = nullptr, *tvgz_ = nullptr, *tvpsx_ = nullptr;
  QStackedWidget* nbyd_ = nullptr;
  QWidget* Panel19_ = nullptr;
  QComboBox* fcpdf_ = nullptr;
  QTextBrowser* WebBrowser3_ = nullptr;
  QPushButton *BitBtn4_ = nullptr, *BitBtn5_ = nullptr;
  QTreeWidget* lvPagespsx_ = nullptr;
  QWidget* markControls_ = nullptr;
  bool fillingVolumes_ = false;
};

}  // namespace quenby
