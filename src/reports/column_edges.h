#pragma once
// The column edges of a table whose columns take their widths from the server's data: laid
// as given where they fit, otherwise sharing a fixed band of the page in proportion to those
// widths, so that no column runs off the page.
#include <vector>

namespace folioset::reports {

// The right edge of each column of a table that spans a fixed band (the deviation table).
// Each column follows the one before by its width and the last ends at left + span whatever
// its own width. Widths that would carry the columns before the last to that edge or past
// it, or back to the left of where they start (a negative width), are not laid as given:
// the columns then share the span (ShareColumnEdges).
std::vector<int> FitColumnEdges(const std::vector<int>& widths, int left, int span);

// A shared column is at least this wide: one character of the tables' 7-point type.
inline constexpr int kNarrowestSharedColumn = 7;

// The right edges of columns that share `span` from `left` in proportion to their widths, a
// negative width counting as none (equal parts when nothing is left to share by); the last
// ends at left + span. A column whose share would be narrower than kNarrowestSharedColumn
// gets that width and the others share what is left. Raises ReportError when the span cannot
// hold that many columns.
std::vector<int> ShareColumnEdges(const std::vector<int>& widths, int left, int span);

}  // namespace folioset::reports
