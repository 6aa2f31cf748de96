#pragma once
// The table loop of the quotation, hosted and deviation reports: a header over the columns,
// then one row per input row, each on the current page when it fits, otherwise split at the
// page's table limit and carried on over as many new pages as its longest text needs. The
// reports differ only in what a TableStyle and their columns say.
#include <initializer_list>
#include <optional>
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
  int perLine = 0;  // characters a line, as the report counts them for titles and row heights
};

// Where rows break over pages.
struct FlowRules {
  int limit = 0;               // a row fits when its bottom is at most this
  int firstOutlineBottom = 0;  // where a split row's first part is outlined down to
  int shift = 0;               // a split row's bottom moves up by this on the next page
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
  // A row's height as measured on its values as read (amounts not yet formatted).
  int (*rowHeight)(const std::vector<TableColumn>& columns,
                   const std::vector<U16>& values) = nullptr;
};

struct FlowState {
  int top = 0;
  int bottom = 0;     // where the next table or row starts
  int pageCount = 1;  // the number of the current (last) page
};

// Lays `rows` (a JSON array) from state.bottom on as one table under one header; without
// rows nothing is drawn. Afterwards state.bottom is below the last row and state.pageCount
// the last page's number.
void LayoutTable(ReportCanvas& canvas, FlowState& state, const common::Json& rows,
                 const TableStyle& style, const std::vector<TableColumn>& columns);

// Makes the columns of one table from its column list; raises ReportError on a list it
// cannot lay out.
using ColumnBuilder = std::vector<TableColumn> (*)(const common::Json& list);

// The same with a new table, 10 lower and under its own header, wherever the kind of row
// ("detailType") changes from the row before; its columns are built from definitions[kind]
// or, when the definitions lack that kind, stay the previous table's (raises when the first
// table has none). Returns the last table's columns, empty without rows.
std::vector<TableColumn> LayoutKindTables(ReportCanvas& canvas, FlowState& state,
                                          const common::Json& rows, const TableStyle& style,
                                          const common::Json& definitions, ColumnBuilder build);

// A column title cut into as many lines of `perLine` characters as there are offsets, in
// `size` type, line i centred in the column from `top` down to bottom + offsets[i].
void DrawTitleLines(ReportCanvas& canvas, const TableColumn& column, int top, int bottom,
                    int perLine, double size, std::initializer_list<int> offsets);

// The hosted and deviation tables span kBandedWidth points from x 50.
inline constexpr int kBandedLeft = 50;
inline constexpr int kBandedWidth = 500;
// Their columns count the characters of an equal share of that width; raises ReportError for
// no columns or too many.
int BandedPerLine(size_t columnCount);
// Their titles in one to four lines by length, smaller type for longer titles; their rows 42
// high, or 7 for each perLine characters of the longest value and 7 more.
void DrawBandedTitle(ReportCanvas& canvas, const TableColumn& column, int top, int bottom);
int BandedRowHeight(const std::vector<TableColumn>& columns, const std::vector<U16>& values);

}  // namespace folioset::reports
