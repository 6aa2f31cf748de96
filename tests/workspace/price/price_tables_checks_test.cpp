// The quotation checks before encryption: classic completeness and the hosted summary amount
// against the itemised table, in currency arithmetic.
#include <gtest/gtest.h>

#include "price_tables_fixture.h"
#include "workspace/price/price_checks.h"

namespace {

using namespace quenby;
using namespace pricetest;

// Amounts are integer units of 1/10000: "2469.00" gives 24690000, "1.3" gives 13000. A fifth
// decimal rounds half up, so "0.00005" gives 1 and "0.00004" gives 0. Surrounding blanks and a
// leading sign are allowed, and either the integer or the fraction part may be empty.
TEST(PriceCurrency, ParsesDecimalTextToFourPlaces) {
  const std::vector<std::pair<const char*, int64_t>> good = {{"0", 0},         {"2469.00", 24690000}, {" 1.3 ", 13000},
                                                             {"-0.25", -2500}, {"0.00005", 1},        {"0.00004", 0},
                                                             {"12.", 120000},  {".5", 5000},          {"+7", 70000}};
  for (const auto& [text, units] : good) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(ParseCurrency(text));
    EXPECT_EQ(ParseCurrency(text)->units, units);
  }
  // Refused: empty or blank text, letters, an exponent, two decimal points, a lone sign or point,
  // and a value too large for the unit count.
  for (const char* bad : {"", " ", "abc", "1e3", "1.2.3", "-", ".", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseCurrency(bad));
  }
  // AmountText prints no trailing zeros and no point for whole amounts, so 2469 prints as "2469".
  EXPECT_EQ(AmountText(1.3), "1.3");
  EXPECT_EQ(AmountText(2469), "2469");
}

class OfferCompleteTest : public ::testing::Test {
 protected:
  // The JSON goes through WriteAnsi, so the check reads CP936 bytes just as it would from the
  // client's own files.
  bool Check(const std::string& json) {
    WriteAnsi(folder.data(".price"), json);
    return IsOfferComplete(folder.data(".price").string());
  }
  ProgramFolder folder;
};

// An item list must exist, be non-empty, have a non-empty total in each item, and hold no fewer
// items than OfferBOLength when that is given. A priceMode of 1 or 2 needs priceRate, and the mode
// is accepted both as a number and as a string.
TEST_F(OfferCompleteTest, EveryRuleOfCompleteness) {
  const std::string item = R"({"num":"2","price":"1","total":"2"})";
  struct Case {
    const char* name;
    std::string json;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"complete", R"({"SupplierBidForBO":{"OfferBOLength":"2","OfferBO":[)" + item + "," + item + "]}}", true},
      {"no length given", R"({"SupplierBidForBO":{"OfferBO":[)" + item + "]}}", true},
      {"fewer items than expected", R"({"SupplierBidForBO":{"OfferBOLength":"3","OfferBO":[)" + item + "]}}", false},
      {"empty item list", R"({"SupplierBidForBO":{"OfferBO":[]}})", false},
      {"no item list", R"({"SupplierBidForBO":{}})", false},
      {"item without total", R"({"SupplierBidForBO":{"OfferBO":[{"num":"2","price":"1","total":""}]}})", false},
      {"rate form without rate", R"({"SupplierBidForBO":{"Package":{"priceMode":"2"},"OfferBO":[)" + item + "]}}",
       false},
      {"rate form with rate",
       R"({"SupplierBidForBO":{"Package":{"priceMode":1,"priceRate":"5"},"OfferBO":[)" + item + "]}}", true},
      {"not JSON", "{oops", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.json), c.complete);
  }
  // A missing quotation file counts as incomplete, not as an error to report.
  std::filesystem::remove(folder.data(".price"));
  EXPECT_FALSE(IsOfferComplete(folder.data(".price").string()));
}

class ConsistencyTest : public ::testing::Test {
 protected:
  // The hosted ".price": the last amount column "总价" carries the summary amount.
  void WriteSummary(const std::string& amount) {
    // Columns u1 and u2 both have amountStatus "1" but u1 holds "1"; the equal case passes with
    // the amount written into u2, so the last amount column's value is the one compared, and u3
    // with status "0" is ignored.
    WriteAnsi(folder.data(".price"),
              R"([{"tableColumnConfig":[{"amountStatus":"1","uuid":"u1","columName":"单价"},
                  {"amountStatus":"1","uuid":"u2","columName":"总价"},{"amountStatus":"0","uuid":"u3","columName":"备注"}],
                  "supplierResponseData":[{"u1":"1","u2":")" +
                  amount + R"(","u3":"x"}]}])");
  }
  // The package JSON is spliced in as given; by default the itemised total is "2469.00".
  void WriteItemised(const std::string& package, const std::string& rest = R"("offerSum":"2469.00")") {
    WriteAnsi(folder.data(".subprice"), R"({"SupplierBidForBO":{"Package":)" + package + "," + rest + "}}");
  }
  ProgramFolder folder;
  RecordingUi ui;
};

// "2469" and "2469.00" are both 24690000 units and pass; "2469.0001" is one unit more, which is
// enough to fail.
TEST_F(ConsistencyTest, EqualAmountsPassAndDifferencesAreShown) {
  WriteSummary("2469");
  WriteItemised(R"({"priceMode":"0"})");
  EXPECT_TRUE(CheckPriceConsistency(folder.package, ui));
  WriteSummary("2469.0001");
  // The offer table name is emptied, yet the expected message below still uses the same label for
  // the summary table.
  folder.package.setOfferTableName("");
  EXPECT_FALSE(CheckPriceConsistency(folder.package, ui));
  // The message gives both amounts with CR LF breaks; the itemised side prints through AmountText,
  // so "2469.00" shows as "2469".
  EXPECT_EQ(ui.messages,
            std::vector<std::string>{"提示: 开标一览表【总价】：2469.0001\r\n分项报价表【总价（元）】：2469\r\n"
                                     "数值不一致，无法继续！"});
  // Mode 3: (2 × 50 + 3 × 10) / 100 = 1.3, under the page's own name for the form.
  ui.messages.clear();
  WriteSummary("1.3");
  WriteItemised(R"({"priceMode":3,"priceModeName":"件数"})",
                R"("OfferBO":[{"num":"2","weight":50},{"num":"3","weight":10}])");
  EXPECT_TRUE(CheckPriceConsistency(folder.package, ui));
  WriteSummary("1.2");
  // "1.2" is 1000 units below the computed 1.3. The message names the itemised side by
  // priceModeName rather than by a fixed label.
  EXPECT_FALSE(CheckPriceConsistency(folder.package, ui));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("分项报价表【件数】：1.3\r\n"), std::string::npos) << ui.messages[0];
}

// Each case breaks exactly one field the chosen price form needs, and must fail with one message
// naming it: mode 1 needs a rate, mode 2 a numeric priceRate, mode 3 numeric quantities, mode 4 a
// numeric offerSum.
TEST_F(ConsistencyTest, UnreadableDataIsNamed) {
  WriteSummary("5");
  struct Case {
    const char* name;
    std::string package, rest, message;
  };
  const std::vector<Case> cases = {
      {"no price form", "{}", R"("offerSum":"5")", "无法读取报价形式！"},
      {"price form not a number", R"({"priceMode":"x"})", R"("offerSum":"5")", "报价形式读取错误！"},
      {"total unreadable", R"({"priceMode":"0"})", R"("offerSum":"")", "分项报价表【总价】读取错误！"},
      {"rate unreadable", R"({"priceMode":"1"})", R"("offerSum":"5")", "分项报价表【优惠率】读取错误！"},
      {"discount unreadable", R"({"priceMode":"2","priceRate":"n/a"})", R"("offerSum":"5")",
       "分项报价表【折扣率】读取错误！"},
      {"quantity unreadable", R"({"priceMode":"3"})", R"("OfferBO":[{"num":"two","weight":1}])",
       "分项报价表【数量】计算错误！"},
      {"bid price unreadable", R"({"priceMode":"4"})", R"("offerSum":"abc")", "分项报价表【单价】读取错误！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    WriteItemised(c.package, c.rest);
    EXPECT_FALSE(CheckPriceConsistency(folder.package, ui));
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
  }
  // Without the itemised file there is nothing to compare; without the summary file nothing to check.
  ui.messages.clear();
  std::filesystem::remove(folder.data(".subprice"));
  // With no itemised file the check returns true without a message.
  EXPECT_TRUE(CheckPriceConsistency(folder.package, ui));
  std::filesystem::remove(folder.data(".price"));
  // With no summary file the check fails with a single message that the quotation file is missing.
  EXPECT_FALSE(CheckPriceConsistency(folder.package, ui));
  EXPECT_EQ(ui.messages, std::vector<std::string>{"找不到报价文件！"});
}

}  // namespace
