#pragma once
// The classic response outline built from the server's outline reply (getAllRequests): the
// review parts with their review items, the deviation parts with their items and the price
// part. No widgets, no server: the reply comes in parsed, the outline goes out in a TreeModel.
#include <string>
#include <string_view>

#include "common/json.h"
#include "workspace/package/tree_model.h"

namespace quenby {

inline constexpr std::string_view kOutlineServiceFailureMessage = "无法访问政府采购云平台服务!调服务异常。";
inline constexpr std::string_view kPriceOutlineTitle = "报价部分";
inline constexpr std::string_view kPartTitleSuffix = "部分";

// Node images of the classic outline.
enum OutlineImage : int {
  oiReviewItem = 0,
  oiReviewItemMarked = 1,
  oiReviewPart = 2,
  oiReviewPartImported = 3,
  oiPricePart = 4,
  oiPricePartSaved = 5,
  oiPriceTable = 6,
  oiReviewPartSealed = 7,
  oiSealed = 8,
  oiDeviationPart = 14,
  oiDeviationPartFilled = 15,
  oiDeviationItem = 16,
  oiDeviationItemFilled = 17,
};

// The image a new node gets: at the top level "99" 4, "98" 14, "100"/"101" 6, others 2;
// below a "98" node 16; other children 0.
int outlineImageFor(const TreeNode* parent, std::string_view requestId);

// Adds the node (record with these fields, bookMark and the hosted-only fields empty) as the
// last child of parent (top level when nullptr), with requestName as its text and its image
// set (selected index the same).
TreeNode* AddOutlineNode(TreeModel& tv, std::string requestId, std::string requestName, std::string attachType,
                         int needAttach, std::string requestPath, std::string sealNeed, std::string actionType,
                         TreeNode* parent, std::string requestTitle, std::string scoreRange);

// "&port=" + port when the address already holds "?", otherwise "?port=" + port.
std::string withPortParameter(std::string url, std::string_view port);

// Id of the j-th item (from 0) of a deviation part: "98" and the last two digits of "00" + j.
std::string deviationItemId(std::size_t j);

// What the outline's addresses are made of.
struct OutlineAddress {
  std::string FUrl;        // server base address
  std::string packageId;   // the server's package id
  std::string supplierId;  // the session's
  std::string priceport;   // the local page server's port
};

struct OutlineBuild {
  bool refused = false;    // "status"/"code" not "200": message is the server's text
  bool malformed = false;  // the reply has no usable "data": message is the service failure
  std::string message;
  bool noReviewItems = false;    // "data.evaluation" present and empty: isnopsx = "1"
  bool needsAttachment = false;  // some review item has "needAttachment" "1"
  bool ok() const { return !refused && !malformed; }
};

// Clears tv and builds the outline from the parsed reply. A refused or malformed reply leaves
// the outline empty. Values of the wrong kind never throw: a part or item that is not an
// object is skipped, a missing text is empty, an integer that is not a number is 0.
OutlineBuild buildOutlineFromReply(const common::Json& reply, const OutlineAddress& address, TreeModel& tv);

}  // namespace quenby
