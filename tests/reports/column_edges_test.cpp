// How columns share a band of the page when the server's widths do not fit it: in proportion
// to their widths, none narrower than a character, the last ending at the band's edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/column_edges.h"
#include "reports/report_text.h"

namespace {

using namespace folioset::reports;

TEST(ShareColumnEdges, ColumnsShareTheSpanNoneNarrowerThanACharacter) {
  struct Case {
    const char* what;
    std::vector<int> widths;
    std::vector<int> rights;  // from x 50 over 500
  };
  // clang-format off
  const Case cases[] = {
      {"in proportion", {100, 300, 600}, {100, 250, 550}},
      {"rounding down, the last at the edge", {1, 1, 1}, {216, 383, 550}},
      {"nothing to share by: equal parts", {0, -5, 0, 0}, {175, 300, 425, 550}},
      {"one huge column leaves the others a character", {70, 100000, 70}, {57, 543, 550}},
      {"a negative width counts as none", {-100, 300, 60}, {57, 467, 550}},
      // Twenty empty columns at 7 leave 360 to share: the first column's share then falls
      // from 8 to 6 and it takes 7 as well.
      {"taking the least width shrinks the others' shares",
       [] { std::vector<int> w{10}; w.resize(21, 0); w.push_back(590); return w; }(),
       [] { std::vector<int> r; for (int j = 1; j <= 21; ++j) r.push_back(50 + 7 * j); r.push_back(550); return r; }()},
      {"71 columns fit at 7", std::vector<int>(71, 1000),
       [] { std::vector<int> r; for (int j = 1; j <= 71; ++j) r.push_back(50 + j * 500 / 71); return r; }()},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::vector<int> rights = ShareColumnEdges(c.widths, 50, 500);
    EXPECT_EQ(rights, c.rights) << c.what;
    int left = 50;
    for (int right : rights) {
      EXPECT_GE(right - left, kNarrowestSharedColumn) << c.what;
      left = right;
    }
  }
}

TEST(ShareColumnEdges, MoreColumnsThanTheSpanHoldsAreRefused) {
  EXPECT_THROW(ShareColumnEdges(std::vector<int>(72, 1000), 50, 500), ReportError);
  EXPECT_TRUE(ShareColumnEdges({}, 50, 500).empty());
}

}  // namespace
