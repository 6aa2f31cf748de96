#include "reports/column_edges.h"

#include <algorithm>

namespace folioset::reports {

std::vector<int> FitColumnEdges(const std::vector<int>& widths, int left, int span) {
  std::vector<int> rights;
  if (widths.empty()) return rights;
  const size_t last = widths.size() - 1;
  long long before = 0;
  bool asGiven = true;
  for (size_t j = 0; j < last; ++j) {
    asGiven = asGiven && widths[j] >= 0;
    before += widths[j];
  }
  asGiven = asGiven && before < span;

  long long total = 0;
  for (int width : widths) total += std::max(width, 0);
  long long sum = 0;
  for (size_t j = 0; j < last; ++j) {
    if (asGiven) {
      sum += widths[j];
      rights.push_back(left + static_cast<int>(sum));
    } else {
      sum += std::max(widths[j], 0);
      // Nothing to share by: equal parts.
      const long long share = total > 0 ? sum * span / total
                                        : static_cast<long long>(j + 1) * span / widths.size();
      rights.push_back(left + static_cast<int>(share));
    }
  }
  rights.push_back(left + span);
  return rights;
}

}  // namespace folioset::reports
