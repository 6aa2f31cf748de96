#pragma once
// The hosted workspace's trees as the server sends them: the upload tree (response files and
// attachments) and the review tree built from a getResponseTree reply, the node adders that
// give each node its record and image, and the two quotation page addresses.
// No widgets and no I/O: the hosted workspace controller calls these and saves the results.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "workspace/package/tree_model.h"

namespace quenby {

inline constexpr std::string_view kUnknownServiceFailure = "服务出现未知异常！";

inline constexpr std::string_view kUploadStepCaption = "当前步骤:标书上传";
inline constexpr std::string_view kResponseStepCaption = "当前步骤:响应";
inline constexpr std::string_view kSealStepCaption = "当前步骤:盖章";

// Upload-tree node states.
inline constexpr int kUploadGroupState = 3;
inline constexpr int kUploadQuotationState = 4;
inline constexpr int kUploadSpecialPartState = 6;
inline constexpr int kUploadMissingState = 9;
inline constexpr int kUploadImportedState = 10;

// The review tree's quotation part and its price-table nodes.
inline constexpr std::string_view kHostedQuotationNode = "电子报价";
inline constexpr std::string_view kHostedSummaryNode = "开标一览表";
inline constexpr std::string_view kHostedItemisedNode = "分项报价表";

// Review-tree images of a hosted table node and its preview node.
inline constexpr int kReviewPriceBuilt = 5;
inline constexpr int kReviewPricePartBuilt = 3;
inline constexpr int kReviewPreviewNoSeal = 11;
inline constexpr int kReviewPreviewSeal = 12;

struct UploadItemFields {
  std::string actionType;
  std::string sealNeed;
  std::string importedFileType;
  std::string importedFileName;
  std::string importedOriginalFileName;
};

// Adds the node as the last child of parent (top level when nullptr) with the text
// requestName and the image the kind gives: no actionType 3, "1" 4, any other 9; a top-level
// node then gets 4 for requestId "99", 6 for "100" and "101", 3 otherwise.
TreeNode* AddUploadTreeNode(TreeModel& tree, std::string requestId, std::string requestName, std::string scoreRange,
                            const UploadItemFields& item, std::string requestTitle, TreeNode* parent);

// Review tree: actionType "1" 4, anything else 0; a top-level node then gets 3.
TreeNode* AddReviewTreeNode(TreeModel& tree, std::string requestId, std::string requestName, std::string scoreRange,
                            std::string actionType, std::string sealNeed, std::string requestTitle, TreeNode* parent);

struct ResponseTreeOutcome {
  bool ok = false;
  std::string message;         // shown when !ok: the server's "message", else "msg", else kUnknownServiceFailure
  bool noReviewItems = false;  // "data.tree" was an empty array (isnopsx = "1")
  bool hasReviewTree = false;  // "data.evaluation" was a non-empty array: the review tree is to be saved
};

// Clears both trees and fills them from the parsed reply. Members are read by dotted paths,
// every value as text; "data" may also come as a text holding the JSON object. Elements that
// are not objects, and "children" that are not arrays, are treated as absent, so a malformed
// reply gives a smaller tree, never a failure.
ResponseTreeOutcome buildResponseTrees(const common::Json& reply, TreeModel& upload, TreeModel& review);

// True when the reply's "data" (an object, or a text holding one) has "evaluation".
bool replyHasEvaluation(const common::Json& reply);

// The reply's message for a code other than "200".
std::string replyFailureMessage(const common::Json& reply);

struct HostedPriceUrls {
  std::string priceurl;     // bid-opening summary ("开标一览表")
  std::string priceurl_fx;  // itemised quotation ("分项报价表")
};

// base = soapAddress cut before the first "/services/" (empty without one); then
// base + "/bidclient/v3/bidOpen/" + packageIdbak + "/" + supplierId + ("&port=" when the text
// holds "?", else "?port=") + priceport + "&token=" + token; the itemised address has
// "/bidclient/v3/qryQuote/" in place of the first "/bidclient/v3/bidOpen/".
HostedPriceUrls hostedPriceUrls(std::string_view soapAddress, std::string_view packageIdbak,
                                std::string_view supplierId, std::string_view priceport, std::string_view token);

}  // namespace quenby
