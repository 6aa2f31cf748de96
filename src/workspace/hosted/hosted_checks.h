#pragma once
// The completeness checks that guard the hosted workflow's later steps: every upload-tree
// item has its file, and every review item is mapped to a volume and marked.
#include <string>
#include <string_view>

#include "workspace/package/tree_model.h"

namespace quenby {

inline constexpr std::string_view kNoPricePdfReason = "无报价pdf文件";

// Empty when every upload-tree item is done, else the reason: the text of the first item with
// an action type and no file, or kNoPricePdfReason for a quotation item without its price PDF.
std::string FindMissingUpload(const TreeModel& tvsaas);
// Empty when every review item ("3") is mapped and marked, else "“" + text + "”未对应文件！",
// "“" + text + "”未标记！" or kNoPricePdfReason.
std::string FindUnmarkedReviewItem(const TreeModel& tvpsx);

}  // namespace quenby
