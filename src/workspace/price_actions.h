#pragma once
// The price buttons of the workspace without widgets: "报价保存" (save the quotation page's
// data as the package's ".price" and ".head"), "报价盖章" (build the price tables and give the
// classic outline its price-table nodes) and the main window's one-second poll that builds
// the hosted table once the page has handed its data to the local page server.
#include <functional>
#include <string>
#include <string_view>

#include "workspace/main_window_state.h"
#include "workspace/price_build.h"
#include "workspace/price_ui.h"
#include "workspace/project_list.h"
#include "workspace/quotation_bridge.h"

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
inline constexpr std::string_view kHostedQuotationNode = "电子报价";
inline constexpr std::string_view kHostedSummaryNode = "开标一览表";
inline constexpr std::string_view kHostedItemisedNode = "分项报价表";
// A quotation text of this many characters or fewer is no quotation.
inline constexpr int kMinQuotationLength = 2000;

// Review-tree images of a hosted table node and its preview node.
inline constexpr int kReviewPriceBuilt = 5;
inline constexpr int kReviewPricePartBuilt = 3;
inline constexpr int kReviewPreviewNoSeal = 11;
inline constexpr int kReviewPreviewSeal = 12;

// What the price buttons need of the main window and the other workspace modules. Every hook
// may be left empty where a test does not need it.
struct PriceActionHooks {
  // The page control shows the workspace (page 1).
  std::function<bool()> workspaceShown;
  // The open project is encrypted (imgEncrypt shown).
  std::function<bool()> projectEncrypted;
  // The selected project-list row; nullptr when none.
  std::function<const ProjectRow*()> selectedRow;
  // Closes the document of the package's signing frame (by gCA) and clears its hint.
  std::function<void()> closeSigningDocument;
  // The server's QR code for a checksum.
  QrCodeQuery qrQuery;
  // Default SaveOutlineTree(state).
  std::function<void()> saveOutline;
  // The hosted review tree: its file (default ".treepsx"), and the sealed list the seal
  // step keeps (default ".gzinfo").
  std::function<void()> saveReviewTree;
  std::function<void(const std::string& requestId)> removeSealedId;
  // A number below the bound for the preview node's id; default the secure source.
  std::function<unsigned(unsigned bound)> random;
};

class PriceActions {
 public:
  // The session and the package's policy give the price tables their bidder texts; the
  // program's folder holds the library that makes them.
  PriceActions(MainWindowState& state, const Session& session, const ServerPolicy& policy, const ProgramPaths& paths,
               QuotationBridge& page, IPriceUi& ui, PriceActionHooks hooks);

  // "报价保存".
  void PricesaveClick();
  // "报价盖章"; also run by the save when price tables exist already.
  void PriceSealClick();
  // The main window's one-second timer.
  void Timer1Timer();

 private:
  void saveOutline();
  bool encrypted() const { return hooks_.projectEncrypted && hooks_.projectEncrypted(); }

  MainWindowState& w_;
  const Session& session_;
  const ServerPolicy& policy_;
  const ProgramPaths& paths_;
  QuotationBridge& page_;
  IPriceUi& ui_;
  PriceActionHooks hooks_;
};

// The classic outline's last node in tree order (the deepest last one); nullptr when empty.
TreeNode* LastOutlineNode(const TreeModel& tree);

}  // namespace quenby
