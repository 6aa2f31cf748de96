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
  EXPECT_EQ(item->rect.Top, 100);
  EXPECT_EQ(item->rect.Bottom, 140);
  EXPECT_EQ(item->size, 7);
  auto shared = At(eleven, 25, 1);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].y2, 140);

  RecordingCanvas full = Lay(Bid(25), u"2");
  EXPECT_EQ(At(full, 25, 1)[0].y2, 700);
  EXPECT_EQ(full.Find(u"种类25")->rect.Top, 660);
  EXPECT_EQ(full.Find(u"2")->page, 1);
}

TEST(SummaryLayout, PriceItemPageOneLayout) {
  RecordingCanvas canvas = Lay(Bid(3), u"2");
  EXPECT_EQ(canvas.Find(u"采购编号：ZC-7")->x, 25);
  EXPECT_EQ(canvas.Find(u"报价(总价/折扣/单价)")->rect.Left, 250);
  const auto* third = canvas.Find(u"种类3");
  EXPECT_EQ(third->rect.Top, 340);
  EXPECT_EQ(third->rect.Bottom, 380);
  EXPECT_EQ(canvas.Find(u"300")->rect.Left, 250);
  // The shared cells run over all rows: S = 260 + 120.
  auto shared = At(canvas, 25);
  EXPECT_EQ(shared.back().y1, 260);
  EXPECT_EQ(shared.back().y2, 380);
  const auto* serial = canvas.Find(u"1");
  EXPECT_EQ(serial->rect.Bottom, 380);
  EXPECT_EQ(canvas.Find(u"投标人（盖章）：")->y, 480);
  EXPECT_EQ(canvas.Find(u"办公设备采购/第一包")->rect.Bottom, 380);
}

TEST(SummaryLayout, ALongDeliveryPlaceShrinksIntoItsCell) {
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
  // Five chunks 7.5 apart would overlap at 9 pt: the 35 characters are laid again inside
  // the 40-high cell, in lines at least their type size apart.
  RecordingCanvas chunks = Lay(withPlace(35), u"2");
  int placed = 0;
  std::vector<double> tops;
  for (const auto& t : chunks.texts) {
    if (t.text.find(u'x') == U16::npos) continue;
    placed += static_cast<int>(t.text.size());
    const double top = t.rect.Top + (t.rect.Bottom - t.rect.Top - t.size) / 2;
    EXPECT_GE(top, 260);  // the cell of one item runs from 260 to 300
    EXPECT_LE(top + t.size, 300);
    for (double other : tops) EXPECT_GE(std::abs(other - top), t.size);
    tops.push_back(top);
  }
  EXPECT_EQ(placed, 35);
  RecordingCanvas tooLong = Lay(withPlace(208), u"2");
  EXPECT_EQ(tooLong.Find(u"x"), nullptr);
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
