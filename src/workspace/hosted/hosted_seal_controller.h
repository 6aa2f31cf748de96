#pragma once
// The seal step of the hosted workspace: the seal tree rebuilt from the upload and review
// trees on every entry (".treegz"), each file's seal state kept across rebuilds in the
// sealed-id file (".gzinfo"), what selecting a seal-tree node shows, and the signing frame's
// reports of a seal placed or removed. No widgets: the main window implements the views.
#include <string>
#include <string_view>

#include "workspace/hosted/hosted_upload_controller.h"
#include "workspace/hosted/hosted_workspace_controller.h"
#include "workspace/package/main_window_state.h"

namespace quenby {

inline constexpr std::string_view kSealBeforeUploadMessage = "请先点击上传文件及响应，再进入盖章!";
inline constexpr std::string_view kSealUploadIncompletePrefix = "请完成所有上传文件后操作，此项未响应：";
inline constexpr std::string_view kSealUnmarkedPrefix = "请完成所有响应后操作，此项未标记：";
inline constexpr std::string_view kSealedNotPdfMessage = "不是有效的PDF文件，请检查文件类型和CA客户端版本！";

// A damaged seal tree file is kept aside before the tree is built afresh.
inline constexpr std::string_view kSealTreeFileWhat = "盖章目录文件";
inline constexpr std::string_view kSealTreeRebuilt = "已按标书上传目录和评审目录重新生成盖章目录，已盖章的记录保留。";

// Seal-tree states.
inline constexpr int kSealNotNeededState = 11;
inline constexpr int kSealMissingState = 12;
inline constexpr int kSealedState = 13;

// Writes ".treegz" afresh from the two trees, the states taken from ".gzinfo".
void BuildSealTree(const MainWindowState& w, const std::string& appPath);

class HostedSealController {
 public:
  // appPath: "app" of the tree files; empty: the running executable.
  HostedSealController(IHostedWorkspaceView& view, IUploadView& uploadView, MainWindowState& state, IStepFrames& frames,
                       IPriceHashes& hashes, std::string appPath = {});

  // The "盖章" button. projectSelected: a row of the project list is selected.
  void btnSaasGZClick(bool projectSelected);
  void LoadSealTree();
  // ".treegz" from the seal tree and ".gzinfo" from its sealed nodes.
  void SaveSealTree();
  void tvgzChange(TreeNode* node);

  // The frame's reports; they never throw.
  bool signaturesaas(const std::string& APdfFile, const std::string& APriceFile);
  bool delsignaturesaas(const std::string& APdfFile, const std::string& APriceFile);

 private:
  IUploadFrame* frame() const { return frames_.projectFrame(); }
  bool recordSeal(const std::string& pdf, const std::string& priceFile, bool sealed);
  // A kept ".treegz" that cannot be read is renamed aside and the user told, before the
  // build writes the file anew.
  void keepDamagedSealTreeAside();

  IHostedWorkspaceView& view_;
  IUploadView& upload_;
  MainWindowState& w_;
  IStepFrames& frames_;
  IPriceHashes& hashes_;
  std::string appPath_;
};

}  // namespace quenby
