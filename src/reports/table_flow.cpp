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

constexpr int kContinuationTop = 104;

void Prepare(ReportCanvas& canvas, const FlowRules& rules) {
  canvas.SelectFont(7);
  if (rules.setLineState) {
    canvas.SetLineWidth(1);
    canvas.SetGray(0);
  }
}

// How one value of a row is set: a number whole on one line; a text that fits in two lines
// centred in the cell; a longer text in grid lines from the cell's top, which a row split
// over pages continues on the next page.
struct CellPlan {
  bool number = false;
  bool grid = false;
  std::vector<U16> lines;
};

CellPlan Plan(ReportCanvas& canvas, const FlowColumn& column, const U16& value) {
  CellPlan plan;
  plan.number = IsNumberText(value);
  if (plan.number) return plan;
  plan.lines = GridLines(canvas, value, column.gridWidth);
  plan.grid = plan.lines.size() > 2;
  return plan;
}

// A text of one or two lines: the first centred in the rectangle down to firstBottom, the
// second in the one down to secondBottom (so half that difference lower).
void DrawShort(ReportCanvas& canvas, const FlowColumn& column, const U16& value,
               const CellPlan& plan, int top, int firstBottom, int secondBottom) {
  if (plan.number) {
    canvas.TextInRect({column.left, top, column.right, firstBottom}, value, column.hAlign,
                      kAlignCentre);
    return;
  }
  if (!plan.lines.empty())
    canvas.TextInRect({column.left, top, column.right, firstBottom}, plan.lines[0], column.hAlign,
                      kAlignCentre);
  if (plan.lines.size() > 1)
    canvas.TextInRect({column.left, top, column.right, secondBottom}, plan.lines[1], column.hAlign,
                      kAlignCentre);
}

void Outline(ReportCanvas& canvas, const FlowColumn& column, int top, int bottom) {
  canvas.Rectangle(column.left, top, column.right, bottom);
  canvas.Stroke();
}

// Grid lines a cell from `top` to `bottom` holds inside its padding.
int LinesBetween(int top, int bottom) {
  return std::max(0, (bottom - top - 2 * static_cast<int>(kCellPad)) / kGridStep);
}

// Draws a row whose top and measured bottom are in `state`; `values` are the texts as drawn
// (amounts formatted), one per column. Afterwards state.bottom is where the next row starts.
void FlowRow(ReportCanvas& canvas, FlowState& state, const std::vector<TableColumn>& table,
             const std::vector<U16>& values, const FlowRules& rules) {
  const size_t count = std::min(table.size(), values.size());
  canvas.SelectFont(7);
  std::vector<CellPlan> plans;
  int gridLines = 0;
  for (size_t j = 0; j < count; ++j) {
    plans.push_back(Plan(canvas, table[j].flow, values[j]));
    if (plans.back().grid)
      gridLines = std::max(gridLines, static_cast<int>(plans.back().lines.size()));
  }
  // The row is as high as its texts are set, not only as their lengths suggest.
  state.bottom = std::max(state.bottom, state.top + GridHeight(gridLines));

  if (state.bottom <= rules.limit) {
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = table[j].flow;
      Outline(canvas, column, state.top, state.bottom);
      if (plans[j].grid)
        DrawGridLines(canvas, plans[j].lines, 0, gridLines, column.left, state.top,
                      column.gridWidth);
      else
        DrawShort(canvas, column, values[j], plans[j], state.top, state.bottom, state.bottom + 20);
    }
    return;
  }

  // Split: as many grid lines as still fit go on this page.
  const bool firstPart = rules.limit - state.top >= 7;
  const int firstLines = firstPart ? LinesBetween(state.top, rules.firstOutlineBottom) : 0;
  std::vector<bool> shortDrawn(count, false);
  if (firstPart) {
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = table[j].flow;
      Outline(canvas, column, state.top, rules.firstOutlineBottom);
      if (plans[j].grid) {
        DrawGridLines(canvas, plans[j].lines, 0, firstLines, column.left, state.top,
                      column.gridWidth);
      } else if (firstLines >= 3) {
        DrawShort(canvas, column, values[j], plans[j], state.top,
                  std::min(rules.limit, rules.firstOutlineBottom),
                  std::min(rules.limit, rules.firstOutlineBottom) + 14);
        shortDrawn[j] = true;
      }
    }
  }

  // The rest goes on as many new pages as its grid lines need; the last page's cells end
  // where the row as measured ends, or lower when the lines need more.
  const int rest = std::max(0, gridLines - firstLines);
  const int perPage = LinesBetween(kContinuationTop, rules.fullPageBottom);
  const int measured = state.bottom - rules.shift;
  const int pages = std::max(1, CeilDiv(rest, std::max(perPage, 1)));
  const int lastLines = rest - (pages - 1) * perPage;
  int lastBottom = kContinuationTop + std::max(GridHeight(lastLines), 30);
  if (pages == 1 && measured <= rules.limit) lastBottom = std::max(lastBottom, measured);
  state.top = kContinuationTop;
  for (int i = 1; i <= pages; ++i) {
    const int pageBottom = i == pages ? lastBottom : rules.fullPageBottom;
    AddNumberedPage(canvas, ++state.pageCount);
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = table[j].flow;
      Outline(canvas, column, kContinuationTop, pageBottom);
      if (plans[j].grid) {
        DrawGridLines(canvas, plans[j].lines, firstLines + (i - 1) * perPage, perPage, column.left,
                      kContinuationTop, column.gridWidth);
      } else if (!shortDrawn[j]) {
        DrawShort(canvas, column, values[j], plans[j], kContinuationTop, pageBottom,
                  pageBottom + 14);
      }
    }
  }
  state.bottom = lastBottom;
}

// Opens the header of a table that starts at state.top: 10 lower for every table but the
// first, on a new page when the style asks for room that is not left.
void OpenHeader(ReportCanvas& canvas, FlowState& state, bool firstTable, const TableStyle& style) {
  if (!firstTable) {
    state.top += 10;
    state.bottom += 10;
  }
  if (style.headerRoom && state.top > kContinuationTop &&
      state.top + style.headerHeight + *style.headerRoom > style.rules.limit) {
    AddNumberedPage(canvas, ++state.pageCount);
    state.top = state.bottom = kContinuationTop;
  }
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
  std::vector<U16> values;
  for (const common::Json& row : rows.items()) {
    state.top = state.bottom;
    if (startsTable(row)) {
      OpenHeader(canvas, state, firstTable, style);
      firstTable = false;
      for (const TableColumn& column : columns) {
        canvas.Rectangle(column.flow.left, state.top, column.flow.right, state.bottom);
        canvas.Stroke();
        style.drawTitle(canvas, column, state.top, state.bottom);
      }
      state.top = state.bottom;
    }
    values.clear();
    for (const TableColumn& column : columns) values.push_back(RowValue(row, column.def.field));
    // The row is as high as its values as read need; amounts are drawn formatted.
    state.bottom = state.top + style.rowHeight(columns, values) + 3;
    for (size_t j = 0; j < columns.size(); ++j)
      if (columns[j].def.money) values[j] = FormatAmount(values[j]);
    FlowRow(canvas, state, columns, values, style.rules);
  }
}

}  // namespace

void LayoutTable(ReportCanvas& canvas, FlowState& state, const common::Json& rows,
                 const TableStyle& style, const std::vector<TableColumn>& columns) {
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
    U16 kind = RowValue(row, "detailType");
    const bool starts = firstRow || kind != previous;
    previous = std::move(kind);
    if (!starts) return false;
    const common::Json* list = definitions.isObject() ? definitions.member(ToUtf8(previous))
                                                      : nullptr;
    if (list) {
      columns = build(*list);
    } else if (firstRow) {
      throw ReportError("No column definition for detail type \"" + ToUtf8(previous) + "\"");
    }
    firstRow = false;
    return true;
  });
  return columns;
}

void DrawTitleLines(ReportCanvas& canvas, const TableColumn& column, int top, int bottom,
                    int perLine, double size, std::initializer_list<int> offsets) {
  const std::vector<U16> lines = ChunkLines(column.def.title, perLine,
                                            static_cast<int>(offsets.size()));
  canvas.SelectFont(size);
  size_t i = 0;
  for (int offset : offsets)
    canvas.TextInRect({column.flow.left, top, column.flow.right, bottom + offset}, lines[i++],
                      kAlignCentre, kAlignCentre);
}

void DrawBandedTitle(ReportCanvas& canvas, const TableColumn& column, int top, int bottom) {
  const int length = Len(column.def.title);
  if (length >= 31)
    DrawTitleLines(canvas, column, top, bottom, 10, 4, {-24, -8, 8, 24});
  else if (length >= 21)
    DrawTitleLines(canvas, column, top, bottom, 8, 5, {-24, -8, 8, 24});
  else if (length >= 13)
    DrawTitleLines(canvas, column, top, bottom, 6, 6, {-18, 0, 18});
  else if (length >= 8)
    DrawTitleLines(canvas, column, top, bottom, 7, 6, {0, 18});
  else
    DrawTitleLines(canvas, column, top, bottom, column.perLine, 7, {0, 18});
  canvas.SelectFont(7);
}

int BandedPerLine(size_t columnCount) {
  if (columnCount == 0) throw ReportError("The column list is empty");
  const int c = columnCount > kBandedWidth ? 0 : kBandedWidth / static_cast<int>(columnCount) / 7;
  if (c < 1)
    throw ReportError("Too many columns (" + std::to_string(columnCount) + ") for the table width");
  return c;
}

int BandedRowHeight(const std::vector<TableColumn>& columns, const std::vector<U16>& values) {
  int longest = 0;
  for (const U16& value : values) longest = std::max(longest, Len(value));
  // Every column of a banded table counts the same characters a line.
  return longest <= 42 ? 42 : Div(longest, columns.front().perLine) * 7 + 7;
}

}  // namespace folioset::reports
