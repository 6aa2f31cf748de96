#pragma once
// Entering the classic workspace (btnBidMngClick) and building its response outline from the
// server (LoadOutlineFromServer), without widgets. The controller copies the package's
// parameters from the selected project row into the window state and the open package, checks the
// certificate client's version, builds the quotation page's address, restores the imported
// document list and reloads the kept outline or builds it afresh. The shell (IPackageShell), the
// workflow's frame set-up (ISigningFrameSetup) and the outline's selection come in by reference.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_interact.h"
#include "core/program_paths.h"
#include "core/server_policy.h"
#include "core/session.h"
#include "core/working_files.h"
#include "workspace/classic/classic_file_list.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/package/main_window_state.h"
#include "workspace/package/outline_tree.h"
#include "workspace/package/package_check.h"
#include "workspace/package/package_shell.h"
#include "workspace/package/project_list.h"

namespace quenby {

inline constexpr std::string_view kBidFolderInvalidPrefix = "请检查投标文件保存路径【";
inline constexpr std::string_view kBidFolderInvalidSuffix = "】是否有效！";
inline constexpr std::string_view kPackageChangedMessage =
    "此项目投标文件变更，标书需重新制作，原有数据清理，重新获取相应信息！";
inline constexpr std::string_view kClassicStepCaption = "当前步骤:标书应答";
// A kept outline file that cannot be read is kept aside and the outline fetched again.
inline constexpr std::string_view kOutlineFileWhat = "应答大纲文件";
inline constexpr std::string_view kOutlineRefetched = "将从服务器重新获取应答大纲。";
inline constexpr std::string_view kOutlineNotFetched = "本次未能获取，请稍后重新打开本项目，届时将再次获取并恢复。";
// A damaged imported-document list is kept aside and listed again from the bid folder.
inline constexpr std::string_view kFileListWhat = "已导入标书文件列表";
inline constexpr std::string_view kFileListRebuiltPrefix = "已按投标文件夹中的文件重新列出";
inline constexpr std::string_view kFileListRebuiltSuffix = "个已导入的标书文件。";
inline constexpr std::string_view kFileListStoredNames =
    "无法读出原文件名的，以投标文件夹中的存储文件名显示；已从列表删除的文件也会重新列出。";

// Working files of the package discarded when its documents changed, in this order.
inline constexpr WorkingFile kDiscardedOnChange[] = {WorkingFile::Tree,          WorkingFile::ServerReply,
                                                     WorkingFile::Price,         WorkingFile::TempPrice,
                                                     WorkingFile::TechDeviation, WorkingFile::TmpTechDeviation,
                                                     WorkingFile::BizDeviation,  WorkingFile::TmpBizDeviation,
                                                     WorkingFile::Attachments};

// Controls of the classic workspace the controller shows, hides, enables or colours.
enum class ClassicControl {
  ButtonEllipse,
  imgEncrypt,       // the encrypted marker
  Pricesave,        // "报价保存"
  PriceSeal,        // "报价盖章"
  btnPreview,       // "标书预览" (hidden)
  btnUploadAttach,  // "上传附件" (hidden)
  btnBidMng,        // "标书应答"
  RightButton1,     // "标书加密"
  ListView1,        // imported-document list
  pnlJM_Saas,       // hosted encryption panel
  BitBtn1,          // "标记结束位置"
  BitBtn2,          // the import button (hidden; its caption is kept)
  BitBtn3,          // "标记开始位置"
  lvPages,          // the page-mark list
  pnlBj,            // the document header
  pnlAttachment,    // the deviation header
  saasinpdf,        // "导入PDF"
  saasdelpdf,       // "删除"
};

class IClassicWorkspaceView {
 public:
  virtual ~IClassicWorkspaceView() = default;
  virtual void showMessage(const std::string& text) = 0;
  virtual void setApplicationTitle(const std::string& title) = 0;
  // Kept level with the page control's top.
  virtual void setStepCaption(const std::string& text) = 0;
  virtual void setControlVisible(ClassicControl control, bool visible) = 0;
  virtual void setControlEnabled(ClassicControl control, bool enabled) = 0;
  // Tool-tip background colour on the button (kept outline loaded: package started/encrypted).
  virtual void highlightButton(ClassicControl control) = 0;
  // Every button back to its own colour (another package opens).
  virtual void clearHighlights() {}
  virtual void showPage(MainPage page) = 0;
  virtual void placeSigningHost(MainPage page) = 0;
  // The right-hand notebook's page: "doc" or "price".
  virtual void showDocumentPage(const std::string& name) = 0;
  // The quotation page's address, loaded into the embedded browser.
  virtual void loadPriceUrl(const std::string& url) = 0;
  virtual void setFileListRows(const std::vector<FileListRow>& rows) = 0;
  // The program ends once the running handler returns.
  virtual void requestTerminate() = 0;
};

class IOutlineSelection;

class ClassicOutlineController {
 public:
  // paths: the bid-document root each package's bid folder goes under. Entering a package sets
  // the session's supplier name and the policy's package flags.
  // frames: asked only for the authorities with a frame of their own. outline: a restored
  // outline's first part is selected through it. log: empty, common::programLog.
  ClassicOutlineController(IClassicWorkspaceView& view, MainWindowState& state, const ProgramPaths& paths,
                           Session& session, ServerPolicy& policy, THttpInteract& http, IPackageShell& shell,
                           ISigningFrameSetup& frames, IOutlineSelection& outline,
                           std::function<void(std::string_view)> log = {});

  // Entering the classic workspace; true when the project was entered.
  bool btnBidMngClick();
  // Builds the outline from the server; true when the outline was built. On failure the
  // message has been shown and the outline is empty.
  bool LoadOutlineFromServer();

  // The package key's working file (data folder + package key + extension).
  std::filesystem::path workingFile(WorkingFile file) const;

 private:
  void log(std::string_view text) const;
  bool checkCaVersion(const ProjectRow& row);
  void copyRow(const ProjectRow& row);
  bool prepareFrame();
  void restoreFileList();
  void reloadOrBuildOutline();
  // The kept outline cannot be used: the message is shown, the working files named go, and
  // the outline is built afresh from the server.
  void rebuildOutline(const std::string& message, std::span<const WorkingFile> discarded);
  bool ensureBidFolder();
  // The outline made again from the server, what the damaged file kept at `aside` still says
  // put back, written at once; the message says what came back and what to do again.
  void recoverDamagedOutline(const std::optional<std::filesystem::path>& aside);
  bool saveOutline();  // false when it could not be written (logged)
  void showEncrypted();
  void selectFirstPartWithDocument();

  IClassicWorkspaceView& view_;
  MainWindowState& w_;
  const ProgramPaths& paths_;
  Session& session_;
  ServerPolicy& policy_;
  THttpInteract& http_;
  IPackageShell& shell_;
  ISigningFrameSetup& frames_;
  IOutlineSelection& outline_;
  std::function<void(std::string_view)> log_;
  bool terminatedByCheck_ = false;  // the version check restarted the program
};

}  // namespace quenby
