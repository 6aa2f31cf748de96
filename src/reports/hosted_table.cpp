#include "reports/hosted_table.h"

#include <algorithm>
#include <vector>

#include "reports/line_break.h"
#include "reports/report_input.h"
#include "reports/report_page.h"
#include "reports/table_flow.h"

namespace folioset::reports {

namespace {

using common::Json;

constexpr int kLeft = 50;

// Columns of equal width over the table, the last one ending at its edge.
std::vector<TableColumn> BuildColumns(const Json& list, int /*pageWidth*/) {
  std::vector<ColumnDef> defs = ReadColumns(list, "value");
  const int c = BandedPerLine(defs.size());
  const int m = static_cast<int>(defs.size());
  const int u = kBandedWidth / m;
  std::vector<TableColumn> columns;
  for (int j = 1; j <= m; ++j) {
    const int left = kBandedLeft + (j - 1) * u;
    const int right = j == m ? kBandedLeft + kBandedWidth : kBandedLeft + j * u;
    columns.push_back({std::move(defs[j - 1]), {left, right, u, kAlignCentre}, c});
  }
  return columns;
}

const TableStyle kStyle{{670, 670, 673, true}, 40, 45, DrawBandedTitle, kBandedRowHeight};

}  // namespace

void LayoutHosted(ReportCanvas& canvas, const Json& bidData, const HostedArgs& args) {
  JsonReader bid(bidData);
  const Json* titleMember = bidData.find("SupplierBidForBO.Title");
  if (!titleMember) throw ReportError("Member \"SupplierBidForBO.Title\" not found");
  // The column definitions travel as JSON text inside the bid data.
  const Json definitions = titleMember->isObject()
                               ? *titleMember
                               : ParseJsonText(ValueText(*titleMember), "SupplierBidForBO.Title");
  if (!definitions.isObject())
    throw ReportError("SupplierBidForBO.Title does not hold a column definition object");

  // Head.
  canvas.SetLineWidth(1);
  DrawTitle(canvas, args.title);
  canvas.SelectFont(9);
  // Head lines too long for the page wrap and push what follows down by `w`.
  int w = 0;
  auto line = [&](int y, U16View label, U16View value, int step) {
    w += DrawHeadLine(canvas, kLeft, y + w, label, value, step);
  };
  if (args.title != u"分项报价表") {
    line(150, u"采购编号：", bid.Text("SupplierBidForBO.Package.projectCode"), 15);
    line(170, u"项目名称：", bid.Text("SupplierBidForBO.Package.projectName"), 15);
    line(190, u"标（包）号：", bid.Text("SupplierBidForBO.Package.packageNum"), 15);
    line(210, u"标（包）名称：", bid.Text("SupplierBidForBO.Package.packageName"), 15);
    line(230, u"投标人名称：", args.bidderName, 15);
  } else {
    line(150, u"采购编号：", bid.Text("SupplierBidForBO.Package.projectCode"), 11);
    line(164, u"项目名称：", bid.Text("SupplierBidForBO.Package.projectName"), 11);
    line(178, u"标（包）号：", bid.Text("SupplierBidForBO.Project.pageNum"), 11);
    line(192, u"标（包）名称：", bid.Text("SupplierBidForBO.Package.packageName"), 11);
    line(206, u"交货或服务期：", bid.Text("SupplierBidForBO.Delivery.deliveryDate"), 11);
    line(220, u"交货或服务地址：", bid.Text("SupplierBidForBO.Delivery.deliveryAddress"), 11);
    line(234, u"投标人名称：", args.bidderName, 11);
  }
  canvas.SelectFont(7);
  canvas.TextOut(430, 248 + w, u"货币及单位：人民币/元");
  canvas.SetLineWidth(1);
  canvas.SetGray(0);
  DrawPageNumber(canvas, 1);

  // Rows.
  FlowState state;
  state.bottom = 260 + w;
  const std::vector<TableColumn> columns = LayoutKindTables(canvas, state,
                                                            bid.Array("SupplierBidForBO.OfferBO"),
                                                            kStyle, definitions, BuildColumns);

  // Totals and signature.
  canvas.SelectFont(7);
  SignatureBlock signature{args.signatureLabel, args.dateText, 7, 401, true};
  if (args.tableType != u"01") {
    DrawSignature(canvas, signature, state.bottom + 100);
    return;
  }
  canvas.SetLineWidth(1);
  canvas.SetGray(0);
  // The label column is as wide as a column of the last table; without a table it takes
  // the width of the classic totals block's labels. The date is one line, the place two.
  const int u = columns.empty() ? 50 : columns.front().flow.gridWidth;
  const TotalsBlock oneLine{
      kBandedLeft, kBandedLeft + u, kBandedLeft + kBandedWidth, {{{0, 30}}}, true};
  TotalsBlock twoLines = oneLine;
  twoLines.placed.push_back({{0, 30}, {0, 48}});
  LayoutTotalsRow(canvas, state, oneLine, u"总价合计", u"",
                  FormatAmount(bid.Text("SupplierBidForBO.offerSum")), kStyle.rules);
  LayoutTotalsRow(canvas, state, oneLine, u"交货或", u"服务期",
                  bid.Text("SupplierBidForBO.Delivery.deliveryDate"), kStyle.rules);
  LayoutTotalsRow(canvas, state, twoLines, u"交货或", u"服务地点",
                  bid.Text("SupplierBidForBO.Delivery.deliveryAddress"), kStyle.rules);
  // Below the block when the page has room for it, as in the classic quotation.
  DrawSignature(canvas, signature, SignatureBelowTotals(canvas, state, state.bottom, 3));
}

}  // namespace folioset::reports
