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

// Columns follow each other from x 50 by their own widths; each counts a character in 7
// points of its width.
std::vector<TableColumn> BuildColumns(const Json& list) {
  std::vector<TableColumn> columns;
  int x = kLeft;
  for (ColumnDef& def : ReadColumns(list, "value")) {
    const int width = def.Width();
    const int perLine = width / 7;
    if (perLine < 1)
      throw ReportError("Column \"" + ToUtf8(def.title) + "\" is narrower than 7 points (width " +
                        std::to_string(width) + ")");
    // Columns follow each other without a limit; their edges must still stay countable.
    if (x > kMaxColumnWidth - width)
      throw ReportError("The columns of a table end beyond x " + std::to_string(kMaxColumnWidth));
    const int align = def.money ? kAlignEnd : kAlignCentre;
    columns.push_back({std::move(def), {x, x + width, width, align}, perLine});
    x += width;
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
  int y0 = state.bottom;
  if (!byModeAndRate) {
    DrawTotalsRow(canvas, y0, u"总价合计", u"", FormatAmount(bid.Text("SupplierBidForBO.offerSum")),
                  65);
    y0 += 30;
  }
  DrawTotalsRow(canvas, y0, u"交货或", u"服务期",
                bid.Text("SupplierBidForBO.Delivery.deliveryDate"), byModeAndRate ? 63 : 65);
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
