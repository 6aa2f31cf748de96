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
constexpr int kTableWidth = 500;

struct HostedColumns {
  std::vector<ColumnDef> defs;
  std::vector<FlowColumn> flow;
  int u = 0;  // column width
  int c = 0;  // characters a line
};

HostedColumns BuildColumns(const Json& list) {
  HostedColumns columns;
  columns.defs = ReadColumns(list, "value");
  const int m = static_cast<int>(columns.defs.size());
  if (m == 0) throw ReportError("The column list is empty");
  columns.u = kTableWidth / m;
  columns.c = columns.u / 7;
  if (columns.c < 1)
    throw ReportError("Too many columns (" + std::to_string(m) + ") for the table width");
  for (int j = 1; j <= m; ++j) {
    const ColumnDef& def = columns.defs[j - 1];
    const int left = kLeft + (j - 1) * columns.u;
    const int right = j == m ? kLeft + kTableWidth : kLeft + j * columns.u;
    const int n = def.money ? 2 * columns.c - 2 : columns.c;
    columns.flow.push_back({left, right, columns.u, columns.c, n, kAlignCentre});
  }
  return columns;
}

}  // namespace

void DrawBandedTitle(ReportCanvas& canvas, U16View title, int c, int left, int right, int top,
                     int bottom) {
  auto line = [&](U16View text, int lineBottom) {
    canvas.TextInRect({left, top, right, lineBottom}, text, kAlignCentre, kAlignCentre);
  };
  const int length = Len(title);
  if (length >= 21) {
    const std::vector<U16> lines = ChunkLines(title, length >= 31 ? 10 : 8, 4);
    canvas.SelectFont(length >= 31 ? 4 : 5);
    line(lines[0], bottom - 24);
    line(lines[1], bottom - 8);
    line(lines[2], bottom + 8);
    line(lines[3], bottom + 24);
  } else if (length >= 13) {
    const std::vector<U16> lines = ChunkLines(title, 6, 3);
    canvas.SelectFont(6);
    line(lines[0], bottom - 18);
    line(lines[1], bottom);
    line(lines[2], bottom + 18);
  } else {
    const std::vector<U16> lines = ChunkLines(title, length >= 8 ? 7 : c, 2);
    canvas.SelectFont(length >= 8 ? 6 : 7);
    line(lines[0], bottom);
    line(lines[1], bottom + 18);
  }
  canvas.SelectFont(7);
}

int BandedRowHeight(int longest, int c) {
  return longest <= 42 ? 42 : Div(longest, c) * 7 + 7;
}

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
  state.pageCount = 1;
  const FlowRules rules = HostedFlowRules();
  const Json& offers = bid.Array("SupplierBidForBO.OfferBO");
  HostedColumns columns;
  TableKinds kinds(definitions);
  bool firstTable = true;
  for (const Json& row : offers.items()) {
    state.top = state.bottom;
    const Json* list = nullptr;
    if (kinds.StartsTable(row, list)) {
      if (list) columns = BuildColumns(*list);
      OpenTableHeader(canvas, state, firstTable, 40, rules, 45);
      firstTable = false;
      for (size_t j = 0; j < columns.defs.size(); ++j) {
        const FlowColumn& column = columns.flow[j];
        canvas.Rectangle(column.left, state.top, column.right, state.bottom);
        canvas.Stroke();
        DrawBandedTitle(canvas, columns.defs[j].title, columns.c, column.left, column.right,
                        state.top, state.bottom);
      }
      state.top = state.bottom;
    }

    int longest = 0;
    std::vector<U16> values;
    for (const ColumnDef& def : columns.defs) {
      U16 value = RowValue(row, def.field);
      longest = std::max(longest, Len(value));
      values.push_back(def.money ? FormatAmount(value) : std::move(value));
    }
    state.bottom = state.top + BandedRowHeight(longest, columns.c) + 3;
    FlowRow(canvas, state, columns.flow, values, rules);
  }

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
  // the width of the classic totals block's labels.
  const int u = firstTable ? 50 : columns.u;
  const int split = kLeft + u;
  auto cells = [&](int y0) {
    canvas.Rectangle(kLeft, y0, split, y0 + 30);
    canvas.Stroke();
    canvas.Rectangle(split, y0, kLeft + kTableWidth, y0 + 30);
    canvas.Stroke();
  };
  auto value = [&](int y0, int bottom, U16View text) {
    canvas.TextInRect({split, y0, kLeft + kTableWidth, bottom}, u" " + U16(text), kAlignStart,
                      kAlignCentre);
  };
  int y0 = state.bottom;
  cells(y0);
  canvas.TextInRect({kLeft, y0, split, y0 + 30}, u"总价合计", kAlignCentre, kAlignCentre);
  value(y0, y0 + 30, FormatAmount(bid.Text("SupplierBidForBO.offerSum")));
  y0 += 30;
  cells(y0);
  canvas.TextInRect({kLeft, y0, split, y0 + 30}, u"交货或", kAlignCentre, kAlignCentre);
  canvas.TextInRect({kLeft, y0, split, y0 + 48}, u"服务期", kAlignCentre, kAlignCentre);
  value(y0, y0 + 30, bid.Text("SupplierBidForBO.Delivery.deliveryDate"));
  y0 += 30;
  cells(y0);
  canvas.TextInRect({kLeft, y0, split, y0 + 30}, u"交货或", kAlignCentre, kAlignCentre);
  canvas.TextInRect({kLeft, y0, split, y0 + 48}, u"服务地点", kAlignCentre, kAlignCentre);
  const U16 place = bid.Text("SupplierBidForBO.Delivery.deliveryAddress");
  const std::vector<U16> placeLines = ChunkLines(place, 50, 2);
  value(y0, y0 + 30, placeLines[0]);
  value(y0, y0 + 48, placeLines[1]);
  DrawSignature(canvas, signature, state.bottom + 150);
}

}  // namespace folioset::reports
