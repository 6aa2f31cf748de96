// The price tables as the client makes them: libFolioset.so opened from the program folder for
// each call, the PDFs checked by qpdf; the hash list in the quotation file checked against
// md5sum and Python's json over the CP936 bytes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>

#include "common/datetime.h"
#include "common/json.h"
#include "price_tables_fixture.h"
#include "support/crafted_jpeg.h"
#include "workspace/price/folioset_binding.h"
#include "workspace/price/pdf_hash.h"
#include "workspace/price/price_files.h"
#include "workspace/price/price_qr.h"

namespace {

using namespace quenby;
using namespace pricetest;
using testutil::run;
using testutil::shellQuote;

// stderr is merged into the output, but only the exit code decides.
bool QpdfAccepts(const fs::path& pdf) {
  auto r = run("qpdf --check " + shellQuote(pdf.string()) + " 2>&1");
  return r.exitCode == 0;
}

class PriceTablesTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test here runs without qpdf.
  void SetUp() override { ASSERT_TRUE(testutil::haveTool("qpdf")); }
  ProgramFolder folder;
  RecordingUi ui;
};

TEST_F(PriceTablesTest, ClassicAndHostedCallsWritePdfsQpdfAccepts) {
  folder.InstallRealLibrary();
  folder.WriteClassicData();
  WriteAnsi(folder.data(".bjpdf"), kHostedFile);

  // The classic summary and itemised calls take the package and the printed texts and write into
  // the bid folder.
  EXPECT_TRUE(BuildPriceTbylbPdf(folder.library(), folder.package, "1", "1", folder.texts(), ui));
  EXPECT_TRUE(BuildPriceFxbjbPdf(folder.library(), folder.package, "01", folder.texts(), ui));
  EXPECT_TRUE(QpdfAccepts(folder.bidFolder / "price_tbylb.pdf"));
  EXPECT_TRUE(QpdfAccepts(folder.bidFolder / "price_fxbjb.pdf"));

  // The classic summary is removed first, so the qpdf check below sees only what the hosted call
  // writes to the same path.
  fs::remove(folder.bidFolder / "price_tbylb.pdf");
  const fs::path hosted = folder.bidFolder / "price_tbylb.pdf";
  // The hosted call takes explicit file paths and each printed text separately rather than the
  // package and a texts object.
  EXPECT_TRUE(BuildPriceFxbjbPdfSaas(folder.library(), folder.data(".bjpdf").string(), hosted.string(), "01",
                                     "开标一览表", folder.session.supplierName, folder.package.bidFolderText(),
                                     folder.session.serverTime, folder.policy.signTips, ui));
  EXPECT_TRUE(QpdfAccepts(hosted));
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
  // Every call opens and closes the library again; the layout switch reaches the export.
  EXPECT_TRUE(BuildPriceTbylbPdf(folder.library(), folder.package, "1", "2", folder.texts(), ui));
  EXPECT_TRUE(QpdfAccepts(hosted));
}

// With .price gone the library itself fails, and its reason reaches the user after a fixed first
// line ended by CR LF.
TEST_F(PriceTablesTest, FailingCallShowsTheLibrarysReasonAndIsFalse) {
  folder.InstallRealLibrary();
  folder.WriteClassicData();
  fs::remove(folder.data(".price"));
  EXPECT_FALSE(BuildPriceTbylbPdf(folder.library(), folder.package, "1", "1", folder.texts(), ui));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("PDF文件生成失败！\r\n", 0), 0u) << ui.messages[0];
  // The reason names the missing quotation file.
  EXPECT_NE(ui.messages[0].find(folder.data(".price").string()), std::string::npos);
  EXPECT_FALSE(fs::exists(folder.bidFolder / "price_tbylb.pdf"));
}

// A missing library and a missing export both return true with no message and no PDF; only the
// hash step that follows notices the absent file.
TEST_F(PriceTablesTest, MissingLibraryOrExportMakesNoPdfAndNoMessage) {
  folder.WriteClassicData();
  // No library at all.
  EXPECT_TRUE(BuildPriceTbylbPdf(folder.library(), folder.package, "1", "1", folder.texts(), ui));
  EXPECT_TRUE(BuildPriceFxbjbPdf(folder.library(), folder.package, "01", folder.texts(), ui));
  // A library that is not ours: it loads but has none of the exports.
  Dl_info info{};
  // dladdr gives the path of the shared object that holds zlibVersion; canonical resolves any
  // links, so the new link points at a real library that loads but lacks the Folioset exports.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
  fs::create_symlink(fs::canonical(info.dli_fname), folder.library());
  EXPECT_TRUE(BuildPriceTbylbPdf(folder.library(), folder.package, "1", "1", folder.texts(), ui));
  // The hosted export is called directly by name with eight arguments; a missing symbol still
  // counts as success.
  EXPECT_TRUE(
      CallFoliosetExport(folder.library(), "getalltypefxbjbPdfsaas", {"a", "b", "c", "d", "e", "f", "g", "h"}, ui));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(fs::exists(folder.bidFolder / "price_tbylb.pdf"));
  EXPECT_FALSE(fs::exists(folder.bidFolder / "price_fxbjb.pdf"));
  // The hash step that follows is where the missing PDF is reported.
  const std::string pdf = (folder.bidFolder / "price_tbylb.pdf").string();
  EXPECT_FALSE(BuildPdfHash(pdf, folder.data(".price").string(), ui));
  // The message carries the full PDF path after the label.
  EXPECT_EQ(ui.messages, std::vector<std::string>{"没有找到：" + pdf});
}

// ---- Hash list ----

class PdfHashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf = (folder.bidFolder / "price_tbylb.pdf").string();
    testutil::writeFile(pdf, "%PDF-1.4\r\nfirst table\r\n");
    common::setClock([] {
      std::tm tm{};
      tm.tm_year = 2024 - 1900;
      // tm_mon counts from 0, so 4 is the fifth month.
      tm.tm_mon = 4;
      tm.tm_mday = 6;
      tm.tm_hour = 9;
      tm.tm_min = 8;
      tm.tm_sec = 7;
      // tm_isdst -1 lets mktime decide daylight saving, and mktime reads the fields as local time,
      // so the written modifytime shows these same fields in any time zone.
      tm.tm_isdst = -1;
      return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    });
  }
  // Puts the real clock back so later tests do not see the fixed time.
  void TearDown() override { common::resetClock(); }

  std::string Md5sum(const std::string& file) {
    auto r = run("md5sum " + shellQuote(file));
    // md5sum prints the 32 hex digits first, then the file name; only the digest is kept.
    return r.output.substr(0, 32);
  }
  // The quotation file read by an outside reader: CP936, one JSON text.
  std::string PythonRead(const fs::path& file, const std::string& expr) {
    // The script requires the file to end with CR LF and hold exactly one line break, i.e. a
    // single JSON text on one line. It decodes as GBK, prints compact JSON with non-ASCII kept,
    // and trailing newlines are trimmed so it compares with UTF-8 literals.
    auto r = run("python3 -c " +
                 shellQuote("import json,sys\nb=open(sys.argv[1],'rb').read()\nassert b.endswith(b'\\r\\n') and "
                            "b.count(b'\\n')==1\n"
                            "d=json.loads(b.decode('gbk'))\nprint(json.dumps(" +
                            expr + ",ensure_ascii=False,separators=(',',':')))") +
                 " " + shellQuote(file.string()));
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output.substr(0, r.output.find_last_not_of('\n') + 1);
  }

  ProgramFolder folder;
  RecordingUi ui;
  std::string pdf;
};

TEST_F(PdfHashTest, EntryStoredOnceAndCheckedUntilThePdfChanges) {
  const fs::path price = folder.data(".price");
  WriteAnsi(price, kPriceFile);
  // Building twice for the same PDF leaves one entry, not two, as the exact list below shows.
  ASSERT_TRUE(BuildPdfHash(pdf, price.string(), ui));
  ASSERT_TRUE(BuildPdfHash(pdf, price.string(), ui));
  // The entry is keyed by the PDF's file stem, holds its MD5, and is stamped with the fixed clock.
  EXPECT_EQ(PythonRead(price, "d['PdfHash']"),
            "[{\"modifytime\":\"2024-05-06 09:08:07\",\"price_tbylb\":\"" + Md5sum(pdf) + "\"}]");
  // Rewriting the file keeps the rest of the quotation, with its Chinese text still valid in
  // CP936.
  EXPECT_EQ(PythonRead(price, "d['SupplierBidForBO']['Package']['packageName']"), "\"打印设备包\"");
  EXPECT_TRUE(CheckPdfHash(pdf, price.string(), ui));
  EXPECT_TRUE(ui.messages.empty());

  // A second table gets its own entry; the first stays.
  const std::string other = (folder.bidFolder / "price_fxbjb.pdf").string();
  testutil::writeFile(other, "%PDF-1.4\r\nsecond\r\n");
  ASSERT_TRUE(BuildPdfHash(other, price.string(), ui));
  // Keys are sorted within each entry, but the entries keep their order: the older table comes
  // first.
  EXPECT_EQ(PythonRead(price, "[sorted(e) for e in d['PdfHash']]"),
            "[[\"modifytime\",\"price_tbylb\"],[\"modifytime\",\"price_fxbjb\"]]");
  EXPECT_TRUE(CheckPdfHash(pdf, price.string(), ui));

  testutil::writeFile(pdf, "%PDF-1.4\r\nfirst table, edited\r\n");
  // Editing the PDF changes its MD5, so the stored entry no longer matches.
  EXPECT_FALSE(CheckPdfHash(pdf, price.string(), ui));
  EXPECT_EQ(ui.messages, std::vector<std::string>{pdf + "文件的hash值不正确\r\n请重新【保存报价】后，再生成PDF文件"});
}

// With an array root the entry goes into the first element's object, and the other elements stay
// as they were and in order.
TEST_F(PdfHashTest, ArrayRootKeepsItsOtherElementsInOrder) {
  const fs::path price = folder.data(".price");
  WriteAnsi(price, R"([{"tableColumnConfig": [], "supplierResponseData": [{}]}, {"second": "第二"}, 3])");
  ASSERT_TRUE(BuildPdfHash(pdf, price.string(), ui));
  EXPECT_EQ(PythonRead(price, "[d[1], d[2], sorted(d[0])]"),
            "[{\"second\":\"第二\"},3,[\"PdfHash\",\"supplierResponseData\",\"tableColumnConfig\"]]");
  EXPECT_TRUE(CheckPdfHash(pdf, price.string(), ui));
}

// A hash list without an entry for this PDF gives the wrong-hash message, while no list, an empty
// list, or an unreadable file gives the no-information message.
TEST_F(PdfHashTest, MissingFilesAndMissingHashInformationAreReported) {
  const fs::path price = folder.data(".price");
  const std::string noInfo = "没有找到" + pdf + "文件的hash信息\r\n请重新【保存报价】后，再生成PDF文件";
  struct Case {
    const char* name;
    const char* priceText;  // nullptr: no quotation file
    bool pdfPresent;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no pdf", kPriceFile, false, "没有找到：" + pdf},
      {"no quotation file", nullptr, true, "没有找到报价文件！"},
      {"no hash list", kPriceFile, true, noInfo},
      {"empty hash list", R"({"PdfHash": []})", true, noInfo},
      {"no entry for this pdf", R"({"PdfHash": [{"price_fxbjb": "x", "modifytime": "t"}]})", true,
       pdf + "文件的hash值不正确\r\n请重新【保存报价】后，再生成PDF文件"},
      {"unreadable quotation file", "{broken", true, noInfo},
  };
  // Kept so that each case can restore the PDF after an earlier case removed it.
  const std::string pdfBytes = testutil::readFile(pdf);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    fs::remove(price);
    // A null priceText leaves the quotation file absent.
    if (c.priceText) WriteAnsi(price, c.priceText);
    if (c.pdfPresent)
      testutil::writeFile(pdf, pdfBytes);
    else
      fs::remove(pdf);
    EXPECT_FALSE(CheckPdfHash(pdf, price.string(), ui));
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
  }
}

// Broken JSON, an empty array and a bare string all fail, and the file keeps exactly the bytes
// written; these texts are ASCII, so WriteAnsi wrote them unchanged.
TEST_F(PdfHashTest, QuotationThatCannotTakeTheEntryIsAFailureAndStaysAsItWas) {
  const fs::path price = folder.data(".price");
  for (const char* text : {"{broken", "[]", "\"text\""}) {
    SCOPED_TRACE(text);
    ui.messages.clear();
    WriteAnsi(price, text);
    EXPECT_FALSE(BuildPdfHash(pdf, price.string(), ui));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"生成" + pdf + "文件的Hash值失败！"});
    EXPECT_EQ(testutil::readFile(price), text);
  }
  ui.messages.clear();
  fs::remove(price);
  // A missing quotation file gets its own message rather than the build-failure one.
  EXPECT_FALSE(BuildPdfHash(pdf, price.string(), ui));
  EXPECT_EQ(ui.messages, std::vector<std::string>{"没有找到报价文件！"});
}

TEST(PriceFiles, TheStoredQuotationIsNotReadThroughAPlantedLink) {
  // A link in the data folder would put another of the user's files into the price table.
  testutil::TempDir dir;
  testutil::writeFile(dir / "secret", "not a quotation");
  fs::create_symlink(dir / "secret", dir / "S-1.price");
  // A symlink is refused with nullopt, even though its target is a readable file.
  EXPECT_EQ(LoadPriceText(dir / "S-1.price"), std::nullopt);
  testutil::writeFile(dir / "S-1.subprice", "\xB1\xA8\xBC\xDB");
  // The four CP936 bytes come back as UTF-8 text, and the line, which had no break in the file,
  // ends with CR LF.
  EXPECT_EQ(LoadPriceText(dir / "S-1.subprice"), "报价\r\n");
}

// ---- QR checksum and picture check (the server round trip is in the integration test) ----

TEST(PriceQrChecksum, Md5OfTheCp936TextAndKeyAsOpensslSeesIt) {
  // The text already ends with CR LF, as the stored quotation lines do.
  const std::string text = "{\"name\":\"激光打印机\"}\r\n";
  const std::string ansi = common::utf8ToAnsi(text + "{5*8!2@6&0#4^9)mqtrvu%8!2@6&znhxbwcpl}");
  // The reference digest is MD5 over the CP936 bytes of the text followed by the key constant;
  // "openssl md5 -r" prints the digest first.
  auto r = run("openssl md5 -r", ansi);
  EXPECT_EQ(PriceQrChecksum(text), r.output.substr(0, 32));
}

// Only a whole decodable picture passes: empty text, non-JPEG bytes, half a file and a bare header
// are all refused.
TEST(PriceQrChecksum, IsDecodableJpegRefusesWhatIsNoWholePicture) {
  testutil::TempDir dir;
  reports_test::WriteQrJpeg(dir / "qr.jpg");
  const std::string good = testutil::readFile(dir / "qr.jpg");
  EXPECT_TRUE(IsDecodableJpeg(good));
  EXPECT_FALSE(IsDecodableJpeg(""));
  EXPECT_FALSE(IsDecodableJpeg("not a picture at all"));
  EXPECT_FALSE(IsDecodableJpeg(good.substr(0, good.size() / 2)));             // ends early
  EXPECT_FALSE(IsDecodableJpeg("\xFF\xD8\xFF\xE0" + std::string(64, '\0')));  // header only
}

// Sides of 4096 pass and 8192 in either direction fail, so the per-side limit lies between them.
// 4000 by 4000 with three components is refused even though both sides are under 4096, because of
// the memory the decoder would need.
TEST(PriceQrChecksum, IsDecodableJpegRefusesPicturesTooLargeForAQrCode) {
  // Small files that declare large pictures: refused from their header, or by what the
  // decoder would have to hold, never decoded at the cost of seconds and gigabytes.
  struct Case {
    const char* name;
    int width, height, components;
    bool accepted;
  } cases[] = {
      {"a QR picture", 300, 300, 3, true},
      {"the largest side", 4096, 64, 1, true},
      {"tall and narrow", 64, 8192, 1, false},
      {"wide", 8192, 64, 1, false},
      {"16384 x 65500", 16384, 65500, 1, false},
      {"progressive colour beyond the decoder's memory", 4000, 4000, 3, false},
  };
  for (const Case& c : cases) {
    // The generated files stay small while their headers declare the sizes above.
    const std::string picture = testutil::ProgressiveDcOnlyJpeg(c.width, c.height, c.components);
    EXPECT_EQ(IsDecodableJpeg(picture), c.accepted) << c.name;
  }
}

}  // namespace
