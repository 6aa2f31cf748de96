// The classic button's tables and the hosted review node's table, with the real library: which
// PDFs are made, that each one's hash is recorded where its check looks, and where it stops.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "price_tables_fixture.h"
#include "workspace/price/pdf_hash.h"
#include "workspace/price/price_build.h"

namespace {

using namespace quenby;
using namespace pricetest;

// Each test gets a fresh program folder with the real library linked in, the classic quotation
// files, and a QR query stub whose reply carries a QR picture, so the build runs end to end
// without a server.
class PriceBuildTest : public ::testing::Test {
 protected:
  // The order matters: the picture is read before it is removed so the stub can hand it back, and
  // removing it lets a test show that the build itself writes ewm.jpg again from the reply.
  void SetUp() override {
    folder.InstallRealLibrary();
    folder.WriteClassicData();
    const std::string jpeg = testutil::readFile(folder.bidFolder / "ewm.jpg");
    fs::remove(folder.bidFolder / "ewm.jpg");  // the QR step brings it
    // The reply is encoded twice: the JSON object is Base64, and its "data" field is the picture's
    // own Base64, which is what the QR step unpacks before storing the JPEG.
    const std::string reply = common::base64Encode(R"({"code":"200","data":")" + common::base64Encode(jpeg) + "\"}");
    // The lambda captures the reply by value, so it stays valid after SetUp returns; its three
    // arguments are ignored.
    query = [reply](auto&, auto&, auto&) { return reply; };
  }
  // True only when qpdf's structural check exits 0; a missing file also gives false.
  bool Qpdf(const fs::path& pdf) {
    return testutil::run("qpdf --check " + testutil::shellQuote(pdf.string())).exitCode == 0;
  }
  std::string Tbylb() const { return (folder.bidFolder / "price_tbylb.pdf").string(); }
  std::string Fxbjb() const { return (folder.bidFolder / "price_fxbjb.pdf").string(); }

  ProgramFolder folder;
  RecordingUi ui;
  QrCodeQuery query;
  // Counts calls to the close callback; a successful classic build calls it exactly once.
  int closed = 0;
  std::function<void()> close = [this] { ++closed; };
};

TEST_F(PriceBuildTest, ClassicButtonMakesBothTablesWithTheirHashes) {
  ASSERT_TRUE(BuildClassicPriceTables(folder.library(), folder.package, {"C", "true", "00"}, folder.session.supplierId,
                                      query, close, folder.texts(), ui))
      << ui.messages.front();
  EXPECT_EQ(closed, 1);
  // The picture is back in the bid folder, so the QR step stored what the stub answered.
  EXPECT_TRUE(fs::exists(folder.bidFolder / "ewm.jpg"));
  EXPECT_TRUE(Qpdf(Tbylb()));
  EXPECT_TRUE(Qpdf(Fxbjb()));
  // In the classic build both tables record their hashes in the one .price file, unlike the hosted
  // build below.
  const std::string price = folder.data(".price").string();
  EXPECT_TRUE(CheckPdfHash(Tbylb(), price, ui));
  EXPECT_TRUE(CheckPdfHash(Fxbjb(), price, ui));
  EXPECT_TRUE(ui.messages.empty());
  // Again: the user is told the tables are rewritten.
  ASSERT_TRUE(BuildClassicPriceTables(folder.library(), folder.package, {"A", "false", "00"}, folder.session.supplierId,
                                      query, close, folder.texts(), ui));
  // The second build still succeeds but posts exactly one message; rfind at position 0 is a prefix
  // test, so only the start of the text is pinned.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("你已经存报价PDF", 0), 0u);
}

// With "01" as the third field only the itemised table is made; the summary PDF must not exist at
// all.
TEST_F(PriceBuildTest, ItemisedOnlyConfigurationMakesNoSummaryTable) {
  ASSERT_TRUE(BuildClassicPriceTables(folder.library(), folder.package, {"B", "false", "01"}, folder.session.supplierId,
                                      query, close, folder.texts(), ui));
  EXPECT_FALSE(fs::exists(Tbylb()));
  EXPECT_TRUE(Qpdf(Fxbjb()));
  EXPECT_TRUE(CheckPdfHash(Fxbjb(), folder.data(".price").string(), ui));
}

// Every case must fail before any PDF is written, and the messages are compared in full and in
// order.
TEST_F(PriceBuildTest, ClassicButtonStopsWithItsMessage) {
  struct Case {
    const char* name;
    ClassicPriceRow row;
    bool badQr;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"project type", {"D", "true", "00"}, false, {"获取是否服务类失败!"}},
      {"several prices", {"A", "yes", "00"}, false, {"获取是否多价格分失败!"}},
      {"QR picture", {"A", "true", "00"}, true, {"获取二维码base字符串错误!", "获取二维码图片失败！"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    // "%%" is not Base64, so the QR step fails and shows its own message first, then the build
    // adds its message about the picture.
    QrCodeQuery q = c.badQr ? QrCodeQuery([](auto&, auto&, auto&) { return std::string("%%"); }) : query;
    EXPECT_FALSE(BuildClassicPriceTables(folder.library(), folder.package, c.row, folder.session.supplierId, q, close,
                                         folder.texts(), ui));
    EXPECT_EQ(ui.messages, c.messages);
    EXPECT_FALSE(fs::exists(Tbylb()));
    EXPECT_FALSE(fs::exists(Fxbjb()));
  }
  ui.messages.clear();
  // Without .price the build fails before the QR step, with the single message asking the user to
  // save the quotation first.
  fs::remove(folder.data(".price"));
  EXPECT_FALSE(BuildClassicPriceTables(folder.library(), folder.package, {"A", "true", "00"}, folder.session.supplierId,
                                       query, close, folder.texts(), ui));
  EXPECT_EQ(ui.messages, std::vector<std::string>{"请先保存报价，报价盖章失败！"});
}

// The hosted summary table records its hash in .price and the itemised one in .subprice, so each
// check has to look in its own file.
TEST_F(PriceBuildTest, HostedNodesHashIntoTheirOwnFiles) {
  WriteAnsi(folder.data(".bjpdf"), kHostedFile);
  // The smallest hosted summary: no column configuration and one empty response row.
  WriteAnsi(folder.data(".price"), R"([{"tableColumnConfig":[],"supplierResponseData":[{}]}])");
  WriteAnsi(folder.data(".subprice"), kPriceFile);
  ASSERT_TRUE(BuildHostedPriceTable(folder.library(), folder.package, "开标一览表", "01", folder.texts(), ui));
  ASSERT_TRUE(BuildHostedPriceTable(folder.library(), folder.package, "分项报价表", "01", folder.texts(), ui));
  EXPECT_TRUE(Qpdf(Tbylb()));
  EXPECT_TRUE(Qpdf(Fxbjb()));
  EXPECT_TRUE(CheckPdfHash(Tbylb(), folder.data(".price").string(), ui));
  EXPECT_TRUE(CheckPdfHash(Fxbjb(), folder.data(".subprice").string(), ui));
  // The itemised table's hash is only in .subprice, so looking for it in .price fails.
  EXPECT_FALSE(CheckPdfHash(Fxbjb(), folder.data(".price").string(), ui));  // not recorded there
  ui.messages.clear();
  // A node name that is neither table name still returns true and shows no message.
  EXPECT_TRUE(BuildHostedPriceTable(folder.library(), folder.package, "资格审查", "01", folder.texts(), ui));
  EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
