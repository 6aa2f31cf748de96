#include "reports/deviation_table.h"

#include <utility>
#include <vector>

#include "reports/column_edges.h"
#include "reports/report_input.h"
#include "reports/report_page.h"
#include "reports/table_flow.h"

namespace folioset::reports {

namespace {

using common::Json;

constexpr int kLeft = 50;

// Column bounds follow each other by their widths from the table's left; the last column
// always ends at the table's right edge whatever its own width (FitColumnEdges).
std::vector<TableColumn> BuildColumns(const Json& list) {
  std::vector<ColumnDef> defs = ReadColumns(list, "field");
  const int c = BandedPerLine(defs.size());
  std::vector<int> widths;
  for (const ColumnDef& def : defs) widths.push_back(def.Width());
  const std::vector<int> rights = FitColumnEdges(widths, kBandedLeft, kBandedWidth);
  std::vector<TableColumn> columns;
  int left = kBandedLeft;
  for (size_t j = 0; j < defs.size(); ++j) {
    const int right = rights[j];
    columns.push_back({std::move(defs[j]), {left, right, right - left, kAlignCentre}, c});
    left = right;
  }
  return columns;
}

// One header, where the head ends, wherever that falls.
const TableStyle kStyle{
    {670, 699, 673, false}, 40, std::nullopt, DrawBandedTitle, kBandedRowHeight};

}  // namespace

void LayoutDeviation(ReportCanvas& canvas, const Json& deviationData, const DeviationArgs& args) {
  JsonReader data(deviationData);
  const Json& rows = data.Array("supplierDeviation.deviationResp");
  const Json* titleList = deviationData.find("supplierDeviation.title");
  if (!titleList) throw ReportError("Member \"supplierDeviation.title\" not found");
  const std::vector<TableColumn> columns = BuildColumns(*titleList);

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
    w += DrawHeadLine(canvas, kLeft, 150 + 20 * i + w, head[i].first, data.Text(head[i].second),
                      15);
  w += DrawHeadLine(canvas, kLeft, 230 + w, u"投标人名称：", args.bidderName, 15);
  DrawPageNumber(canvas, 1);

  FlowState state;
  state.bottom = 260 + w;
  LayoutTable(canvas, state, rows, kStyle, columns);

  DrawSignature(canvas, {args.signatureLabel, args.dateText, 9, 401, false}, state.bottom + 100);
}

}  // namespace folioset::reports
