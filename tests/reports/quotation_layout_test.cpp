// The classic quotation table's arithmetic: tables per kind of row, row heights, splits
// across pages, amount columns and the totals block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "recording_canvas.h"
#include "reports/quotation_table.h"
#include "reports/report_text.h"

namespace {

using namespace folioset::reports;
using common::Json;
using reports_test::RecordingCanvas;
using reports_test::Repeat;

// Columns of kind "A": "name" 70 wide (c = 10) and the amount "amt" 70 wide; kind "B": one
// column "spec" 140 wide.
const char* kColumns = R"({
  "A": [{"width": "70", "title": "名称", "value": "name"},
        {"width": 70, "title": "金额", "value": "amt", "money": "true"}],
  "B": [{"width": "140", "title": "规格", "value": "spec"}]
})";

struct Row {
  std::string type;
  std::string name;  // or spec for kind B
  std::string amt = "1";
};

Json Bid(const std::vector<Row>& rows, const std::string& package = "") {
  Json bid = Json::parse(R"({"SupplierBidForBO": {
      "Project": {"projectCode": "ZC-2024-001", "projectName": "办公设备采购", "pageNum": "1"},
      "Delivery": {"deliveryDate": "合同签订后30日", "deliveryAddress": "采购人指定地点"},
      "offerSum": "1234.50", "OfferBO": []}})");
  if (!package.empty()) bid.setPath("SupplierBidForBO.Package", Json::parse(package));
  Json& offers = *bid.find("SupplierBidForBO.OfferBO");
  for (const Row& r : rows) {
    Json row = Json::object();
    row.set("detailType", r.type);
    if (r.type == "B") {
      row.set("spec", r.name);
    } else {
      row.set("name", r.name);
      row.set("amt", r.amt);
    }
    offers.push(row);
  }
  return bid;
}

std::string Chars(int n) { return std::string(static_cast<size_t>(n), 'x'); }
// A value set in `lines` grid lines of a kind-A row: the recording canvas draws every
// character as wide as the type, so 9 go inside the padding of a column 70 wide. For ten
// lines or more the row is 7 * lines + 4 high (the lines and their padding).
std::string Lines(int lines) { return Chars(9 * lines); }

// How many of the x characters of the long test values are drawn on a page (from y `from`).
int XsOn(const RecordingCanvas& canvas, int page, double from = 0) {
  int n = 0;
  for (const auto& t : canvas.texts)
    if (t.page == page && t.y >= from && !t.text.empty() && t.text.find_first_not_of(u'x') == U16::npos)
      n += static_cast<int>(t.text.size());
  return n;
}

QuotationArgs Args(const char* type = "02", const char* purchaser = "0") {
  return {ToU16(type), u"某某科技有限公司", "/qr", u"2024-05-06", u"投标人（盖章）", ToU16(purchaser)};
}

RecordingCanvas Lay(const Json& bid, const QuotationArgs& args = Args(), const char* columns = kColumns) {
  RecordingCanvas canvas;
  LayoutQuotation(canvas, bid, Json::parse(columns), args);
  return canvas;
}

// The outlines drawn for the first column (x from 50) on a page, in order.
std::vector<reports_test::Box> FirstColumn(const RecordingCanvas& canvas, int page) {
  std::vector<reports_test::Box> out;
  for (const auto& b : canvas.BoxesOn(page))
    if (b.x1 == 50) out.push_back(b);
  return out;
}

TEST(QuotationLayout, HeadShowsTitleCodeNameAndCurrency) {
  RecordingCanvas canvas = Lay(Bid({{"A", "打印机"}}));
  const auto* title = canvas.Find(u"分项报价表");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->size, 20);
  EXPECT_EQ(title->y, 100);
  EXPECT_DOUBLE_EQ(title->x, (595 - 20 * 5) / 2.0);
  ASSERT_NE(canvas.Find(u"采购编号：ZC-2024-001"), nullptr);
  EXPECT_EQ(canvas.Find(u"办公设备采购")->x, 95);
  EXPECT_EQ(canvas.Find(u"包号：1")->y, 190);
  EXPECT_EQ(canvas.Find(u"投标人名称：某某科技有限公司")->y, 210);
  const auto* currency = canvas.Find(u"货币及单位：人民币/元");
  ASSERT_NE(currency, nullptr);
  EXPECT_EQ(currency->x, 430);
  EXPECT_EQ(currency->y, 248);
  EXPECT_EQ(currency->size, 7);
  EXPECT_EQ(canvas.imageAt.x1, 450);
  EXPECT_EQ(canvas.imageAt.y1, 100);
  EXPECT_EQ(canvas.imageAt.x2, 510);
  EXPECT_EQ(canvas.imageAt.y2, 160);
  const auto* number = canvas.Find(u"1");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->x, 545);
  EXPECT_EQ(number->y, 815);
}

TEST(QuotationLayout, TitleAndBidderWordingFollowTypeAndPurchaserMode) {
  struct Case {
    const char* type;
    const char* purchaser;
    const char16_t* title;
    const char16_t* bidder;
  };
  const Case cases[] = {{"02", "1", u"分项报价表", u"投标人名称：某某科技有限公司"},
                        {"01", "1", u"投标报价表", u"投标人名称：某某科技有限公司"},
                        {"01", "2", u"项目报价表", u"报价人名称：某某科技有限公司"}};
  for (const Case& c : cases) {
    RecordingCanvas canvas = Lay(Bid({{"A", "a"}}), Args(c.type, c.purchaser));
    EXPECT_NE(canvas.Find(c.title), nullptr) << c.type << c.purchaser;
    EXPECT_NE(canvas.Find(c.bidder), nullptr) << c.type << c.purchaser;
  }
}

TEST(QuotationLayout, LongProjectNameMovesTheHeadDown) {
  Json bid = Bid({{"A", "a"}});
  bid.setPath("SupplierBidForBO.Project.projectName", Json(Chars(101)));
  RecordingCanvas canvas = Lay(bid);
  EXPECT_NE(canvas.Find(ToU16(Chars(50))), nullptr);
  EXPECT_EQ(canvas.Find(u"x")->y, 200);  // third chunk
  EXPECT_EQ(canvas.Find(u"包号：1")->y, 30 + 190);
  EXPECT_EQ(FirstColumn(canvas, 0)[0].y1, 30 + 260);
}

TEST(QuotationLayout, AHeaderFollowsEveryChangeOfKind) {
  // A A B: two tables, a gap of 10 before the second.
  RecordingCanvas aab = Lay(Bid({{"A", "a"}, {"A", "b"}, {"B", "c"}}));
  EXPECT_EQ(aab.FindAll(u"名称").size(), 1u);
  EXPECT_EQ(aab.FindAll(u"规格").size(), 1u);
  auto boxes = FirstColumn(aab, 0);
  ASSERT_EQ(boxes.size(), 5u);  // header, row, row, header, row
  EXPECT_EQ(boxes[0].y1, 260);
  EXPECT_EQ(boxes[0].y2, 295);
  EXPECT_EQ(boxes[1].y2, 333);
  EXPECT_EQ(boxes[2].y2, 371);
  EXPECT_EQ(boxes[3].y1, 381);
  EXPECT_EQ(boxes[3].y2, 416);
  EXPECT_EQ(boxes[3].x2, 190);
  // A B A: three headers.
  RecordingCanvas aba = Lay(Bid({{"A", "a"}, {"B", "b"}, {"A", "c"}}));
  EXPECT_EQ(aba.FindAll(u"名称").size(), 2u);
  EXPECT_EQ(aba.FindAll(u"规格").size(), 1u);
}

TEST(QuotationLayout, AHeaderWithoutRoomForARowMovesToTheNextPageWithItsRows) {
  auto rows = [](int a) {
    std::vector<Row> list(static_cast<size_t>(a), Row{"A", "a"});
    list.push_back({"B", "c"});
    return Bid(list);
  };
  // Eight rows end at 599: the header from 609 to 644 and its row to 682 stay on page 1.
  RecordingCanvas stays = Lay(rows(8));
  EXPECT_EQ(stays.pages, 1);
  // Ten rows end at 675: a header from 685 to 720 would stand below the limit of 699 with
  // its row on the next page; both go to the top of page 2 instead.
  RecordingCanvas moves = Lay(rows(10));
  ASSERT_EQ(moves.pages, 2);
  auto next = FirstColumn(moves, 1);
  ASSERT_EQ(next.size(), 2u);  // header, row
  EXPECT_EQ(next[0].y1, 104);
  EXPECT_EQ(next[0].y2, 139);
  EXPECT_EQ(next[1].y2, 177);
  EXPECT_EQ(FirstColumn(moves, 0).back().y2, 675);
  EXPECT_EQ(moves.pageNumbersDrawnOn.size(), 2u);
}

TEST(QuotationLayout, AnUnknownKindKeepsThePreviousColumns) {
  RecordingCanvas canvas = Lay(Bid({{"A", "a"}, {"Z", "b"}}));
  EXPECT_EQ(canvas.FindAll(u"名称").size(), 2u);
  EXPECT_THROW(Lay(Bid({{"Z", "b"}})), ReportError);
}

TEST(QuotationLayout, RowHeightFollowsTheLongestValueAsRead) {
  RecordingCanvas canvas = Lay(Bid({{"A", Chars(20)}, {"A", Chars(39)}, {"A", Chars(70)}}));
  auto boxes = FirstColumn(canvas, 0);
  // The height the length suggests (L = len div c + 1, at least 35) unless the lines as
  // set need more: 20 characters are 3 lines (38); 39 are 5 lines of 9 (7 * 5 + 4 = 39, not
  // 38); 70 are 8 lines (60, not 7 * 8 + 3).
  EXPECT_EQ(boxes[1].y2 - boxes[1].y1, 38);
  EXPECT_EQ(boxes[2].y2 - boxes[2].y1, 39);
  EXPECT_EQ(boxes[3].y2 - boxes[3].y1, 60);
}

TEST(QuotationLayout, AmountColumnsAreFormattedAndRightAligned) {
  RecordingCanvas canvas = Lay(Bid({{"A", "a", "1234.5"}, {"A", "b", "1234"}, {"A", "c", "1234.5678"}}));
  for (const char16_t* shown : {u"1234.5", u"1,234", u"1,234.5678"}) {
    const auto* t = canvas.Find(shown);
    ASSERT_NE(t, nullptr) << ToUtf8(shown);
    EXPECT_EQ(t->hAlign, kAlignEnd);
    EXPECT_EQ(t->rect.Left, 120);
    EXPECT_EQ(t->rect.Right, 190);
  }
  // A text in an amount column is broken where its line is full.
  RecordingCanvas wide = Lay(Bid({{"A", "a", "12345678901234567890A"}}));
  EXPECT_NE(wide.Find(u"123456789"), nullptr);
  EXPECT_NE(wide.Find(u"012345678"), nullptr);
  EXPECT_NE(wide.Find(u"90A"), nullptr);
  EXPECT_EQ(wide.Find(u"a")->hAlign, kAlignCentre);
}

TEST(QuotationLayout, ColumnTitlesBreakOnlyWhereWiderThanTheirColumn) {
  // Columns 70 wide (c = 10) hold 66 inside the padding. A title of up to 3c characters is set
  // at 7 pt, a longer one at 5 pt; it breaks where it is wider than 66, its lines 9 (7 pt) or
  // 8 (5 pt) apart and centred as a block in the header from 260 to 295.
  const char* columns = R"({"A": [
      {"width": "70", "title": "名称", "value": "name"},
      {"width": "70", "title": "一二三四五六七八九十壹贰", "value": "amt"},
      {"width": "70", "title": "一二三四五六七八九十壹贰叁肆伍陆柒捌玖拾甲乙丙", "value": "amt"},
      {"width": "70", "title": "一二三四五六七八九十壹贰叁肆伍陆柒捌玖拾甲乙丙丁戊己庚辛子丑寅", "value": "amt"}]})";
  RecordingCanvas canvas = Lay(Bid({{"A", "a"}}), Args(), columns);
  struct Expected {
    double size;
    std::vector<double> tops;
    std::vector<int> lengths;
  };
  const Expected expected[] = {{7, {274}, {2}},
                               {7, {269.5, 278.5}, {9, 3}},
                               {7, {265, 274, 283}, {9, 9, 5}},
                               {5, {267, 275, 283}, {13, 13, 5}}};
  for (int column = 0; column < 4; ++column) {
    std::vector<const reports_test::Text*> lines;
    for (const auto& t : canvas.texts)
      if (!t.inRect && t.y > 260 && t.y < 295 && t.x >= 50 + 70 * column && t.x < 120 + 70 * column)
        lines.push_back(&t);
    const Expected& e = expected[column];
    ASSERT_EQ(lines.size(), e.tops.size()) << column;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i]->size, e.size) << column;
      EXPECT_DOUBLE_EQ(lines[i]->y, e.tops[i]) << column;
      EXPECT_EQ(Len(lines[i]->text), e.lengths[i]) << column;
      EXPECT_DOUBLE_EQ(lines[i]->x, 85 + 70 * column - e.size * Len(lines[i]->text) / 2) << column;
    }
  }
}

TEST(QuotationLayout, ARowEndingAt699StaysAndOneEndingAt700Splits) {
  // 295 + 38 * 5 + (7 * 30 + 4) = 699
  std::vector<Row> rows(5, Row{"A", "a"});
  rows.push_back({"A", Lines(30)});
  RecordingCanvas stays = Lay(Bid(rows));
  EXPECT_EQ(stays.pages, 1);
  EXPECT_EQ(FirstColumn(stays, 0).back().y2, 699);
  // One more character: a 31st line, 706.
  rows.back().name += "x";
  RecordingCanvas splits = Lay(Bid(rows));
  EXPECT_EQ(splits.pages, 2);
}

TEST(QuotationLayout, ARowStartingAt690ShowsWhatFitsBeforeTheBreak) {
  // Rows to 295 + 38 * 2 + (7 * 45 + 4) = 690; the next row starts at 690 and needs 39.
  RecordingCanvas canvas = Lay(Bid({{"A", "a"}, {"A", "b"}, {"A", Lines(45)}, {"A", Chars(40), "短值"}}));
  ASSERT_EQ(canvas.pages, 2);
  auto page1 = FirstColumn(canvas, 0);
  EXPECT_EQ(page1.back().y1, 690);
  EXPECT_EQ(page1.back().y2, 701);
  // The long value shows one grid line (9 characters) on page 1, the rest on page 2.
  EXPECT_EQ(XsOn(canvas, 0, 690), 9);
  EXPECT_EQ(XsOn(canvas, 1), 31);
  // The short value's one line fits above the break: it stays with the row's start.
  const auto* shortValue = canvas.Find(u"短值");
  ASSERT_NE(shortValue, nullptr);
  EXPECT_EQ(canvas.FindAll(u"短值").size(), 1u);
  EXPECT_EQ(shortValue->page, 0);
  EXPECT_EQ(shortValue->rect.Top, 690);
  EXPECT_EQ(shortValue->rect.Bottom, 701);
  // Page 2 holds the other four lines in a cell as high as they are.
  auto page2 = FirstColumn(canvas, 1);
  ASSERT_EQ(page2.size(), 1u);
  EXPECT_EQ(page2[0].y1, 104);
  EXPECT_EQ(page2[0].y2, 104 + 7 * 4 + 4);
  EXPECT_EQ(canvas.pageNumbersDrawnOn, (std::vector<int>{0, 1}));
  EXPECT_EQ(canvas.Find(u"2")->y, 815);
  EXPECT_EQ(canvas.Find(u"2")->x, 545);
}

TEST(QuotationLayout, ARowStartingAt693GoesWholeToTheNextPage) {
  // 295 + (7 * 40 + 4) + 38 * 3 = 693
  RecordingCanvas canvas = Lay(Bid({{"A", Lines(40)}, {"A", "a"}, {"A", "b"}, {"A", "c"}, {"A", "短值"}}));
  auto page1 = FirstColumn(canvas, 0);
  EXPECT_EQ(page1.back().y2, 693);
  auto page2 = FirstColumn(canvas, 1);
  ASSERT_EQ(page2.size(), 1u);
  EXPECT_EQ(page2[0].y1, 104);
  EXPECT_EQ(page2[0].y2, 104 + 38);
  EXPECT_EQ(canvas.Find(u"短值")->page, 1);
}

TEST(QuotationLayout, NoPartOfARowIsDrawnEmpty) {
  // A row of a two-line value, 38 high, does not fit below 669 (295 + 38 * 2 + 7 * 42 + 4):
  // the 32 points to the first part's foot at 701 hold its lines, and it ends there. Below
  // 690 the 11 points hold one line, not two: the row goes whole to the next page, with no
  // empty box left at the foot of page 1.
  auto layout = [](int longLines, const std::string& value) {
    return Lay(Bid({{"A", "a"}, {"A", "b"}, {"A", Lines(longLines)}, {"A", value}}));
  };
  RecordingCanvas fits = layout(42, Chars(12));
  auto page1 = FirstColumn(fits, 0);
  EXPECT_EQ(page1.back().y1, 669);
  EXPECT_EQ(page1.back().y2, 701);
  EXPECT_EQ(fits.pages, 1);
  RecordingCanvas moves = layout(45, Chars(12));
  EXPECT_EQ(FirstColumn(moves, 0).back().y2, 690);
  ASSERT_EQ(moves.pages, 2);
  auto page2 = FirstColumn(moves, 1);
  ASSERT_EQ(page2.size(), 1u);
  EXPECT_EQ(page2[0].y2, 104 + 38);
  EXPECT_EQ(XsOn(moves, 1), 12);
}

TEST(QuotationLayout, ARowOverSeveralPagesRepeatsShortCellsAndSpreadsLongText) {
  // The fourth row starts at 690 (one grid line on page 1) and is set in 189 lines; its
  // two-line short value has no room above the break.
  RecordingCanvas canvas = Lay(
      Bid({{"A", "a"}, {"A", "b"}, {"A", Lines(45)}, {"A", Lines(189), "短值甲乙丙丁戊己庚辛"}}));
  // A continuation page holds (702 - 104 - 4) div 7 = 84 lines: 84, 84 and 20 on the last,
  // whose cells end below them at 104 + 7 * 20 + 4.
  ASSERT_EQ(canvas.pages, 4);
  for (int page = 1; page <= 3; ++page) {
    auto boxes = FirstColumn(canvas, page);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].y1, 104);
    EXPECT_EQ(boxes[0].y2, page < 3 ? 702 : 248);
  }
  ASSERT_EQ(canvas.FindAll(u"辛").size(), 3u);
  for (int page = 1; page <= 3; ++page) EXPECT_EQ(canvas.FindAll(u"辛")[page - 1]->page, page);
  EXPECT_EQ(XsOn(canvas, 0, 690), 9);
  EXPECT_EQ(XsOn(canvas, 1), 84 * 9);
  EXPECT_EQ(XsOn(canvas, 2), 84 * 9);
  EXPECT_EQ(XsOn(canvas, 3), 20 * 9);
  // The grid lines stay inside their cells.
  for (const auto& t : canvas.texts) {
    if (t.page > 0 && t.text[0] == u'x') {
      EXPECT_LE(t.y + 7, (t.page < 3 ? 702 : 248) - 1.5);
    }
  }
  // The signature follows the row on the last page.
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->y, 248 + 100);
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->page, 3);
}

TEST(QuotationLayout, SignatureOfOtherTypesSitsHundredBelowTheTable) {
  RecordingCanvas canvas = Lay(Bid({{"A", "a"}}));
  const auto* label = canvas.Find(u"投标人（盖章）：");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->x, 380);
  EXPECT_EQ(label->y, 333 + 100);
  EXPECT_EQ(label->size, 7);
  const auto* date = canvas.Find(u"日期：2024-05-06");
  EXPECT_EQ(date->x, 401);
  EXPECT_EQ(date->y, 453);
  ASSERT_EQ(canvas.lines.size(), 1u);
  EXPECT_EQ(canvas.lines[0].x1, 440);
  EXPECT_EQ(canvas.lines[0].x2, 510);
  EXPECT_EQ(canvas.lines[0].y1, 443);
  EXPECT_EQ(canvas.dashes, (std::vector<std::string>{"[ ] 0"}));
}

TEST(QuotationLayout, ProjectTableTotalsDependOnPriceMode) {
  RecordingCanvas withTotal = Lay(Bid({{"A", "a"}}, R"({"priceMode": "3"})"), Args("01"));
  const auto* total = withTotal.Find(u"总价合计");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->rect.Top, 333);
  EXPECT_NE(withTotal.Find(u" 1,234.50"), nullptr);
  EXPECT_EQ(withTotal.Find(u" 1,234.50")->hAlign, kAlignStart);
  EXPECT_EQ(withTotal.Find(u"服务期")->rect.Top, 363);
  EXPECT_EQ(withTotal.Find(u"服务地点")->rect.Top, 393);
  EXPECT_NE(withTotal.Find(u"货币及单位：人民币/元"), nullptr);
  EXPECT_EQ(withTotal.Find(u"投标人（盖章）：")->y, 333 + 150);

  RecordingCanvas byRate = Lay(Bid({{"A", "a"}}, R"({"priceMode": "1"})"), Args("01"));
  EXPECT_EQ(byRate.Find(u"总价合计"), nullptr);
  EXPECT_EQ(byRate.Find(u"货币及单位：人民币/元"), nullptr);
  EXPECT_EQ(byRate.Find(u"服务期")->rect.Top, 333);

  RecordingCanvas noMode = Lay(Bid({{"A", "a"}}), Args("01"));
  EXPECT_NE(noMode.Find(u"总价合计"), nullptr);
}

TEST(QuotationLayout, TotalsValuesBreakByWidthAndALongOneMakesItsRowHigher) {
  // The value cell holds 450 - 4 points less a space: 62 characters of the recording
  // canvas a line. 64 characters are two lines, 131 three, placed as the block places them.
  Json bid = Bid({{"A", "a"}}, R"({"priceMode": "1"})");
  bid.setPath("SupplierBidForBO.Delivery.deliveryDate", Json(Chars(64)));
  bid.setPath("SupplierBidForBO.Delivery.deliveryAddress", Json(Chars(131)));
  RecordingCanvas canvas = Lay(bid, Args("01"));
  auto lines = canvas.FindAll(u" " + ToU16(Chars(62)));
  ASSERT_EQ(lines.size(), 3u);  // date line 1, place lines 1 and 2
  EXPECT_EQ(lines[0]->rect.Top, 333 - 5);
  EXPECT_EQ(canvas.Find(u" xx")->rect.Top, 333 + 5);
  EXPECT_EQ(lines[1]->rect.Top, 363 - 9);  // three lines 9 apart, inside the padding
  EXPECT_EQ(lines[2]->rect.Top, 363);
  EXPECT_EQ(canvas.Find(u" xxxxxxx")->rect.Top, 363 + 9);
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->y, 333 + 150);

  // 300 characters are five lines: the place row grows to 7 * 5 + 4, its lines from its
  // top inside the padding, and the signature follows it.
  bid.setPath("SupplierBidForBO.Delivery.deliveryAddress", Json(Chars(300)));
  RecordingCanvas grown = Lay(bid, Args("01"));
  std::vector<reports_test::Box> place;
  for (const auto& b : grown.boxes)
    if (b.y1 == 363) place.push_back(b);
  ASSERT_EQ(place.size(), 2u);
  EXPECT_EQ(place[1].x1, 100);
  EXPECT_EQ(place[1].y2, 363 + 39);
  int characters = 0;
  for (const auto& t : grown.texts) {
    if (t.inRect || t.text.find(u'x') == U16::npos) continue;
    EXPECT_EQ(t.x, 102);
    EXPECT_GE(t.y, 365);
    EXPECT_LE(t.y + 7, 402 - 2);
    characters += static_cast<int>(t.text.size()) - 1;
  }
  EXPECT_EQ(characters, 300);
  EXPECT_NE(grown.Find(u"服务地点"), nullptr);
  EXPECT_EQ(grown.Find(u"投标人（盖章）：")->y, 402 + 90);
}

TEST(QuotationLayout, ProjectTableEndingLowPutsTheSignatureOnANewPage) {
  // 295 + 7 * 52 + 4 = 663: below 662.
  RecordingCanvas canvas = Lay(Bid({{"A", Lines(52)}}), Args("01"));
  ASSERT_EQ(canvas.pages, 2);
  const auto* label = canvas.Find(u"投标人（盖章）：");
  EXPECT_EQ(label->page, 1);
  EXPECT_EQ(label->y, 100);
  EXPECT_EQ(canvas.Find(u"2")->page, 1);
  EXPECT_EQ(canvas.Find(u"总价合计")->page, 0);
}

TEST(QuotationLayout, BadInputRaisesWithAMessage) {
  EXPECT_THROW(Lay(Json::parse(R"({"SupplierBidForBO": {"Project": {"projectCode": "1",
      "projectName": "n", "pageNum": "1"}}})")),
               ReportError);  // no OfferBO
  Json missingMember = Bid({{"A", "a"}});
  missingMember.find("SupplierBidForBO.OfferBO")->items()[0].erase("amt");
  try {
    Lay(missingMember);
    FAIL();
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("amt"), std::string::npos);
  }
  EXPECT_THROW(Lay(Bid({{"A", "a"}}), Args(), R"({"A": [{"width": "7x", "title": "t", "value": "name"}]})"),
               ReportError);
  EXPECT_THROW(Lay(Bid({{"A", "a"}}), Args(), R"({"A": [{"width": "6", "title": "t", "value": "name"}]})"),
               ReportError);
  EXPECT_THROW(Lay(Bid({{"A", "a"}}), Args(), R"({"A": [{"width": "-70", "title": "t", "value": "name"}]})"),
               ReportError);
  // Columns too wide for the page share 500 points, each at least 7 wide: 200 of them
  // cannot, and are refused rather than laid narrower than a character or off the page.
  std::string wide = R"({"A": [)";
  for (int i = 0; i < 200; ++i) wide += std::string(i ? "," : "") + R"({"width": 1000, "value": "name"})";
  wide += "]}";
  try {
    Lay(Bid({{"A", "a"}}), Args(), wide.c_str());
    FAIL();
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("Too many columns (200)"), std::string::npos) << e.what();
  }
}

TEST(QuotationLayout, MissingQrPictureRaisesItsOwnFailure) {
  RecordingCanvas canvas;
  canvas.imageFails = true;
  EXPECT_ANY_THROW(LayoutQuotation(canvas, Bid({{"A", "a"}}), Json::parse(kColumns), Args()));
}

}  // namespace
