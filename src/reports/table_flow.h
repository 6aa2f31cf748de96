#pragma once
// Laying one data row of a quotation or deviation table: on the current page when it fits,
// otherwise split at the page's table limit and carried on over as many new pages as its
// longest text needs. The three tables share the arithmetic and differ in their constants.
#include <vector>

#include "common/json.h"
#include "reports/report_canvas.h"

namespace folioset::reports {

struct FlowColumn {
  int left = 0, right = 0;
  int gridWidth = 0;  // the width DrawCharGrid spreads a long text over
  int gridPer = 0;    // characters a long text is counted in: long above 2 * gridPer
  int textPer = 0;    // characters on each of a short text's two lines
  int hAlign = kAlignCentre;
};

struct FlowRules {
  int limit = 0;               // a row fits when its bottom is at most this
  int firstOutlineBottom = 0;  // where a split row's first part is outlined down to
  int shift = 0;               // a split row's bottom moves up by this on the next page
  int fullPageBottom = 0;      // bottom of a continuation page that is not the last
                               // (its grid lines stay inside it)
  bool setLineState = true;    // line width 1 and gray 0 with every 7-pt selection
};

// The quotation table's constants and those of the hosted and deviation tables.
FlowRules QuotationFlowRules();
FlowRules HostedFlowRules();
FlowRules DeviationFlowRules();

struct FlowState {
  int top = 0;
  int bottom = 0;     // the row's bottom as measured; the next row starts at the result
  int pageCount = 1;  // the number of the current (last) page
};

// Draws a row whose top and measured bottom are in `state`; `values` are the texts as
// drawn (amounts formatted), one per column. Afterwards state.bottom is where the next row
// starts and state.pageCount the last page's number.
void FlowRow(ReportCanvas& canvas, FlowState& state, const std::vector<FlowColumn>& columns,
             const std::vector<U16>& values, const FlowRules& rules);

// The quotation tables start a new table, with its own header, wherever the kind of row
// ("detailType") changes from the row before.
class TableKinds {
 public:
  explicit TableKinds(const common::Json& definitions) : definitions_(definitions) {}
  // True when the row starts a table. `columns` is then the column list of its kind, or null
  // when the definitions lack that kind and the previous table's columns stay in use; raises
  // when the first table has no columns.
  bool StartsTable(const common::Json& row, const common::Json*& columns);

 private:
  const common::Json& definitions_;
  U16 previous_;
  int rows_ = 0;
  bool haveColumns_ = false;
};

// Opens the header row of a table that starts at state.top: a gap of 10 before every table
// but the first, then `height`; 7 pt, line width 1, gray 0. A header that would leave no room
// for a row of `minRow` above the page's table limit goes to the top of a new page instead,
// so that it stands over its rows.
void OpenTableHeader(ReportCanvas& canvas, FlowState& state, bool firstTable, int height,
                     const FlowRules& rules, int minRow);

}  // namespace folioset::reports
