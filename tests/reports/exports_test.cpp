// libFolioset.so as the client uses it: loaded with dlopen from the program folder for each
// call, the export looked up by name, called with CP936 input files, the result freed and the
// library closed. The PDFs are checked with qpdf, pdffonts, pdftotext and pdftoppm.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "jpeg_fixture.h"
#include "pdf_probe.h"
#include "reports/folioset_api.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using reports_test::Library;
using testutil::run;
using testutil::shellQuote;

// Path of the built library; SetUp stops every test when it is absent, and the symbol and linkage
// checks run nm and ldd on it directly.
const std::string kLibrary = reports_test::LibraryPath();

// ---- Loading and calling, as the client does ----

// Calls a wide export with UTF-8 arguments; returns its result as UTF-8.
std::string CallWide(const char* name, const std::vector<std::string>& args) {
  // A fresh Library per call, so each call opens the library and closes it on return, as the
  // client does. A failure comes back as text rather than an assertion, so the caller's EXPECT_EQ
  // against "" prints the reason.
  Library lib;
  if (!lib) return "<no library: " + std::string(dlerror()) + ">";
  // The wide result is allocated by the library, so the library's own release function is looked
  // up before the export runs; without it the result could not be freed.
  auto release = lib.Get<Folioset_FreeStringFn>("Folioset_FreeString");
  if (!release) return "<no Folioset_FreeString>";
  std::vector<std::u16string> w;
  for (const std::string& a : args) w.push_back(common::utf8ToUtf16(a));
  char16_t* result = nullptr;
  // The argument count picks the export's signature: nine for the summary and quotation builders,
  // eight for the hosted one, and seven otherwise, which is the deviation builder's count.
  if (w.size() == 9) {
    auto fn = lib.Get<Folioset_Wide9Fn>(name);
    if (!fn) return "<no export>";
    result = fn(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(), w[4].c_str(), w[5].c_str(), w[6].c_str(),
                w[7].c_str(), w[8].c_str());
  } else if (w.size() == 8) {
    auto fn = lib.Get<Folioset_Wide8Fn>(name);
    if (!fn) return "<no export>";
    result = fn(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(), w[4].c_str(), w[5].c_str(), w[6].c_str(),
                w[7].c_str());
  } else {
    auto fn = lib.Get<Folioset_Wide7Fn>(name);
    if (!fn) return "<no export>";
    result = fn(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(), w[4].c_str(), w[5].c_str(), w[6].c_str());
  }
  // A null result is reported apart from "", because "" is the success answer every test compares
  // against.
  if (!result) return "<null result>";
  std::string text = common::utf16ToUtf8(result);
  release(result);  // before the library is closed
  return text;
}

// Calls an 8-bit twin with UTF-8 arguments given to it as CP936; the result is read after
// the call returns and converted back.
std::string CallAnsi(const char* name, const std::vector<std::string>& args) {
  // The 8-bit twins hand back a pointer the caller does not free, so no release function is looked
  // up here.
  Library lib;
  if (!lib) return "<no library>";
  std::vector<std::string> a;
  // Each UTF-8 argument becomes CP936 bytes, the encoding the client passes to the _PChar exports.
  for (const std::string& s : args) a.push_back(common::utf8ToAnsi(s));
  const char* result = nullptr;
  if (a.size() == 9) {
    result = lib.Get<Folioset_Ansi9Fn>(name)(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(),
                                             a[5].c_str(), a[6].c_str(), a[7].c_str(), a[8].c_str());
  } else if (a.size() == 8) {
    result = lib.Get<Folioset_Ansi8Fn>(name)(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(),
                                             a[5].c_str(), a[6].c_str(), a[7].c_str());
  } else {
    result = lib.Get<Folioset_Ansi7Fn>(name)(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(),
                                             a[5].c_str(), a[6].c_str());
  }
  // The result is converted while lib is still in scope, because the text belongs to the library
  // and is only read, never freed, by the caller.
  return result ? common::ansiToUtf8(result) : "<null result>";
}

// ---- Fixtures: the client's files, in CP936 without a byte-order mark ----

void WriteAnsi(const fs::path& path, const std::string& utf8) { testutil::writeFile(path, common::utf8ToAnsi(utf8)); }

// Rows are comma-joined and named 激光打印机1 to 激光打印机N, so a test can find the last row's page by its
// number. Every row has the same total, 2469.00, whatever its price.
std::string OfferRows(int count) {
  std::string rows;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) rows += ",";
    // Amounts with one, four and no decimals: shown as written, grouped, grouped.
    const char* price = i % 3 == 1 ? "1234.5" : i % 3 == 2 ? "1234.5678" : "1234";
    rows += R"({"detailType": "goods", "name": "激光打印机)" + std::to_string(i) + R"(", "num": "2", "price": ")" +
            price + R"(", "total": "2469.00"})";
  }
  return rows;
}

// Classic bid data with the given number of offer rows: three by default, thirty for the
// multi-page cases. pageNum "2" is what the quotation prints as 包号：2.
std::string PriceFile(int rows) {
  return R"({"SupplierBidForBO": {
    "Project": {"projectCode": "ZC-2024-0815", "projectName": "市政府办公设备采购项目", "pageNum": "2"},
    "Package": {"packageName": "打印设备包", "priceMode": "0"},
    "Delivery": {"deliveryDate": "合同签订后30日内", "deliveryAddress": "采购人指定地点"},
    "offerSum": "2469.00",
    "Price": [{"methodName": "总价", "offerPrice": "2469.00", "methodDesc": "元"}],
    "OfferBO": [)" +
         OfferRows(rows) + "]}}";
}

// Column definitions for the quotation export. One width is a JSON number and the others are
// strings, so both forms must parse. Columns marked money are the ones whose amounts get grouped.
const char* kHeadFile = R"({"goods": [
    {"width": "150", "title": "货物名称", "value": "name"},
    {"width": "100", "title": "数量", "value": "num"},
    {"width": 100, "title": "单价（元）", "value": "price", "money": "true"},
    {"width": "120", "title": "总价（元）", "value": "total", "money": "true"}]})";

// Hosted bid data. Its column list has no widths, so the columns share the table equally, and it
// travels as a JSON string under "Title" rather than as a nested object.
std::string HostedFile() {
  std::string title = R"({"goods": [{"title": "货物名称", "value": "name"},
      {"title": "数量", "value": "num"}, {"title": "单价（元）", "value": "price", "money": "true"},
      {"title": "总价（元）", "value": "total", "money": "true"}]})";
  // The column definitions travel as JSON text inside the bid data.
  std::string escaped;
  // A backslash goes before each quote and backslash, and newlines are dropped, because a JSON
  // string may not hold a raw line break. This keeps the whole file parseable.
  for (char c : title) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (c != '\n') escaped += c;
  }
  return R"({"SupplierBidForBO": {
    "Project": {"pageNum": "2"},
    "Package": {"projectCode": "ZC-2024-0815", "projectName": "市政府办公设备采购项目",
                "packageNum": "02", "packageName": "打印设备包"},
    "Delivery": {"deliveryDate": "合同签订后30日内", "deliveryAddress": "采购人指定地点"},
    "offerSum": "2469.00", "Title": ")" +
         escaped + R"(",
    "OfferBO": [)" +
         OfferRows(3) + "]}}";
}

// The widths 40, 100, 150, 150 and 100 give rules at 50, 90, 190, 340 and 490. The last column is
// cut to end at 550, which is what the deviation test probes.
const char* kDeviationFile = R"({"supplierDeviation": {
    "project": {"projectCode": "ZC-2024-0815", "projectName": "市政府办公设备采购项目"},
    "package": {"packageNum": "02", "packageName": "打印设备包"},
    "title": [{"title": "序号", "width": 40, "field": "no"},
              {"title": "招标文件条目号", "width": 100, "field": "item"},
              {"title": "招标文件要求", "width": 150, "field": "required"},
              {"title": "投标文件响应", "width": 150, "field": "offered"},
              {"title": "偏离说明", "width": 100, "field": "deviation"}],
    "deviationResp": [
      {"no": "1", "item": "3.1", "required": "打印速度不低于30页/分钟", "offered": "35页/分钟", "deviation": "正偏离"},
      {"no": "2", "item": "3.2", "required": "双面打印", "offered": "支持自动双面打印", "deviation": "无偏离"}]}})";

// Each test gets its own temporary folder, so files written by one test are never seen by another.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before its body runs, so a missing library or tool gives
    // one clear failure instead of many confusing ones.
    ASSERT_TRUE(fs::exists(kLibrary)) << kLibrary;
    for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "pdftoppm"})
      ASSERT_TRUE(testutil::haveTool(tool)) << tool;
    bidFolder = dir.path() / "市政府项目(2)";  // the client's bid folder, Chinese and all
    fs::create_directories(bidFolder);
    // The QR picture must sit in the folder passed to the summary, quotation and hosted exports.
    // Without it they answer 二维码加载失败！, as the QR test shows.
    reports_test::WriteQrJpeg(bidFolder / "ewm.jpg");
    WriteAnsi(Path("pkg.price"), PriceFile(3));
    WriteAnsi(Path("pkg.head"), kHeadFile);
    WriteAnsi(Path("pkg.bjpdf"), HostedFile());
    WriteAnsi(Path("deviation.json"), kDeviationFile);
  }

  std::string Path(const std::string& name) const { return (bidFolder / name).string(); }

  // The argument order is input, output, "1", layout, bidder, title, folder, date and signature
  // label. Layout "2" switches the amount column's header to 报价(总价/折扣/单价).
  std::vector<std::string> SummaryArgs(const std::string& out, const std::string& layout = "1") {
    return {Path("pkg.price"),
            out,
            "1",
            layout,
            "某某科技有限公司",
            "开标一览表",
            bidFolder.string(),
            "2024-05-06 10:00:00",
            "投标人（盖章）"};
  }
  // Type "01" gives the 投标报价表 title with totals, and type "02" gives 分项报价表. The column file is the
  // third argument and the bid folder the sixth.
  std::vector<std::string> QuotationArgs(const std::string& out, const std::string& type = "01") {
    return {
        Path("pkg.price"), out, Path("pkg.head"), type, "某某科技有限公司", bidFolder.string(), "2024-05-06 10:00:00",
        "投标人（盖章）",  "1"};
  }
  // The title chooses the head lines: 开标一览表 prints 标（包） lines, while 分项报价表 prints the delivery
  // lines.
  std::vector<std::string> HostedArgs(const std::string& out, const std::string& title = "开标一览表") {
    return {Path("pkg.bjpdf"), out, "01", title, "某某科技有限公司", bidFolder.string(), "2024-05-06 10:00:00",
            "投标人（盖章）"};
  }
  // The deviation export takes seven arguments, and its folder is passed empty.
  std::vector<std::string> DeviationArgs(const std::string& out) {
    return {Path("deviation.json"), out, "技术偏离表", "某某科技有限公司", "", "2024-05-06 10:00:00", "投标人（盖章）"};
  }

  testutil::TempDir dir;
  fs::path bidFolder;
};

// A page of 0 means the whole document. -layout keeps the columns on one line, so values like
// "1,234" stay followed by spaces, which the regexes rely on.
std::string Text(const std::string& pdf, int page = 0) {
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return run("pdftotext -layout" + range + " " + shellQuote(pdf) + " -").output;
}

// The text inside a region of a page (points at 72 dpi).
std::string TextIn(const std::string& pdf, int page, int x, int y, int w, int h) {
  // -r 72 makes the crop box's x, y, W and H work in points, the same units as Raster's pixels.
  // The box at (540, 810, 50, 30) is the page-number corner of an A4 page.
  std::string text = run("pdftotext -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -x " +
                         std::to_string(x) + " -y " + std::to_string(y) + " -W " + std::to_string(w) + " -H " +
                         std::to_string(h) + " " + shellQuote(pdf) + " -")
                         .output;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty() && text.back() == '\f') text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // What is returned is the box's text without the trailing blanks and page-break character that
  // pdftotext adds, so a page number compares equal to "1".
  return text;
}

// Checks each written PDF three ways: qpdf finds no structural errors, pdffonts shows an embedded
// font, and the file starts with the expected header.
void ExpectSoundPdf(const std::string& pdf) {
  auto check = run("qpdf --check " + shellQuote(pdf) + " 2>&1");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;
  auto fonts = run("pdffonts " + shellQuote(pdf) + " 2>&1");
  // The Chinese text is in an embedded Type0 font with a ToUnicode map.
  std::regex cid(R"(CID TrueType\s+Identity-H\s+yes\s+\S+\s+yes)");
  EXPECT_TRUE(std::regex_search(fonts.output, cid)) << fonts.output;
  std::string bytes = testutil::readFile(pdf);
  // rfind at position 0 can only match at the start, so this asserts that the file begins with the
  // version line and a CR LF.
  EXPECT_EQ(bytes.rfind("%PDF-1.3\r\n", 0), 0u);
}

// A gray rendering of page 1 at 72 dpi without anti-aliasing: one pixel per point.
class Raster {
 public:
  // -singlefile names the output prefix.pgm without a page suffix. The image is read into memory
  // inside the constructor, while its temporary folder is still in scope.
  explicit Raster(const std::string& pdf, int page = 1) {
    testutil::TempDir out;
    std::string prefix = (out.path() / "p").string();
    run("pdftoppm -r 72 -gray -aa no -aaVector no -f " + std::to_string(page) + " -l " + std::to_string(page) +
        " -singlefile " + shellQuote(pdf) + " " + shellQuote(prefix));
    std::string pgm = testutil::readFile(prefix + ".pgm");
    // P5 header: magic, width, height, maxval, each after blanks.
    size_t pos = 0;
    // Reads one header token: it skips blanks, then takes characters up to the next blank.
    auto token = [&] {
      while (pos < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[pos]))) ++pos;
      size_t start = pos;
      while (pos < pgm.size() && !std::isspace(static_cast<unsigned char>(pgm[pos]))) ++pos;
      return pgm.substr(start, pos - start);
    };
    EXPECT_EQ(token(), "P5");
    width_ = std::stoi(token());
    height_ = std::stoi(token());
    token();
    // Exactly one whitespace byte separates the maxval from binary pixel data. Skipping more could
    // eat a pixel whose value happens to be a blank character.
    ++pos;
    pixels_ = pgm.substr(pos);
  }
  // Dark when any pixel within one point of (x, y) is black.
  bool Dark(int x, int y) const {
    // Testing the 3-by-3 neighbourhood lets a one-point rule still count when rounding puts it on
    // the next pixel row or column.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (Value(x + dx, y + dy) < 128) return true;
    return false;
  }
  bool White(int x, int y) const { return !Dark(x, y); }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int Value(int x, int y) const {
    // Points off the page read as white, so probes near an edge never index outside the buffer.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 255;
    // Pixels are row-major with one byte each. For example, (450, 390) on a 595-wide page is byte
    // 390 * 595 + 450.
    return static_cast<unsigned char>(pixels_[static_cast<size_t>(y) * width_ + x]);
  }
  int width_ = 0, height_ = 0;
  std::string pixels_;
};

TEST_F(ExportsTest, OnlyTheReportFunctionsAreExported) {
  // Keeps only the defined dynamic symbols of type T (code), sorted, so any extra exported
  // function makes the string differ.
  auto symbols = run("nm -D --defined-only " + shellQuote(kLibrary) + " | awk '$2 == \"T\" {print $3}' | sort");
  EXPECT_EQ(symbols.output,
            "Folioset_FreeString\n"
            "getDeviationPdf\ngetDeviationPdf_PChar\n"
            "getalltypefxbjbPdf\ngetalltypefxbjbPdf_PChar\n"
            "getalltypefxbjbPdfsaas\ngetalltypefxbjbPdfsaas_PChar\n"
            "gettbylbPdfbyfile\ngettbylbPdfbyfile_PChar\n");
  auto libs = run("ldd " + shellQuote(kLibrary));
  // No Qt in ldd's list: the library must load without Qt installed.
  EXPECT_EQ(libs.output.find("Qt"), std::string::npos) << libs.output;
}

// The client loads the library for each call and unloads it after: nothing inside may pin it
// in memory (a thread_local object with a destructor would), or a replaced library would never
// be picked up while the client runs.
TEST_F(ExportsTest, TheLibraryIsUnmappedAfterTheCallsDlclose) {
  // Looks for the library's file name in this process's own mappings after both calls have
  // returned and closed their Library.
  auto mapped = [] { return testutil::readFile("/proc/self/maps").find(FOLIOSET_LIBRARY_NAME) != std::string::npos; };
  std::string out = Path("price_fxbjb.pdf");
  // Both the wide and the 8-bit export are called, since either one could leave the library
  // mapped.
  ASSERT_EQ(CallWide("getalltypefxbjbPdf", QuotationArgs(out)), "");
  ASSERT_EQ(CallAnsi("getalltypefxbjbPdf_PChar", QuotationArgs(out)), "");
  EXPECT_FALSE(mapped());
}

TEST_F(ExportsTest, BidSummaryTable) {
  std::string out = Path("price_tbylb.pdf");
  ASSERT_EQ(CallWide("gettbylbPdfbyfile", SummaryArgs(out)), "");
  ExpectSoundPdf(out);
  std::string text = Text(out);
  for (const char* expected : {"开标一览表", "采购编号：ZC-2024-0815", "项目名称：", "市政府办公设备采购项目",
                               "投标人名称：某某科技有限公司", "序号", "采购项目名称/包名称", "投标报价（元）",
                               "2,469.00", "交货或服务期", "投标人（盖章）：", "日期：2024-05-06 10:00:00"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Table lines: the header row from y 220 to 260, columns at 80 | 116 | 332 | 404 | 476 | 548.
  Raster page(out);
  // A4 at one pixel per point is 595 by 842.
  EXPECT_EQ(page.Width(), 595);
  EXPECT_EQ(page.Height(), 842);
  // The x values fall between the column rules, so each probe hits a horizontal rule: the header's
  // top and bottom, and the first row's bottom at 300.
  for (int x : {90, 200, 370, 440, 520}) {
    EXPECT_TRUE(page.Dark(x, 220)) << x;
    EXPECT_TRUE(page.Dark(x, 260)) << x;
    EXPECT_TRUE(page.Dark(x, 300)) << x;
  }
  // At y 240, inside the header, every vertical rule must be drawn.
  for (int x : {80, 116, 332, 404, 476, 548}) EXPECT_TRUE(page.Dark(x, 240)) << x;
  EXPECT_TRUE(page.White(60, 240));   // left of the table
  EXPECT_TRUE(page.White(300, 500));  // below the table
  EXPECT_TRUE(page.Dark(450, 390));   // signature line, x 440 to 510 at W + 370 (W = 20)
  // Six points above the signature line must be white, so the line is a thin rule and not a filled
  // block.
  EXPECT_TRUE(page.White(450, 384));
  EXPECT_TRUE(page.Dark(470, 120));  // the QR picture at (450, 100)
  // The page number sits alone in the bottom-right corner.
  EXPECT_EQ(TextIn(out, 1, 540, 810, 50, 30), "1");

  std::string items = Path("items.pdf");
  // The same data with layout "2" must still give a valid PDF, now with the itemised amount
  // header.
  ASSERT_EQ(CallWide("gettbylbPdfbyfile", SummaryArgs(items, "2")), "");
  ExpectSoundPdf(items);
  EXPECT_NE(Text(items).find("报价(总价/折扣/单价)"), std::string::npos);
}

TEST_F(ExportsTest, QuotationTable) {
  std::string out = Path("price_fxbjb.pdf");
  ASSERT_EQ(CallWide("getalltypefxbjbPdf", QuotationArgs(out)), "");
  ExpectSoundPdf(out);
  std::string text = Text(out);
  for (const char* expected :
       {"投标报价表", "采购编号：ZC-2024-0815", "包号：2", "投标人名称：某某科技有限公司", "货物名称", "单价（元）",
        "总价（元）", "激光打印机1", "激光打印机3", "1234.5", "1,234.5678", "2,469.00", "总价合计", "交货或", "服务期",
        "合同签订后30日内", "采购人指定地点", "货币及单位：人民币/元"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // The row priced "1234" must be grouped to 1,234 with nothing after it, which tells it apart
  // from the 1,234.5678 row.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(1,234(\s|$))"))) << text;
  // Header from 260 to 295, rows of 38; columns at 50 | 200 | 300 | 400 | 520.
  Raster page(out);
  // Three rows of 38 below the header's bottom at 295 end at 333, 371 and 409. The probes check
  // the first and the last of these rules.
  for (int x : {100, 250, 350, 450}) {
    EXPECT_TRUE(page.Dark(x, 260)) << x;
    EXPECT_TRUE(page.Dark(x, 295)) << x;
    EXPECT_TRUE(page.Dark(x, 333)) << x;
    EXPECT_TRUE(page.Dark(x, 409)) << x;
  }
  // y 314 is inside the first row, where the five column rules must cross it and nothing may be
  // drawn right of 550.
  for (int x : {50, 200, 300, 400, 520}) EXPECT_TRUE(page.Dark(x, 314)) << x;
  EXPECT_TRUE(page.White(560, 314));
  // Totals block: labels 50 to 100, values 100 to 550, rows of 30 from 409.
  EXPECT_TRUE(page.Dark(100, 424));
  EXPECT_TRUE(page.Dark(549, 454));
  EXPECT_TRUE(page.Dark(300, 499));
}

TEST_F(ExportsTest, QuotationTableOverThreePagesIsNumbered) {
  // Thirty rows with type "02" are enough to run to three pages.
  WriteAnsi(Path("long.price"), PriceFile(30));
  auto args = QuotationArgs(Path("long.pdf"), "02");
  args[0] = Path("long.price");
  ASSERT_EQ(CallWide("getalltypefxbjbPdf", args), "");
  ExpectSoundPdf(Path("long.pdf"));
  auto pages = run("qpdf --show-npages " + shellQuote(Path("long.pdf")));
  ASSERT_EQ(pages.output, "3\n");
  // Every page, not only the first, gets its own number in the same corner.
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(TextIn(Path("long.pdf"), p, 540, 810, 50, 30), std::to_string(p)) << p;
  EXPECT_NE(Text(Path("long.pdf"), 3).find("激光打印机30"), std::string::npos);
  EXPECT_NE(Text(Path("long.pdf"), 1).find("分项报价表"), std::string::npos);
}

TEST_F(ExportsTest, HostedTables) {
  std::string out = Path("price_tbylb.pdf");
  ASSERT_EQ(CallWide("getalltypefxbjbPdfsaas", HostedArgs(out)), "");
  ExpectSoundPdf(out);
  std::string text = Text(out);
  for (const char* expected : {"开标一览表", "标（包）号：02", "标（包）名称：打印设备包", "货物名称", "1234.5",
                               "2,469.00", "总价合计", "服务地点", "采购人指定地点"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // One decimal: shown as written; four and none: grouped.
  EXPECT_FALSE(std::regex_search(text, std::regex(R"(1,234\.5(\s|$))"))) << text;
  EXPECT_NE(text.find("1,234.5678"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(1,234(\s|$))"))) << text;
  // Four columns of 125: 50 | 175 | 300 | 425 | 550, header 260 to 300.
  Raster page(out);
  // Without widths, four columns split 500 points into 125 each. y 280 is mid-header, so each
  // vertical rule must show there.
  for (int x : {50, 175, 300, 425, 550}) EXPECT_TRUE(page.Dark(x, 280)) << x;
  for (int x : {100, 250, 500}) {
    EXPECT_TRUE(page.Dark(x, 260)) << x;
    EXPECT_TRUE(page.Dark(x, 300)) << x;
  }

  std::string itemised = Path("price_fxbjb.pdf");
  // The 分项报价表 title switches the head lines to the delivery address.
  ASSERT_EQ(CallWide("getalltypefxbjbPdfsaas", HostedArgs(itemised, "分项报价表")), "");
  ExpectSoundPdf(itemised);
  EXPECT_NE(Text(itemised).find("交货或服务地址：采购人指定地点"), std::string::npos);
}

TEST_F(ExportsTest, DeviationTable) {
  std::string out = Path("techDeviation.pdf");
  ASSERT_EQ(CallWide("getDeviationPdf", DeviationArgs(out)), "");
  ExpectSoundPdf(out);
  std::string text = Text(out);
  for (const char* expected :
       {"技术偏离表", "招标文件要求", "正偏离", "支持自动双面打印", "无偏离", "投标人（盖章）："})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Columns 50 | 90 | 190 | 340 | 490 | 550; header 260 to 300, rows of 45.
  Raster page(out);
  // y 280 is mid-header, where all six rules cross. 300, 345 and 390 are the header's bottom and
  // the bottoms of the two rows of 45.
  for (int x : {50, 90, 190, 340, 490, 550}) EXPECT_TRUE(page.Dark(x, 280)) << x;
  for (int x : {70, 140, 400, 520}) {
    EXPECT_TRUE(page.Dark(x, 300)) << x;
    EXPECT_TRUE(page.Dark(x, 345)) << x;
    EXPECT_TRUE(page.Dark(x, 390)) << x;
  }
  // Below the last row's bottom at 390 the table has ended, so a point under it must be blank.
  EXPECT_TRUE(page.White(520, 420));
}

// A missing input is answered with its path followed by 文件没找到！, and the existing output file must
// keep its contents.
TEST_F(ExportsTest, MissingInputsAnswerWithThePathAndLeaveTheOutputAlone) {
  std::string out = Path("previous.pdf");
  testutil::writeFile(out, "previous table");
  std::string missing = Path("没有.price");
  auto summary = SummaryArgs(out);
  summary[0] = missing;
  EXPECT_EQ(CallWide("gettbylbPdfbyfile", summary), missing + "文件没找到！");
  auto quotation = QuotationArgs(out);
  quotation[0] = missing;
  EXPECT_EQ(CallWide("getalltypefxbjbPdf", quotation), missing + "文件没找到！");
  quotation = QuotationArgs(out);
  quotation[2] = Path("没有.head");
  // The column file is checked as well, and the message names that file rather than the bid data.
  EXPECT_EQ(CallWide("getalltypefxbjbPdf", quotation), Path("没有.head") + "文件没找到！");
  auto hosted = HostedArgs(out);
  hosted[0] = missing;
  EXPECT_EQ(CallWide("getalltypefxbjbPdfsaas", hosted), missing + "文件没找到！");
  auto deviation = DeviationArgs(out);
  // A folder exists on disk but is answered like a missing file.
  deviation[0] = bidFolder.string();  // a folder is not a file
  EXPECT_EQ(CallWide("getDeviationPdf", deviation), bidFolder.string() + "文件没找到！");
  // Nor is a pipe, which would keep the call waiting for a writer.
  const std::string pipe = Path("pipe.json");
  // mode 0600 makes the FIFO readable only by the test's user. A FIFO exists on disk, so only a
  // file-type check can refuse it.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  deviation[0] = pipe;
  EXPECT_EQ(CallWide("getDeviationPdf", deviation), pipe + "文件没找到！");
  // After all six refused calls, the old output is byte for byte the same.
  EXPECT_EQ(testutil::readFile(out), "previous table");
}

TEST_F(ExportsTest, BadInputGivesAnErrorAndNoFile) {
  // Each fixture is invalid in its own way: truncated JSON, a width that is not a number, no
  // OfferBO rows, and an empty column list inside Title.
  WriteAnsi(Path("bad.json"), "{\"SupplierBidForBO\": [");
  WriteAnsi(Path("bad-width.head"), R"({"goods": [{"width": "宽", "title": "t", "value": "name"}]})");
  WriteAnsi(Path("no-rows.price"), R"({"SupplierBidForBO": {"Project": {"projectCode": "1",
      "projectName": "n", "pageNum": "1"}}})");
  WriteAnsi(Path("zero-columns.bjpdf"), R"({"SupplierBidForBO": {"Package": {"projectCode": "1",
      "projectName": "n", "packageNum": "1", "packageName": "p"}, "Title": "{\"goods\": []}",
      "OfferBO": [{"detailType": "goods"}]}})");
  struct Case {
    const char* name;
    const char* exportName;
    std::vector<std::string> args;
    const char* messagePart;
  };
  std::string out = Path("out.pdf");
  auto summary = SummaryArgs(out);
  summary[0] = Path("bad.json");
  auto quotation = QuotationArgs(out);
  quotation[0] = Path("bad.json");
  auto width = QuotationArgs(out);
  width[2] = Path("bad-width.head");
  auto noRows = QuotationArgs(out);
  noRows[0] = Path("no-rows.price");
  auto hosted = HostedArgs(out);
  hosted[0] = Path("bad.json");
  auto zeroColumns = HostedArgs(out);
  zeroColumns[0] = Path("zero-columns.bjpdf");
  auto deviation = DeviationArgs(out);
  // pkg.price is valid JSON but has no supplierDeviation key, so the message must name the missing
  // key.
  deviation[0] = Path("pkg.price");  // JSON, but not deviation data
  const Case cases[] = {
      {"summary, not JSON", "gettbylbPdfbyfile", summary, "not valid JSON"},
      {"quotation, not JSON", "getalltypefxbjbPdf", quotation, "not valid JSON"},
      {"quotation, bad width", "getalltypefxbjbPdf", width, "'宽' is not a valid integer value"},
      {"quotation, no rows", "getalltypefxbjbPdf", noRows, "SupplierBidForBO.OfferBO"},
      {"hosted, not JSON", "getalltypefxbjbPdfsaas", hosted, "not valid JSON"},
      {"hosted, no columns", "getalltypefxbjbPdfsaas", zeroColumns, "column list is empty"},
      {"deviation, wrong data", "getDeviationPdf", deviation, "supplierDeviation"},
  };
  for (const Case& c : cases) {
    std::string result = CallWide(c.exportName, c.args);
    // rfind at position 0 checks that the answer starts with "Error:"; the message part then pins
    // down which check refused the input.
    EXPECT_EQ(result.rfind("Error:", 0), 0u) << c.name << ": " << result;
    EXPECT_NE(result.find(c.messagePart), std::string::npos) << c.name << ": " << result;
    // A refused call must neither create the output nor leave another PDF beside it in the bid
    // folder.
    EXPECT_FALSE(fs::exists(out)) << c.name;
    for (const auto& entry : fs::directory_iterator(bidFolder))
      EXPECT_EQ(entry.path().extension().string().find(".pdf"), std::string::npos)
          << c.name << " left " << entry.path();
  }
}

TEST_F(ExportsTest, AnOutputPathThatNamesAnInputIsRefusedAndTouchesNothing) {
  WriteAnsi(Path("bad.json"), "{\"supplierDeviation\": [");
  // The link sits outside the bid folder and points at pkg.price, so a plain comparison of path
  // strings cannot catch it.
  const std::string linked = (dir.path() / "linked.price").string();
  fs::create_symlink(Path("pkg.price"), linked);
  struct Case {
    const char* name;
    const char* exportName;
    std::vector<std::string> args;
    std::string protectedFile;
  };
  auto summary = SummaryArgs(Path("pkg.price"));
  auto viaLink = SummaryArgs(linked);
  auto quotationHead = QuotationArgs(Path("pkg.head"));
  // The QR picture is an input too, even though it is never named as an argument.
  auto quotationPicture = QuotationArgs(Path("ewm.jpg"));
  auto hosted = HostedArgs(Path("pkg.bjpdf"));
  auto badDeviation = DeviationArgs(Path("bad.json"));
  badDeviation[0] = Path("bad.json");  // invalid input: its file must not be deleted either
  // "/./" names the same file as the input under a different spelling, so paths must be compared
  // after normalising.
  auto otherSpelling = DeviationArgs(bidFolder.string() + "/./deviation.json");
  const Case cases[] = {
      {"summary over its bid data", "gettbylbPdfbyfile", summary, Path("pkg.price")},
      {"summary over a link to its bid data", "gettbylbPdfbyfile", viaLink, Path("pkg.price")},
      {"quotation over its column definitions", "getalltypefxbjbPdf", quotationHead, Path("pkg.head")},
      {"quotation over its QR picture", "getalltypefxbjbPdf", quotationPicture, Path("ewm.jpg")},
      {"hosted over its bid data", "getalltypefxbjbPdfsaas", hosted, Path("pkg.bjpdf")},
      {"deviation over invalid input", "getDeviationPdf", badDeviation, Path("bad.json")},
      {"deviation, another spelling", "getDeviationPdf", otherSpelling, Path("deviation.json")},
  };
  for (const Case& c : cases) {
    // The protected file's bytes are taken before the call, so any rewrite is caught even if the
    // file still exists afterwards.
    const std::string before = testutil::readFile(c.protectedFile);
    std::string result = CallWide(c.exportName, c.args);
    EXPECT_EQ(result.rfind("Error:", 0), 0u) << c.name << ": " << result;
    ASSERT_TRUE(fs::exists(c.protectedFile)) << c.name;
    EXPECT_TRUE(testutil::readFile(c.protectedFile) == before) << c.name;
  }
  // The 8-bit twin answers the same.
  auto ansi = DeviationArgs(Path("deviation.json"));
  // Here the input and the output are both deviation.json.
  EXPECT_EQ(CallAnsi("getDeviationPdf_PChar", ansi).rfind("Error:", 0), 0u);
  // The file is compared with the CP936 bytes SetUp wrote, not with the UTF-8 source text.
  EXPECT_EQ(testutil::readFile(Path("deviation.json")), common::utf8ToAnsi(kDeviationFile));
}

TEST_F(ExportsTest, AnOutputFolderThatDoesNotExistGivesTheWritersMessage) {
  std::string out = (dir.path() / "no-such-folder" / "price.pdf").string();
  std::string result = CallWide("getDeviationPdf", DeviationArgs(out));
  EXPECT_EQ(result.rfind("Error:", 0), 0u) << result;
  // "Error:" is six characters, so anything longer means a writer's message follows the prefix.
  EXPECT_GT(result.size(), 6u);
  // The export must not create the missing folder to make room for the output.
  EXPECT_FALSE(fs::exists(dir.path() / "no-such-folder"));
}

TEST_F(ExportsTest, AMissingQrPictureFailsUntilItIsThere) {
  fs::path picture = bidFolder / "ewm.jpg";
  fs::rename(picture, bidFolder / "saved.jpg");
  std::string out = Path("price_tbylb.pdf");
  // With the picture renamed away, the summary fails without leaving an output file; the quotation
  // export answers the same.
  EXPECT_EQ(CallWide("gettbylbPdfbyfile", SummaryArgs(out)), "二维码加载失败！");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(CallWide("getalltypefxbjbPdf", QuotationArgs(out)), "二维码加载失败！");
  // A file that exists but is not a JPEG fails the same way, so the export decodes the picture
  // rather than only testing that it exists.
  testutil::writeFile(picture, "not a JPEG at all");
  EXPECT_EQ(CallWide("gettbylbPdfbyfile", SummaryArgs(out)), "二维码加载失败！");
  EXPECT_FALSE(fs::exists(out));
  fs::rename(bidFolder / "saved.jpg", picture);
  // Once the picture is back the same call succeeds, so a failed attempt leaves nothing behind
  // that blocks later calls.
  EXPECT_EQ(CallWide("gettbylbPdfbyfile", SummaryArgs(out)), "");
  ExpectSoundPdf(out);
}

// The file with its identifier and creation date blanked: the only parts that depend on the
// output path and the clock.
std::string Comparable(const std::string& pdf) {
  std::string bytes = testutil::readFile(pdf);
  // Only the creation date's digits are removed, so the rest of the Info dictionary still has to
  // match.
  bytes = std::regex_replace(bytes, std::regex("/CreationDate \\(D:[0-9]+\\)"), "/CreationDate (D:)");
  // Each 32-hex-digit string in angle brackets, as in the /ID pair, is emptied.
  bytes = std::regex_replace(bytes, std::regex("<[0-9a-f]{32}>"), "<>");
  return bytes;
}

TEST_F(ExportsTest, EightBitTwinsWriteTheSamePdf) {
  // Argument 1 is the output path for all four builders, so the wide and 8-bit files can be
  // compared directly.
  auto compare = [&](const char* wide, const char* ansi, std::vector<std::string> a, std::vector<std::string> b) {
    ASSERT_EQ(CallWide(wide, a), "") << wide;
    ASSERT_EQ(CallAnsi(ansi, b), "") << ansi;
    std::string left = Comparable(a[1]), right = Comparable(b[1]);
    // Over 1000 bytes, so two error files or two empty files cannot pass as equal.
    EXPECT_GT(left.size(), 1000u);
    EXPECT_TRUE(left == right) << wide << ": the twins' files differ";
  };
  compare("gettbylbPdfbyfile", "gettbylbPdfbyfile_PChar", SummaryArgs(Path("w1.pdf")), SummaryArgs(Path("a1.pdf")));
  compare("getalltypefxbjbPdf", "getalltypefxbjbPdf_PChar", QuotationArgs(Path("w2.pdf")),
          QuotationArgs(Path("a2.pdf")));
  compare("getalltypefxbjbPdfsaas", "getalltypefxbjbPdfsaas_PChar", HostedArgs(Path("w3.pdf")),
          HostedArgs(Path("a3.pdf")));
  compare("getDeviationPdf", "getDeviationPdf_PChar", DeviationArgs(Path("w4.pdf")), DeviationArgs(Path("a4.pdf")));
  // The twin's error text is CP936 and readable after the call returns.
  auto missing = DeviationArgs(Path("a5.pdf"));
  // A missing input with a Chinese name checks that the twin's CP936 answer converts back to the
  // same path text.
  missing[0] = Path("缺少.json");
  EXPECT_EQ(CallAnsi("getDeviationPdf_PChar", missing), Path("缺少.json") + "文件没找到！");
}

// The 8-bit result stays the calling thread's own until that thread calls again, whatever
// other threads call meanwhile.
TEST_F(ExportsTest, EightBitResultsBelongToTheCallingThread) {
  // One Library stays open for the whole test, so pointers returned by earlier calls still point
  // into a loaded library when they are read.
  Library lib;
  ASSERT_TRUE(lib);
  auto fn = lib.Get<Folioset_Ansi7Fn>("getDeviationPdf_PChar");
  auto call = [&](const std::string& missing) {
    auto a = DeviationArgs(Path("out.pdf"));
    a[0] = missing;
    std::vector<std::string> ansi;
    for (const auto& s : a) ansi.push_back(common::utf8ToAnsi(s));
    return fn(ansi[0].c_str(), ansi[1].c_str(), ansi[2].c_str(), ansi[3].c_str(), ansi[4].c_str(), ansi[5].c_str(),
              ansi[6].c_str());
  };
  // In turn: the first thread reads its result only after the second has called.
  const std::string longName = Path("第一个线程的很长的文件名.json"), shortName = Path("二.json");
  // The first thread keeps its pointer unread while another thread makes its own call.
  const char* first = call(longName);
  std::string second;
  // join makes sure the second call has finished before the first result is read.
  std::thread([&] { second = common::ansiToUtf8(call(shortName)); }).join();
  EXPECT_EQ(common::ansiToUtf8(first), longName + "文件没找到！");
  EXPECT_EQ(second, shortName + "文件没找到！");

  // At once: eight threads, each checking every result it gets.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Thread t uses 7(t + 1) copies of the letter 'a' + t plus the loop index. Every name in
        // flight differs in length and content, so a result from another thread can never look
        // right.
        const std::string name = Path(std::string(size_t(t + 1) * 7, 'a' + t) + std::to_string(i));
        const char* r = call(name);
        // The yield leaves time for another thread to call between getting the pointer and reading
        // it.
        std::this_thread::yield();
        // Each thread counts only in its own slot of wrong, so the counters need no lock.
        if (common::ansiToUtf8(r) != name + "文件没找到！") ++wrong[size_t(t)];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
}

TEST_F(ExportsTest, SuccessiveCallsWriteIndependentFiles) {
  // Thirty rows first, then two three-row calls: no state from a long table may carry into the
  // next file.
  WriteAnsi(Path("long.price"), PriceFile(30));
  auto first = QuotationArgs(Path("first.pdf"), "02");
  first[0] = Path("long.price");
  ASSERT_EQ(CallWide("getalltypefxbjbPdf", first), "");
  ASSERT_EQ(CallWide("getalltypefxbjbPdf", QuotationArgs(Path("second.pdf"))), "");
  ASSERT_EQ(CallWide("getalltypefxbjbPdf", QuotationArgs(Path("third.pdf"))), "");
  // The three-row file must be one page without row 30, and the two three-row files must match
  // byte for byte apart from the date and identifier.
  EXPECT_EQ(run("qpdf --show-npages " + shellQuote(Path("second.pdf"))).output, "1\n");
  EXPECT_TRUE(Comparable(Path("second.pdf")) == Comparable(Path("third.pdf")));
  EXPECT_EQ(Text(Path("second.pdf")).find("激光打印机30"), std::string::npos);
  ExpectSoundPdf(Path("first.pdf"));
  ExpectSoundPdf(Path("second.pdf"));
}

TEST_F(ExportsTest, NullArgumentsStandForEmptyTexts) {
  Library lib;
  ASSERT_TRUE(lib);
  auto fn = lib.Get<Folioset_Wide7Fn>("getDeviationPdf");
  auto release = lib.Get<Folioset_FreeStringFn>("Folioset_FreeString");
  // With every argument null, the path is taken as empty, so the answer is the message alone with
  // no path in front of it.
  char16_t* result = fn(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(common::utf16ToUtf8(result), "文件没找到！");
  release(result);
  // Releasing a null pointer must be accepted.
  release(nullptr);
  auto ansi = lib.Get<Folioset_Ansi7Fn>("getDeviationPdf_PChar");
  // The 8-bit twin must give the same answer for null arguments.
  EXPECT_EQ(common::ansiToUtf8(ansi(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)), "文件没找到！");
}

TEST_F(ExportsTest, CallsFromSeveralThreadsTakeTurns) {
  Library lib;
  ASSERT_TRUE(lib);
  auto fn = lib.Get<Folioset_Wide7Fn>("getDeviationPdf");
  auto release = lib.Get<Folioset_FreeStringFn>("Folioset_FreeString");
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Four threads call the same open export at once, each with its own output file.
    threads.emplace_back([&, i] {
      auto args = DeviationArgs(Path("t" + std::to_string(i) + ".pdf"));
      std::vector<std::u16string> w;
      for (const auto& a : args) w.push_back(common::utf8ToUtf16(a));
      char16_t* r = fn(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(), w[4].c_str(), w[5].c_str(),
                       w[6].c_str());
      // r is converted before it is released, and null is recorded as "<null>" so the failure
      // shows which thread got it.
      results[i] = r ? common::utf16ToUtf8(r) : "<null>";
      release(r);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    // Every thread must succeed and write a PDF that passes the same checks as a single call.
    EXPECT_EQ(results[i], "") << i;
    ExpectSoundPdf(Path("t" + std::to_string(i) + ".pdf"));
  }
}

}  // namespace
