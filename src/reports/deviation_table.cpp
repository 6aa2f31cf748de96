#include "reports/deviation_table.h"

#include <algorithm>
#include <vector>

#include "reports/hosted_table.h"
#include "reports/report_input.h"
#include "reports/report_page.h"
#include "reports/table_flow.h"

namespace folioset::reports {

namespace {

using common::Json;

constexpr int kLeft = 50;
constexpr int kTableWidth = 500;

// Column bounds follow each other by their widths from x 50; the last column always ends at
// x 550 whatever its own width.
std::vector<FlowColumn> BuildColumns(const std::vector<ColumnDef>& defs, int c) {
  std::vector<FlowColumn> columns;
  int left = kLeft;
  for (size_t j = 0; j < defs.size(); ++j) {
    const bool last = j + 1 == defs.size();
    const int width = defs[j].Width();
    const int right = last ? kLeft + kTableWidth : left + width;
    const int n = defs[j].money ? 2 * c - 2 : c;
    columns.push_back({left, right, right - left, c, n, kAlignCentre});
    left = right;
  }
  return columns;
}

}  // namespace

void LayoutDeviation(ReportCanvas& canvas, const Json& deviationData, const DeviationArgs& args) {
  JsonReader data(deviationData);
  const Json& rows = data.Array("supplierDeviation.deviationResp");
  const Json* titleList = deviationData.find("supplierDeviation.title");
  if (!titleList) throw ReportError("Member \"supplierDeviation.title\" not found");
  const std::vector<ColumnDef> defs = ReadColumns(*titleList, "field");
  const int m = static_cast<int>(defs.size());
  if (m == 0) throw ReportError("The column list is empty");
  const int c = kTableWidth / m / 7;
  if (c < 1) throw ReportError("Too many columns (" + std::to_string(m) + ") for the table width");
  const std::vector<FlowColumn> columns = BuildColumns(defs, c);

  // Head.
  DrawTitle(canvas, args.title);
  canvas.SelectFont(9);
  canvas.TextOut(kLeft, 150, u"采购编号：" + data.Text("supplierDeviation.project.projectCode"));
  canvas.TextOut(kLeft, 170, u"项目名称：" + data.Text("supplierDeviation.project.projectName"));
  canvas.TextOut(kLeft, 190, u"标（包）号：" + data.Text("supplierDeviation.package.packageNum"));
  canvas.TextOut(kLeft, 210,
                 u"标（包）名称：" + data.Text("supplierDeviation.package.packageName"));
  canvas.TextOut(kLeft, 230, u"投标人名称：" + args.bidderName);
  DrawPageNumber(canvas, 1);

  FlowState state;
  state.bottom = 260;
  state.pageCount = 1;
  if (rows.size() > 0) {
    state.top = 260;
    state.bottom = 300;
    canvas.SelectFont(7);
    for (int j = 0; j < m; ++j) {
      canvas.Rectangle(columns[j].left, 260, columns[j].right, 300);
      canvas.Stroke();
      DrawBandedTitle(canvas, defs[j].title, c, columns[j].left, columns[j].right, 260, 300);
    }
  }

  const FlowRules rules = DeviationFlowRules();
  for (const Json& row : rows.items()) {
    state.top = state.bottom;
    int longest = 0;
    std::vector<U16> values;
    for (const ColumnDef& def : defs) {
      U16 value = RowValue(row, def.field);
      longest = std::max(longest, Len(value));
      values.push_back(def.money ? FormatAmount(value) : std::move(value));
    }
    state.bottom = state.top + BandedRowHeight(longest, c) + 3;
    FlowRow(canvas, state, columns, values, rules);
  }

  DrawSignature(canvas, {args.signatureLabel, args.dateText, 9, 401, false}, state.bottom + 100);
}

}  // namespace folioset::reports
