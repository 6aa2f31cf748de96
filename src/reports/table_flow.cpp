#include "reports/table_flow.h"

#include <algorithm>

#include "reports/cell_text.h"
#include "reports/report_input.h"
#include "reports/report_page.h"

namespace folioset::reports {

FlowRules QuotationFlowRules() { return {699, 701, 593, 697, 702, true}; }
FlowRules HostedFlowRules() { return {670, 670, 564, 668, 673, true}; }
FlowRules DeviationFlowRules() { return {670, 699, 564, 668, 673, false}; }

namespace {

constexpr int kContinuationTop = 104;
constexpr int kPageStep = 595;        // table height a continuation page holds
constexpr int kGridLinesAPage = 85;   // 7-point grid lines on a continuation page

void Prepare(ReportCanvas& canvas, const FlowRules& rules) {
  canvas.SelectFont(7);
  if (rules.setLineState) {
    canvas.SetLineWidth(1);
    canvas.SetGray(0);
  }
}

// A number is never spread over the grid or split over two lines: it stays one line, in
// smaller type when its cell is too narrow.
bool IsLong(const FlowColumn& column, U16View value) {
  return Len(value) > 2 * column.gridPer && !IsNumberText(value);
}

void DrawTwoLines(ReportCanvas& canvas, const FlowColumn& column, U16View value, int top,
                  int firstBottom, int secondBottom) {
  if (IsNumberText(value)) {
    canvas.TextInRect({column.left, top, column.right, firstBottom}, value, column.hAlign,
                      kAlignCentre);
    return;
  }
  // A break inside a number or a Latin word ("2025-1" over "2-31") moves back to where the
  // run began, when the first line keeps something.
  auto word = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  int split = column.textPer;
  if (split > 0 && split < Len(value) && word(value[split - 1]) && word(value[split])) {
    int back = split;
    while (back > 0 && word(value[back - 1])) --back;
    if (back > 0) split = back;
  }
  canvas.TextInRect({column.left, top, column.right, firstBottom}, Copy(value, 1, split),
                    column.hAlign, kAlignCentre);
  canvas.TextInRect({column.left, top, column.right, secondBottom}, Rest(value, split + 1),
                    column.hAlign, kAlignCentre);
}

void Outline(ReportCanvas& canvas, const FlowColumn& column, int top, int bottom) {
  canvas.Rectangle(column.left, top, column.right, bottom);
  canvas.Stroke();
}

}  // namespace

void FlowRow(ReportCanvas& canvas, FlowState& state, const std::vector<FlowColumn>& columns,
             const std::vector<U16>& values, const FlowRules& rules) {
  const size_t count = std::min(columns.size(), values.size());
  if (state.bottom <= rules.limit) {
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = columns[j];
      Outline(canvas, column, state.top, state.bottom);
      if (IsLong(column, values[j])) {
        DrawCharGrid(canvas, values[j], column.left, state.top, column.gridWidth);
      } else {
        DrawTwoLines(canvas, column, values[j], state.top, state.bottom, state.bottom + 20);
      }
    }
    return;
  }

  // Split: as many 7-point lines as still fit go on this page.
  const bool firstPart = rules.limit - state.top >= 7;
  const int firstLines = firstPart ? (rules.limit - state.top) / 7 : 0;
  std::vector<bool> shortDrawn(count, false);
  if (firstPart) {
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = columns[j];
      const int placed = firstLines * column.gridPer;
      Outline(canvas, column, state.top, rules.firstOutlineBottom);
      if (IsLong(column, values[j])) {
        DrawCharGrid(canvas, Copy(values[j], 1, placed), column.left, state.top, column.gridWidth);
      } else if (placed >= 3 * column.gridPer) {
        DrawTwoLines(canvas, column, values[j], state.top, rules.limit, rules.limit + 14);
        shortDrawn[j] = true;
      }
    }
  }

  const int oldBottom = state.bottom;
  state.top = kContinuationTop;
  state.bottom = oldBottom - rules.shift;
  if (state.bottom <= rules.limit) {
    AddNumberedPage(canvas, ++state.pageCount);
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = columns[j];
      const int placed = firstLines * column.gridPer;
      Outline(canvas, column, kContinuationTop, state.bottom);
      if (IsLong(column, values[j])) {
        DrawCharGrid(canvas, Rest(values[j], placed + 1), column.left, kContinuationTop,
                     column.gridWidth);
      } else if (!shortDrawn[j]) {
        DrawTwoLines(canvas, column, values[j], kContinuationTop, state.bottom, state.bottom + 14);
      }
    }
    return;
  }

  const int overflow = oldBottom - rules.overflowBase;
  const int pages = overflow / kPageStep + 1;
  const int lastBottom = overflow % kPageStep + kContinuationTop;
  for (int i = 1; i <= pages; ++i) {
    const int pageBottom = i == pages ? lastBottom : rules.fullPageBottom;
    AddNumberedPage(canvas, ++state.pageCount);
    Prepare(canvas, rules);
    for (size_t j = 0; j < count; ++j) {
      const FlowColumn& column = columns[j];
      const int placed = firstLines * column.gridPer;
      const int perPage = kGridLinesAPage * column.gridPer;
      Outline(canvas, column, kContinuationTop, pageBottom);
      if (IsLong(column, values[j])) {
        DrawCharGrid(canvas, Copy(values[j], placed + (i - 1) * perPage + 1, perPage), column.left,
                     kContinuationTop, column.gridWidth);
      } else if (!shortDrawn[j]) {
        DrawTwoLines(canvas, column, values[j], kContinuationTop, pageBottom, pageBottom + 14);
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
