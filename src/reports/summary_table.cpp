#include "reports/summary_table.h"
#include "reports/line_break.h"

#include <algorithm>
#include <array>

#include "reports/cell_text.h"
#include "reports/report_input.h"
#include "reports/report_page.h"

namespace folioset::reports {

namespace {

using common::Json;

constexpr int kItemsOnFirstPage = 10;
constexpr int kItemsOnLaterPages = 15;

struct Common {
  U16 projectCell;  // project name "/" package name
  int w = 0;        // head offset: grows with the lines of the project name
};

void Centred(ReportCanvas& canvas, TRect rect, U16View text) {
  canvas.TextInRect(rect, text, kAlignCentre, kAlignCentre);
}

Common DrawHead(ReportCanvas& canvas, const JsonReader& bid, const SummaryArgs& args, int x0) {
  canvas.SelectFont(9);
  canvas.TextOut(x0, 150, u"采购编号：" + bid.Text("SupplierBidForBO.Project.projectCode"));
  canvas.TextOut(x0, 170, u"项目名称：");
  const U16 projectName = bid.Text("SupplierBidForBO.Project.projectName");
  const int chunks = CeilDiv(Len(projectName), 46);
  const std::vector<U16> nameLines = ChunkLines(projectName, 46, chunks);
  for (int i = 0; i < chunks; ++i) canvas.TextOut(x0 + 45, 170 + 15 * i, nameLines[i]);
  Common common;
  common.w = 15 * chunks - 15;
  common.w += DrawHeadLine(canvas, x0, common.w + 190, u"投标人名称：", args.bidderName, 15);
  std::optional<U16> packageName = bid.Optional("SupplierBidForBO.Package.packageName");
  if (!packageName) packageName = u"第" + bid.Text("SupplierBidForBO.Project.pageNum") + u"包";
  common.projectCell = projectName + u"/" + *packageName;
  return common;
}

// The one-row summary: the bid as one row with its price and the delivery period and place.
int LayoutOneRow(ReportCanvas& canvas, const JsonReader& bid, Common head) {
  int w = head.w;
  U16 label, value;
  if (PriceByModeAndRate(bid)) {
    label = bid.Text("SupplierBidForBO.Package.priceModeName");
    value = bid.Text("SupplierBidForBO.Package.priceRate");
  } else {
    label = u"投标报价（元）";
    value = FormatAmount(bid.Text("SupplierBidForBO.offerSum"));
  }
  const U16 date = bid.Text("SupplierBidForBO.Delivery.deliveryDate");
  const U16 place = bid.Text("SupplierBidForBO.Delivery.deliveryAddress");
  static constexpr std::array<int, 6> x{80, 116, 332, 404, 476, 548};

  // Header row; a long price label makes it higher.
  const int labelLines = CeilDiv(Len(label), 7);
  const int grow = 15 * labelLines - 30;
  const int headerBottom = labelLines > 2 ? w + grow + 260 : w + 260;
  for (size_t i = 0; i + 1 < x.size(); ++i) canvas.Rectangle(x[i], w + 220, x[i + 1], headerBottom);
  canvas.Stroke();
  Centred(canvas, {80, w + 220, 116, headerBottom}, u"序号");
  Centred(canvas, {116, w + 220, 332, headerBottom}, u"采购项目名称/包名称");
  Centred(canvas, {404, w + 220, 476, headerBottom}, u"交货或服务期");
  Centred(canvas, {476, w + 220, 548, headerBottom}, u"交货或服务地点");
  if (labelLines > 2) {
    const std::vector<U16> chunks = ChunkLines(label, 7, labelLines);
    for (int i = 0; i < labelLines; ++i)
      Centred(canvas, {332, w + 211 + 15 * i, 404, w + 251 + 15 * i}, chunks[i]);
    w += grow;
  } else {
    const std::vector<U16> chunks = ChunkLines(label, 7, 2);
    Centred(canvas, {332, w + 220, 404, w + 260}, chunks[0]);
    Centred(canvas, {332, w + 220, 404, w + 278}, chunks[1]);
  }

  // Data row, as high as its longest cell needs.
  const int nameLines = CeilDiv(Len(head.projectCell), 23);
  const int dateLines = CeilDiv(Len(date), 7);
  const int placeLines = CeilDiv(Len(place), 7);
  const int lines = std::max({nameLines, dateLines, placeLines});
  const int extra = 10 * lines;
  const int rowBottom = lines > 2 ? w + extra + 270 : w + 300;
  for (size_t i = 0; i + 1 < x.size(); ++i) canvas.Rectangle(x[i], w + 260, x[i + 1], rowBottom);
  canvas.Stroke();
  canvas.SelectFont(9);
  Centred(canvas, {80, w + 260, 116, w + 300}, u"1");
  DrawCellLines(canvas, head.projectCell, nameLines, w, 23, 10, 116, 332);
  Centred(canvas, {332, w + 260, 404, w + 300}, value);
  DrawCellLines(canvas, date, dateLines, w, 7, 10, 404, 476);
  DrawCellLines(canvas, place, placeLines, w, 7, 10, 476, 548);
  w += extra;
  return w + 360;
}

// An item cell: two lines of 7 characters, or five for a text of 15 characters or more;
// a number stays whole on one line. Lines that would overlap or leave the cell are laid
// again inside it (DrawLinesInCell).
void DrawItemText(ReportCanvas& canvas, U16View text, int x1, int x2, int top, double size) {
  const int b = top + 40;
  const TRect cell{x1, top, x2, b};
  if (IsNumberText(text)) {
    Centred(canvas, cell, text);
    return;
  }
  std::vector<CellLine> lines;
  if (Len(text) < 15) {
    const std::vector<U16> chunks = ChunkLines(text, 7, 2);
    lines = {{{x1, top, x2, b}, chunks[0]}, {{x1, top, x2, b + 15}, chunks[1]}};
  } else {
    const int bottoms[] = {b - 30, b - 15, b, b + 15, b + 30};
    const std::vector<U16> chunks = ChunkLines(text, 7, 5);
    for (int i = 0; i < 5; ++i) lines.push_back({{x1, top, x2, bottoms[i]}, chunks[i]});
  }
  DrawLinesInCell(canvas, cell, lines, text, 7, size);
}

// Five chunks of 7 characters from `top`, the fifth taking the rest.
void DrawFiveChunks(ReportCanvas& canvas, U16View text, int x1, int x2, int top, int s) {
  const int bottoms[] = {s - 30, s - 15, s, s + 15, s + 30};
  std::vector<CellLine> lines;
  const std::vector<U16> chunks = ChunkLines(text, 7, 5);
  for (int i = 0; i < 5; ++i) lines.push_back({{x1, top, x2, bottoms[i]}, chunks[i]});
  DrawLinesInCell(canvas, {x1, top, x2, s}, lines, text, 7, 9);
}

struct PriceItem {
  U16 kind, price, unit;
};

PriceItem ReadItem(const Json& item) {
  return {RowValue(item, "methodName"), RowValue(item, "offerPrice"), RowValue(item, "methodDesc")};
}

void DrawItemRow(ReportCanvas& canvas, const PriceItem& item, int top, double size) {
  DrawItemText(canvas, item.kind, 160, 250, top, size);
  DrawItemText(canvas, item.price, 250, 355, top, size);
  DrawItemText(canvas, item.unit, 355, 430, top, size);
}

void OutlineItemRow(ReportCanvas& canvas, int top) {
  canvas.Rectangle(160, top, 250, top + 40);
  canvas.Rectangle(250, top, 355, top + 40);
  canvas.Rectangle(355, top, 430, top + 40);
}

void OutlineSharedCells(ReportCanvas& canvas, int top, int bottom) {
  canvas.Rectangle(25, top, 55, bottom);
  canvas.Rectangle(55, top, 160, bottom);
  canvas.Rectangle(430, top, 505, bottom);
  canvas.Rectangle(505, top, 580, bottom);
}

// The price-item layout: page 1 holds the header and up to ten items with the cells they
// share; the base y of the signature block is returned.
int LayoutPriceItems(ReportCanvas& canvas, const JsonReader& bid, const Common& head,
                     const std::vector<PriceItem>& items) {
  const int w = head.w;
  const int n = std::min<int>(static_cast<int>(items.size()), kItemsOnFirstPage);
  static constexpr std::array<int, 8> x{25, 55, 160, 250, 355, 430, 505, 580};
  static const std::array<U16, 7> heads{u"序号",          u"采购项目名称/包名称",
                                        u"价格种类",      u"报价(总价/折扣/单价)",
                                        u"单位",          u"交货或服务期",
                                        u"交货或服务地点"};
  for (size_t i = 0; i + 1 < x.size(); ++i) canvas.Rectangle(x[i], w + 220, x[i + 1], w + 260);
  const int s = w + 260 + 40 * n;
  for (int j = 1; j <= n; ++j) OutlineItemRow(canvas, w + 260 + 40 * (j - 1));
  OutlineSharedCells(canvas, w + 260, s);
  canvas.Stroke();
  for (size_t i = 0; i < heads.size(); ++i)
    Centred(canvas, {x[i], w + 220, x[i + 1], w + 260}, heads[i]);
  for (int j = 1; j <= n; ++j) DrawItemRow(canvas, items[j - 1], w + 260 + 40 * (j - 1), 9);

  Centred(canvas, {25, w + 260, 55, s}, u"1");
  const U16& cell = head.projectCell;
  if (Len(cell) < 21) {
    const std::vector<U16> c = ChunkLines(cell, 10, 2);
    DrawLinesInCell(canvas, {55, w + 260, 160, s},
                    {{{55, w + 260, 160, s}, c[0]}, {{55, w + 270, 160, s + 10}, c[1]}}, cell, 10,
                    9);
  } else {
    const std::vector<U16> c = ChunkLines(cell, 10, 4);
    DrawLinesInCell(canvas, {55, w + 260, 160, s},
                    {{{55, w + 250, 160, s - 10}, c[0]},
                     {{55, w + 260, 160, s}, c[1]},
                     {{55, w + 270, 160, s + 10}, c[2]},
                     {{55, w + 280, 160, s + 20}, c[3]}},
                    cell, 10, 9);
  }
  const U16 date = bid.Text("SupplierBidForBO.Delivery.deliveryDate");
  if (Len(date) < 15) {
    Centred(canvas, {430, w + 260, 505, s}, date);
  } else {
    DrawFiveChunks(canvas, date, 430, 505, w + 260, s);
  }
  const U16 place = bid.Text("SupplierBidForBO.Delivery.deliveryAddress");
  if (Len(place) < 15) {
    const std::vector<U16> c = ChunkLines(place, 7, 2);
    DrawLinesInCell(canvas, {505, w + 260, 580, s},
                    {{{505, w + 260, 580, s}, c[0]}, {{505, w + 260, 580, s + 15}, c[1]}}, place, 7,
                    9);
  } else if (Len(place) <= 35) {
    DrawFiveChunks(canvas, place, 505, 580, w + 260, s);
  } else {
    DrawSquareCellText(canvas, place, 505, w + 260);
  }
  return s + 100;
}

// Items beyond the first ten go fifteen to a page, without header and shared texts.
void LayoutContinuationPages(ReportCanvas& canvas, const std::vector<PriceItem>& items) {
  const int left = static_cast<int>(items.size()) - kItemsOnFirstPage;
  if (left <= 0) return;
  const int pages = 1 + CeilDiv(left, kItemsOnLaterPages);
  for (int p = 2; p <= pages; ++p) canvas.AddPage();
  for (int p = 2; p <= pages; ++p) {
    canvas.SelectPage(p - 1);
    DrawPageNumber(canvas, p);
    canvas.SelectFont(7);
    const int rest = left % kItemsOnLaterPages;
    const int rows = p == pages && rest != 0 ? rest : kItemsOnLaterPages;
    const int first = kItemsOnFirstPage + kItemsOnLaterPages * (p - 2);
    for (int j = 1; j <= rows; ++j) OutlineItemRow(canvas, 40 * j + 60);
    OutlineSharedCells(canvas, 100, 40 * rows + 100);
    canvas.Stroke();
    for (int j = 1; j <= rows; ++j) DrawItemRow(canvas, items[first + j - 1], 40 * j + 60, 7);
  }
}

}  // namespace

void LayoutSummary(ReportCanvas& canvas, const Json& bidData, const SummaryArgs& args) {
  JsonReader bid(bidData);
  const bool priceItems = args.layoutSwitch == u"2";
  DrawTitle(canvas, args.title);
  const Common head = DrawHead(canvas, bid, args, priceItems ? 25 : 80);

  std::vector<PriceItem> items;
  int signatureY = 0;
  if (priceItems) {
    if (const Json* price = bidData.find("SupplierBidForBO.Price")) {
      if (!price->isNull() && !price->isArray())
        throw ReportError("Member \"SupplierBidForBO.Price\" is not an array");
      for (const Json& item : price->items()) items.push_back(ReadItem(item));
    }
    signatureY = LayoutPriceItems(canvas, bid, head, items);
  } else {
    signatureY = LayoutOneRow(canvas, bid, head);
  }
  canvas.SetGray(0);
  DrawSignature(canvas, {args.signatureLabel, args.dateText, 9, 407, false}, signatureY);
  DrawQrPicture(canvas, args.qrFolder);
  DrawPageNumber(canvas, 1);
  LayoutContinuationPages(canvas, items);
}

}  // namespace folioset::reports
