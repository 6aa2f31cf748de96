#include "reports/deviation_table.h"

#include <algorithm>
#include <utility>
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
  // Head lines too long for the page wrap and push what follows down by `w`.
  int w = 0;
  const std::pair<const char16_t*, const char*> head[] = {
      {u"采购编号：", "supplierDeviation.project.projectCode"},
      {u"项目名称：", "supplierDeviation.project.projectName"},
      {u"标（包）号：", "supplierDeviation.package.packageNum"},
      {u"标（包）名称：", "supplierDeviation.package.packageName"}};
  for (int i = 0; i < 4; ++i)
    w += DrawHeadLine(canvas, kLeft, 150 + 20 * i + w, head[i].first, data.Text(head[i].second), 15);
  w += DrawHeadLine(canvas, kLeft, 230 + w, u"投标人名称：", args.bidderName, 15);
  DrawPageNumber(canvas, 1);

  FlowState state;
  state.bottom = 260 + w;
  state.pageCount = 1;
  if (rows.size() > 0) {
    state.top = 260 + w;
    state.bottom = 300 + w;
    canvas.SelectFont(7);
    for (int j = 0; j < m; ++j) {
      canvas.Rectangle(columns[j].left, state.top, columns[j].right, state.bottom);
      canvas.Stroke();
      DrawBandedTitle(canvas, defs[j].title, c, columns[j].left, columns[j].right, state.top,
                      state.bottom);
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
