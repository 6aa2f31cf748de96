#pragma once
// The table loop of the quotation, hosted and deviation reports: a header over the columns,
// then one row per input row, each on the current page when it fits, otherwise split at the
// page's table limit and carried on over as many new pages as its longest text needs. The
// reports differ only in what a TableStyle and their columns say.
#include <optional>
#include <utility>
#include <vector>

#include "common/json.h"
#include "reports/report_canvas.h"
#include "reports/report_input.h"

namespace folioset::reports {

// Where a column stands and how its row texts are set.
struct FlowColumn {
  int left = 0, right = 0;
  int gridWidth = 0;  // the width a long text is spread over
  int hAlign = kAlignCentre;
};

struct TableColumn {
  ColumnDef def;
  FlowColumn flow;
  int perLine = 0;  // characters a line, as the report counts them for its title sizes
};

// Where rows break over pages.
struct FlowRules {
  int limit = 0;               // a row fits when its bottom is at most this
  int firstOutlineBottom = 0;  // where a split row's first part is outlined down to
  int fullPageBottom = 0;      // bottom of a continuation page that is not the last
                               // (its grid lines stay inside it)
  bool setLineState = true;    // line width 1 and gray 0 with every 7-pt selection
};

struct TableStyle {
  FlowRules rules;
  int headerHeight = 0;
  // A header that would leave no room for a row this high above the limit goes to the top of
  // a new page, so that it stands over its rows; none: the header stays where it falls.
  std::optional<int> headerRoom;
  // Draws a column's title in its header cell, from the header's top to its bottom; leaves
  // 7 pt selected.
  void (*drawTitle)(ReportCanvas& canvas, const TableColumn& column, int top, int bottom) = nullptr;
  // The height of a row whose texts take less; a row with more lines is as high as they are.
  int minRowHeight = 0;
};

struct FlowState {
  int top = 0;
  int bottom = 0;     // where the next table or row starts
  int pageCount = 1;  // the number of the current (last) page
};

// How one cell of a row is set: a number whole on one line; a text of one or two lines
// centred in the cell; a longer text in 7-point lines from the cell's top, which a row
// split over pages carries on over the next page.
struct CellPlan {
  enum Kind { kShort, kNumber, kGrid } kind = kShort;
  std::vector<U16> lines;  // kShort and kGrid
  U16 number;              // kNumber
};

// A cell value as the tables set it: numbers whole, other texts in lines as wide as the
// column holds. Leaves 7 pt selected.
CellPlan PlanCell(ReportCanvas& canvas, const FlowColumn& column, const U16& value);

// Lays one row from state.top: on the current page when it fits, otherwise split where its
// lines leave the page and carried on at the top of as many new pages as they need. A row is
// as high as its tallest cell's lines, and `minHeight` at least; no part of it is outlined
// without a line in it. Afterwards state.bottom is where the next row starts and
// state.pageCount the last page's number.
void LayoutRow(ReportCanvas& canvas, FlowState& state, const std::vector<FlowColumn>& columns,
               const std::vector<CellPlan>& cells, int minHeight, const FlowRules& rules);

// Lays `rows` (a JSON array) from state.bottom on as one table under one header; without
// rows nothing is drawn. Afterwards state.bottom is below the last row and state.pageCount
// the last page's number.
void LayoutTable(ReportCanvas& canvas, FlowState& state, const common::Json& rows,
                 const TableStyle& style, const std::vector<TableColumn>& columns);

// Makes the columns of one table from its column list for pages `pageWidth` wide; raises
// ReportError on a list it cannot lay out.
using ColumnBuilder = std::vector<TableColumn> (*)(const common::Json& list, int pageWidth);

// The same with a new table, 10 lower and under its own header, wherever the kind of row
// ("detailType") changes from the row before; its columns are built from definitions[kind]
// or, when the definitions lack that kind, stay the previous table's (raises when the first
// table has none). Returns the last table's columns, empty without rows.
std::vector<TableColumn> LayoutKindTables(ReportCanvas& canvas, FlowState& state,
                                          const common::Json& rows, const TableStyle& style,
                                          const common::Json& definitions, ColumnBuilder build);

// A column title in `size` type (smaller when its lines need more height than the header
// has), broken where it is wider than the column, its lines `step` apart and centred in the
// header cell from `top` to `bottom`.
void DrawTitleLines(ReportCanvas& canvas, const TableColumn& column, int top, int bottom,
                    double size, double step);

// The hosted and deviation tables span kBandedWidth points from x 50.
inline constexpr int kBandedLeft = 50;
inline constexpr int kBandedWidth = 500;
// Their columns count the characters of an equal share of that width; raises ReportError for
// no columns or too many.
int BandedPerLine(size_t columnCount);
// Their titles in smaller type the longer they are; their rows 45 high at least.
void DrawBandedTitle(ReportCanvas& canvas, const TableColumn& column, int top, int bottom);
inline constexpr int kBandedRowHeight = 45;

// The totals block of a project table: rows of 30 with a label column from `left` to
// `split` and a value column from `split` to `right`. `placed[n - 1]` gives the rectangles
// (top and bottom, from the row's top) of a value set in n lines; a value that needs more
// lines than any of them makes its row higher, and carries on over new pages where the page
// ends.
struct TotalsBlock {
  int left = 0, split = 0, right = 0;
  std::vector<std::vector<std::pair<int, int>>> placed;
  bool strokeEachCell = false;  // stroke the label cell on its own (the hosted block does)
};

// One row of it from state.bottom: the label centred (a second line below it), the value a
// space and its text, left-aligned and vertically centred, broken where it is wider than the
// value column; a number stays whole. Afterwards state.bottom is below the row.
void LayoutTotalsRow(ReportCanvas& canvas, FlowState& state, const TotalsBlock& block,
                     U16View label1, U16View label2, U16View value, const FlowRules& rules);

// The signature block that follows a totals block of `rows` rows of 30 ending at
// `totalsEnd`: 150 below where that block began, or at y 100 of a new page (numbered as the
// next of state.pageCount) when the page has no room for it there. Returns its base y.
int SignatureBelowTotals(ReportCanvas& canvas, FlowState& state, int totalsEnd, int rows);

}  // namespace folioset::reports
