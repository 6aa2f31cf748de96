#include "reports/summary_table.h"

#include <algorithm>
#include <array>

#include "reports/cell_text.h"
#include "reports/line_break.h"
#include "reports/report_input.h"
#include "reports/report_page.h"

namespace folioset::reports {

namespace {

using common::Json;

constexpr int kItemsOnFirstPage = 10;
constexpr int kItemsOnLaterPages = 15;
// Pages after the first carry their rows from this y; no row of the table ends below kFoot.
constexpr int kContinuationTop = 100;
constexpr int kFoot = 700;

struct Common {
  U16 projectCell;  // project name "/" package name
  int w = 0;        // head offset: grows with the lines of the project name
};

void Centred(ReportCanvas& canvas, TRect rect, U16View text) {
  canvas.TextInRect(rect, text, kAlignCentre, kAlignCentre);
}

// The lines of a cell text in the current font, broken where it is wider than the cell.
std::vector<U16> CellLines(ReportCanvas& canvas, U16View text, int left, int right) {
  return BreakLines(canvas, text, right - left - 2 * kCellPad);
}

Common DrawHead(ReportCanvas& canvas, const JsonReader& bid, const SummaryArgs& args, int x0) {
  canvas.SelectFont(9);
  canvas.TextOut(x0, 150, u"采购编号：" + bid.Text("SupplierBidForBO.Project.projectCode"));
  canvas.TextOut(x0, 170, u"项目名称：");
  // The name in lines as wide as 46 of its characters, broken only where it is wider.
  const U16 projectName = bid.Text("SupplierBidForBO.Project.projectName");
  const std::vector<U16> nameLines = BreakLines(canvas, projectName, 46 * 9);
  const int chunks = static_cast<int>(nameLines.size());
  for (int i = 0; i < chunks; ++i) canvas.TextOut(x0 + 45, 170 + 15 * i, nameLines[i]);
  Common common;
  common.w = 15 * chunks - 15;
  common.w += DrawHeadLine(canvas, x0, common.w + 190, u"投标人名称：", args.bidderName, 15);
  std::optional<U16> packageName = bid.Optional("SupplierBidForBO.Package.packageName");
  if (!packageName) packageName = u"第" + bid.Text("SupplierBidForBO.Project.pageNum") + u"包";
  common.projectCell = projectName + u"/" + *packageName;
  return common;
}

// Lines `from` to `to` of a cell of a row that holds three lines or more, 10 apart from the
// top of the row's part on this page.
void DrawBandLines(ReportCanvas& canvas, const std::vector<U16>& lines, int from, int to, int top,
                   int left, int right) {
  for (int f = from; f < std::min(to, static_cast<int>(lines.size())); ++f) {
    const int y = top + 10 * (f - from);
    canvas.TextInRect({left, y, right, y + 20}, lines[f], kAlignCentre, kAlignCentre);
  }
}

// The one-row summary: the bid as one row with its price and the delivery period and place.
// Returns the base y of the signature block, on the last page.
int LayoutOneRow(ReportCanvas& canvas, const JsonReader& bid, Common head, int& pageCount) {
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
  canvas.SelectFont(9);

  // Header row; a long price label makes it higher.
  const std::vector<U16> labelLines = CellLines(canvas, label, 332, 404);
  const int labelCount = static_cast<int>(labelLines.size());
  const int grow = 15 * labelCount - 30;
  const int headerBottom = labelCount > 2 ? w + grow + 260 : w + 260;
  for (size_t i = 0; i + 1 < x.size(); ++i) canvas.Rectangle(x[i], w + 220, x[i + 1], headerBottom);
  canvas.Stroke();
  Centred(canvas, {80, w + 220, 116, headerBottom}, u"序号");
  Centred(canvas, {116, w + 220, 332, headerBottom}, u"采购项目名称/包名称");
  Centred(canvas, {404, w + 220, 476, headerBottom}, u"交货或服务期");
  Centred(canvas, {476, w + 220, 548, headerBottom}, u"交货或服务地点");
  if (labelCount > 2) {
    for (int i = 0; i < labelCount; ++i)
      Centred(canvas, {332, w + 211 + 15 * i, 404, w + 251 + 15 * i}, labelLines[i]);
    w += grow;
  } else {
    if (labelCount > 0) Centred(canvas, {332, w + 220, 404, w + 260}, labelLines[0]);
    if (labelCount > 1) Centred(canvas, {332, w + 220, 404, w + 278}, labelLines[1]);
  }

  // Data row, as high as its longest cell's lines.
  const std::array<std::vector<U16>, 3> cells{CellLines(canvas, head.projectCell, 116, 332),
                                              CellLines(canvas, date, 404, 476),
                                              CellLines(canvas, place, 476, 548)};
  static constexpr std::array<std::pair<int, int>, 3> spans{{{116, 332}, {404, 476}, {476, 548}}};
  int lines = 0;
  for (const auto& cell : cells) lines = std::max(lines, static_cast<int>(cell.size()));
  const int top = w + 260;
  const int rowBottom = lines > 2 ? top + 10 * lines + 10 : w + 300;
  auto outline = [&](int from, int to) {
    for (size_t i = 0; i + 1 < x.size(); ++i) canvas.Rectangle(x[i], from, x[i + 1], to);
    canvas.Stroke();
  };
  // A row that would run past the foot of the page carries its lines on over new pages.
  const int firstLines = rowBottom <= kFoot ? lines : std::max(3, (kFoot - top - 10) / 10);
  outline(top, rowBottom <= kFoot ? rowBottom : top + 10 * firstLines + 10);
  canvas.SelectFont(9);
  Centred(canvas, {80, top, 116, w + 300}, u"1");
  Centred(canvas, {332, top, 404, w + 300}, value);
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].size() > 2)
      DrawBandLines(canvas, cells[i], 0, firstLines, top, spans[i].first, spans[i].second);
    else
      DrawCellLines(canvas, cells[i], top, 10, spans[i].first, spans[i].second);
  }
  if (rowBottom <= kFoot) return w + 10 * lines + 360;
  constexpr int kPerPage = (kFoot - kContinuationTop - 10) / 10;
  int bottom = 0;
  for (int from = firstLines; from < lines; from += kPerPage) {
    const int count = std::min(kPerPage, lines - from);
    AddNumberedPage(canvas, ++pageCount);
    canvas.SetGray(0);
    bottom = kContinuationTop + 10 * count + 10;
    outline(kContinuationTop, bottom);
    canvas.SelectFont(9);
    for (size_t i = 0; i < cells.size(); ++i)
      if (cells[i].size() > 2)
        DrawBandLines(canvas, cells[i], from, from + count, kContinuationTop, spans[i].first,
                      spans[i].second);
  }
  return bottom + 90;
}

// An item cell in `size` type: a number whole on one line, a text in lines as wide as the
// cell, centred, in smaller type when they need more height than the row has.
void DrawItemText(ReportCanvas& canvas, U16View text, int x1, int x2, int top, double size) {
  const TRect cell{x1, top, x2, top + 40};
  canvas.SelectFont(size);
  if (IsNumberText(text)) {
    Centred(canvas, cell, text);
    return;
  }
  DrawCentredLines(canvas, FitLines(canvas, text, cell, size, size + 1), cell);
  canvas.SelectFont(size);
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

void OutlineItemRow(ReportCanvas& canvas, int top, int bottom) {
  canvas.Rectangle(160, top, 250, bottom);
  canvas.Rectangle(250, top, 355, bottom);
  canvas.Rectangle(355, top, 430, bottom);
}

void OutlineSharedCells(ReportCanvas& canvas, int top, int bottom) {
  canvas.Rectangle(25, top, 55, bottom);
  canvas.Rectangle(55, top, 160, bottom);
  canvas.Rectangle(430, top, 505, bottom);
  canvas.Rectangle(505, top, 580, bottom);
}

// Grid lines a block from `top` to `bottom` holds inside its padding.
int LinesBetween(int top, int bottom) {
  return std::max(0, (bottom - top - 2 * static_cast<int>(kCellPad)) / kGridStep);
}

// The price-item layout: page 1 holds the header and up to ten items with the cells they
// share, later pages fifteen items each. A delivery place too long for the shrinking bands
// runs down the place column in 7-point lines, over the pages' shared cells, and makes the
// last item row higher, over further pages when it must. Returns the base y of the signature
// block, on the last page.
int LayoutPriceItems(ReportCanvas& canvas, const JsonReader& bid, const Common& head,
                     const std::vector<PriceItem>& items, int& pageCount) {
  const int w = head.w;
  const int n = static_cast<int>(items.size());
  const int n1 = std::min(n, kItemsOnFirstPage);
  static constexpr std::array<int, 8> x{25, 55, 160, 250, 355, 430, 505, 580};
  static const std::array<U16, 7> heads{u"序号",          u"采购项目名称/包名称",
                                        u"价格种类",      u"报价(总价/折扣/单价)",
                                        u"单位",          u"交货或服务期",
                                        u"交货或服务地点"};
  const U16 place = bid.Text("SupplierBidForBO.Delivery.deliveryAddress");
  const bool longPlace = Len(place) > 207;
  const std::vector<U16> placeLines = longPlace ? GridLines(canvas, place, 75) : std::vector<U16>();
  int placeDrawn = 0;

  // A page of the table: its item rows from `top` (the last of them growing to `bottom`) and
  // the shared cells over them; the place's next lines in its column.
  auto layPage = [&](int top, int first, int rows, double size, bool lastItems) {
    int bottom = top + 40 * rows;
    const int left = static_cast<int>(placeLines.size()) - placeDrawn;
    if (lastItems && LinesBetween(top, bottom) < left)
      bottom = std::max(bottom, std::min(kFoot, top + GridHeight(left)));
    for (int j = 0; j < rows; ++j)
      OutlineItemRow(canvas, top + 40 * j, j + 1 == rows ? bottom : top + 40 * j + 40);
    if (rows == 0 && bottom > top) OutlineItemRow(canvas, top, bottom);
    OutlineSharedCells(canvas, top, bottom);
    canvas.Stroke();
    for (int j = 0; j < rows; ++j) DrawItemRow(canvas, items[first + j], top + 40 * j, size);
    const int count = std::min(left, LinesBetween(top, bottom));
    DrawGridLines(canvas, placeLines, placeDrawn, count, 505, top, 75);
    placeDrawn += count;
    return bottom;
  };

  canvas.SelectFont(9);
  for (size_t i = 0; i + 1 < x.size(); ++i) canvas.Rectangle(x[i], w + 220, x[i + 1], w + 260);
  canvas.Stroke();
  for (size_t i = 0; i < heads.size(); ++i)
    Centred(canvas, {x[i], w + 220, x[i + 1], w + 260}, heads[i]);
  const int top = w + 260;
  const int s = layPage(top, 0, n1, 9, n <= kItemsOnFirstPage);

  canvas.SelectFont(9);
  Centred(canvas, {25, top, 55, s}, u"1");
  DrawCentredLines(canvas, FitLines(canvas, head.projectCell, {55, top, 160, s}, 9, 10),
                   {55, top, 160, s});
  const U16 date = bid.Text("SupplierBidForBO.Delivery.deliveryDate");
  DrawCentredLines(canvas, FitLines(canvas, date, {430, top, 505, s}, 9, 10), {430, top, 505, s});
  if (Len(place) < 36)
    DrawCentredLines(canvas, FitLines(canvas, place, {505, top, 580, s}, 9, 10),
                     {505, top, 580, s});
  else if (!longPlace)
    DrawSquareCellText(canvas, place, 505, top);
  canvas.SelectFont(9);
  int bottom = s;

  // Items beyond the first ten go fifteen to a page, without header and shared texts.
  for (int first = kItemsOnFirstPage; first < n; first += kItemsOnLaterPages) {
    AddNumberedPage(canvas, ++pageCount);
    canvas.SelectFont(7);
    const int rows = std::min(kItemsOnLaterPages, n - first);
    bottom = layPage(kContinuationTop, first, rows, 7, first + rows >= n);
  }
  // What is left of the place goes on in the last row, page after page.
  while (placeDrawn < static_cast<int>(placeLines.size())) {
    AddNumberedPage(canvas, ++pageCount);
    canvas.SelectFont(7);
    bottom = layPage(kContinuationTop, n, 0, 7, true);
  }
  return bottom + 100;
}

}  // namespace

void LayoutSummary(ReportCanvas& canvas, const Json& bidData, const SummaryArgs& args) {
  JsonReader bid(bidData);
  const bool priceItems = args.layoutSwitch == u"2";
  DrawTitle(canvas, args.title);
  const Common head = DrawHead(canvas, bid, args, priceItems ? 25 : 80);
  // Page 1's picture and number first: the table may go on over further pages.
  DrawQrPicture(canvas, args.qrFolder);
  DrawPageNumber(canvas, 1);

  int pageCount = 1;
  int signatureY = 0;
  if (priceItems) {
    std::vector<PriceItem> items;
    if (const Json* price = bidData.find("SupplierBidForBO.Price")) {
      if (!price->isNull() && !price->isArray())
        throw ReportError("Member \"SupplierBidForBO.Price\" is not an array");
      for (const Json& item : price->items()) items.push_back(ReadItem(item));
    }
    signatureY = LayoutPriceItems(canvas, bid, head, items, pageCount);
  } else {
    signatureY = LayoutOneRow(canvas, bid, head, pageCount);
  }
  canvas.SetGray(0);
  // The signature follows the table's last row.
  DrawSignature(canvas, {args.signatureLabel, args.dateText, 9, 407, false}, signatureY);
}

}  // namespace folioset::reports
