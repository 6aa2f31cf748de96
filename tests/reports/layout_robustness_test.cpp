// Odd input never crashes a layout: random variations of the four inputs (column widths of 0,
// below 7, negative, huge or not numbers; empty, boundary-long and very long texts; missing
// members; kinds without columns) either lay out or raise ReportError with a message.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/json.h"
#include "recording_canvas.h"
#include "reports/deviation_table.h"
#include "reports/hosted_table.h"
#include "reports/quotation_table.h"
#include "reports/summary_table.h"

namespace {

using namespace folioset::reports;
using common::Json;
using reports_test::RecordingCanvas;

// Draws every input from one seeded generator, so a seed gives the same inputs only while the
// calls keep the same order.
class Variation {
 public:
  explicit Variation(unsigned seed) : rng_(seed) {}

  // Uniform over 0..n-1, so n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Chance(20) is true for draws 0..19, one time in five.
  bool Chance(int percent) { return Pick(100) < percent; }

  std::string Text() {
    static const int lengths[] = {0,  1,  7,  8,  14, 15, 21,  28,  29,  35,  36,  42,
                                  43, 46, 47, 63, 64, 65, 130, 131, 207, 208, 600, 2500};
    // The length counts pieces, not bytes, and some pieces are multi-byte characters.
    int n = lengths[Pick(std::size(lengths))];
    static const char* pieces[] = {"x", "采", "1", ".", "9", ",", "宋", " "};
    std::string s;
    for (int i = 0; i < n; ++i) s += pieces[Pick(std::size(pieces))];
    return s;
  }
  std::string Amount() {
    static const char* amounts[] = {"1234",    "1234.50", "1234.5678", "-0.1234",
                                    "1e5",     "",        "abc",       "99999999999999999999999.99",
                                    "1,234.00"};
    // One amount in five is random text; the rest come from the fixed samples, some of them not
    // numbers at all.
    return Chance(20) ? Text() : amounts[Pick(std::size(amounts))];
  }
  Json Width() {
    static const char* widths[] = {"0",   "-7", "6",     "7",      "13",         "70",  "150",
                                   "abc", "",   "99999", "100001", "2147483647", "1e3", "70.5"};
    const char* w = widths[Pick(std::size(widths))];
    // Half the widths are strings; the other half pass the same text to Json::number, even when it
    // is not numeric.
    return Chance(50) ? Json(w) : Json::number(w);
  }
  // Sets a member unless this variation drops it.
  void Maybe(Json& object, const std::string& path, Json value) {
    // The member is dropped only when Pick(200) gives 0, one time in 200.
    if (Pick(200) != 0) object.setPath(path, std::move(value));
  }

  Json Columns(const char* fieldKey) {
    Json list = Json::array();
    // One list in twenty is empty; otherwise 1 to 6 columns, or 1 to 90 when the second Chance(10)
    // draw hits.
    int n = Chance(5) ? 0 : 1 + Pick(Chance(10) ? 90 : 6);
    for (int i = 0; i < n; ++i) {
      Json column = Json::object();
      Maybe(column, "width", Width());
      Maybe(column, "title", Json(Text()));
      // The keys v0..v3 are the ones Rows fills, so most columns find a value.
      Maybe(column, fieldKey, Json("v" + std::to_string(Pick(4))));
      // The money flag comes as the string "true" four times in five, and as a boolean otherwise.
      if (Chance(40)) column.set("money", Chance(80) ? Json("true") : Json(true));
      list.push(column);
    }
    return list;
  }
  Json Rows(bool kinds) {
    Json rows = Json::array();
    // Zero to 39 rows.
    int n = Pick(40);
    for (int i = 0; i < n; ++i) {
      Json row = Json::object();
      // Kind C has no definition under the Title that Bid writes, which holds only A and B.
      if (kinds) Maybe(row, "detailType", Json(std::string(1, "ABC"[Pick(3)])));
      // Three values in ten are amounts, the rest plain text.
      for (int k = 0; k < 4; ++k) Maybe(row, "v" + std::to_string(k), Json(Chance(30) ? Amount() : Text()));
      rows.push(row);
    }
    return rows;
  }
  Json Bid() {
    Json bid = Json::object();
    for (const char* path : {"SupplierBidForBO.Project.projectCode", "SupplierBidForBO.Project.projectName",
                             "SupplierBidForBO.Project.pageNum", "SupplierBidForBO.Package.packageName",
                             "SupplierBidForBO.Package.projectCode", "SupplierBidForBO.Package.projectName",
                             "SupplierBidForBO.Package.packageNum", "SupplierBidForBO.Package.priceModeName",
                             "SupplierBidForBO.Package.priceRate", "SupplierBidForBO.Delivery.deliveryDate",
                             "SupplierBidForBO.Delivery.deliveryAddress"})
      Maybe(bid, path, Json(Text()));
    Maybe(bid, "SupplierBidForBO.Package.priceMode", Json(std::to_string(Pick(4))));
    Maybe(bid, "SupplierBidForBO.offerSum", Json(Amount()));
    Maybe(bid, "SupplierBidForBO.OfferBO", Rows(true));
    Json price = Json::array();
    // Zero to 44 price items.
    int items = Pick(45);
    for (int i = 0; i < items; ++i) {
      Json item = Json::object();
      Maybe(item, "methodName", Json(Text()));
      Maybe(item, "offerPrice", Json(Amount()));
      Maybe(item, "methodDesc", Json(Text()));
      price.push(item);
    }
    Maybe(bid, "SupplierBidForBO.Price", price);
    Json definitions = Json::object();
    definitions.set("A", Columns("value"));
    definitions.set("B", Columns("value"));
    // Title is usually the definitions serialized to a JSON string; one time in ten it is random
    // text that need not parse.
    Maybe(bid, "SupplierBidForBO.Title", Chance(10) ? Json(Text()) : Json(definitions.dump()));
    return bid;
  }
  Json Definitions() {
    Json definitions = Json::object();
    definitions.set("A", Columns("value"));
    // B is present seven times in ten.
    if (Chance(70)) definitions.set("B", Columns("value"));
    return definitions;
  }
  Json DeviationData() {
    Json data = Json::object();
    for (const char* path : {"supplierDeviation.project.projectCode", "supplierDeviation.project.projectName",
                             "supplierDeviation.package.packageNum", "supplierDeviation.package.packageName"})
      Maybe(data, path, Json(Text()));
    // Deviation columns name their values under "field", not "value".
    Maybe(data, "supplierDeviation.title", Columns("field"));
    Maybe(data, "supplierDeviation.deviationResp", Rows(false));
    return data;
  }

 private:
  std::mt19937 rng_;
};

// Runs a layout; success or ReportError are both fine, anything else fails the test.
template <typename Fn>
void Survives(const char* what, unsigned seed, Fn&& layout, int& laidOut) {
  // A fresh canvas for each layout, so nothing drawn by one carries into the next.
  RecordingCanvas canvas;
  try {
    layout(canvas);
    ++laidOut;
  } catch (const ReportError& e) {
    // A ReportError passes only with a non-empty message.
    EXPECT_GT(std::string(e.what()).size(), 0u);
  } catch (const std::exception& e) {
    // The layout name and seed in the failure are enough to rebuild the same inputs.
    ADD_FAILURE() << what << " seed " << seed << ": " << e.what();
  }
}

TEST(LayoutRobustness, OddInputLaysOutOrFailsWithAMessage) {
  int laidOut = 0;
  // All three inputs are drawn before any layout runs, so the draws for a seed never depend on how
  // a layout fares.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Variation v(seed);
    Json bid = v.Bid();
    Json definitions = v.Definitions();
    Json deviation = v.DeviationData();
    Survives(
        "summary", seed,
        [&](RecordingCanvas& c) {
          // Odd seeds pass "2" as the first field, even seeds "1".
          LayoutSummary(c, bid, {seed % 2 ? u"2" : u"1", u"某某", u"投标一览表", "/qr", u"d", u"s"});
        },
        laidOut);
    Survives(
        "quotation", seed,
        [&](RecordingCanvas& c) {
          // The first field is "02" only on seeds divisible by 3.
          LayoutQuotation(c, bid, definitions, {seed % 3 ? u"01" : u"02", u"某某", "/qr", u"d", u"s", u"1"});
        },
        laidOut);
    Survives(
        "hosted", seed,
        [&](RecordingCanvas& c) {
          // The second title is used only on every fourth seed.
          LayoutHosted(c, bid,
                       {seed % 2 ? u"01" : u"02", seed % 4 ? u"分项报价表" : u"开标一览表", u"某某", u"d", u"s"});
        },
        laidOut);
    Survives(
        "deviation", seed,
        [&](RecordingCanvas& c) {
          LayoutDeviation(c, deviation, {u"技术偏离表", u"某某", u"d", u"s"});
        },
        laidOut);
  }
  // The variations must also reach the layouts' far corners, not only their input checks.
  EXPECT_GT(laidOut, 300);
}

}  // namespace
