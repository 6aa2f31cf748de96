#pragma once
// Entry into the hosted ("SaaS") workspace and the step it starts in: the package's
// parameters from its project list row, the quotation page addresses, the signing frame, and
// the working trees, loaded from the data folder or built from the server's response tree.
// The hosted page (gui/hosted_workspace_page.h) implements IHostedWorkspaceView; the shell
// (IPackageShell) and the workflow's frame set-up (ISigningFrameSetup) come in by reference.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/program_paths.h"
#include "core/server_policy.h"
#include "core/session.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/package/main_window_state.h"
#include "workspace/package/package_check.h"
#include "workspace/package/package_shell.h"
#include "workspace/package/project_list.h"
#include "workspace/package/project_list_controller.h"

namespace quenby {

inline constexpr std::string_view kServiceUnreachableMessage = "无法访问政府采购云平台服务!调服务异常。";
inline constexpr std::string_view kParseFailureMessage =
    "解析数据异常，请联系管理员或尝试删除客户端安装目录下data文件夹后重新登入投标客户端进入该项目！";
inline constexpr std::string_view kHostedPackageChangedMessage =
    "此项目投标文件变更，标书需重新制作，原有数据清理，重新获取相应信息！";
inline constexpr std::string_view kFrameLoadFailureMessage =
    "签章控件加载失败，请下载并安装最新版本后重试。详请登录系统，查看“应标-客户端下载”界面。";
// A damaged upload tree file: kept aside, the tree fetched again and the imports found again.
inline constexpr std::string_view kUploadTreeFileWhat = "标书上传目录文件";
inline constexpr std::string_view kUploadTreeRefetched = "将从服务器重新获取标书上传目录";
inline constexpr std::string_view kUploadTreeNotFetched = "；本次未能获取，请稍后重新打开本项目，届时将再次获取";
// A damaged review tree file: kept aside and built again from the server's review items.
inline constexpr std::string_view kReviewTreeFileWhat = "评审响应目录文件";
inline constexpr std::string_view kReviewTreeRebuilt =
    "已按服务器的评审项重新生成评审目录，各评审项需重新对应分册并标记页码";

// What a rebuilt upload tree got back of the imports the damaged file recorded.
struct RecoveredImports {
  size_t found = 0;    // items pointed at their file in the bid folder again
  size_t missing = 0;  // items still without a file
};

// Points every item of a freshly fetched upload tree that has no file yet at the file the
// package's other working trees name for it, when that file is still in the bid folder: an
// item of the seal tree with the same requestId (with its imported names), else a review item
// mapped to it (fcrequestId; the chosen file's name is then lost, the stored name stands in).
// A quotation item gets back the table the seal tree names; it counts neither way.
RecoveredImports recoverUploadImports(TreeModel& upload, const TreeModel& seal, const TreeModel& review,
                                      const std::filesystem::path& bidFolder);

// The price-table nodes of a rebuilt review tree's quotation items, taken back from the seal
// tree that copied them (their seal states stay with their ids in ".gzinfo"), when their PDF
// is still in the bid folder. The number of nodes taken back.
size_t recoverPriceTableNodes(TreeModel& review, const TreeModel& seal, const std::filesystem::path& bidFolder);

// "请检查投标文件保存路径【" + folder + "】是否有效！"
std::string bidDocPathInvalidMessage(std::string_view folder);

class IHostedWorkspaceView {
 public:
  virtual ~IHostedWorkspaceView() = default;
  virtual void showMessage(const std::string& text) = 0;
  virtual void setStepCaption(const std::string& text) = 0;
  virtual void setApplicationTitle(const std::string& title) = 0;
  virtual void setControlVisible(MainControl control, bool visible) = 0;
  virtual void setControlEnabled(MainControl control, bool enabled) = 0;
  virtual void showPage(MainPage page) = 0;
  // The workspace page with the hosted layout: signing host in the document panel, document
  // page on the right, the upload tree shown, the classic encryption panel hidden, the
  // attachment header shown, the classic price buttons (Pricesave, PriceSeal) disabled.
  virtual void showHostedWorkspace() = 0;
  // The workspace page in the seal step: the seal tree shown, the signing host in the
  // document panel, the document page on the right.
  virtual void showSealWorkspace() = 0;
  virtual MainPage activePage() const = 0;
  // The browser panel back into the workspace's price page.
  virtual void restoreBrowserPanel() = 0;
  // The program ends once the running handler returns.
  virtual void requestTerminate() = 0;
};

struct HostedWorkspaceEnvironment {
  // getResponseTree(packageIdbak, supplierId, token, updateVersion) -> the reply text as it
  // came (Base64). Throws on any failure.
  std::function<std::string(const std::string&, const std::string&, const std::string&, const std::string&)>
      getResponseTree;
  std::function<void(std::string_view)> log;  // default common::programLog
  std::string appPath;                        // "app" of the tree files; default the running executable
};

// The server's response tree through the shell's client.
HostedWorkspaceEnvironment serverEnvironment(THttpInteract& http);

class HostedWorkspaceController {
 public:
  // paths: the bid-document root each package's bid folder goes under. Opening a package sets
  // the session's supplier name and the policy's package flags.
  HostedWorkspaceController(IHostedWorkspaceView& view, MainWindowState& state, const ProgramPaths& paths,
                            Session& session, ServerPolicy& policy, HostedWorkspaceEnvironment env,
                            IPackageShell& shell, ISigningFrameSetup& frames);

  // The "上传文件" button and the opening of a hosted row. row: the selected project list row.
  void btnSaasXYClick(const ProjectRow* row);

  // Clears both trees, asks the server, keeps the reply as ".json", builds both trees and
  // writes ".treepsx" when the package has review items. False after a message.
  bool LoadResponseTreeFromServer(const ProjectRow& row);

  // The upload tree's file (".tree"), written at once after every change.
  void SaveUploadTree();
  // Clears the upload tree and reads ".tree"; restores Tag, gBidForId and the encrypted
  // marker. False when the file holds no node. Throws TreeFileError.
  bool LoadUploadTree();

  bool terminated() const { return terminated_; }

 private:
  void log(std::string_view text);
  void terminate();
  bool loadWorkingTrees(const ProjectRow& row);
  // Asks the server and builds both trees; the review tree's file is written only when
  // writeReviewTree is set. False after a message.
  bool fetchResponseTrees(const ProjectRow& row, bool writeReviewTree);
  // The upload tree file could not be used: kept aside, the tree fetched again, the imports
  // the other working trees still name found again.
  // aside: where a recovery stopped half-way had kept it already (the file itself then missing).
  void rebuildUploadTree(const ProjectRow& row, const common::Json& kept, const std::string& damage,
                         std::optional<std::filesystem::path> aside);
  // No upload tree kept and no recovery pending: both trees from the server, but a review
  // tree kept from before is read, not written over.
  void firstOpening(const ProjectRow& row);
  // After the working files were discarded: the fresh upload tree written at once where
  // damaged copies kept aside would otherwise look like a recovery stopped half-way.
  // Reads the review tree's file; one that cannot be used is kept aside and the tree built
  // from the kept reply's review items as the first making does.
  void loadReviewTree(const common::Json& kept);
  void setStepButtons();

  IHostedWorkspaceView& view_;
  MainWindowState& w_;
  const ProgramPaths& paths_;
  Session& session_;
  ServerPolicy& policy_;
  HostedWorkspaceEnvironment env_;
  IPackageShell& shell_;
  // Only "HRPT" and "FJCA_KT" get a frame here; a frame that cannot be made ends the program.
  ISigningFrameSetup& frames_;
  bool terminated_ = false;
};

}  // namespace quenby
