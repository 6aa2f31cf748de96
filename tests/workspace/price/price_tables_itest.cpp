// The QR step against the simulated platform: the checksum of the saved quotation goes to
// the server, the picture it answers is checked and stored as the bid folder's "ewm.jpg",
// and the code in it reads (zbarimg) on the picture and on the printed price tables.
#include <gtest/gtest.h>

#include "../../core/http_sim.h"
#include "common/base64.h"
#include "common/json.h"
#include "common/md5.h"
#include "core/http_interact.h"
#include "price_tables_fixture.h"
#include "workspace/price/price_build.h"
#include "workspace/price/price_qr.h"

namespace {

using namespace quenby;
using namespace pricetest;

class PriceQrTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteAnsi(folder.data(".price"), kPriceFile); }
  std::string PriceFile() const { return folder.data(".price").string(); }
  fs::path Picture() const { return folder.bidFolder / "ewm.jpg"; }
  // A reply as the server encodes it: Base64 of the CP936 JSON text.
  static std::string Reply(const std::string& json) { return common::base64Encode(common::utf8ToAnsi(json)); }

  ProgramFolder folder;
  RecordingUi ui;
};

TEST_F(PriceQrTest, PlatformPictureIsStoredAndTheChecksumKept) {
  testsim::SimProcess sim;
  HttpInteractOptions options;
  options.log = [](std::string_view) {};
  THttpInteract http(options, sim.baseUrl());
  sim.journal(true);

  ASSERT_TRUE(FetchPriceQrCode(folder.package, PriceFile(), folder.session.supplierId, QrCodeQueryOf(http), ui));
  EXPECT_TRUE(ui.messages.empty());
  // The quotation's lines, each ended by CR LF, then the key.
  std::string text = kPriceFile;
  std::string crlf;
  for (char c : text) {
    if (c == '\n')
      crlf += "\r\n";
    else
      crlf += c;
  }
  const std::string checksum = PriceQrChecksum(common::ansiToUtf8(common::utf8ToAnsi(crlf + "\r\n")));
  EXPECT_EQ(testutil::readFile(folder.data(".qrstr")), checksum + "\r\n");
  common::Json journal = sim.journal();
  ASSERT_GE(journal.size(), 1u);
  common::Json request = common::Json::parse(journal[journal.size() - 1].text("request"));
  EXPECT_EQ(request.text("md5"), checksum);
  EXPECT_EQ(request.text("packageId"), "PKG01");
  EXPECT_EQ(request.text("supplierOrgId"), "SUP0001");
  ASSERT_TRUE(fs::exists(Picture()));
  EXPECT_TRUE(IsDecodableJpeg(testutil::readFile(Picture())));
}

// What a scanner reads: the one code in a picture, or "" when it reads none.
std::string Scan(const fs::path& picture) {
  testutil::CommandResult r = testutil::run("zbarimg -q --raw " + testutil::shellQuote(picture.string()));
  if (r.exitCode != 0) return {};
  std::string text = r.output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST_F(PriceQrTest, PlatformCodeReadsOnThePictureAndOnThePrintedTables) {
  for (const char* tool : {"zbarimg", "pdftoppm", "curl"})
    if (!testutil::haveTool(tool)) GTEST_SKIP() << tool << " missing";
  testsim::SimProcess sim;
  HttpInteractOptions options;
  options.log = [](std::string_view) {};
  THttpInteract http(options, sim.baseUrl());
  folder.InstallRealLibrary();
  folder.WriteClassicData();
  fs::remove(Picture());
  // A package of the platform's list, with a long id.
  folder.package.setIdentity("PKG-CLASSIC-BJCA", "SUP0001-PKG01", folder.dir.path() / "data");

  ASSERT_TRUE(BuildClassicPriceTables(
      folder.library(), folder.package, {"C", "true", "00"}, folder.session.supplierId, QrCodeQueryOf(http), [] {},
      folder.texts(), ui));
  ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
  std::string checksum = testutil::readFile(folder.data(".qrstr"));
  checksum.resize(32);
  // The address of the platform's check page for this quotation.
  const std::string expected = sim.baseUrl("") + "/qr/PKG-CLASSIC-BJCA/" + checksum;
  EXPECT_EQ(Scan(Picture()), expected);
  // Both tables print the picture 60 points wide; a 200 dpi page still reads.
  for (const char* table : {"price_tbylb.pdf", "price_fxbjb.pdf"}) {
    SCOPED_TRACE(table);
    const fs::path page = folder.dir.path() / "page";
    ASSERT_EQ(testutil::run("pdftoppm -r 200 -f 1 -l 1 -singlefile -png " +
                            testutil::shellQuote((folder.bidFolder / table).string()) + " " +
                            testutil::shellQuote(page.string()))
                  .exitCode,
              0);
    EXPECT_EQ(Scan(page.string() + ".png"), expected);
  }
  // The address answers with the package and the checksum.
  const std::string html = testutil::run("curl -s --max-time 10 " + testutil::shellQuote(expected)).output;
  EXPECT_NE(html.find("报价校验码：" + checksum), std::string::npos) << html;
  EXPECT_NE(html.find("北京市档案数字化服务项目"), std::string::npos) << html;
}

TEST_F(PriceQrTest, ChecksumFollowsTheQuotationsLineBreaks) {
  std::vector<std::string> sums;
  for (const char* text : {"{\"a\":1}", "{\"a\":1}\r\n", "{\"a\":1}\r\n\r\n", "{\"a\":1}\n\n"}) {
    WriteAnsi(folder.data(".price"), text);
    ASSERT_TRUE(FetchPriceQrCode(
        folder.package, PriceFile(), folder.session.supplierId, [](auto&, auto&, auto&) { return std::string(); }, ui));
    sums.push_back(testutil::readFile(folder.data(".qrstr")));
  }
  EXPECT_EQ(sums[0], sums[1]);  // every line is ended by CR LF, the last one too
  EXPECT_NE(sums[1], sums[2]);  // an extra empty line counts
  EXPECT_EQ(sums[2], sums[3]);
  EXPECT_FALSE(fs::exists(Picture()));  // an empty reply stores no picture
}

TEST_F(PriceQrTest, BadRepliesAreRefusedAndKeepTheOldPicture) {
  reports_test::WriteQrJpeg(Picture());
  const std::string old = testutil::readFile(Picture());
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not Base64", "%%%"},
      {"not JSON", Reply("<html>")},
      {"data not Base64", Reply(R"({"code":"200","data":"%%%"})")},
      {"data no JPEG", Reply(R"({"code":"200","data":")" + common::base64Encode("GIF89a....") + "\"}")},
      {"truncated JPEG",
       Reply(R"({"code":"200","data":")" + common::base64Encode(old.substr(0, old.size() / 2)) + "\"}")},
      {"no data", Reply(R"({"code":"500","msg":"失败"})")},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    ui.messages.clear();
    std::string r = reply;
    EXPECT_FALSE(FetchPriceQrCode(
        folder.package, PriceFile(), folder.session.supplierId, [r](auto&, auto&, auto&) { return r; }, ui));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"获取二维码base字符串错误!"});
    EXPECT_EQ(testutil::readFile(Picture()), old);
  }
  // The server out of reach is the same failure.
  ui.messages.clear();
  HttpInteractOptions options;
  options.log = [](std::string_view) {};
  options.connectTimeoutMs = 500;
  THttpInteract http(options, "http://127.0.0.1:1/ebid");
  EXPECT_FALSE(FetchPriceQrCode(folder.package, PriceFile(), folder.session.supplierId, QrCodeQueryOf(http), ui));
  EXPECT_EQ(ui.messages, std::vector<std::string>{"获取二维码base字符串错误!"});
  // No quotation file: false and nothing shown.
  ui.messages.clear();
  fs::remove(folder.data(".price"));
  EXPECT_FALSE(FetchPriceQrCode(folder.package, PriceFile(), folder.session.supplierId, QrCodeQueryOf(http), ui));
  EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
