// Tables over their pages, through libFolioset.so as the client calls it: the signature after
// the last row and on the page, rows as high as their lines with no ruled box left empty, a
// long delivery place drawn whole, and lines that keep their padding and break only where
// they are wider than their cell. The PDFs are judged by qpdf --check, the word boxes of
// pdftotext -bbox and the rectangles of the page contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "jpeg_fixture.h"
#include "pdf_probe.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using common::Json;
using reports_test::CallExport;
using reports_test::Rule;
using reports_test::Word;

constexpr const char* kSignature = "投标人（盖章）";
constexpr const char* kDate = "2024-05-06 10:00:00";

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// A text of `n` characters taken in turn from `pieces` (UTF-8, one character each).
std::string Characters(const std::vector<std::string>& pieces, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += pieces[static_cast<size_t>(i) % pieces.size()];
  return s;
}

// A column list: titles and the row members they show ("value", or "field" in the deviation
// table), with their widths when given.
Json Columns(const std::vector<std::pair<std::string, std::string>>& titlesAndValues, const std::string& key = "value",
             const std::vector<int>& widths = {}) {
  Json list = Json::array();
  for (size_t i = 0; i < titlesAndValues.size(); ++i) {
    Json column = Json::object();
    column.set("title", titlesAndValues[i].first);
    column.set(key, titlesAndValues[i].second);
    if (i < widths.size()) column.set("width", widths[i]);
    list.push(column);
  }
  return list;
}

// The classic quotation's column file.
Json Head(const Json& columns) {
  Json head = Json::object();
  head.set("goods", columns);
  return head;
}

Json Row(const std::vector<std::pair<std::string, std::string>>& values, const std::string& kind = "goods") {
  Json row = Json::object();
  if (!kind.empty()) row.set("detailType", kind);
  for (const auto& [k, v] : values) row.set(k, v);
  return row;
}

// Bid data as the client writes it, with the hosted tables' column list in "Title".
Json Bid(const std::vector<Json>& rows, const Json& columns, const std::string& place = "采购人指定地点",
         int priceItems = 1, const std::string& methodName = "总价") {
  Json bid = Json::parse(R"({"SupplierBidForBO": {
      "Project": {"projectCode": "ZC-2024-0815", "projectName": "设备采购", "pageNum": "2"},
      "Package": {"projectCode": "ZC-2024-0815", "projectName": "设备采购", "packageNum": "02",
                  "packageName": "第一包", "priceMode": "0"},
      "Delivery": {"deliveryDate": "合同签订后30日内"},
      "offerSum": "2469.00", "Price": [], "OfferBO": []}})");
  bid.setPath("SupplierBidForBO.Delivery.deliveryAddress", Json(place));
  Json definitions = Json::object();
  definitions.set("goods", columns);
  bid.setPath("SupplierBidForBO.Title", Json(definitions.dump()));
  for (const Json& r : rows) bid.find("SupplierBidForBO.OfferBO")->push(r);
  for (int i = 1; i <= priceItems; ++i) {
    Json item = Json::object();
    item.set("methodName", i == 1 ? methodName : "种类" + std::to_string(i));
    item.set("offerPrice", std::to_string(100 * i) + ".00");
    item.set("methodDesc", "元");
    bid.find("SupplierBidForBO.Price")->push(item);
  }
  return bid;
}

Json Deviation(const Json& columns, const std::vector<Json>& rows) {
  Json data = Json::parse(R"({"supplierDeviation": {
      "project": {"projectCode": "ZC-2024-0815", "projectName": "设备采购"},
      "package": {"packageNum": "02", "packageName": "第一包"}, "deviationResp": []}})");
  data.setPath("supplierDeviation.title", columns);
  for (const Json& r : rows) data.find("supplierDeviation.deviationResp")->push(r);
  return data;
}

// One call of an export on fixtures written in CP936; `head` is the classic quotation's
// column file.
struct Call {
  std::string name;
  std::string exportName;
  Json data;
  std::string variant;  // the table type, layout switch or title the export takes
  Json head = Json();
};

class TablePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(reports_test::LibraryPath()));
    for (const char* tool : {"qpdf", "pdftotext"}) ASSERT_TRUE(testutil::haveTool(tool)) << tool;
    reports_test::WriteQrJpeg(dir.path() / "ewm.jpg");
  }

  // Runs the call; returns the PDF's path, or an empty path when the export failed.
  fs::path Run(const Call& call) {
    const fs::path data = dir.path() / (call.name + ".json");
    const fs::path out = dir.path() / (call.name + ".pdf");
    testutil::writeFile(data, common::utf8ToAnsi(call.data.dump()));
    const std::string folder = dir.path().string();
    std::vector<std::string> args;
    if (call.exportName == "getalltypefxbjbPdfsaas") {
      args = {data.string(), out.string(), call.variant, "开标一览表", "某某科技有限公司", folder, kDate, kSignature};
    } else if (call.exportName == "getalltypefxbjbPdf") {
      const fs::path head = dir.path() / (call.name + ".head");
      testutil::writeFile(head, common::utf8ToAnsi(call.head.dump()));
      args = {data.string(), out.string(), head.string(), call.variant, "某某科技有限公司",
              folder,        kDate,        kSignature,    "0"};
    } else if (call.exportName == "gettbylbPdfbyfile") {
      args = {data.string(), out.string(), "1",   call.variant, "某某科技有限公司",
              "开标一览表",  folder,       kDate, kSignature};
    } else {
      args = {data.string(), out.string(), "技术偏离表", "某某科技有限公司", "", kDate, kSignature};
    }
    const std::string result = CallExport(call.exportName.c_str(), args);
    EXPECT_EQ(result, "") << call.name;
    EXPECT_TRUE(reports_test::PdfSound(out)) << call.name;
    return result.empty() ? out : fs::path();
  }

  testutil::TempDir dir;
};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Nine columns of equal width (55: 7 characters of 7 points a line).
Json NineColumns() {
  std::vector<std::pair<std::string, std::string>> columns;
  for (int i = 0; i < 9; ++i) columns.push_back({"列" + std::to_string(i), "v" + std::to_string(i)});
  return Columns(columns);
}

Json NineValues(const std::string& first, const std::string& others) {
  std::vector<std::pair<std::string, std::string>> values;
  for (int i = 0; i < 9; ++i) values.push_back({"v" + std::to_string(i), i == 0 ? first : others});
  return Row(values);
}

TEST_F(TablePagesTest, TheSignatureFollowsTheLastRowOnItsPage) {
  // Hosted project tables that end low: two rows of 175 characters in nine columns end at
  // 658, and the block below leaves room for the signature; six short rows and one of
  // thirteen lines end at 665, and it moves to the top of a new page. Twelve price items put
  // the last two on page 2, and the signature after them.
  std::vector<Json> low(6, NineValues("短", "1"));
  low.push_back(NineValues(Repeat("某", 91), "1"));
  const std::string long175 = Characters({"某", "某", "设", "备", "技", "术", "参", "数", "说", "明"}, 175);
  struct Case {
    Call call;
    int pages;
    double labelTop;  // 0: anywhere below the table
  };
  const Case cases[] = {
      {{"hosted-two-long-rows", "getalltypefxbjbPdfsaas",
        Bid({NineValues(long175, long175), NineValues(long175, long175)}, NineColumns()), "01"},
       1,
       658 + 150},
      {{"hosted-ends-at-665", "getalltypefxbjbPdfsaas", Bid(low, NineColumns()), "01"}, 2, 100},
      {{"twelve-price-items", "gettbylbPdfbyfile", Bid({}, NineColumns(), "采购人指定地点", 12), "2"}, 2, 0},
  };
  for (const Case& c : cases) {
    const fs::path pdf = Run(c.call);
    if (pdf.empty()) continue;
    EXPECT_EQ(reports_test::PdfPages(pdf), c.pages) << c.call.name;
    const std::vector<Word> words = reports_test::PdfWords(pdf);
    const std::vector<Rule> rules = reports_test::PdfRules(pdf);
    const Word* label = nullptr;
    const Word* date = nullptr;
    for (const Word& w : words) {
      if (StartsWith(w.text, kSignature)) label = &w;
      if (StartsWith(w.text, "日期：2024-05-06")) date = &w;
    }
    if (!label || !date) {
      ADD_FAILURE() << c.call.name << ": the signature or its date is not on any page";
      continue;
    }
    EXPECT_EQ(label->page, c.pages) << c.call.name;
    EXPECT_EQ(date->page, c.pages) << c.call.name;
    EXPECT_LE(date->y2, 842) << c.call.name;
    EXPECT_GT(date->y1, label->y2) << c.call.name;
    if (c.labelTop > 0) {
      EXPECT_NEAR(label->y1, c.labelTop, 0.5) << c.call.name;
    }
    for (const Rule& r : rules) {
      if (r.page == label->page) {
        EXPECT_GT(label->y1, r.y2) << c.call.name << ": a rule ends below the signature";
      }
    }
  }
}

// The rows of ruled cells of each page: the cells that end on one line.
std::map<std::pair<int, long>, std::vector<Rule>> RowsOfCells(const std::vector<Rule>& rules) {
  std::map<std::pair<int, long>, std::vector<Rule>> rows;
  for (const Rule& r : rules) rows[{r.page, std::lround(r.y2 * 10)}].push_back(r);
  return rows;
}

TEST_F(TablePagesTest, RowsAreAsHighAsTheirLinesAndNoRuledBoxIsEmpty) {
  // A deviation row longer than a page; short rows that reach the foot of a classic and of a
  // hosted page, where a split would leave a box without its lines.
  const Json fiveColumns = Columns({{"序号", "no"},
                                    {"招标文件条目号", "item"},
                                    {"招标文件要求", "required"},
                                    {"投标文件响应", "offered"},
                                    {"偏离说明", "deviation"}},
                                   "field", {40, 100, 150, 150, 100});
  std::vector<Json> deviationRows;
  for (int i = 1; i <= 6; ++i) {
    const std::string required = i == 5 ? Repeat("打印速度不低于30页/分钟，支持自动双面打印，首页输出时间小于8秒；", 40)
                                        : "双面打印";
    deviationRows.push_back(Row({{"no", std::to_string(i)},
                                 {"item", "3." + std::to_string(i)},
                                 {"required", required},
                                 {"offered", "支持自动双面打印"},
                                 {"deviation", "无偏离"}},
                                ""));
  }
  const Json fourColumns =
      Columns({{"货物名称", "name"}, {"数量", "num"}, {"单价（元）", "price"}, {"总价（元）", "total"}}, "value",
              {150, 100, 100, 120});
  std::vector<Json> shortRows;
  for (int i = 1; i <= 14; ++i)
    shortRows.push_back(
        Row({{"name", "激光打印机" + std::to_string(i)}, {"num", "2"}, {"price", "1234.50"}, {"total", "2469.00"}}));
  const Call calls[] = {
      {"deviation-row-longer-than-a-page", "getDeviationPdf", Deviation(fiveColumns, deviationRows), ""},
      {"quotation-short-rows", "getalltypefxbjbPdf", Bid(shortRows, fourColumns), "02", Head(fourColumns)},
      {"hosted-short-rows", "getalltypefxbjbPdfsaas", Bid(shortRows, fourColumns), "02"},
  };
  for (const Call& call : calls) {
    const fs::path pdf = Run(call);
    if (pdf.empty()) continue;
    const std::vector<Word> words = reports_test::PdfWords(pdf);
    for (const auto& [key, cells] : RowsOfCells(reports_test::PdfRules(pdf))) {
      double top = cells.front().y1, lowest = -1;
      for (const Rule& r : cells) top = std::min(top, r.y1);
      for (const Word& w : words)
        for (const Rule& r : cells)
          if (r.Holds(w)) lowest = std::max(lowest, w.y2);
      const double foot = key.second / 10.0;
      EXPECT_GE(lowest, 0) << call.name << ": page " << key.first << ", the row from " << top << " to " << foot
                           << " holds no text";
      // A row higher than the lowest of them ends with its lines (2 points of padding and
      // less than a line's step below the last).
      if (foot - top > 50 && lowest >= 0) {
        EXPECT_LE(foot - lowest, 9) << call.name << ": page " << key.first << ", the row from " << top << " to " << foot
                                    << " runs on below its text";
      }
    }
  }
}

TEST_F(TablePagesTest, ALongDeliveryPlaceIsDrawnWholeAndReadable) {
  // Nine hundred characters in every report that shows the place: the price-item summary
  // (beyond its shrinking bands), the one-row summary, and the totals blocks of the classic
  // and hosted project tables.
  const std::vector<std::string> stems{"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
  const std::string place = Characters(stems, 900);
  const Json columns = Columns({{"货物名称", "name"}, {"数量", "num"}}, "value", {150, 150});
  const std::vector<Json> rows{Row({{"name", "激光打印机"}, {"num", "2"}})};
  const Call calls[] = {
      {"price-items", "gettbylbPdfbyfile", Bid(rows, columns, place, 3), "2"},
      {"one-row", "gettbylbPdfbyfile", Bid(rows, columns, place), "1"},
      {"quotation-totals", "getalltypefxbjbPdf", Bid(rows, columns, place), "01", Head(columns)},
      {"hosted-totals", "getalltypefxbjbPdfsaas", Bid(rows, columns, place), "01"},
  };
  for (const Call& call : calls) {
    const fs::path pdf = Run(call);
    if (pdf.empty()) continue;
    // The place's words (nothing else has its characters), top to bottom, page by page.
    std::vector<Word> pieces;
    for (const Word& w : reports_test::PdfWords(pdf)) {
      bool ours = !w.text.empty();
      for (size_t at = 0; ours && at < w.text.size(); at += 3)
        ours = std::find(stems.begin(), stems.end(), w.text.substr(at, 3)) != stems.end();
      if (ours) pieces.push_back(w);
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const Word& a, const Word& b) { return std::tie(a.page, a.y1, a.x1) < std::tie(b.page, b.y1, b.x1); });
    std::string read;
    for (const Word& w : pieces) {
      read += w.text;
      EXPECT_GE(w.y2 - w.y1, 6.9) << call.name << ": set too small to read, page " << w.page;
      EXPECT_LE(w.y2, 842) << call.name;
    }
    EXPECT_EQ(read, place) << call.name;
  }
}

TEST_F(TablePagesTest, LinesKeepTheirPaddingAndBreakOnlyWhereWider) {
  // A title of 48 points over a deviation column of 139 and a hosted one of 250, a price kind
  // of 72 points in an item cell of 90: each on one line. Every word of the tables, rows split
  // over pages, price items on later pages and a totals value in three lines included, keeps
  // 2 points from the middle of its cell's rules.
  const Json deviationColumns = Columns(
      {{"序号", "no"}, {"招标文件技术要求", "required"}, {"投标文件响应", "offered"}, {"偏离说明", "deviation"}},
      "field", {40, 139, 150, 100});
  std::vector<Json> deviationRows;
  for (int i = 1; i <= 5; ++i)
    deviationRows.push_back(
        Row({{"no", std::to_string(i)},
             {"required", i == 4 ? Repeat("打印速度不低于30页/分钟，支持自动双面打印；", 40) : "双面打印"},
             {"offered", "支持"},
             {"deviation", "无偏离"}},
            ""));
  std::vector<Json> hostedRows;
  for (int i = 1; i <= 9; ++i)
    hostedRows.push_back(Row({{"name", i == 9 ? Repeat("支持自动双面打印，", 60) : "激光打印机"}, {"num", "2"}}));
  const Json hostedColumns = Columns({{"招标文件技术要求", "name"}, {"数量", "num"}});
  struct Case {
    Call call;
    std::vector<std::string> whole;  // texts that fit their cells and must stand on one line
  };
  const Case cases[] = {
      {{"deviation", "getDeviationPdf", Deviation(deviationColumns, deviationRows), ""}, {"招标文件技术要求"}},
      {{"hosted", "getalltypefxbjbPdfsaas", Bid(hostedRows, hostedColumns), "02"}, {"招标文件技术要求"}},
      {{"price-items", "gettbylbPdfbyfile", Bid({}, hostedColumns, "采购人指定地点", 12, "驻场技术服务单价"), "2"},
       {"驻场技术服务单价"}},
      {{"totals-in-three-lines", "getalltypefxbjbPdf",
        Bid({Row({{"name", "激光打印机"}, {"num", "2"}})}, hostedColumns, Repeat("某某区某某路市政府办公大楼", 12)),
        "01", Head(Columns({{"货物名称", "name"}, {"数量", "num"}}, "value", {150, 150}))},
       {}},
  };
  for (const Case& c : cases) {
    const fs::path pdf = Run(c.call);
    if (pdf.empty()) continue;
    const std::vector<Word> words = reports_test::PdfWords(pdf);
    const std::vector<Rule> rules = reports_test::PdfRules(pdf);
    for (const std::string& text : c.whole)
      EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.text == text; }))
          << c.call.name << ": " << text << " is broken";
    for (const Word& w : words) {
      const Rule* cell = nullptr;
      for (const Rule& r : rules)
        if (r.Holds(w) && (!cell || (r.x2 - r.x1) * (r.y2 - r.y1) < (cell->x2 - cell->x1) * (cell->y2 - cell->y1)))
          cell = &r;
      if (!cell) continue;
      const double room = std::min({w.x1 - cell->x1, cell->x2 - w.x2, w.y1 - cell->y1, cell->y2 - w.y2});
      EXPECT_GE(room, 1.95) << c.call.name << ": page " << w.page << ", \"" << w.text << "\" at " << w.x1 << "," << w.y1
                            << " in the cell " << cell->x1 << "," << cell->y1 << "-" << cell->x2 << "," << cell->y2;
    }
  }
}

}  // namespace
