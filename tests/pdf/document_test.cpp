// The file as the document writes it: header, object numbering and order, information,
// catalog, cross-reference section, trailer; the generation's states and refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <regex>

#include "common/md5.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_page.h"
#include "pdf_test_support.h"
#include "support/testutil.h"

using namespace folioset;
using pdftest::FixedClock;
using pdftest::Message;
using pdftest::QpdfClean;
using pdftest::WritePdf;
using pdftest::XrefOffsets;

namespace {

// Every xref entry must point at "N 0 obj".
void ExpectOffsetsSeek(const std::string& pdf) {
  auto offsets = XrefOffsets(pdf);
  ASSERT_FALSE(offsets.empty());
  for (auto [n, off] : offsets) {
    // Each body must start at its recorded byte offset with its number, generation 0 and CR LF.
    std::string head = std::to_string(n) + " 0 obj\r\n";
    EXPECT_EQ(pdf.compare(static_cast<size_t>(off), head.size(), head), 0) << "object " << n;
  }
}

// Object numbers in the order their bodies appear in the file.
std::vector<int> FileOrder(const std::string& pdf) {
  // Pairs are stored as (offset, number) so the sort orders them by position in the file.
  std::vector<std::pair<long long, int>> v;
  for (auto [n, off] : XrefOffsets(pdf)) v.push_back({off, n});
  std::sort(v.begin(), v.end());
  std::vector<int> out;
  for (auto& p : v) out.push_back(p.second);
  return out;
}

std::string ObjectText(const std::string& pdf, int n) {
  auto offsets = XrefOffsets(pdf);
  // at() throws for a number missing from the cross-reference table.
  size_t p = static_cast<size_t>(offsets.at(n));
  size_t e = pdf.find("endobj\r\n", p);
  // The slice runs from the object's offset to the end of the first following "endobj\r\n"; adding
  // 8 keeps that marker in the slice.
  return pdf.substr(p, e + 8 - p);
}

struct PdfInfo {
  std::map<std::string, std::string> fields;
};

PdfInfo Info(const std::filesystem::path& path) {
  PdfInfo info;
  // stderr is merged into the captured output, so pdfinfo's error lines are parsed too.
  auto r = testutil::run("pdfinfo " + testutil::shellQuote(path.string()) + " 2>&1");
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    // Lines without a colon are skipped; for a repeated key, the later line overwrites the earlier
    // one.
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // For a value made only of spaces, find_first_not_of returns npos and the erase empties the
    // value.
    value.erase(0, value.find_first_not_of(' '));
    info.fields[line.substr(0, colon)] = value;
  }
  return info;
}

}  // namespace

TEST(PdfDocument, EmptyDocumentHasTheFixedLayout) {
  testutil::TempDir dir;
  auto path = dir / "empty.pdf";
  // With no drawing callback, the document holds only its default first page.
  std::string pdf = WritePdf(path, nullptr);

  // The explicit length of 17 covers the 10-byte version line, then '%', four bytes above 127, and
  // CR LF.
  const std::string header("%PDF-1.3\r\n%\xD2\xE5\xD1\xF2\r\n", 17);
  EXPECT_EQ(pdf.substr(0, 17), header);
  ASSERT_GE(pdf.size(), 7u);
  EXPECT_EQ(pdf.substr(pdf.size() - 7), "%%EOF\r\n");
  // Every line ends with CR LF: no bare LF anywhere in this text-only file.
  for (size_t i = 0; i < pdf.size(); ++i) {
    if (pdf[i] == '\n') {
      ASSERT_EQ(pdf[i - 1], '\r') << "at " << i;
    }
  }

  // 1 page tree, 2 page, 3 information, 4 resources, 5 content, 6 catalog.
  EXPECT_EQ(FileOrder(pdf), (std::vector<int>{3, 1, 4, 5, 2, 6}));
  // Size 7 counts the six objects plus the free entry 0.
  EXPECT_NE(pdf.find("trailer\r\n<<\r\n/Size 7\r\n/Root 6 0 R\r\n/Info 3 0 R\r\n/ID [<"), std::string::npos);
  EXPECT_EQ(ObjectText(pdf, 1), "1 0 obj\r\n<</Type /Pages\r\n/Kids [\r\n2 0 R\r\n]\r\n/Count 1\r\n>>\r\nendobj\r\n");
  EXPECT_EQ(ObjectText(pdf, 2),
            "2 0 obj\r\n<</Type /Page\r\n/Parent 1 0 R\r\n/Resources 4 0 R\r\n"
            "/Contents [5 0 R]\r\n/MediaBox [0 0 595 842]\r\n>>\r\nendobj\r\n");
  EXPECT_EQ(ObjectText(pdf, 4), "4 0 obj\r\n<< /ProcSet [/PDF ]\r\n>>\r\nendobj\r\n");
  // Length 6 covers "q\r\nQ\r\n"; the CR LF before endstream is not counted.
  EXPECT_EQ(ObjectText(pdf, 5), "5 0 obj\r\n<</Length 6\r\n>>\r\nstream\r\nq\r\nQ\r\n\r\nendstream\r\nendobj\r\n");
  EXPECT_EQ(ObjectText(pdf, 6),
            "6 0 obj\r\n<</Type /Catalog\r\n /Pages 1 0 R\r\n/PageLayout /SinglePage\r\n"
            "/PageMode /UseNone\r\n>>\r\nendobj\r\n");
  // The creation date comes from the injected fixed clock, so the information object's text is
  // reproducible.
  EXPECT_EQ(ObjectText(pdf, 3), "3 0 obj\r\n<</Creator (Quorvane program)\r\n/CreationDate (D:" +
                                    common::formatCompact(common::toLocal(FixedClock()())) +
                                    ")\r\n/Producer (Quorvane 3.x)\r\n/Author (Windows 9x/NT/2000/XP User)\r\n"
                                    "/Title (No Title)\r\n/Subject (None)\r\n/Keywords (Quorvane)\r\n>>\r\nendobj\r\n");
  ExpectOffsetsSeek(pdf);
  // Cross-reference entries are 20 bytes each; the free entry first.
  size_t xref = pdf.find("\r\nxref\r\n") + 2;
  // 31 bytes: "xref\r\n" (6), "0 7\r\n" (5) and the 20-byte free entry.
  EXPECT_EQ(pdf.substr(xref, 31), "xref\r\n0 7\r\n0000000000 65535 f\r\n");
  // The entries start at xref + 11; seven entries of 20 bytes put the trailer 140 bytes further
  // on.
  EXPECT_EQ(pdf.find("trailer\r\n") - (xref + 11), 7u * 20u);
  size_t sx = pdf.rfind("startxref\r\n");
  // The number after startxref must equal the byte offset of the xref keyword.
  EXPECT_EQ(std::stoull(pdf.substr(sx + 11)), xref);

  std::string report;
  EXPECT_TRUE(QpdfClean(path, &report)) << report;
}

TEST(PdfDocument, PdfinfoShowsVersionSizePagesAndInformation) {
  testutil::TempDir dir;
  auto path = dir / "info.pdf";
  WritePdf(
      path,
      [](TPDFDocument& d) {
        // The document already has one page, so these two calls make three.
        d.AddPage();
        // Page size 1 is what pdfinfo later reports for page 3 as 612 x 792 pts.
        d.AddPage().SetPageSize(1);
      },
      [](TPDFDocument& d) {
        TPDFDocInfo info;
        info.Title = "Quotation table";
        info.Author = "Supplier";
        info.Subject = "Bid";
        info.Keywords = "price";
        info.Creator = "Quenby";
        info.Producer = "not copied";
        info.CreationDate = {2023, 12, 31, 23, 59, 58, 0};
        d.SetDocumentInfo(info);
        d.SetVersion(TPDFVersion::v15);
      });
  PdfInfo info = Info(path);
  EXPECT_EQ(info.fields["PDF version"], "1.5");
  EXPECT_EQ(info.fields["Pages"], "3");
  // Without page options, pdfinfo reports the size of the first page.
  EXPECT_EQ(info.fields["Page size"], "595 x 842 pts (A4)");
  EXPECT_EQ(info.fields["Title"], "Quotation table");
  EXPECT_EQ(info.fields["Author"], "Supplier");
  EXPECT_EQ(info.fields["Subject"], "Bid");
  EXPECT_EQ(info.fields["Keywords"], "price");
  EXPECT_EQ(info.fields["Creator"], "Quenby");
  EXPECT_EQ(info.fields["Producer"], "Quorvane 3.x");
  EXPECT_NE(info.fields["CreationDate"].find("2023"), std::string::npos);
  // -f 3 -l 3 limits pdfinfo's report to the third page.
  auto third = testutil::run("pdfinfo -f 3 -l 3 " + testutil::shellQuote(path.string()));
  EXPECT_NE(third.output.find("612 x 792 pts (letter)"), std::string::npos);
  EXPECT_TRUE(QpdfClean(path));
}

TEST(PdfDocument, FileIdentifierIsTheDigestOfNameAndTime) {
  testutil::TempDir dir;
  auto path = dir / "id.pdf";
  std::string pdf = WritePdf(path, nullptr);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/ID \\[<([0-9a-f]{32})><([0-9a-f]{32})>\\]")));
  // Both elements of the ID array carry the same digest.
  EXPECT_EQ(m[1], m[2]);
  common::LocalTime t = common::toLocal(FixedClock()());
  using namespace std::chrono;
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // c_encoding numbers weekdays with Sunday as 0, matching the order of days[].
  unsigned wd = weekday{sys_days{year{t.year} / t.month / t.day}}.c_encoding();
  char stamp[64];
  // The stamp reads weekday, DD-MM-YYYY, hh:mm:ss and three-digit milliseconds.
  std::snprintf(stamp, sizeof stamp, "%s %02d-%02d-%04d %02d:%02d:%02d.%03d", days[wd], t.day, t.month, t.year, t.hour,
                t.minute, t.second, t.millisecond);
  // The identifier is the MD5 of the path string followed directly by the stamp.
  EXPECT_EQ(m[1].str(), common::Md5DigestToHex(common::Md5OfAnsiString(path.string() + stamp)));

  // Same path, one millisecond later: another identifier.
  TPDFDocument later([] { return FixedClock()() + std::chrono::milliseconds(1); });
  later.SetFileName(path.string());
  later.BeginGeneration();
  later.EndGeneration();
  EXPECT_TRUE(QpdfClean(path));
  std::string pdf2 = testutil::readFile(path);
  std::smatch m2;
  ASSERT_TRUE(std::regex_search(pdf2, m2, std::regex("/ID \\[<([0-9a-f]{32})>")));
  EXPECT_NE(m[1], m2[1]);
}

TEST(PdfDocument, InformationTextsAreEscaped) {
  testutil::TempDir dir;
  std::string pdf = WritePdf(dir / "esc.pdf", nullptr, [](TPDFDocument& d) {
    // Parentheses and the backslash need escaping in a PDF string; CR and LF must appear as the
    // escapes \r and \n.
    d.DocumentInfo().Title = "a(b)\\c\r\nd";
    d.DocumentInfo().Author = "\xD6\xD0\xCE\xC4";  // CP936 bytes pass unchanged
  });
  EXPECT_NE(pdf.find("/Title (a\\(b\\)\\\\c\\r\\nd)\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Author (\xD6\xD0\xCE\xC4)\r\n"), std::string::npos);
  EXPECT_TRUE(QpdfClean(dir / "esc.pdf"));
}

TEST(PdfDocument, CatalogEntries) {
  // Each case sets one catalog option and expects a fragment somewhere after "/Type /Catalog".
  struct Case {
    std::function<void(TPDFDocument&)> setup;
    std::string expected;
  } cases[] = {
      {[](TPDFDocument& d) { d.SetPageLayout(TPageLayout::plTwoColumnLeft); },
       "/PageLayout /TwoColumnLeft\r\n/PageMode /UseNone\r\n"},
      {[](TPDFDocument& d) { d.SetPageLayout(TPageLayout::plOneColumn); }, "/PageLayout /OneColumn\r\n"},
      {[](TPDFDocument& d) { d.SetPageLayout(TPageLayout::plTwoColumnRight); }, "/PageLayout /TwoColumnRight\r\n"},
      {[](TPDFDocument& d) { d.SetViewerPreferences(vpFitWindow); },
       "/PageLayout /SinglePage\r\n/ViewerPreferences <<\r\n/FitWindow true\r\n>>\r\n/PageMode"},
      {[](TPDFDocument& d) {
         // All five flags are set, and the expected text fixes the order in which their entries
         // are written.
         d.SetViewerPreferences(vpHideToolBar | vpHideMenuBar | vpHideWindowUI | vpFitWindow | vpCenterWindow);
       },
       "<<\r\n/HideToolbar true\r\n/HideMenubar true\r\n/HideWindowUI true\r\n/FitWindow "
       "true\r\n/CenterWindow true\r\n>>\r\n"},
      {[](TPDFDocument& d) { d.SetPageMode(TPageMode::pmUseOutlines); }, "/PageMode /UseOutlines\r\n"},
      {[](TPDFDocument& d) { d.SetPageMode(TPageMode::pmUseThumbs); }, "/PageMode /UseThumbs\r\n"},
      {[](TPDFDocument& d) { d.SetPageMode(TPageMode::pmFullScreen); }, "/PageMode /FullScreen\r\n"},
  };
  testutil::TempDir dir;
  for (auto& c : cases) {
    // Each case reuses the same file name and overwrites the previous case's file.
    std::string pdf = WritePdf(dir / "cat.pdf", nullptr, c.setup);
    std::string catalog = pdf.substr(pdf.find("/Type /Catalog"));
    EXPECT_NE(catalog.find(c.expected), std::string::npos) << c.expected;
    EXPECT_TRUE(QpdfClean(dir / "cat.pdf"));
  }
}

TEST(PdfDocument, VersionHeaderAndKeyLength) {
  testutil::TempDir dir;
  std::string pdf = WritePdf(dir / "v.pdf", nullptr, [](TPDFDocument& d) { d.SetVersion(TPDFVersion::v16); });
  EXPECT_EQ(pdf.substr(0, 10), "%PDF-1.6\r\n");
  TPDFDocument d;
  // Choosing a 128-bit key raises the version to 1.4; lowering the version to 1.3 then drops the
  // key length back to 40.
  d.SetProtectionKeyLength(TPDFKeyLength::kl128);
  EXPECT_EQ(d.Version(), TPDFVersion::v14);
  d.SetVersion(TPDFVersion::v13);
  EXPECT_EQ(d.ProtectionKeyLength(), TPDFKeyLength::kl40);
  // The key length alone, with no explicit version, yields the 1.4 header in a written file.
  pdf = WritePdf(dir / "v.pdf", nullptr, [](TPDFDocument& d) { d.SetProtectionKeyLength(TPDFKeyLength::kl128); });
  EXPECT_EQ(pdf.substr(0, 10), "%PDF-1.4\r\n");
}

// Transparency raises the catalog's version of the file that uses it, and of no later file the
// same document object writes.
TEST(PdfDocument, TransparencyRaisesTheVersionOfItsOwnFileOnly) {
  testutil::TempDir dir;
  // One document object writes all four files, so state left behind by an earlier file would show
  // up in a later one.
  TPDFDocument d(FixedClock());
  auto write = [&](const std::filesystem::path& path, bool transparent) {
    d.SetFileName(path.string());
    d.BeginGeneration();
    // The soft mask is 2 by 1 with two bytes of data.
    if (transparent) d.AddSoftMask(2, 1, std::string("\x00\xff", 2));
    d.EndGeneration();
    EXPECT_TRUE(QpdfClean(path));
    return testutil::readFile(path);
  };
  EXPECT_NE(write(dir / "a.pdf", true).find("/Version /1.4"), std::string::npos);
  EXPECT_EQ(write(dir / "b.pdf", false).find("/Version /1.4"), std::string::npos);
  d.SetFileName((dir / "c.pdf").string());
  d.BeginGeneration();
  d.AddSoftMask(2, 1, std::string("\x00\xff", 2));
  // A generation that used transparency but was aborted must not raise the version of the next
  // file either.
  d.AbortGeneration();
  EXPECT_EQ(write(dir / "d.pdf", false).find("/Version /1.4"), std::string::npos);
}

TEST(PdfDocument, DefaultsOfANewDocument) {
  TPDFDocument d(FixedClock());
  EXPECT_FALSE(d.AutoLaunch());
  EXPECT_EQ(d.Compression(), TCompressionType::ctNone);
  EXPECT_EQ(d.JPEGQuality(), 80);
  EXPECT_EQ(d.Resolution(), 72);
  EXPECT_TRUE(d.AutoCreateURL());
  EXPECT_FALSE(d.OnePass());
  EXPECT_EQ(d.Version(), TPDFVersion::v13);
  EXPECT_EQ(d.ProtectionKeyLength(), TPDFKeyLength::kl40);
  EXPECT_TRUE(d.ReDrawEMFFile());
  EXPECT_EQ(d.DocumentInfo().Creator, "Quorvane program");
  EXPECT_EQ(d.DocumentInfo().CreationDate.year, common::toLocal(FixedClock()()).year);
  EXPECT_FALSE(d.Generating());
}

TEST(PdfDocument, RefusalsWhileGeneratingAndWhileIdle) {
  testutil::TempDir dir;
  const std::string inProgress = "Generation PDF file in progress";
  const std::string notActivated = "Generation PDF file not activated";
  {
    TPDFDocument d(FixedClock());
    // Each of these calls is refused while no generation has begun.
    EXPECT_EQ(Message([&] { d.AddPage(); }), notActivated);
    EXPECT_EQ(Message([&] { d.SelectPage(0); }), notActivated);
    EXPECT_EQ(Message([&] { d.EndGeneration(); }), notActivated);
    EXPECT_EQ(Message([&] { d.AbortGeneration(); }), notActivated);
    EXPECT_EQ(Message([&] { d.AddImageFile("x.jpg", 1); }), notActivated);
    EXPECT_EQ(Message([&] { d.CurrentPage(); }), notActivated);
    d.SetOnePass(true);
    // With OnePass on, SelectPage still reports the idle refusal rather than the one-pass refusal.
    EXPECT_EQ(Message([&] { d.SelectPage(0); }), notActivated);  // idle is checked first
  }
  TPDFDocument d(FixedClock());
  d.SetFileName((dir / "a.pdf").string());
  d.BeginGeneration();
  // Each case runs during generation. The "(nothing raised)" cases show that setting a value
  // already in effect is accepted, while changing it is refused.
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"BeginGeneration", [&] { d.BeginGeneration(); }, inProgress},
      {"FileName", [&] { d.SetFileName("other.pdf"); }, inProgress},
      {"OwnerPassword", [&] { d.SetOwnerPassword("x"); }, inProgress},
      {"UserPassword", [&] { d.SetUserPassword("x"); }, inProgress},
      {"ProtectionEnabled", [&] { d.SetProtectionEnabled(true); }, inProgress},
      {"ProtectionOptions", [&] { d.SetProtectionOptions(coPrint); }, inProgress},
      {"OnePass", [&] { d.SetOnePass(true); }, inProgress},
      {"ProtectionKeyLength", [&] { d.SetProtectionKeyLength(TPDFKeyLength::kl128); }, "Cannot change this value"},
      {"EmulateStandardFont", [&] { d.SetEmulateStandardFont(true); }, "Cannot change this value"},
      {"unchanged key length", [&] { d.SetProtectionKeyLength(TPDFKeyLength::kl40); }, "(nothing raised)"},
      {"unchanged emulation", [&] { d.SetEmulateStandardFont(false); }, "(nothing raised)"},
      {"StartObject past the counter",
       [&] {
         // ObjectCount() + 1 is one past the numbers handed out so far.
         int n = d.ObjectCount() + 1;
         d.StartObject(n);
       },
       "Out of range"},
  };
  for (auto& c : cases) EXPECT_EQ(Message(c.call), c.message) << c.name;
  // The refused SetFileName left the name unchanged.
  EXPECT_EQ(d.FileName(), (dir / "a.pdf").string());
  d.EndGeneration();
  EXPECT_TRUE(QpdfClean(dir / "a.pdf"));
}

TEST(PdfDocument, SelectPageDrawsOnAnEarlierPageWithoutReordering) {
  testutil::TempDir dir;
  auto path = dir / "sel.pdf";
  std::string pdf = WritePdf(path, [](TPDFDocument& d) {
    d.CurrentPage().MoveTo(1, 1);
    d.AddPage();
    d.AddPage();
    d.SelectPage(0);
    d.CurrentPage().LineTo(2, 2);
    // With three pages only indexes 0 to 2 exist; the failed selection leaves page 0 current.
    EXPECT_EQ(Message([&] { d.SelectPage(3); }), "List index out of bounds (3)");
    d.CurrentPage().Stroke();  // still the first page
    EXPECT_EQ(&d.CurrentPage(), &d.Page(0));
  });
  EXPECT_NE(pdf.find("/Kids [\r\n2 0 R\r\n3 0 R\r\n4 0 R\r\n]"), std::string::npos);
  // Page 1's content (object 7: after information 5 and resources 6) holds all three.
  EXPECT_EQ(pdftest::StreamOf(pdf, 7), "q\r\n1 841 m\r\n2 840 l\r\nS\r\nQ\r\n\r\n");
  ExpectOffsetsSeek(pdf);
  EXPECT_TRUE(QpdfClean(path));
}

TEST(PdfDocument, OnePassWritesEachPageWhenTheNextIsAdded) {
  testutil::TempDir dir;
  auto path = dir / "one.pdf";
  std::string pdf = WritePdf(
      path,
      [](TPDFDocument& d) {
        d.CurrentPage().MoveTo(0, 0);
        d.AddPage();
        // In one-pass mode, going back to an earlier page is refused.
        EXPECT_EQ(Message([&] { d.SelectPage(0); }), "Cannot change page in one pass mode");
        d.AddPage();
      },
      [](TPDFDocument& d) { d.SetOnePass(true); });
  // Pages are objects 2, 5 and 8; each is written, after its resources and content, when
  // the next page is added, the last one as the generation ends; then the information.
  EXPECT_EQ(FileOrder(pdf), (std::vector<int>{3, 4, 2, 6, 7, 5, 9, 10, 8, 11, 1, 12}));
  // Kids still lists all three pages in the order they were added.
  EXPECT_NE(pdf.find("/Kids [\r\n2 0 R\r\n5 0 R\r\n8 0 R\r\n]"), std::string::npos);
  ExpectOffsetsSeek(pdf);
  EXPECT_TRUE(QpdfClean(path));
  EXPECT_EQ(Info(path).fields["Pages"], "3");
}

TEST(PdfDocument, FlateCompressedContent) {
  testutil::TempDir dir;
  auto path = dir / "flate.pdf";
  std::string pdf = WritePdf(
      path,
      [](TPDFDocument& d) {
        // 50 rectangles; the first gives "0 742 100 100 re", because its top edge at y = 100 maps
        // to 842 - 100 = 742.
        for (int i = 0; i < 50; ++i) d.CurrentPage().Rectangle(i, i, 100 + i, 100 + i);
        d.CurrentPage().Stroke();
      },
      [](TPDFDocument& d) { d.SetCompression(TCompressionType::ctFlate); });
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(pdf, m, std::regex("5 0 obj\r\n<</Length (\\d+)\r\n/Filter /FlateDecode\r\n>>\r\nstream\r\n")));
  // Stream data starts right after "stream\r\n" and runs for the Length bytes, after which CR LF
  // and endstream must follow.
  size_t start = static_cast<size_t>(m.position(0) + m.length(0));
  size_t len = std::stoul(m[1]);
  EXPECT_EQ(pdf.substr(start + len, 11), "\r\nendstream");
  // The 100,000-byte buffer bounds the inflated size; uncompress shrinks outLen to the real
  // length.
  std::string out(100000, '\0');
  uLongf outLen = out.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen,
                       reinterpret_cast<const Bytef*>(pdf.data() + start), len),
            Z_OK);
  out.resize(outLen);
  EXPECT_EQ(out.substr(0, 20), "q\r\n0 742 100 100 re\r");
  EXPECT_EQ(out.substr(out.size() - 8), "\r\nS\r\nQ\r\n");
  EXPECT_TRUE(QpdfClean(path));
}

TEST(PdfDocument, AbortDeletesTheFileAndTheDocumentCanStartAgain) {
  testutil::TempDir dir;
  auto path = dir / "abort.pdf";
  // A file already stands at the name; after the abort the name is gone, not restored.
  testutil::writeFile(path, "old");
  TPDFDocument d(FixedClock());
  d.SetFileName(path.string());
  d.BeginGeneration();
  d.AbortGeneration();
  EXPECT_TRUE(d.Aborted());
  EXPECT_FALSE(d.Generating());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // Beginning again clears the aborted state.
  d.BeginGeneration();
  EXPECT_FALSE(d.Aborted());
  d.EndGeneration();
  EXPECT_TRUE(QpdfClean(path));
}

namespace {
struct FailingAction : TPDFAction {
  // Throwing from Save makes EndGeneration fail partway through writing.
  void Save(TPDFDocument&) override { throw TPDFException("font program unreadable"); }
};
}  // namespace

TEST(PdfDocument, AFailureWhileEndingLeavesNoFileAndReachesTheCaller) {
  testutil::TempDir dir;
  auto path = dir / "fail.pdf";
  TPDFDocument d(FixedClock());
  d.SetFileName(path.string());
  d.BeginGeneration();
  d.RegisterAction(std::make_unique<FailingAction>());
  // The action's message reaches the caller unchanged; the document ends up aborted with no file
  // left.
  EXPECT_EQ(Message([&] { d.EndGeneration(); }), "font program unreadable");
  EXPECT_FALSE(d.Generating());
  EXPECT_TRUE(d.Aborted());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  d.BeginGeneration();
  d.EndGeneration();
  EXPECT_TRUE(QpdfClean(path));
}

TEST(PdfDocument, AFolderOfTheFileNameIsRefusedAndKept) {
  testutil::TempDir dir;
  auto folder = dir / "out.pdf";
  std::filesystem::create_directory(folder);
  TPDFDocument d(FixedClock());
  d.SetFileName(folder.string());
  EXPECT_EQ(Message([&] { d.BeginGeneration(); }),
            "Cannot create file \"" + folder.string() + "\". Something other than a regular file stands there");
  EXPECT_FALSE(d.Generating());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // The folder is the only entry, so no temporary file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no leftovers
}

// What stands at the name is looked at again when the finished file is renamed there: a pipe
// put there while the document was written stays, and the document is abandoned.
TEST(PdfDocument, APipePutAtTheNameWhileWritingIsKept) {
  // Both cases are run: no earlier file at the name, and an earlier file that is then removed.
  for (bool nameTaken : {false, true}) {
    testutil::TempDir dir;
    auto path = dir / "out.pdf";
    if (nameTaken) testutil::writeFile(path, "old");
    TPDFDocument d(FixedClock());
    d.SetFileName(path.string());
    d.BeginGeneration();
    std::filesystem::remove(path);
    // The FIFO is created after generation began, so it is only seen at EndGeneration.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(Message([&] { d.EndGeneration(); }),
              "Cannot create file \"" + path.string() + "\". Something other than a regular file stands there")
        << nameTaken;
    EXPECT_TRUE(d.Aborted());
    // symlink_status inspects the entry itself, which must still be the FIFO.
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::fifo) << nameTaken;
    // The FIFO is the only entry left: no temporary file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << nameTaken;
  }
}

TEST(PdfDocument, UncreatableFileLeavesTheDocumentIdle) {
  testutil::TempDir dir;
  TPDFDocument d(FixedClock());
  // The parent folder does not exist, so the file cannot be created.
  d.SetFileName((dir / "missing" / "x.pdf").string());
  std::string msg = Message([&] { d.BeginGeneration(); });
  // rfind at position 0 tests only the start of the message; the rest of the text is left
  // unchecked.
  EXPECT_EQ(msg.rfind("Cannot create file \"" + (dir / "missing" / "x.pdf").string() + "\".", 0), 0u) << msg;
  EXPECT_FALSE(d.Generating());
  d.SetFileName((dir / "x.pdf").string());  // idle again: allowed
  EXPECT_FALSE(d.Generating());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PdfDocument, AFileNameNearTheLengthLimitIsWritten) {
  testutil::TempDir dir;
  std::string name;
  // Each character is 3 UTF-8 bytes: 83 × 3 = 249, and 253 with ".pdf" added.
  for (int i = 0; i < 83; ++i) name += "报";  // 249 bytes
  auto path = dir / (name + ".pdf");
  WritePdf(path, nullptr);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PdfDocument, DestroyedWhileGeneratingLeavesNoPartialFile) {
  testutil::TempDir dir;
  {
    // The document is destroyed at the closing brace while still generating.
    TPDFDocument d(FixedClock());
    d.SetFileName((dir / "gone.pdf").string());
    d.BeginGeneration();
    d.AddPage();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PdfDocument, PreviousFileStaysUntilTheNewOneIsComplete) {
  testutil::TempDir dir;
  auto path = dir / "keep.pdf";
  testutil::writeFile(path, "previous");
  TPDFDocument d(FixedClock());
  d.SetFileName(path.string());
  d.BeginGeneration();
  // During generation the earlier content is untouched; it is replaced only when EndGeneration
  // completes.
  EXPECT_EQ(testutil::readFile(path), "previous");
  d.EndGeneration();
  EXPECT_EQ(testutil::readFile(path).substr(0, 8), "%PDF-1.3");
  EXPECT_TRUE(QpdfClean(path));
}

TEST(PdfDocument, ManyPagesAndJavaScriptStayConsistent) {
  testutil::TempDir dir;
  auto path = dir / "many.pdf";
  std::string pdf = WritePdf(path, [](TPDFDocument& d) {
    d.JSFunctions().Add("sum", "a,b", "return a+b;");
    // The quotes and parentheses in this body must come out escaped in the /JS string checked
    // below.
    d.JSFunctions().Add("hello", "", "app.alert(\"(hi)\");");
    for (int i = 1; i < 150; ++i) {
      // Page sizes cycle through 1 to 19 via 1 + i % 19.
      d.AddPage().SetPageSize(1 + i % 19);
      d.CurrentPage().Rectangle(10, 10, 20 + i, 20 + i);
      d.CurrentPage().Stroke();
    }
  });
  ExpectOffsetsSeek(pdf);
  std::string report;
  EXPECT_TRUE(QpdfClean(path, &report)) << report;
  // The first page plus the 149 added in the loop makes 150.
  EXPECT_EQ(Info(path).fields["Pages"], "150");
  EXPECT_EQ(Info(path).fields["JavaScript"], "yes");
  EXPECT_NE(pdf.find("/S /JavaScript /JS (function hello\\(\\){app.alert\\(\"\\(hi\\)\"\\);}) \r\n"),
            std::string::npos);
}

TEST(PdfDocument, ResolutionScalesPageUnits) {
  testutil::TempDir dir;
  WritePdf(
      dir / "r.pdf",
      [](TPDFDocument& d) {
        // At resolution 144, page units are halved points, so 595 × 2 = 1190 and 842 × 2 = 1684.
        EXPECT_EQ(d.CurrentPage().Width(), 1190);
        EXPECT_EQ(d.CurrentPage().Height(), 1684);
        d.CurrentPage().MoveTo(10, 20);
        // (10, 20) becomes x = 10 / 2 = 5 and y = (1684 - 20) / 2 = 832.
        EXPECT_EQ(d.CurrentPage().Content().back(), "5 832 m");
      },
      [](TPDFDocument& d) { d.SetResolution(144); });
}
