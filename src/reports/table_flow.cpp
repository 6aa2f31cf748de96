/*
 * Lays out report tables on a ReportCanvas while a FlowState tracks the current top, bottom and
 * page number. LayoutTable and LayoutKindTables both run the private LayoutRows loop. That loop
 * opens a header whenever its predicate says a row starts a table, plans each cell with PlanCell
 * and hands the row to LayoutRow. LayoutRow draws a row whole when it fits above rules.limit, or
 * else splits its grid lines over the current page and new numbered pages. Totals rows reuse
 * LayoutRow when their value is too long, and the banded titles and signature placement are small
 * helpers around the same state.
 */
#include "reports/table_flow.h"

#include <algorithm>
#include <string>
#include <utility>

#include "reports/cell_text.h"
#include "reports/line_break.h"
#include "reports/report_input.h"
#include "reports/report_page.h"

namespace folioset::reports {

namespace {

// Every page opened here resumes at this y, and both a moved header and a carried-on row reset
// state.top and state.bottom to it.
constexpr int kContinuationTop = 104;

void Prepare(ReportCanvas& canvas, const FlowRules& rules) {
  // Runs after each new page and before each drawing pass, so every cell is outlined and set in
  // the same font and line state.
  canvas.SelectFont(7);
  if (rules.setLineState) {
    canvas.SetLineWidth(1);
    canvas.SetGray(0);
  }
}

// Grid lines a cell from `top` to `bottom` holds inside its padding.
int LinesBetween(int top, int bottom) {
  // A span shorter than the two paddings clamps to 0 lines rather than a negative count.
  return std::max(0, (bottom - top - 2 * static_cast<int>(kCellPad)) / kGridStep);
}

// The height a short cell needs: one line, or two 7 apart.
int ShortHeight(const CellPlan& plan) {
  if (plan.kind == CellPlan::kNumber) return GridHeight(1);
  // Grid cells return 0 because LayoutRow sizes them from gridLines, and an empty short text needs
  // no height.
  if (plan.kind == CellPlan::kGrid || plan.lines.empty()) return 0;
  return GridHeight(plan.lines.size() > 1 ? 3 : 1);
}

// A number, or a text of one or two lines: the first line centred in the cell, the second
// 10 below it (7 in a cell too low for that).
void DrawShort(ReportCanvas& canvas, const FlowColumn& column, const CellPlan& plan, int top,
               int bottom) {
  if (plan.kind == CellPlan::kNumber) {
    canvas.TextInRect({column.left, top, column.right, bottom}, plan.number, column.hAlign,
                      kAlignCentre);
    return;
  }
  // The second line's rectangle reaches 2*gap lower, so its centre sits gap below the first
  // line's: top 100 and bottom 131 give gap 10, with centres at 115.5 and 125.5.
  const int gap = bottom - top >= 31 ? 10 : 7;
  // PlanCell turns any text of more than two lines into kGrid, so a kShort plan from it has at
  // most two lines.
  for (size_t i = 0; i < plan.lines.size() && i < 2; ++i)
    canvas.TextInRect({column.left, top, column.right, bottom + 2 * gap * static_cast<int>(i)},
                      plan.lines[i], column.hAlign, kAlignCentre);
}

void Outline(ReportCanvas& canvas, const FlowColumn& column, int top, int bottom) {
  canvas.Rectangle(column.left, top, column.right, bottom);
  canvas.Stroke();
}

// Opens the header of a table that starts at state.top: 10 lower for every table but the
// first, on a new page when the style asks for room that is not left.
void OpenHeader(ReportCanvas& canvas, FlowState& state, bool firstTable, const TableStyle& style) {
  // Every table after the first is separated from the one above by 10.
  if (!firstTable) {
    state.top += 10;
    state.bottom += 10;
  }
  // A header already at kContinuationTop is never moved, so one that cannot fit even there does
  // not open page after page. With limit 750, headerHeight 30, headerRoom 45 and top 700, the sum
  // is 775, so the header moves to a new page.
  if (style.headerRoom && state.top > kContinuationTop &&
      state.top + style.headerHeight + *style.headerRoom > style.rules.limit) {
    AddNumberedPage(canvas, ++state.pageCount);
    state.top = state.bottom = kContinuationTop;
  }
  // The header occupies state.top to the new state.bottom, and the caller outlines and titles it
  // there.
  state.bottom += style.headerHeight;
  Prepare(canvas, style.rules);
}

// The loop every table shares. `startsTable` says whether a row starts a new table; it may
// change `columns` for it.
template <typename StartsTable>
void LayoutRows(ReportCanvas& canvas, FlowState& state, const common::Json& rows,
                const TableStyle& style, const std::vector<TableColumn>& columns,
                StartsTable&& startsTable) {
  bool firstTable = true;
  std::vector<FlowColumn> flows;
  std::vector<CellPlan> cells;
  for (const common::Json& row : rows.items()) {
    // Each row begins where the previous row or header ended.
    state.top = state.bottom;
    if (startsTable(row)) {
      OpenHeader(canvas, state, firstTable, style);
      firstTable = false;
      // `columns` refers to the caller's vector and is read after startsTable runs, so columns
      // that the predicate rebuilds are used for this header and row.
      for (const TableColumn& column : columns) {
        canvas.Rectangle(column.flow.left, state.top, column.flow.right, state.bottom);
        canvas.Stroke();
        style.drawTitle(canvas, column, state.top, state.bottom);
      }
      state.top = state.bottom;
    }
    // Both buffers are reused from row to row and hold exactly one entry per column.
    flows.clear();
    cells.clear();
    for (const TableColumn& column : columns) {
      // Amounts are measured and drawn as they are shown.
      U16 value = RowValue(row, column.def.field);
      if (column.def.money) value = FormatAmount(value);
      flows.push_back(column.flow);
      cells.push_back(PlanCell(canvas, column.flow, value));
    }
    // LayoutRow leaves state.bottom where the next row starts, which may be on a later page.
    LayoutRow(canvas, state, flows, cells, style.minRowHeight, style.rules);
  }
}

}  // namespace

// Number texts stay whole. Other text is broken into lines of column.gridWidth, and a result of
// more than two lines is planned as kGrid while fewer stay kShort.
CellPlan PlanCell(ReportCanvas& canvas, const FlowColumn& column, const U16& value) {
  CellPlan plan;
  if (IsNumberText(value)) {
    plan.kind = CellPlan::kNumber;
    plan.number = value;
    return plan;
  }
  plan.lines = GridLines(canvas, value, column.gridWidth);
  if (plan.lines.size() > 2) plan.kind = CellPlan::kGrid;
  return plan;
}

void LayoutRow(ReportCanvas& canvas, FlowState& state, const std::vector<FlowColumn>& columns,
               const std::vector<CellPlan>& cells, int minHeight, const FlowRules& rules) {
  // The shorter of the two lists sets the count, so an extra column or cell is ignored.
  const size_t count = std::min(columns.size(), cells.size());
  int gridLines = 0, shortNeed = 0;
  for (size_t j = 0; j < count; ++j) {
    if (cells[j].kind == CellPlan::kGrid)
      gridLines = std::max(gridLines, static_cast<int>(cells[j].lines.size()));
    shortNeed = std::max(shortNeed, ShortHeight(cells[j]));
  }
  // The row is as tall as its longest grid text, its tallest short cell or minHeight, whichever is
  // largest.
  const int height = std::max({minHeight, GridHeight(gridLines), shortNeed});
  const int top = state.top;
  // Outlines every column from top to `bottom`, sets all grid lines and the short cells, and then
  // moves state.bottom to that bottom.
  auto drawWhole = [&](int bottom) {
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = columns[j];
      Outline(canvas, column, top, bottom);
      if (cells[j].kind == CellPlan::kGrid)
        DrawGridLines(canvas, cells[j].lines, 0, gridLines, column.left, top, column.gridWidth);
      else
        DrawShort(canvas, column, cells[j], top, bottom);
    }
    state.bottom = bottom;
  };
  if (top + height <= rules.limit) {
    drawWhole(top + height);
    return;
  }

  // Split: the lines that still fit above the first part's foot stay on this page; a part
  // that would hold none is not drawn.
  const int room = rules.limit - top >= 7 ? LinesBetween(top, rules.firstOutlineBottom) : 0;
  // Short cells can stay in the first part only if its lines give them the height they need.
  const bool shortsFit = room > 0 && GridHeight(room) >= shortNeed;
  // If every grid line fits above firstOutlineBottom, the row stays on this page whole, cut short
  // at that bottom.
  if (shortsFit && gridLines <= room) {
    drawWhole(std::min(top + height, rules.firstOutlineBottom));
    return;
  }
  const int firstLines = std::min(room, gridLines);
  const bool firstPart = firstLines > 0;
  // Short texts go in the first part when it exists and holds them; otherwise they are repeated on
  // every continuation page.
  const bool shortsFirst = firstPart && shortsFit;
  if (firstPart) {
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = columns[j];
      Outline(canvas, column, top, rules.firstOutlineBottom);
      if (cells[j].kind == CellPlan::kGrid)
        DrawGridLines(canvas, cells[j].lines, 0, firstLines, column.left, top, column.gridWidth);
      else if (shortsFirst)
        DrawShort(canvas, column, cells[j], top, rules.firstOutlineBottom);
    }
  }

  // The rest on as many new pages as its lines need, the last as high as the lines it
  // holds; short texts not drawn above show on each of them. A row moved whole keeps its
  // height.
  const int rest = gridLines - firstLines;
  // At least 1, so CeilDiv never divides by zero.
  const int perPage = std::max(1, LinesBetween(kContinuationTop, rules.fullPageBottom));
  // With no lines left over (a row of short cells that did not fit), one page is still opened, so
  // the whole row moves down.
  const int pages = std::max(1, CeilDiv(rest, perPage));
  // With rest 25 and perPage 10 there are 3 pages, and the last holds 25 - 20 = 5 lines.
  int lastHeight = GridHeight(rest - (pages - 1) * perPage);
  if (!shortsFirst) lastHeight = std::max(lastHeight, shortNeed);
  // Only a row moved whole keeps minHeight; a carried-on tail is as short as its lines.
  if (!firstPart) lastHeight = std::max(lastHeight, minHeight);
  for (int i = 1; i <= pages; ++i) {
    // Every page but the last is outlined down to fullPageBottom.
    const int pageBottom = i == pages ? kContinuationTop + lastHeight : rules.fullPageBottom;
    AddNumberedPage(canvas, ++state.pageCount);
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = columns[j];
      Outline(canvas, column, kContinuationTop, pageBottom);
      if (cells[j].kind == CellPlan::kGrid)
        DrawGridLines(canvas, cells[j].lines, firstLines + (i - 1) * perPage, perPage, column.left,
                      kContinuationTop, column.gridWidth);
      else if (!shortsFirst)
        DrawShort(canvas, column, cells[j], kContinuationTop, pageBottom);
    }
  }
  // The row ends on its last continuation page, so the next row follows it there.
  state.top = kContinuationTop;
  state.bottom = kContinuationTop + lastHeight;
}

void LayoutTable(ReportCanvas& canvas, FlowState& state, const common::Json& rows,
                 const TableStyle& style, const std::vector<TableColumn>& columns) {
  // std::exchange makes the predicate true only for the first row, so one header covers all rows
  // and an empty array draws nothing.
  bool first = true;
  LayoutRows(canvas, state, rows, style, columns,
             [&](const common::Json&) { return std::exchange(first, false); });
}

std::vector<TableColumn> LayoutKindTables(ReportCanvas& canvas, FlowState& state,
                                          const common::Json& rows, const TableStyle& style,
                                          const common::Json& definitions, ColumnBuilder build) {
  std::vector<TableColumn> columns;
  U16 previous;
  bool firstRow = true;
  LayoutRows(canvas, state, rows, style, columns, [&](const common::Json& row) {
    // `previous` starts empty, so firstRow forces the first row to start a table whatever its
    // kind.
    U16 kind = RowValue(row, "detailType");
    const bool starts = firstRow || kind != previous;
    previous = std::move(kind);
    if (!starts) return false;
    // Definitions that are not an object never match, so only the first table can fail; later
    // tables keep the previous columns.
    const common::Json* list = definitions.isObject() ? definitions.member(ToUtf8(previous))
                                                      : nullptr;
    if (list) {
      // Assigning here replaces the vector that LayoutRows is iterating for this header and row.
      columns = build(*list, canvas.PageWidth());
    } else if (firstRow) {
      throw ReportError("No column definition for detail type \"" + ToUtf8(previous) + "\"");
    }
    firstRow = false;
    return true;
  });
  return columns;
}

void DrawTitleLines(ReportCanvas& canvas, const TableColumn& column, int top, int bottom,
                    double size, double step) {
  const TRect box{column.flow.left, top, column.flow.right, bottom};
  DrawCentredLines(canvas, FitLines(canvas, column.def.title, box, size, step), box);
}

void DrawBandedTitle(ReportCanvas& canvas, const TableColumn& column, int top, int bottom) {
  const int length = Len(column.def.title);
  if (length >= 31)
    DrawTitleLines(canvas, column, top, bottom, 4, 8);
  else if (length >= 21)
    DrawTitleLines(canvas, column, top, bottom, 5, 8);
  else if (length >= 8)
    DrawTitleLines(canvas, column, top, bottom, 6, 9);
  else
    DrawTitleLines(canvas, column, top, bottom, 7, 9);
  // Restores 7 pt after a smaller size, as the drawTitle contract requires.
  canvas.SelectFont(7);
}

int BandedPerLine(size_t columnCount) {
  if (columnCount == 0) throw ReportError("The column list is empty");
  // Columns past kBandedWidth are caught before the int cast. Five columns give 500 / 5 / 7 = 14
  // characters, while 72 give 6 / 7 = 0 and raise.
  const int c = columnCount > kBandedWidth ? 0 : kBandedWidth / static_cast<int>(columnCount) / 7;
  if (c < 1)
    throw ReportError("Too many columns (" + std::to_string(columnCount) + ") for the table width");
  return c;
}

void LayoutTotalsRow(ReportCanvas& canvas, FlowState& state, const TotalsBlock& block,
                     U16View label1, U16View label2, U16View value, const FlowRules& rules) {
  const int y0 = state.bottom;
  canvas.SelectFont(7);
  std::vector<U16> lines;
  if (IsNumberText(value)) {
    lines.emplace_back(value);
  } else {
    // The room leaves out both paddings and one space, because every value line is drawn after a
    // leading space.
    const double room = block.right - block.split - 2 * kCellPad - canvas.TextWidth(u" ");
    lines = BreakLines(canvas, value, room);
  }
  // The fixed 30-high row is used only when `placed` has rectangles for this many lines.
  if (lines.size() <= block.placed.size()) {
    canvas.Rectangle(block.left, y0, block.split, y0 + 30);
    if (block.strokeEachCell) canvas.Stroke();
    canvas.Rectangle(block.split, y0, block.right, y0 + 30);
    canvas.Stroke();
    canvas.TextInRect({block.left, y0, block.split, y0 + 30}, label1, kAlignCentre, kAlignCentre);
    if (!label2.empty())
      canvas.TextInRect({block.left, y0, block.split, y0 + 48}, label2, kAlignCentre, kAlignCentre);
    if (!lines.empty()) {
      // placed[n - 1] holds one top and bottom pair per line of an n-line value.
      const auto& placed = block.placed[lines.size() - 1];
      for (size_t i = 0; i < lines.size(); ++i)
        canvas.TextInRect({block.split, y0 + placed[i].first, block.right, y0 + placed[i].second},
                          u" " + lines[i], kAlignStart, kAlignCentre);
    }
    state.bottom = y0 + 30;
    return;
  }
  // Too long for the row: it grows with the value's lines.
  const std::vector<FlowColumn> columns{{block.left, block.split, block.split - block.left,
                                         kAlignCentre},
                                        {block.split, block.right, block.right - block.split,
                                         kAlignStart}};
  std::vector<CellPlan> cells(2);
  cells[0].lines.emplace_back(label1);
  if (!label2.empty()) cells[0].lines.emplace_back(label2);
  cells[1].kind = CellPlan::kGrid;
  for (const U16& line : lines) cells[1].lines.push_back(u" " + line);
  state.top = y0;
  LayoutRow(canvas, state, columns, cells, 30, rules);
}

int SignatureBelowTotals(ReportCanvas& canvas, FlowState& state, int totalsEnd, int rows) {
  // totalsEnd - 30 * rows is where the block began. totalsEnd 600 with 3 rows gives 660, which
  // needs a page at least 690 high.
  const int base = totalsEnd + 150 - 30 * rows;
  if (canvas.PageHeight() >= base + 30) return base;
  AddNumberedPage(canvas, ++state.pageCount);
  // The new page gets the same line width, font and gray that Prepare sets.
  canvas.SetLineWidth(1);
  canvas.SelectFont(7);
  canvas.SetGray(0);
  return 100;
}

}  // namespace folioset::reports
