// The bid summary table: the one-row summary and the price-item layout with its continuation
// pages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/json.h"
#include "recording_canvas.h"
#include "reports/report_text.h"
#include "reports/summary_table.h"

namespace {

using namespace folioset::reports;
using common::Json;
using reports_test::RecordingCanvas;

std::string Chars(int n) { return std::string(static_cast<size_t>(n), 'x'); }

Json Bid(int items = 0, const std::string& package = R"({"packageName": "第一包"})") {
  Json bid = Json::parse(R"({"SupplierBidForBO": {
      "Project": {"projectCode": "ZC-7", "projectName": "办公设备采购", "pageNum": "4"},
      "Delivery": {"deliveryDate": "合同签订后30日", "deliveryAddress": "采购人指定地点"},
      "offerSum": "1234.50"}})");
  bid.setPath("SupplierBidForBO.Package", Json::parse(package));
  if (items > 0) {
    Json price = Json::array();
    for (int i = 1; i <= items; ++i) {
      Json item = Json::object();
      item.set("methodName", "种类" + std::to_string(i));
      item.set("offerPrice", std::to_string(100 * i));
      item.set("methodDesc", "台");
      price.push(item);
    }
    bid.setPath("SupplierBidForBO.Price", price);
  }
  return bid;
}

RecordingCanvas Lay(const Json& bid, const char16_t* layout = u"1") {
  RecordingCanvas canvas;
  LayoutSummary(canvas, bid, {layout, u"某某公司", u"投标一览表", "/qr", u"2024-05-06", u"投标人（盖章）"});
  return canvas;
}

// Boxes whose left edge is x on page 0.
std::vector<reports_test::Box> At(const RecordingCanvas& canvas, double x, int page = 0) {
  std::vector<reports_test::Box> out;
  for (const auto& b : canvas.BoxesOn(page))
    if (b.x1 == x) out.push_back(b);
  return out;
}

TEST(SummaryLayout, OneRowShowsTheFormattedTotal) {
  RecordingCanvas canvas = Lay(Bid());
  EXPECT_EQ(canvas.Find(u"投标一览表")->y, 100);
  EXPECT_EQ(canvas.Find(u"采购编号：ZC-7")->x, 80);
  EXPECT_EQ(canvas.Find(u"办公设备采购")->x, 125);
  EXPECT_EQ(canvas.Find(u"投标人名称：某某公司")->y, 190);
  const auto* label = canvas.Find(u"投标报价（元）");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->rect.Left, 332);
  EXPECT_EQ(label->rect.Top, 220);
  EXPECT_EQ(label->rect.Bottom, 260);
  const auto* value = canvas.Find(u"1,234.50");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->rect.Top, 260);
  EXPECT_EQ(value->rect.Bottom, 300);
  EXPECT_NE(canvas.Find(u"办公设备采购/第一包"), nullptr);
  auto boxes = At(canvas, 80);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].y1, 220);
  EXPECT_EQ(boxes[0].y2, 260);
  EXPECT_EQ(boxes[1].y2, 300);
  // Date of 8 characters: 2 lines; the signature sits at W + 360 after the row's 20.
  EXPECT_EQ(canvas.Find(u"合同签订后30")->rect.Top, 255);
  const auto* sig = canvas.Find(u"投标人（盖章）：");
  EXPECT_EQ(sig->y, 380);
  EXPECT_EQ(canvas.Find(u"日期：2024-05-06")->x, 407);
  EXPECT_EQ(canvas.imageAt.x1, 450);
  EXPECT_EQ(canvas.Find(u"1")->page, 0);
}

TEST(SummaryLayout, PriceModeShowsModeNameAndRateUnchanged) {
  RecordingCanvas rate = Lay(Bid(0, R"({"packageName": "第一包", "priceMode": "2",
      "priceModeName": "折扣率（%）", "priceRate": "95000"})"));
  EXPECT_NE(rate.Find(u"折扣率（%）"), nullptr);
  EXPECT_NE(rate.Find(u"95000"), nullptr);
  EXPECT_EQ(rate.Find(u"1,234.50"), nullptr);
  RecordingCanvas three = Lay(Bid(0, R"({"packageName": "第一包", "priceMode": "3",
      "priceModeName": "数量", "priceRate": "95000"})"));
  EXPECT_NE(three.Find(u"投标报价（元）"), nullptr);
  EXPECT_NE(three.Find(u"1,234.50"), nullptr);
}

TEST(SummaryLayout, ALongPriceLabelMakesTheHeaderHigher) {
  RecordingCanvas canvas = Lay(Bid(0, R"({"packageName": "第一包", "priceMode": "1",
      "priceModeName": "一二三四五六七八九十壹贰叁肆伍", "priceRate": "5"})"));
  auto boxes = At(canvas, 80);
  EXPECT_EQ(boxes[0].y2, 275);
  EXPECT_EQ(boxes[1].y1, 275);
  EXPECT_EQ(boxes[1].y2, 315);
  EXPECT_EQ(canvas.Find(u"八九十壹贰叁肆")->rect.Top, 226);
  EXPECT_EQ(canvas.Find(u"伍")->rect.Top, 241);
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->y, 395);
}

TEST(SummaryLayout, TheRowGrowsWithTheProjectCellLines) {
  // 46 characters: two lines, the row stays 40 high.
  RecordingCanvas two = Lay(Bid(0, R"({"packageName": ")" + Chars(39) + R"("})"));
  EXPECT_EQ(At(two, 80)[1].y2, 300);
  // 70 characters: four lines, K = 40 and the row ends at 310.
  RecordingCanvas four = Lay(Bid(0, R"({"packageName": ")" + Chars(63) + R"("})"));
  EXPECT_EQ(At(four, 80)[1].y2, 310);
  EXPECT_EQ(four.Find(u"投标人（盖章）：")->y, 400);
  // Without a package name: "第" + package number + "包".
  EXPECT_NE(Lay(Bid(0, "{}")).Find(u"办公设备采购/第4包"), nullptr);
}

TEST(SummaryLayout, CellsBreakByWidthAndALongRowGoesOnOverPages) {
  // The date and place cells hold 68 inside their padding, 7 characters of 9 points. A
  // place of 420 characters is 60 lines: 43 fit from 260 to 700, 17 go on at the top of
  // page 2, and the signature follows them.
  Json bid = Bid();
  bid.setPath("SupplierBidForBO.Delivery.deliveryDate", Json("合同签订后30日"));
  bid.setPath("SupplierBidForBO.Delivery.deliveryAddress", Json(Chars(420)));
  RecordingCanvas canvas = Lay(bid);
  EXPECT_NE(canvas.Find(u"合同签订后30"), nullptr);
  ASSERT_EQ(canvas.pages, 2);
  auto page1 = At(canvas, 476);
  ASSERT_EQ(page1.size(), 2u);
  EXPECT_EQ(page1[1].y1, 260);
  EXPECT_EQ(page1[1].y2, 700);
  auto page2 = At(canvas, 476, 1);
  ASSERT_EQ(page2.size(), 1u);
  EXPECT_EQ(page2[0].y1, 100);
  EXPECT_EQ(page2[0].y2, 100 + 10 * 17 + 10);
  int first = 0, second = 0;
  for (const auto& t : canvas.texts)
    if (t.text.find_first_not_of(u'x') == U16::npos) (t.page == 0 ? first : second) += Len(t.text);
  EXPECT_EQ(first, 43 * 7);
  EXPECT_EQ(second, 17 * 7);
  const auto* signature = canvas.Find(u"投标人（盖章）：");
  EXPECT_EQ(signature->page, 1);
  EXPECT_EQ(signature->y, 280 + 90);
}

TEST(SummaryLayout, AnEmptyProjectNameLiftsTheHead) {
  Json bid = Bid();
  bid.setPath("SupplierBidForBO.Project.projectName", Json(""));
  RecordingCanvas canvas = Lay(bid);
  EXPECT_EQ(canvas.Find(u"投标人名称：某某公司")->y, 175);
  EXPECT_EQ(At(canvas, 80)[0].y1, 205);
}

TEST(SummaryLayout, TheOneRowLayoutIgnoresPriceItems) {
  RecordingCanvas canvas = Lay(Bid(30));
  EXPECT_EQ(canvas.pages, 1);
  EXPECT_EQ(canvas.Find(u"种类1"), nullptr);
}

TEST(SummaryLayout, PriceItemsGoTenOnPageOneAndFifteenOnLaterPages) {
  struct Case {
    int items, pages;
  };
  for (Case c : {Case{0, 1}, Case{10, 1}, Case{11, 2}, Case{25, 2}, Case{26, 3}}) {
    RecordingCanvas canvas = Lay(Bid(c.items), u"2");
    EXPECT_EQ(canvas.pages, c.pages) << c.items;
    EXPECT_EQ(canvas.pageNumbersDrawnOn.size(), static_cast<size_t>(c.pages)) << c.items;
  }
  RecordingCanvas eleven = Lay(Bid(11), u"2");
  const auto* item = eleven.Find(u"种类11");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->page, 1);
  EXPECT_EQ(item->y, 120 - 3.5);  // centred in the row from 100 to 140
  EXPECT_EQ(item->size, 7);
  auto shared = At(eleven, 25, 1);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].y2, 140);

  RecordingCanvas full = Lay(Bid(25), u"2");
  EXPECT_EQ(At(full, 25, 1)[0].y2, 700);
  EXPECT_EQ(full.Find(u"种类25")->y, 680 - 3.5);
  EXPECT_EQ(full.Find(u"2")->page, 1);
}

TEST(SummaryLayout, PriceItemPageOneLayout) {
  RecordingCanvas canvas = Lay(Bid(3), u"2");
  EXPECT_EQ(canvas.Find(u"采购编号：ZC-7")->x, 25);
  EXPECT_EQ(canvas.Find(u"报价(总价/折扣/单价)")->rect.Left, 250);
  const auto* third = canvas.Find(u"种类3");
  EXPECT_EQ(third->y, 360 - 4.5);  // centred in its row from 340 to 380
  EXPECT_EQ(third->size, 9);
  EXPECT_EQ(canvas.Find(u"300")->rect.Left, 250);
  // The shared cells run over all rows: S = 260 + 120.
  auto shared = At(canvas, 25);
  EXPECT_EQ(shared.back().y1, 260);
  EXPECT_EQ(shared.back().y2, 380);
  const reports_test::Text* serial = nullptr;
  for (const auto* t : canvas.FindAll(u"1"))
    if (t->inRect) serial = t;
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(serial->rect.Bottom, 380);
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->y, 480);
  // One line of 99 points fits the 101 inside the cell: centred in it, not cut.
  EXPECT_EQ(canvas.Find(u"办公设备采购/第一包")->y, 320 - 4.5);
}

TEST(SummaryLayout, ADeliveryPlaceShrinksIntoItsCellUpToTheBands) {
  auto withPlace = [](int n) {
    Json bid = Bid(1);
    bid.setPath("SupplierBidForBO.Delivery.deliveryAddress", Json(Chars(n)));
    return bid;
  };
  // 36 characters: the square cell's 8-point band, lines of 8 inside its padding.
  RecordingCanvas square = Lay(withPlace(36), u"2");
  int placedInSquare = 0;
  for (const auto& t : square.texts)
    if (!t.inRect && !t.text.empty() && t.text.find_first_not_of(u'x') == U16::npos && t.x == 507) {
      EXPECT_EQ(t.size, 8);
      placedInSquare += Len(t.text);
    }
  EXPECT_EQ(placedInSquare, 36);
  // 35 characters take five lines of 7 at 9 pt, too high for the 40-high cell: they are set
  // in smaller type inside it, lines at least their type size apart.
  RecordingCanvas chunks = Lay(withPlace(35), u"2");
  int placed = 0;
  std::vector<double> tops;
  for (const auto& t : chunks.texts) {
    if (t.text.find(u'x') == U16::npos) continue;
    placed += static_cast<int>(t.text.size());
    EXPECT_GE(t.y, 262);  // the cell of one item runs from 260 to 300
    EXPECT_LE(t.y + t.size, 298);
    EXPECT_LT(t.size, 9);
    for (double other : tops) EXPECT_GE(std::abs(other - t.y), t.size);
    tops.push_back(t.y);
  }
  EXPECT_EQ(placed, 35);
}

TEST(SummaryLayout, APlaceLongerThanTheBandsRunsDownItsColumnOverPages) {
  // Beyond 207 characters the place is set in 7-point lines of 10 (71 inside the padding);
  // the last item row grows with them to y 700, and what is left goes on at the top of
  // further pages in the same column. The signature follows the last part.
  auto lay = [](int items, int length) {
    Json bid = Bid(items);
    bid.setPath("SupplierBidForBO.Delivery.deliveryAddress", Json(Chars(length)));
    return Lay(bid, u"2");
  };
  struct Case {
    int items, length;
    int pages;
    int lastBottom;  // of the place column on the last page
  };
  // Page 1 runs from 260 and holds (700 - 260 - 4) div 7 = 62 lines when it grows; later
  // pages (700 - 100 - 4) div 7 = 85.
  const Case cases[] = {
      {1, 208, 1, 260 + 7 * 21 + 4}, {3, 208, 1, 260 + 7 * 21 + 4}, {5, 208, 1, 460},
      {1, 620, 1, 260 + 7 * 62 + 4}, {1, 621, 2, 100 + 7 * 1 + 4},  {12, 2000, 3, 100 + 7 * (200 - 56 - 85) + 4}};
  for (const Case& c : cases) {
    RecordingCanvas canvas = lay(c.items, c.length);
    EXPECT_EQ(canvas.pages, c.pages) << c.items << " " << c.length;
    int placed = 0;
    for (const auto& t : canvas.texts)
      if (!t.inRect && t.x == 507 && t.text.find_first_not_of(u'x') == U16::npos) {
        placed += Len(t.text);
        EXPECT_EQ(t.size, 7);
      }
    EXPECT_EQ(placed, c.length) << c.items << " " << c.length;
    auto place = At(canvas, 505, c.pages - 1);
    ASSERT_FALSE(place.empty());
    EXPECT_EQ(place.back().y2, c.lastBottom) << c.items << " " << c.length;
    // The item cells end with the place on every page.
    EXPECT_EQ(At(canvas, 160, c.pages - 1).back().y2, c.lastBottom) << c.items << " " << c.length;
    const auto* signature = canvas.Find(u"投标人（盖章）：");
    EXPECT_EQ(signature->page, c.pages - 1);
    EXPECT_EQ(signature->y, c.lastBottom + 100);
  }
}

TEST(SummaryLayout, TheSignatureFollowsTheLastPriceItem) {
  // Twelve items: ten on page 1, two on page 2 (rows from 100 to 180); the signature stands
  // 100 below them there, not below page 1's rows.
  RecordingCanvas canvas = Lay(Bid(12), u"2");
  ASSERT_EQ(canvas.pages, 2);
  const auto* label = canvas.Find(u"投标人（盖章）：");
  EXPECT_EQ(label->page, 1);
  EXPECT_EQ(label->y, 180 + 100);
  EXPECT_EQ(canvas.Find(u"日期：2024-05-06")->page, 1);
  // The picture and the number 1 stay on page 1.
  EXPECT_EQ(canvas.imageAt.page, 0);
  EXPECT_EQ(canvas.pageNumbersDrawnOn, (std::vector<int>{0, 1}));
}

TEST(SummaryLayout, MissingMembersRaise) {
  Json bid = Bid();
  bid.find("SupplierBidForBO")->erase("offerSum");
  EXPECT_THROW(Lay(bid), ReportError);
  Json item = Bid(2);
  item.find("SupplierBidForBO.Price")->items()[1].erase("methodDesc");
  EXPECT_THROW(Lay(item, u"2"), ReportError);
}

}  // namespace
