#include "reports/quotation_table.h"

#include <algorithm>
#include <vector>

#include "reports/column_edges.h"
#include "reports/line_break.h"
#include "reports/report_input.h"
#include "reports/report_page.h"
#include "reports/table_flow.h"

namespace folioset::reports {

namespace {

using common::Json;

constexpr int kLeft = 50;

// A column holds a character a line for every 7 points of its width.
constexpr int kPointsPerCharacter = 7;

// Columns follow each other from x 50 by their own widths while the last of them ends on the
// page. Wider ones would draw their texts off the page: they share the 500 points the
// deviation table spans instead, in proportion to their widths, each still a character wide.
std::vector<TableColumn> BuildColumns(const Json& list, int pageWidth) {
  std::vector<ColumnDef> defs = ReadColumns(list, "value");
  std::vector<int> widths;
  long long end = kLeft;
  for (const ColumnDef& def : defs) {
    const int width = def.Width();
    if (width < kPointsPerCharacter)
      throw ReportError("Column \"" + ToUtf8(def.title) + "\" is narrower than 7 points (width " +
                        std::to_string(width) + ")");
    widths.push_back(width);
    end += width;
  }
  std::vector<int> rights;
  if (end <= pageWidth) {
    int x = kLeft;
    for (int width : widths) rights.push_back(x += width);
  } else {
    rights = ShareColumnEdges(widths, kLeft, kBandedWidth);
  }
  std::vector<TableColumn> columns;
  int left = kLeft;
  for (size_t j = 0; j < defs.size(); ++j) {
    const int width = rights[j] - left;
    const int align = defs[j].money ? kAlignEnd : kAlignCentre;
    columns.push_back(
        {std::move(defs[j]), {left, rights[j], width, align}, width / kPointsPerCharacter});
    left = rights[j];
  }
  return columns;
}

// A column title in 7-point type, or 5-point when it is longer than three lines of the
// column's characters.
void DrawColumnTitle(ReportCanvas& canvas, const TableColumn& column, int top, int bottom) {
  if (Len(column.def.title) > 3 * column.perLine)
    DrawTitleLines(canvas, column, top, bottom, 5, 8);
  else
    DrawTitleLines(canvas, column, top, bottom, 7, 9);
  canvas.SelectFont(7);
}

const TableStyle kStyle{{699, 701, 702, true}, 35, 38, DrawColumnTitle, 38};

// The totals block: labels from x 50 to 100, values to 550 in one to three lines; three
// lines 9 apart keep their padding in the row of 30.
// clang-format off
const TotalsBlock kTotals{50, 100, 550, {{{0, 30}},
                                         {{-5, 25}, {5, 35}},
                                         {{-9, 21}, {0, 30}, {9, 39}}}};
// clang-format on

}  // namespace

void LayoutQuotation(ReportCanvas& canvas, const Json& bidData, const Json& columnDefinitions,
                     const QuotationArgs& args) {
  JsonReader bid(bidData);
  const bool projectTable = args.tableType == u"01";
  const bool byModeAndRate = PriceByModeAndRate(bid);

  // Head.
  canvas.SetLineWidth(1);
  U16 title = !projectTable                ? u"分项报价表"
              : args.purchaserMode == u"1" ? u"投标报价表"
                                           : u"项目报价表";
  DrawTitle(canvas, title);
  canvas.SelectFont(9);
  canvas.TextOut(kLeft, 150, u"采购编号：" + bid.Text("SupplierBidForBO.Project.projectCode"));
  canvas.TextOut(kLeft, 170, u"项目名称：");
  // The name in lines as wide as 50 of its characters, broken only where it is wider.
  const std::vector<U16> nameLines = BreakLines(canvas,
                                                bid.Text("SupplierBidForBO.Project.projectName"),
                                                50 * 9);
  const int chunks = static_cast<int>(nameLines.size());
  for (int i = 0; i < chunks; ++i) canvas.TextOut(95, 170 + 15 * i, nameLines[i]);
  int w = 15 * chunks - 15;
  w += DrawHeadLine(canvas, kLeft, w + 190, u"包号：", bid.Text("SupplierBidForBO.Project.pageNum"),
                    15);
  const bool quoter = projectTable && args.purchaserMode != u"1";
  w += DrawHeadLine(canvas, kLeft, w + 210, quoter ? u"报价人名称：" : u"投标人名称：",
                    args.bidderName, 15);
  canvas.SelectFont(7);
  if (!(projectTable && byModeAndRate)) canvas.TextOut(430, w + 248, u"货币及单位：人民币/元");
  canvas.SetLineWidth(1);
  canvas.SetGray(0);
  DrawQrPicture(canvas, args.qrFolder);
  DrawPageNumber(canvas, 1);

  // Rows: a new table with its header wherever the kind of row changes.
  FlowState state;
  state.bottom = w + 260;
  LayoutKindTables(canvas, state, bid.Array("SupplierBidForBO.OfferBO"), kStyle, columnDefinitions,
                   BuildColumns);

  // Totals and signature.
  canvas.SelectFont(7);
  SignatureBlock signature{args.signatureLabel, args.dateText, 7, 401, true};
  if (!projectTable) {
    DrawSignature(canvas, signature, state.bottom + 100);
    return;
  }
  canvas.SetLineWidth(1);
  canvas.SetGray(0);
  int rows = 2;
  if (!byModeAndRate) {
    LayoutTotalsRow(canvas, state, kTotals, u"总价合计", u"",
                    FormatAmount(bid.Text("SupplierBidForBO.offerSum")), kStyle.rules);
    ++rows;
  }
  LayoutTotalsRow(canvas, state, kTotals, u"交货或", u"服务期",
                  bid.Text("SupplierBidForBO.Delivery.deliveryDate"), kStyle.rules);
  LayoutTotalsRow(canvas, state, kTotals, u"交货或", u"服务地点",
                  bid.Text("SupplierBidForBO.Delivery.deliveryAddress"), kStyle.rules);
  DrawSignature(canvas, signature, SignatureBelowTotals(canvas, state, state.bottom, rows));
}

}  // namespace folioset::reports
