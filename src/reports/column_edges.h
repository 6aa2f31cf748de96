#pragma once
// The column edges of a table that spans a fixed band of the page (the deviation table):
// columns laid from the band's left edge by the widths in the server's data, the last one
// ending at the band's right edge.
#include <vector>

namespace folioset::reports {

// The right edge of each column. Each column follows the one before by its width and the
// last ends at left + span whatever its own width. Widths that would carry the columns before
// the last to that edge or past it, or back to the left of where they start (a negative
// width), are not laid as given: the columns then share the span in proportion to their
// widths, a negative one counting as none, so that the table stays on the page.
std::vector<int> FitColumnEdges(const std::vector<int>& widths, int left, int span);

}  // namespace folioset::reports
