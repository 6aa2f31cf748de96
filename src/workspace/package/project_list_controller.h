#pragma once
// The main window's shell without widgets: start-up (page-server port), the first show
// (settings check, project list download), selecting and opening a project (package key, bid
// folder, old file names), page switching, the package version check with its restart, the
// settings and close buttons and the progress handlers. The Qt main window implements
// IMainWindowView and forwards its events to the handlers below (named after the window's own);
// the workspace steps that differ between the workflows go to the chosen workflow.
//
// Once the program has been told to end, handlers go no further.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "controls/certificate_authority.h"
#include "core/http_interact.h"
#include "core/program_paths.h"
#include "core/session.h"
#include "platform/process_launcher.h"
#include "workspace/package/main_window_state.h"
#include "workspace/package/package_check.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/package_shell.h"
#include "workspace/package/project_list.h"
#include "workspace/package/served_pdf.h"
#include "workspace/package/workflow.h"

namespace quenby {

inline constexpr std::string_view kMainCaption = "投标客户端 版本:V" QUENBY_VERSION;
inline constexpr std::string_view kPageServerFailureMessage =
    "启动失败,检查是否已经打开了客户端程序，请全部关闭后重新登入！";
inline constexpr std::string_view kNoBidFolderSetMessage = "未设置投标文件存放路径，请先设置！";
inline constexpr std::string_view kNetworkFailureMessage = "网络异常！请检查网络设置后重新登录";
inline constexpr std::string_view kRestartClientSuffix = "请重启投标客户端！";
inline constexpr std::string_view kNoProjectSelectedMessage = "未选择投标项目!";
inline constexpr std::string_view kMarkingBeforeWorkspaceMessage = "此环节无法进入应答标记,请先进入投标管理页面";
inline constexpr std::string_view kNoReviewItemsMessage = "此项目无评审项，无需操作!";
inline constexpr std::string_view kUploadIncompletePrefix = "请完成所有响应后操作，此项未响应：";
inline constexpr std::string_view kSettingsInWorkspaceMessage = "标书应答界面不得修改系统设置,请切换到项目主页修改！";
inline constexpr std::string_view kCloseQuestion = "确定要退出系统吗？";
inline constexpr std::string_view kCloseCaption = "消息";
inline constexpr std::string_view kHomeStepCaption = "当前步骤:主页";

// Controls the shell shows, hides, enables and disables (names as on the window).
enum class MainControl {
  ToolBar1,         // classic tool bar
  ToolBar2,         // hosted tool bar
  pnlBj,            // classic document header
  pnlAttachment,    // attachment header
  btnSaasXY,        // "上传文件"
  btnSaasydxy,      // "响应"
  btnSaasGZ,        // "盖章"
  fcShapeBtn9,      // hosted "标书加密"
  btnPreview,       // classic "标书预览" (hidden)
  btnPreviewSaaS,   // hosted "标书预览" (hidden)
  btnUploadAttach,  // "上传附件" (hidden)
  imgEncrypt,       // the encrypted marker
  ButtonEllipse,
};

class IMainWindowView {
 public:
  virtual ~IMainWindowView() = default;

  virtual void showMessage(const std::string& text) = 0;
  // OK and Cancel with the information icon; true for OK.
  virtual bool confirm(const std::string& text, const std::string& caption) = 0;
  // The guide text as an HTML page in a modal panel captioned with the application title.
  virtual void showHtmlPanel(const std::string& html) = 0;
  // The settings window, modal. True when saving there ends the program.
  virtual bool showSettingsWindow() = 0;
  // The program ends once the running handler returns.
  virtual void requestTerminate() = 0;
  // Lets pending window messages run.
  virtual void processMessages() = 0;

  virtual void setCaption(const std::string& caption) = 0;
  virtual void setStatusText(int panel, const std::string& text) = 0;
  virtual void setStepCaption(const std::string& text) = 0;
  virtual void setControlVisible(MainControl control, bool visible) = 0;
  virtual void setControlEnabled(MainControl control, bool enabled) = 0;

  virtual void showPage(MainPage page) = 0;
  virtual MainPage activePage() const = 0;
  // The tree notebook's page: "v5", "saas" or "gz".
  virtual void showTreePage(const std::string& name) = 0;
  // Puts the signing-frame host panel into the page's document panel.
  virtual void placeSigningHost(MainPage page) = 0;

  // The project list's rows (none: the list is cleared). Row i is ProjectListController row i.
  // The list stays the controller's: a view shows it and keeps no copy.
  virtual void setProjectRows(const ProjectList& rows) = 0;
  // The attachment header's buttons for the mode (template button shown in the deviation modes).
  virtual void layoutAttachmentHeader(TUploadAttactment mode) = 0;
  // Classic row selected: the browser panel goes into the classic price page and the
  // browser-creation retry timer starts.
  virtual void prepareClassicPriceBrowser() = 0;
  // First show: the embedded browser and the two guide browsers ("about:blank").
  virtual void createBrowsers() = 0;

  virtual int progressMax() const = 0;
  virtual void setProgressMax(int max) = 0;
  virtual void setProgressPosition(int position) = 0;
};

// What the main window hands the bid preview window it opens.
struct BidPreviewRequest {
  int XmOrSaas = 0;
  std::string priceport;
  std::string priceurl;
  std::string priceurl_fx;  // hosted only
};

// The local page server the quotation pages talk to.
class ILocalPageServer {
 public:
  virtual ~ILocalPageServer() = default;
  // Listens on 127.0.0.1 at the port; false when it cannot.
  virtual bool start(int port) = 0;
};

// The windows the shell's hidden buttons open, each modally and freed when it closes.
class IPreviewWindows {
 public:
  virtual ~IPreviewWindows() = default;
  // XmOrSaas 0 classic, 1 hosted; the port and the quotation pages' addresses.
  virtual void showBidPreview(const BidPreviewRequest& request) = 0;
  virtual void showUploadAttach() = 0;
};

struct MainWindowEnvironment {
  IProcessLauncher* launcher = nullptr;
  HttpInteractOptions httpOptions;            // the TLS switch follows the session's address
  std::function<void(std::string_view)> log;  // default common::programLog
  std::function<bool(int)> portInUse;         // default IsLocalPortInUse
  ICertificateAuthority* ca = nullptr;        // makes the signing frames' controls
  ILocalPageServer* pageServer = nullptr;     // none: nothing to start
  IPreviewWindows* previews = nullptr;
  ServedPdf* servedPdf = nullptr;  // the page server's: cleared before a preview

  // The server options as the login left them and a launcher of its own. The composition root
  // adds the program's log.
  static MainWindowEnvironment forProgram();
};

class ProjectListController : public IPackageShell {
 public:
  // workflows: set by the time a package opens.
  // paths: the program folder ("PathConfig.cfg", the program to restart, the data folder); the
  // bid-document root and delete-old switch are read from "PathConfig.cfg" into it.
  // The session is the login's: its server address, supplier and token name every request.
  ProjectListController(IMainWindowView& view, MainWindowState& state, ProgramPaths& paths, const Session& session,
                        MainWindowEnvironment env, Workflows& workflows);
  ~ProjectListController();
  ProjectListController(const ProjectListController&) = delete;
  ProjectListController& operator=(const ProjectListController&) = delete;

  // ---- the window's events ----
  void FormCreate();
  void FormShow();
  void lvClick();
  void lvDblClick();
  // The user clicked a tab; the view's active page is the new one.
  void pcChange();
  void btnPrjListClick();
  void ToolButton6Click();
  // The two "标书预览" buttons (tag 0 classic, 1 hosted) and "上传附件"; all kept hidden.
  void btnPreviewClick(int tag);
  void btnUploadAttachClick();
  // True when the window may close.
  bool FormCloseQuery();

  // ---- routines the workspace uses ----
  // Every entry into a workspace starts here, whichever way the package is opened: nothing
  // of the package open before stays in the window state, the open package or the window.
  void clearPackageWorkspace() override;
  // The package version check. On Restart the message has been shown, the program started
  // again and this one told to end: the caller goes no further. isnopsx is set here.
  PackageCheck CheckProjectVersion();
  void ShowGuide();
  // IPackageShell, as the workspaces' entries ask it.
  void openSettings() override { ToolButton6Click(); }
  PackageCheck checkProjectVersion() override { return CheckProjectVersion(); }
  void showGuide() override { ShowGuide(); }
  void sayWhereDocumentsAre() override;
  void setUploadAttactment(TUploadAttactment mode);
  void ProgressChange(int aValue, int aMaxValue);
  void ZipTotalPercent(int percent);
  void ZipUtilTotalPercentDone(int aValue, int aMaxValue) { ProgressChange(aValue, aMaxValue); }

  // ---- the list ----
  const ProjectList& rows() const { return rows_; }
  // The view's selection (-1: none).
  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }
  // The selected row made whole, kept until the selection changes; nullptr: none.
  const ProjectRow* selectedRow() const override;
  std::set<std::string> listedBidFolderNames() const override;

  THttpInteract& http() { return *FHT; }
  // Who is logged in: the supplier the workspace's own requests name.
  const Session& session() const { return session_; }
  bool terminated() const { return terminated_; }

 private:
  void log(std::string_view text);
  void terminate();
  void restartProgram();
  void downloadProjectList();
  std::optional<PackageIdentity> identityOfSelection();
  // A bid folder an earlier build gave this package and others under one cut name: every one
  // but its first owner moves to its own folder, and the supplier is told what to do again.
  void splitSharedEarlierFolder(const PackageIdentity& id);

  IMainWindowView& view_;
  MainWindowState& w_;
  ProgramPaths& paths_;
  const Session& session_;
  MainWindowEnvironment env_;
  Workflows& workflows_;
  std::unique_ptr<IProcessLauncher> ownLauncher_;
  std::unique_ptr<THttpInteract> FHT;
  ProjectList rows_;
  int selected_ = -1;
  std::optional<ProjectRow> selectedRow_;
  bool terminated_ = false;
};

}  // namespace quenby
