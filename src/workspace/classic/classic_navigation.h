#pragma once
// tvChange: what the classic workspace shows for the outline's selected node. The node's
// state and kind decide: its document in the package authority's frame, the page-mark
// controls of a review item, the deviation header, or the quotation page of the price part.
// A price-table PDF is checked against its recorded hash, watermarked on its first opening
// and its new hash recorded.
#include <string>
#include <string_view>

#include "workspace/classic/classic_context.h"
#include "workspace/classic/page_marks.h"
#include "workspace/hosted/hosted_upload_controller.h"

namespace quenby {

inline constexpr std::string_view kSummaryTableNode = "投标报价表盖章";
inline constexpr std::string_view kItemisedTableNode = "投标分项报价表盖章";
inline constexpr std::string_view kItemisedTableNodeShort = "分项报价表盖章";
inline constexpr std::string_view kSummaryTablePdf = "price_tbylb.pdf";
inline constexpr std::string_view kItemisedTablePdf = "price_fxbjb.pdf";

class ClassicNavigation : public IOutlineSelection {
 public:
  ClassicNavigation(ClassicContext& ctx, PageMarks& marks);

  // Always works on the outline's current selection.
  void tvChange();
  // When the frame shows no document (a click on the row already selected, the frame emptied
  // by a page change), the selected node is shown as a change of selection shows it; otherwise
  // nothing changes (a start mark taken stays).
  void reshowSelection();
  // IOutlineSelection
  void selectOutlineNode(TreeNode* node) override;
  void saveOutline() override;
  // Another package opens: the page shows nothing of this one (marks, requirement, captions,
  // document list, mark and deviation buttons, price buttons, highlighted steps).
  void clearWorkspace();

 private:
  void documentNode(TreeNode& node);
  void deviationItem(TreeNode& node, OutlineFrame& f);
  // False when the price table's step stopped (hash or watermark).
  bool priceTable(TreeNode& node, OutlineFrame& f, const std::string& file, int& flag);
  void pricePart(TreeNode& node);
  void deviationPart();
  void reviewItem(TreeNode& node);

  ClassicContext& ctx_;
  PageMarks& marks_;
};

}  // namespace quenby
