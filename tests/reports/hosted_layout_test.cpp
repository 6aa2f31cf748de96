// The hosted quotation tables and the deviation table: equal or given column bounds, row
// heights, splits at 670, head lines and totals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "recording_canvas.h"
#include "reports/deviation_table.h"
#include "reports/hosted_table.h"
#include "reports/report_text.h"

namespace {

using namespace folioset::reports;
using common::Json;
using reports_test::RecordingCanvas;

std::string Chars(int n) { return std::string(static_cast<size_t>(n), 'x'); }

// A hosted bid with the given column lists (JSON text of the "Title" object) and rows.
Json HostedBid(const std::string& title, const std::vector<Json>& rows) {
  Json bid = Json::parse(R"({"SupplierBidForBO": {
      "Project": {"pageNum": "2"},
      "Package": {"projectCode": "ZC-9", "projectName": "网络设备", "packageNum": "03",
                  "packageName": "交换机"},
      "Delivery": {"deliveryDate": "30日", "deliveryAddress": "甲地"},
      "offerSum": "98765.4321", "OfferBO": []}})");
  bid.setPath("SupplierBidForBO.Title", Json(title));
  for (const Json& r : rows) bid.find("SupplierBidForBO.OfferBO")->push(r);
  return bid;
}

Json Row(const std::string& type, std::initializer_list<std::pair<const char*, std::string>> values) {
  Json row = Json::object();
  row.set("detailType", type);
  for (const auto& [k, v] : values) row.set(k, v);
  return row;
}

const char* kThree = R"({"A": [{"title": "名称", "value": "a"}, {"title": "数量", "value": "b"},
                               {"title": "金额", "value": "c", "money": "true"}]})";

HostedArgs Args(const char16_t* title = u"开标一览表", const char16_t* type = u"02") {
  return {type, title, u"某某公司", u"2024-05-06", u"投标人（盖章）"};
}

RecordingCanvas LayHosted(const Json& bid, const HostedArgs& args = Args()) {
  RecordingCanvas canvas;
  LayoutHosted(canvas, bid, args);
  return canvas;
}

std::vector<reports_test::Box> ColumnBoxes(const RecordingCanvas& canvas, int page, double x1) {
  std::vector<reports_test::Box> out;
  for (const auto& b : canvas.BoxesOn(page))
    if (b.x1 == x1) out.push_back(b);
  return out;
}

TEST(HostedLayout, ThreeColumnsShareTheTableWidth) {
  RecordingCanvas canvas = LayHosted(HostedBid(kThree, {Row("A", {{"a", "1"}, {"b", "2"}, {"c", "3"}})}));
  std::vector<std::pair<double, double>> header;
  for (const auto& b : canvas.boxes)
    if (b.y1 == 260) header.push_back({b.x1, b.x2});
  EXPECT_EQ(header, (std::vector<std::pair<double, double>>{{50, 216}, {216, 382}, {382, 550}}));
  EXPECT_EQ(canvas.boxes[0].y2, 300);
  // A row whose longest value has at most 42 characters is 45 high.
  EXPECT_EQ(canvas.boxes[3].y1, 300);
  EXPECT_EQ(canvas.boxes[3].y2, 345);
}

TEST(HostedLayout, RowsAreAsHighAsTheirLines) {
  // Three columns of 166 (23 characters a line inside the padding): 46 characters are two
  // lines centred in a row of 45; 47 are three grid lines from the cell's top, still 45; 230
  // are ten lines, 7 * 10 + 4 = 74.
  RecordingCanvas canvas = LayHosted(HostedBid(kThree, {Row("A", {{"a", Chars(46)}, {"b", ""}, {"c", ""}}),
                                                        Row("A", {{"a", Chars(47)}, {"b", ""}, {"c", ""}}),
                                                        Row("A", {{"a", Chars(230)}, {"b", ""}, {"c", ""}})}));
  auto boxes = ColumnBoxes(canvas, 0, 50);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].y2 - boxes[1].y1, 45);
  EXPECT_EQ(boxes[2].y2 - boxes[2].y1, 45);
  EXPECT_EQ(boxes[3].y2 - boxes[3].y1, 74);
  const auto lines = canvas.FindAll(ToU16(Chars(23)));
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_TRUE(lines[0]->inRect);
  EXPECT_FALSE(lines[2]->inRect);
  EXPECT_EQ(lines[2]->x, 52);
  EXPECT_EQ(lines[2]->y, 347);
  EXPECT_EQ(canvas.Find(u"x")->y, 361);
  EXPECT_EQ(lines.back()->y, 390 + 2 + 7 * 9);  // the tenth line ends 2 above the rule
}

TEST(HostedLayout, HeadLinesFollowTheTitle) {
  Json bid = HostedBid(kThree, {Row("A", {{"a", "1"}, {"b", "2"}, {"c", "3"}})});
  RecordingCanvas summary = LayHosted(bid, Args(u"开标一览表"));
  EXPECT_EQ(summary.Find(u"采购编号：ZC-9")->y, 150);
  EXPECT_EQ(summary.Find(u"项目名称：网络设备")->y, 170);
  EXPECT_EQ(summary.Find(u"标（包）号：03")->y, 190);
  EXPECT_EQ(summary.Find(u"标（包）名称：交换机")->y, 210);
  EXPECT_EQ(summary.Find(u"投标人名称：某某公司")->y, 230);
  EXPECT_EQ(summary.Find(u"货币及单位：人民币/元")->y, 248);

  RecordingCanvas itemised = LayHosted(bid, Args(u"分项报价表"));
  EXPECT_EQ(itemised.Find(u"项目名称：网络设备")->y, 164);
  EXPECT_EQ(itemised.Find(u"标（包）号：2")->y, 178);
  EXPECT_EQ(itemised.Find(u"交货或服务期：30日")->y, 206);
  EXPECT_EQ(itemised.Find(u"交货或服务地址：甲地")->y, 220);
  EXPECT_EQ(itemised.Find(u"投标人名称：某某公司")->y, 234);
}

TEST(HostedLayout, TitlesShrinkByLengthAndBreakOnlyWhereWider) {
  // Five columns of 100, 96 inside the padding. The type follows the title's length (7, 6, 6,
  // 5, 4 pt); a title breaks only where it is wider than its column, its lines centred as a
  // block in the header (260 to 300), 9 apart in 6 and 7 pt and 8 in 4 and 5.
  const char* columns = R"({"A": [{"title": "一二三四五六七", "value": "a"},
      {"title": "一二三四五六七八", "value": "a"},
      {"title": "一二三四五六七八九十壹贰叁", "value": "a"},
      {"title": "一二三四五六七八九十壹贰叁肆伍陆柒捌玖拾甲", "value": "a"},
      {"title": "一二三四五六七八九十壹贰叁肆伍陆柒捌玖拾甲乙丙丁戊己庚辛子丑寅", "value": "a"}]})";
  RecordingCanvas canvas = LayHosted(HostedBid(columns, {Row("A", {{"a", "v"}})}));
  struct Expected {
    double size;
    std::vector<double> tops;
    size_t firstLength;
  };
  const Expected expected[] = {
      {7, {276.5}, 7}, {6, {277}, 8}, {6, {277}, 13}, {5, {273.5, 281.5}, 19}, {4, {274, 282}, 24}};
  for (int column = 0; column < 5; ++column) {
    std::vector<const reports_test::Text*> lines;
    for (const auto& t : canvas.texts)
      if (!t.inRect && t.y > 260 && t.y < 300 && t.x >= 50 + 100 * column && t.x < 150 + 100 * column)
        lines.push_back(&t);
    const Expected& e = expected[column];
    ASSERT_EQ(lines.size(), e.tops.size()) << column;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i]->size, e.size) << column;
      EXPECT_DOUBLE_EQ(lines[i]->y, e.tops[i]) << column;
      // Centred across the column.
      EXPECT_DOUBLE_EQ(lines[i]->x, 100 + 100 * column - e.size * Len(lines[i]->text) / 2) << column;
    }
    EXPECT_EQ(lines[0]->text.size(), e.firstLength) << column;
  }
}

TEST(HostedLayout, AmountsAreCentredAndStayWholeWhenLongerThanTwoLines) {
  // c = 23: a 41-digit amount formats to 54 characters, more than 2c = 46; a number is never
  // spread over the grid but drawn whole on one line (the canvas shrinks it into its cell).
  RecordingCanvas canvas = LayHosted(
      HostedBid(kThree, {Row("A", {{"a", "n"}, {"b", "1"}, {"c", "1234.50"}}),
                         Row("A", {{"a", "n"}, {"b", "1"}, {"c", "12345678901234567890123456789012345678901"}})}));
  const auto* amount = canvas.Find(u"1,234.50");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->hAlign, kAlignCentre);
  const auto* big = canvas.Find(FormatAmount(u"12345678901234567890123456789012345678901"));
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(big->inRect);
  EXPECT_EQ(canvas.Find(u","), nullptr);
}

TEST(HostedLayout, ARowWithoutALineOfRoomMovesWholeToTheNextPage) {
  // Rows of 45 from 300 reach 660; a ninth row of three grid lines (45 high) would end at
  // 705, past 670. The 10 points left hold no line inside the padding: nothing of the row is
  // drawn on page 1, and page 2 has it whole, as high as on page 1.
  std::vector<Json> rows;
  for (int i = 0; i < 8; ++i) rows.push_back(Row("A", {{"a", "r"}, {"b", ""}, {"c", ""}}));
  rows.push_back(Row("A", {{"a", Chars(47)}, {"b", "短"}, {"c", ""}}));
  RecordingCanvas canvas = LayHosted(HostedBid(kThree, rows));
  auto boxes = ColumnBoxes(canvas, 0, 50);
  EXPECT_EQ(boxes.back().y2, 660);
  ASSERT_EQ(canvas.pages, 2);
  auto next = ColumnBoxes(canvas, 1, 50);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].y1, 104);
  EXPECT_EQ(next[0].y2, 149);
  int first = 0, second = 0;
  for (const auto& t : canvas.texts)
    if (!t.text.empty() && t.text.find_first_not_of(u'x') == U16::npos) (t.page == 0 ? first : second) += Len(t.text);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 47);
  EXPECT_EQ(canvas.Find(u"短")->page, 1);
  EXPECT_EQ(canvas.Find(u"短")->rect.Bottom, 149);
}

TEST(HostedLayout, ASplitRowCarriesWholeLinesAndEndsWithTheLast) {
  // From 660 the row has one line of room (660 to 670 holds none): with a row that starts at
  // 615 instead, 670 - 615 - 4 holds 7 lines. 230 characters are ten: seven above the
  // break, three at the top of page 2 in a cell as high as they are.
  std::vector<Json> rows;
  for (int i = 0; i < 7; ++i) rows.push_back(Row("A", {{"a", "r"}, {"b", ""}, {"c", ""}}));
  rows.push_back(Row("A", {{"a", Chars(230)}, {"b", "短"}, {"c", ""}}));
  RecordingCanvas canvas = LayHosted(HostedBid(kThree, rows));
  auto page1 = ColumnBoxes(canvas, 0, 50);
  EXPECT_EQ(page1.back().y1, 615);
  EXPECT_EQ(page1.back().y2, 670);
  auto page2 = ColumnBoxes(canvas, 1, 50);
  ASSERT_EQ(page2.size(), 1u);
  EXPECT_EQ(page2[0].y2, 104 + 7 * 3 + 4);
  int first = 0, second = 0;
  for (const auto& t : canvas.texts) {
    if (t.text.empty() || t.text.find_first_not_of(u'x') != U16::npos) continue;
    (t.page == 0 ? first : second) += Len(t.text);
    // Every line keeps the padding from its cell's rules.
    EXPECT_GE(t.y, (t.page == 0 ? 615 : 104) + 2);
    EXPECT_LE(t.y + 7, (t.page == 0 ? 670 : 129) - 2);
  }
  EXPECT_EQ(first, 7 * 23);
  EXPECT_EQ(second, 230 - 7 * 23);
  // The short value fits above the break and is not drawn again.
  EXPECT_EQ(canvas.FindAll(u"短").size(), 1u);
  EXPECT_EQ(canvas.Find(u"短")->page, 0);
  // The signature follows the row on page 2.
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->page, 1);
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->y, 129 + 100);
}

TEST(HostedLayout, ProjectTypeAddsTotalsWithTheLastTablesColumnWidth) {
  const char* four = R"({"A": [{"title": "1", "value": "a"}, {"title": "2", "value": "a"},
                               {"title": "3", "value": "a"}, {"title": "4", "value": "a"}]})";
  RecordingCanvas canvas = LayHosted(HostedBid(four, {Row("A", {{"a", "v"}})}), Args(u"开标一览表", u"01"));
  const auto* total = canvas.Find(u"总价合计");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->rect.Left, 50);
  EXPECT_EQ(total->rect.Right, 175);
  EXPECT_EQ(total->rect.Top, 345);
  const auto* sum = canvas.Find(u" 98,765.4321");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->rect.Left, 175);
  EXPECT_EQ(sum->hAlign, kAlignStart);
  EXPECT_EQ(canvas.Find(u"服务地点")->rect.Top, 405);
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->y, 345 + 150);
}

TEST(HostedLayout, ProjectTableEndingLowPutsTheSignatureOnANewPage) {
  // Six short rows end at 570; one of n lines of 23 characters ends at 570 + 7n + 4. Below
  // 662 the signature would pass the foot of the page: it goes to y 100 of a new page, as in
  // the classic quotation, while the totals stay under the table.
  auto lay = [](int lines) {
    std::vector<Json> rows(6, Row("A", {{"a", "r"}, {"b", ""}, {"c", ""}}));
    rows.push_back(Row("A", {{"a", Chars(23 * lines)}, {"b", ""}, {"c", ""}}));
    return LayHosted(HostedBid(kThree, rows), Args(u"开标一览表", u"01"));
  };
  RecordingCanvas stays = lay(12);  // ends at 658
  EXPECT_EQ(stays.pages, 1);
  EXPECT_EQ(stays.Find(u"投标人（盖章）：")->y, 658 + 150);
  RecordingCanvas moves = lay(13);  // ends at 665
  ASSERT_EQ(moves.pages, 2);
  EXPECT_EQ(moves.Find(u"总价合计")->page, 0);
  EXPECT_EQ(moves.Find(u"总价合计")->rect.Top, 665);
  const auto* label = moves.Find(u"投标人（盖章）：");
  EXPECT_EQ(label->page, 1);
  EXPECT_EQ(label->y, 100);
  EXPECT_EQ(moves.Find(u"日期：2024-05-06")->y, 120);
  EXPECT_EQ(moves.pageNumbersDrawnOn, (std::vector<int>{0, 1}));
}

TEST(HostedLayout, BadTitleAndColumnsRaise) {
  EXPECT_THROW(LayHosted(HostedBid("not json", {Row("A", {{"a", "v"}})})), ReportError);
  EXPECT_THROW(LayHosted(HostedBid(R"({"A": []})", {Row("A", {{"a", "v"}})})), ReportError);
  EXPECT_THROW(LayHosted(HostedBid(R"({"B": [{"title": "t", "value": "a"}]})", {Row("A", {{"a", "v"}})})), ReportError);
  EXPECT_THROW(LayHosted(HostedBid(kThree, {Row("A", {{"a", "v"}})})), ReportError);  // no "b"
  Json noTitle = HostedBid(kThree, {});
  noTitle.find("SupplierBidForBO")->erase("Title");
  EXPECT_THROW(LayHosted(noTitle), ReportError);
}

// ---- Deviation table ----

Json Deviation(const std::string& columns, const std::vector<Json>& rows) {
  Json data = Json::parse(R"({"supplierDeviation": {
      "project": {"projectCode": "ZC-1", "projectName": "服务项目"},
      "package": {"packageNum": "1", "packageName": "第一包"}, "deviationResp": []}})");
  data.setPath("supplierDeviation.title", Json::parse(columns));
  for (const Json& r : rows) data.find("supplierDeviation.deviationResp")->push(r);
  return data;
}

RecordingCanvas LayDeviation(const Json& data) {
  RecordingCanvas canvas;
  LayoutDeviation(canvas, data, {u"技术偏离表", u"某某公司", u"2024-05-06", u"投标人（盖章）"});
  return canvas;
}

TEST(DeviationLayout, ColumnsFollowTheirWidthsAndTheLastEndsAt550) {
  const char* five = R"([{"title": "序号", "width": 40, "field": "a"},
      {"title": "条款", "width": 100, "field": "b"}, {"title": "要求", "width": 150, "field": "c"},
      {"title": "响应", "width": 150, "field": "d"}, {"title": "偏离", "width": 100, "field": "e"}])";
  Json row = Json::parse(R"({"a": "1", "b": "b", "c": "c", "d": "d", "e": "无偏离"})");
  RecordingCanvas canvas = LayDeviation(Deviation(five, {row, row}));
  std::vector<std::pair<double, double>> header;
  for (const auto& b : canvas.boxes)
    if (b.y1 == 260) header.push_back({b.x1, b.x2});
  EXPECT_EQ(header, (std::vector<std::pair<double, double>>{{50, 90}, {90, 190}, {190, 340}, {340, 490}, {490, 550}}));
  EXPECT_EQ(canvas.boxes[0].y2, 300);
  EXPECT_EQ(canvas.boxes[5].y1, 300);
  EXPECT_EQ(canvas.boxes[5].y2, 345);
  EXPECT_EQ(canvas.boxes[10].y2, 390);
  EXPECT_EQ(canvas.FindAll(u"序号").size(), 1u);
  // c = 14 also in the 40-wide column: a value of 28 characters still takes two lines there.
  const auto* sig = canvas.Find(u"投标人（盖章）：");
  EXPECT_EQ(sig->y, 490);
  EXPECT_EQ(sig->size, 9);
  EXPECT_EQ(canvas.Find(u"日期：2024-05-06")->y, 510);
  EXPECT_TRUE(canvas.dashes.empty());
}

TEST(DeviationLayout, OneColumnSpansTheTable) {
  RecordingCanvas canvas = LayDeviation(
      Deviation(R"([{"title": "说明", "width": 10, "field": "a"}])", {Json::parse(R"({"a": "v"})")}));
  for (const auto& b : canvas.boxes) {
    EXPECT_EQ(b.x1, 50);
    EXPECT_EQ(b.x2, 550);
  }
}

TEST(DeviationLayout, NoRowsGiveHeadAndSignatureOnly) {
  RecordingCanvas canvas = LayDeviation(Deviation(R"([{"title": "说明", "width": 10, "field": "a"}])", {}));
  EXPECT_TRUE(canvas.boxes.empty());
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->y, 360);
  EXPECT_EQ(canvas.Find(u"标（包）名称：第一包")->y, 210);
}

TEST(DeviationLayout, HeaderOnlyOnTheFirstPage) {
  std::vector<Json> rows(12, Json::parse(R"({"a": "v"})"));
  RecordingCanvas canvas = LayDeviation(Deviation(R"([{"title": "说明", "width": 10, "field": "a"}])", rows));
  // 300 + 45 * 8 = 660; the ninth row (to 705) passes 670, but its one line fits above the
  // first part's foot at 699, where it ends. The tenth starts at 699 and goes whole to page 2.
  ASSERT_EQ(canvas.pages, 2);
  EXPECT_EQ(canvas.FindAll(u"说明").size(), 1u);
  auto page1 = ColumnBoxes(canvas, 0, 50);
  EXPECT_EQ(page1.back().y1, 660);
  EXPECT_EQ(page1.back().y2, 699);
  auto page2 = ColumnBoxes(canvas, 1, 50);
  ASSERT_EQ(page2.size(), 3u);
  EXPECT_EQ(page2[0].y1, 104);
  EXPECT_EQ(page2[0].y2, 149);
  EXPECT_EQ(page2[1].y1, 149);
}

TEST(DeviationLayout, RowsAreMeasuredInTheirOwnColumnsWidth) {
  // Five columns share c = 14 characters a line, but the 139-wide one holds 19 inside its
  // padding: 190 characters are ten lines, 7 * 10 + 4 = 74 high, not (190 div 14) * 7 + 10.
  const char* five = R"([{"title": "序号", "width": 40, "field": "a"},
      {"title": "招标文件技术要求", "width": 139, "field": "b"}, {"title": "要求", "width": 150, "field": "c"},
      {"title": "响应", "width": 150, "field": "d"}, {"title": "偏离", "width": 100, "field": "e"}])";
  Json row = Json::parse(R"({"a": "1", "c": "c", "d": "d", "e": "无偏离"})");
  row.set("b", std::string(190, 'x'));
  RecordingCanvas canvas = LayDeviation(Deviation(five, {row}));
  auto boxes = ColumnBoxes(canvas, 0, 90);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].y2 - boxes[1].y1, 74);
  // The title is 48 points at 6 pt in a column that holds 135: one line.
  const auto* title = canvas.Find(u"招标文件技术要求");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->size, 6);
}

TEST(DeviationLayout, BadInputRaises) {
  EXPECT_THROW(LayDeviation(Deviation("[]", {})), ReportError);
  EXPECT_THROW(LayDeviation(Deviation(R"([{"title": "t", "width": "w", "field": "a"}])", {})), ReportError);
  EXPECT_THROW(LayDeviation(Deviation(R"([{"title": "t", "width": 1, "field": "a"}])", {Json::parse(R"({"b": "v"})")})),
               ReportError);
  Json noRows = Deviation(R"([{"title": "t", "width": 1, "field": "a"}])", {});
  noRows.find("supplierDeviation")->erase("deviationResp");
  EXPECT_THROW(LayDeviation(noRows), ReportError);
}

}  // namespace
