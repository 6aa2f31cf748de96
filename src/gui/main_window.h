#pragma once
// The main window "投标客户端": a thin view over ProjectListController. The tool bars of the two
// workflows, the page control with the project list, the workspace and the marking page, and
// the status bar with its progress bar. Every event goes to the controller through the slot
// guard. The composition root builds the controller and the workspace modules and hands the
// window its controller (attach). Requests to the server run off the window's thread; meanwhile
// the status bar says what the window waits for and clicks on the window are refused.
#include <QMainWindow>
#include <map>
#include <memory>
#include <string>

#include "core/program_paths.h"
#include "gui/frame_holder.h"
#include "gui/qt_ui.h"
#include "gui/seal_callback_router.h"
#include "gui/server_wait_qt.h"
#include "workspace/package/main_window_state.h"
#include "workspace/package/project_list_controller.h"
#include "workspace/package/workspace_window.h"

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace quenby {

class ISettingsWindows;
class PricePages;
class StatusPanel;

class MainWindow : public QMainWindow, public IMainWindowView, public IWorkspaceWindow {
  Q_OBJECT
 public:
  // state: what the controllers keep and the window shows; it outlives the window. ca makes
  // the signing frames' controls; the policy (the program's, outliving the window) gives them
  // the open package's seal tools and key checks.
  // settings: opens the settings window ("系统设置"), outliving the window.
  MainWindow(MainWindowState& state, ProgramPaths& paths, ICertificateAuthority* ca, const ServerPolicy& policy,
             ISettingsWindows& settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The controller the window's events go to; its start-up (FormCreate) runs here.
  void attach(ProjectListController& controller);
  // The server client of the controller and of the workspace pages waits through it.
  ServerWaitQt& serverWait() { return *wait_; }
  // The encrypted marker shows.
  bool encryptedMarkerShown() const override;

  ProjectListController& controller() { return *controller_; }
  MainWindowState& state() { return state_; }
  QTreeWidget* projectList() const { return lv; }
  QTabWidget* pageControl() const { return pc; }
  // The quotation browser, the price buttons and the developer tools.
  PricePages& pricePages() const { return *pricePages_; }
  // The signing frames in PnlOCX and their seal callbacks.
  FrameHolder& signingFrames() { return *frames_; }
  SealCallbackRouter& sealCallbacks() { return *seals_; }
  // After a page change: the "HRPT" or "FJCA_KT" frame made when missing, its documents closed.
  void prepareFrameForPage(const Authority& ca);
  // The first show's work (settings check, list download) has run.
  bool shown() const { return formShowDone_; }
  bool terminateRequested() const { return terminateRequested_; }

  // IMainWindowView
  void showMessage(const std::string& text) override;
  bool confirm(const std::string& text, const std::string& caption) override;
  void showHtmlPanel(const std::string& html) override;
  bool showSettingsWindow() override;
  void requestTerminate() override;
  void processMessages() override;
  void setCaption(const std::string& caption) override;
  void setStatusText(int panel, const std::string& text) override;
  void setStepCaption(const std::string& text) override;
  void setControlVisible(MainControl control, bool visible) override;
  void setControlEnabled(MainControl control, bool enabled) override;
  void showPage(MainPage page) override;
  MainPage activePage() const override;
  void showTreePage(const std::string& name) override;
  void placeSigningHost(MainPage page) override;
  void setProjectRows(const ProjectList& rows) override;
  void layoutAttachmentHeader(TUploadAttactment mode) override;
  void prepareClassicPriceBrowser() override;
  void createBrowsers() override;
  int progressMax() const override;
  void setProgressMax(int max) override;
  void setProgressPosition(int position) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // The help buttons: the address "HelpUrl.txt" beside the program names.
  void openHelp();
  template <typename F>
  void guarded(F&& f);
  void buildToolBars();
  void buildPages();
  void buildStatusBar();
  QAction* addButton(QToolBar* bar, const char* name, const char* caption);

  QtUi ui_;
  ProgramPaths& paths_;
  ISettingsWindows& settings_;
  MainWindowState& state_;
  // The frames call back into the router; it outlives them.
  std::unique_ptr<SealCallbackRouter> seals_;
  std::unique_ptr<FrameHolder> frames_;
  PricePages* pricePages_ = nullptr;  // a child of the window
  std::unique_ptr<ServerWaitQt> wait_;
  ProjectListController* controller_ = nullptr;
  bool formShowQueued_ = false;
  bool formShowDone_ = false;
  bool terminateRequested_ = false;
  bool changingPage_ = false;  // the controller moves the page itself: no pcChange

  QToolBar *ToolBar1 = nullptr, *ToolBar2 = nullptr;
  std::map<MainControl, QAction*> actions_;
  std::map<MainControl, QWidget*> widgets_;
  QLabel* pnlCaption = nullptr;
  QTabWidget* pc = nullptr;
  QTreeWidget* lv = nullptr;
  QStackedWidget* nbTree = nullptr;
  std::map<std::string, QWidget*> treePages_;
  QWidget* PnlOCX = nullptr;
  QWidget* workspaceDocPanel = nullptr;
  QWidget* markingDocPanel = nullptr;
  QWidget* pnlAttachment = nullptr;
  QPushButton *btnDownTemplete = nullptr, *saasinpdf = nullptr, *saasdelpdf = nullptr;
  QLabel* nodetext = nullptr;
  StatusPanel* statusPanels_[5] = {};
  QProgressBar* FProgressBar = nullptr;
};

}  // namespace quenby
