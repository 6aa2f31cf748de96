#pragma once
// The price buttons of the workspace without widgets: "报价保存" (save the quotation page's
// data as the package's ".price" and ".head"), "报价盖章" (build the price tables and give the
// classic outline its price-table nodes) and the main window's one-second poll that builds
// the hosted table once the page has handed its data to the local page server.
#include <functional>
#include <string>
#include <string_view>

#include "common/random.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/package/main_window_state.h"
#include "workspace/package/package_shell.h"
#include "workspace/package/project_list.h"
#include "workspace/package/workflow.h"
#include "workspace/package/workspace_window.h"
#include "workspace/price/price_build.h"
#include "workspace/price/price_ui.h"
#include "workspace/price/quotation_bridge.h"

namespace quenby {

inline constexpr std::string_view kPriceSaveNotInWorkspace = "保存失败，无法保存报价！";
inline constexpr std::string_view kPriceSaveFailed = "报价保存失败！";
inline constexpr std::string_view kPriceHeadSaveFailed = "报价网格列表保存失败！";
inline constexpr std::string_view kPriceSaveDone = "保存成功";
inline constexpr std::string_view kPriceSealNodeNameInvalid = "pdf盖章节点名称无效，请联系管理员！";
inline constexpr std::string_view kHostedPriceRefused =
    "项目已加密或盖章环节，不允许保存，如需修改，请先撤销加密或进入相应环节！";
inline constexpr std::string_view kHostedPriceWrongNode = "点击保存后等待生成好pdf再操作!";
inline constexpr std::string_view kItemisedSealNode = "投标分项报价表盖章";
inline constexpr std::string_view kItemisedSealNodeShort = "分项报价表盖章";
// A quotation text of this many characters or fewer is no quotation.
inline constexpr int kMinQuotationLength = 2000;

// A number in [0, bound): the preview node's id.
using RandomBelow = std::function<unsigned(unsigned bound)>;

class PriceActions {
 public:
  // The session and the package's policy give the price tables their bidder texts; the
  // program's folder holds the library that makes them. The shell gives the selected row, the
  // workflows close the frame's document before a table it may show is written again, and the
  // server gives the tables' QR code.
  PriceActions(MainWindowState& state, const Session& session, const ServerPolicy& policy, const ProgramPaths& paths,
               QuotationBridge& page, IPriceUi& ui, const IWorkspaceWindow& window, const IPackageShell& shell,
               IFrameDocuments& frames, QrCodeQuery qrQuery, RandomBelow random = common::secureRandomBelow);

  // "报价保存".
  void PricesaveClick();
  // "报价盖章"; also run by the save when price tables exist already.
  void PriceSealClick();
  // The main window's one-second timer.
  void Timer1Timer();

 private:
  bool encrypted() const { return window_.encryptedMarkerShown(); }
  void closeFrameDocuments() { frames_.closeFrameDocuments(w_.gCA); }

  MainWindowState& w_;
  const Session& session_;
  const ServerPolicy& policy_;
  const ProgramPaths& paths_;
  QuotationBridge& page_;
  IPriceUi& ui_;
  const IWorkspaceWindow& window_;
  const IPackageShell& shell_;
  IFrameDocuments& frames_;
  QrCodeQuery qrQuery_;
  RandomBelow random_;
};

// The classic outline's last node in tree order (the deepest last one); nullptr when empty.
TreeNode* LastOutlineNode(const TreeModel& tree);

}  // namespace quenby
