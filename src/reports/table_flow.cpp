#include "reports/table_flow.h"

#include <algorithm>

#include "reports/cell_text.h"
#include "reports/line_break.h"
#include "reports/report_input.h"
#include "reports/report_page.h"

namespace folioset::reports {

FlowRules QuotationFlowRules() { return {699, 701, 593, 702, true}; }
FlowRules HostedFlowRules() { return {670, 670, 564, 673, true}; }
FlowRules DeviationFlowRules() { return {670, 699, 564, 673, false}; }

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
void DrawShort(ReportCanvas& canvas, const FlowColumn& column, const U16& value, const CellPlan& plan,
               int top, int firstBottom, int secondBottom) {
  if (plan.number) {
    canvas.TextInRect({column.left, top, column.right, firstBottom}, value, column.hAlign, kAlignCentre);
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

}  // namespace

void FlowRow(ReportCanvas& canvas, FlowState& state, const std::vector<FlowColumn>& columns,
             const std::vector<U16>& values, const FlowRules& rules) {
  const size_t count = std::min(columns.size(), values.size());
  canvas.SelectFont(7);
  std::vector<CellPlan> plans;
  int gridLines = 0;
  for (size_t j = 0; j < count; ++j) {
    plans.push_back(Plan(canvas, columns[j], values[j]));
    if (plans.back().grid) gridLines = std::max(gridLines, static_cast<int>(plans.back().lines.size()));
  }
  // The row is as high as its texts are set, not only as their lengths suggest.
  state.bottom = std::max(state.bottom, state.top + GridHeight(gridLines));

  if (state.bottom <= rules.limit) {
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = columns[j];
      Outline(canvas, column, state.top, state.bottom);
      if (plans[j].grid)
        DrawGridLines(canvas, plans[j].lines, 0, gridLines, column.left, state.top, column.gridWidth);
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
      const FlowColumn& column = columns[j];
      Outline(canvas, column, state.top, rules.firstOutlineBottom);
      if (plans[j].grid) {
        DrawGridLines(canvas, plans[j].lines, 0, firstLines, column.left, state.top, column.gridWidth);
      } else if (firstLines >= 3) {
        DrawShort(canvas, column, values[j], plans[j], state.top, std::min(rules.limit, rules.firstOutlineBottom),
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
      const FlowColumn& column = columns[j];
      Outline(canvas, column, kContinuationTop, pageBottom);
      if (plans[j].grid) {
        DrawGridLines(canvas, plans[j].lines, firstLines + (i - 1) * perPage, perPage, column.left,
                      kContinuationTop, column.gridWidth);
      } else if (!shortDrawn[j]) {
        DrawShort(canvas, column, values[j], plans[j], kContinuationTop, pageBottom, pageBottom + 14);
      }
    }
  }
  state.bottom = lastBottom;
}

bool TableKinds::StartsTable(const common::Json& row, const common::Json*& columns) {
  U16 kind = RowValue(row, "detailType");
  const bool starts = ++rows_ == 1 || kind != previous_;
  previous_ = kind;
  columns = nullptr;
  if (!starts) return false;
  if (definitions_.isObject()) columns = definitions_.member(ToUtf8(kind));
  if (!columns && !haveColumns_)
    throw ReportError("No column definition for detail type \"" + ToUtf8(kind) + "\"");
  haveColumns_ = true;
  return true;
}

void OpenTableHeader(ReportCanvas& canvas, FlowState& state, bool firstTable, int height,
                     const FlowRules& rules, int minRow) {
  if (!firstTable) {
    state.top += 10;
    state.bottom += 10;
  }
  if (state.top > kContinuationTop && state.top + height + minRow > rules.limit) {
    AddNumberedPage(canvas, ++state.pageCount);
    state.top = state.bottom = kContinuationTop;
  }
  state.bottom += height;
  canvas.SelectFont(7);
  canvas.SetLineWidth(1);
  canvas.SetGray(0);
}

}  // namespace folioset::reports
