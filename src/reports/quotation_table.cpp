#include "reports/quotation_table.h"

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

struct QuotationColumn {
  ColumnDef def;
  int left = 0, width = 0;
  int perLine = 0;  // c: width div 7
  FlowColumn flow;
};

std::vector<QuotationColumn> BuildColumns(const Json& list) {
  std::vector<QuotationColumn> columns;
  int x = kLeft;
  for (ColumnDef& def : ReadColumns(list, "value")) {
    QuotationColumn column;
    column.width = def.Width();
    column.perLine = column.width / 7;
    if (column.perLine < 1)
      throw ReportError("Column \"" + ToUtf8(def.title) + "\" is narrower than 7 points (width " +
                        std::to_string(column.width) + ")");
    // Columns follow each other without a limit; their edges must still stay countable.
    if (x > kMaxColumnWidth - column.width)
      throw ReportError("The columns of a table end beyond x " + std::to_string(kMaxColumnWidth));
    column.left = x;
    const int n = def.money ? 2 * column.perLine - 2 : column.perLine;
    column.flow = {x, x + column.width, column.width, n, n, def.money ? kAlignEnd : kAlignCentre};
    column.def = std::move(def);
    x += column.width;
    columns.push_back(std::move(column));
  }
  return columns;
}

// A column title in two, three or four lines, each centred in a rectangle from the header's
// top down to its own bottom.
void DrawColumnTitle(ReportCanvas& canvas, const QuotationColumn& column, int top, int bottom) {
  const U16& title = column.def.title;
  const int c = column.perLine;
  const int right = column.left + column.width;
  auto line = [&](U16View text, int lineBottom) {
    canvas.TextInRect({column.left, top, right, lineBottom}, text, kAlignCentre, kAlignCentre);
  };
  if (Len(title) > 3 * c) {
    const std::vector<U16> lines = ChunkLines(title, c + 2, 4);
    canvas.SelectFont(5);
    line(lines[0], bottom - 25);
    line(lines[1], bottom - 8);
    line(lines[2], bottom + 8);
    line(lines[3], bottom + 25);
  } else if (Len(title) > 2 * c) {
    const std::vector<U16> lines = ChunkLines(title, c, 3);
    canvas.SelectFont(7);
    line(lines[0], bottom - 18);
    line(lines[1], bottom);
    line(lines[2], bottom + 18);
  } else {
    const std::vector<U16> lines = ChunkLines(title, c, 2);
    canvas.SelectFont(7);
    line(lines[0], bottom);
    line(lines[1], bottom + 18);
  }
  canvas.SelectFont(7);
}

// One value of the totals block: a space before the text, left-aligned, in one to three
// lines by its length.
void DrawTotalsValue(ReportCanvas& canvas, U16View text, int y0, int oneLineMax) {
  auto line = [&](int top, int bottom, U16View part) {
    canvas.TextInRect({100, top, 550, bottom}, u" " + U16(part), kAlignStart, kAlignCentre);
  };
  const int length = Len(text);
  if (length <= oneLineMax) {
    line(y0, y0 + 30, text);
  } else if (length <= 130) {
    const std::vector<U16> lines = ChunkLines(text, 63, 2);
    line(y0 - 5, y0 + 25, lines[0]);
    line(y0 + 5, y0 + 35, lines[1]);
  } else {
    const std::vector<U16> lines = ChunkLines(text, 63, 3);
    line(y0 - 10, y0 + 20, lines[0]);
    line(y0, y0 + 30, lines[1]);
    line(y0 + 10, y0 + 40, lines[2]);
  }
}

void DrawTotalsRow(ReportCanvas& canvas, int y0, U16View label1, U16View label2, U16View value,
                   int oneLineMax) {
  canvas.Rectangle(50, y0, 100, y0 + 30);
  canvas.Rectangle(100, y0, 550, y0 + 30);
  canvas.Stroke();
  if (label2.empty()) {
    canvas.TextInRect({50, y0, 100, y0 + 30}, label1, kAlignCentre, kAlignCentre);
  } else {
    canvas.TextInRect({50, y0, 100, y0 + 30}, label1, kAlignCentre, kAlignCentre);
    canvas.TextInRect({50, y0, 100, y0 + 48}, label2, kAlignCentre, kAlignCentre);
  }
  DrawTotalsValue(canvas, value, y0, oneLineMax);
}

}  // namespace

void LayoutQuotation(ReportCanvas& canvas, const Json& bidData, const Json& columnDefinitions,
                     const QuotationArgs& args) {
  JsonReader bid(bidData);
  const bool projectTable = args.tableType == u"01";
  const bool byModeAndRate = PriceByModeAndRate(bid);

  // Head.
  canvas.SetLineWidth(1);
  U16 title = !projectTable                   ? u"分项报价表"
              : args.purchaserMode == u"1" ? u"投标报价表"
                                              : u"项目报价表";
  DrawTitle(canvas, title);
  canvas.SelectFont(9);
  canvas.TextOut(kLeft, 150, u"采购编号：" + bid.Text("SupplierBidForBO.Project.projectCode"));
  canvas.TextOut(kLeft, 170, u"项目名称：");
  const U16 projectName = bid.Text("SupplierBidForBO.Project.projectName");
  const int chunks = CeilDiv(Len(projectName), 50);
  for (int i = 0; i < chunks; ++i)
    canvas.TextOut(95, 170 + 15 * i, Copy(projectName, 50 * i + 1, 50));
  int w = 15 * chunks - 15;
  w += DrawHeadLine(canvas, kLeft, w + 190, u"包号：", bid.Text("SupplierBidForBO.Project.pageNum"), 15);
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
  state.pageCount = 1;
  const FlowRules rules = QuotationFlowRules();
  const Json& offers = bid.Array("SupplierBidForBO.OfferBO");
  std::vector<QuotationColumn> columns;
  TableKinds kinds(columnDefinitions);
  bool firstTable = true;
  for (const Json& row : offers.items()) {
    state.top = state.bottom;
    const Json* list = nullptr;
    if (kinds.StartsTable(row, list)) {
      if (list) columns = BuildColumns(*list);
      OpenTableHeader(canvas, state, firstTable, 35, rules, 38);
      firstTable = false;
      for (const QuotationColumn& column : columns) {
        canvas.Rectangle(column.left, state.top, column.left + column.width, state.bottom);
        canvas.Stroke();
        DrawColumnTitle(canvas, column, state.top, state.bottom);
      }
      state.top = state.bottom;
    }

    // The row is as high as its longest value needs, measured on the values as read.
    int lines = 0;
    std::vector<FlowColumn> flow;
    std::vector<U16> values;
    for (const QuotationColumn& column : columns) {
      U16 value = RowValue(row, column.def.field);
      lines = std::max(lines, Len(value) / column.perLine + 1);
      values.push_back(column.def.money ? FormatAmount(value) : std::move(value));
      flow.push_back(column.flow);
    }
    const int height = lines < 5 ? 35 : 7 * lines;
    state.bottom = state.top + height + 3;
    FlowRow(canvas, state, flow, values, rules);
  }

  // Totals and signature.
  canvas.SelectFont(7);
  SignatureBlock signature{args.signatureLabel, args.dateText, 7, 401, true};
  if (!projectTable) {
    DrawSignature(canvas, signature, state.bottom + 100);
    return;
  }
  canvas.SetLineWidth(1);
  canvas.SetGray(0);
  int y0 = state.bottom;
  if (!byModeAndRate) {
    DrawTotalsRow(canvas, y0, u"总价合计", u"", FormatAmount(bid.Text("SupplierBidForBO.offerSum")),
                  65);
    y0 += 30;
  }
  DrawTotalsRow(canvas, y0, u"交货或", u"服务期", bid.Text("SupplierBidForBO.Delivery.deliveryDate"),
                byModeAndRate ? 63 : 65);
  y0 += 30;
  DrawTotalsRow(canvas, y0, u"交货或", u"服务地点",
                bid.Text("SupplierBidForBO.Delivery.deliveryAddress"), 65);
  int bottom = state.bottom;
  if (canvas.PageHeight() < bottom + 180) {
    AddNumberedPage(canvas, ++state.pageCount);
    canvas.SetLineWidth(1);
    canvas.SelectFont(7);
    canvas.SetGray(0);
    bottom = -50;
  }
  DrawSignature(canvas, signature, bottom + 150);
}

}  // namespace folioset::reports
