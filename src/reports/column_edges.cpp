#include "reports/column_edges.h"

#include <algorithm>
#include <string>

#include "reports/report_text.h"

namespace folioset::reports {

std::vector<int> FitColumnEdges(const std::vector<int>& widths, int left, int span) {
  if (widths.empty()) return {};
  const size_t last = widths.size() - 1;
  long long before = 0;
  bool asGiven = true;
  for (size_t j = 0; j < last; ++j) {
    asGiven = asGiven && widths[j] >= 0;
    before += widths[j];
  }
  if (!(asGiven && before < span)) return ShareColumnEdges(widths, left, span);

  std::vector<int> rights;
  long long sum = 0;
  for (size_t j = 0; j < last; ++j) {
    sum += widths[j];
    rights.push_back(left + static_cast<int>(sum));
  }
  rights.push_back(left + span);
  return rights;
}

std::vector<int> ShareColumnEdges(const std::vector<int>& widths, int left, int span) {
  constexpr int minWidth = kNarrowestSharedColumn;
  const size_t count = widths.size();
  if (count == 0) return {};
  if (static_cast<long long>(count) * minWidth > span)
    throw ReportError("Too many columns (" + std::to_string(count) + ") for the page width");

  // Columns whose share would be narrower than the least width take that width; taking it
  // leaves less for the others, so look again until no further column falls below it.
  std::vector<bool> atLeast(count, false);
  long long room = span;  // what the columns not at the least width share
  long long total = 0;    // their widths added up
  size_t sharing = count;
  for (int width : widths) total += std::max(width, 0);
  for (bool again = true; again;) {
    again = false;
    for (size_t j = 0; j < count; ++j) {
      if (atLeast[j]) continue;
      const long long weight = std::max(widths[j], 0);
      const bool narrow = total > 0 ? weight * room < minWidth * total
                                    : room < minWidth * static_cast<long long>(sharing);
      if (!narrow) continue;
      atLeast[j] = true;
      room -= minWidth;
      total -= weight;
      --sharing;
      again = true;
    }
  }

  // Each sharing column's edge from the running sum of the widths before it: rounding never
  // takes a column below its own share.
  std::vector<int> rights;
  long long atLeastSoFar = 0, sum = 0;
  size_t shared = 0;
  for (size_t j = 0; j < count; ++j) {
    if (atLeast[j]) {
      atLeastSoFar += minWidth;
    } else {
      sum += std::max(widths[j], 0);
      ++shared;
    }
    // Nothing to share by: equal parts.
    const long long share = total > 0 ? sum * room / total
                                      : static_cast<long long>(shared) * room /
                                            static_cast<long long>(std::max<size_t>(sharing, 1));
    rights.push_back(left + static_cast<int>(atLeastSoFar + share));
  }
  rights.back() = left + span;
  return rights;
}

}  // namespace folioset::reports
