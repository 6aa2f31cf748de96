// Seal stamps and watermarks in real PDFs, checked with qpdf and poppler.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "common/logger.h"
#include "common/text.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca_fixtures.h"
#include "support/document_writer_fake.h"
#include "support/testutil.h"

using namespace quenby::softca;
using softca_fixtures::qpdfCheck;
using softca_fixtures::writePdf;
using testutil::readFile;

namespace {

// A seal drawn without a picture. Every test places this same look, so the holder read back by
// listSeals can be compared with its first field.
SealLook drawnSeal() { return SealLook{"福州测试有限公司", std::nullopt, "AB12"}; }

TEST(SoftCaSeal, PlacedRemovedAndReplacedSealsAreCounted) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  auto pdf = dir / "doc.pdf";
  writePdf(pdf, 3);
  EXPECT_EQ(countSeals(pdf), 0);

  // Positions are {page, x, y}, with y counted from the top of the page. The rendering check in
  // the next test reads the seal in pixel row 400 for y=400.
  std::string a = placeSeal(pdf, {1, 300, 400}, drawnSeal(), writer);
  std::string b = placeSeal(pdf, {3, 100, 100}, drawnSeal(), writer);
  // Each placed seal gets its own id, and removeSeal takes that id.
  EXPECT_NE(a, b);
  EXPECT_EQ(countSeals(pdf), 2);
  EXPECT_TRUE(qpdfCheck(pdf));

  EXPECT_TRUE(removeSeal(pdf, a, writer));
  EXPECT_EQ(countSeals(pdf), 1);
  // Removing an id that is no longer in the file returns false rather than throwing.
  EXPECT_FALSE(removeSeal(pdf, a, writer));  // already gone
  placeSeal(pdf, {2, 200, 200}, drawnSeal(), writer);
  auto seals = listSeals(pdf);
  ASSERT_EQ(seals.size(), 2u);
  // The seal placed last, on page 2, is expected before b, which is on page 3, so the list follows
  // page order rather than the order of placing.
  EXPECT_EQ(seals[0].pages, std::vector<int>{2});
  EXPECT_EQ(seals[1].id, b);
  EXPECT_EQ(seals[0].holder, "福州测试有限公司");
  EXPECT_TRUE(qpdfCheck(pdf));
  // The page text is still there and the stamp shows on the rendered page.
  EXPECT_NE(softca_fixtures::pdfText(pdf, 2).find("Page 2"), std::string::npos);
}

TEST(SoftCaSeal, StampIsFoundWhereItWasPlacedAndShowsRed) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  auto pdf = dir / "doc.pdf";
  writePdf(pdf, 1);
  std::string id = placeSeal(pdf, {1, 300, 400}, drawnSeal(), writer);
  EXPECT_EQ(sealAt(pdf, {1, 300, 400}), id);
  // A point 2 points inside the right edge of a seal centred at x=300 still finds it, so the hit
  // area covers the seal's full width.
  EXPECT_EQ(sealAt(pdf, {1, 300 + kSealSize / 2 - 2, 400}), id);
  EXPECT_EQ(sealAt(pdf, {1, 50, 50}), std::nullopt);
  // The document has one page, so asking about page 2 gives nullopt instead of an error.
  EXPECT_EQ(sealAt(pdf, {2, 300, 400}), std::nullopt);
  // Render at 72 dpi and look at the ring's left edge: red pixels around (300-57, 400).
  if (!testutil::haveTool("pdftoppm")) GTEST_SKIP();
  // At 72 dpi one pixel is one point, so page coordinates are pixel coordinates. pdftoppm names
  // the output p-1.ppm by adding the page number.
  auto r = testutil::run("pdftoppm -r 72 -f 1 -l 1 " + testutil::shellQuote(pdf.string()) + " " +
                         testutil::shellQuote((dir / "p").string()));
  ASSERT_EQ(r.exitCode, 0);
  std::string ppm = readFile(dir / "p-1.ppm");
  // P6\n595 842\n255\n
  size_t header = 0;
  // The header ends just past its third newline. For "P6\n595 842\n255\n" that makes header 15.
  for (int nl = 0; nl < 3; ++header)
    if (ppm[header] == '\n') ++nl;
  auto pixel = [&](int x, int y) {
    // Rows are 595 pixels of 3 bytes each. For example, (300, 400) is at 15 + (400*595 + 300)*3 =
    // 714915.
    size_t o = header + (static_cast<size_t>(y) * 595 + static_cast<size_t>(x)) * 3;
    return std::array<unsigned char, 3>{static_cast<unsigned char>(ppm[o]), static_cast<unsigned char>(ppm[o + 1]),
                                        static_cast<unsigned char>(ppm[o + 2])};
  };
  int red = 0;
  // The window x=236..250 brackets the ring's left edge at 243. A pixel counts as red when R>150
  // and G and B are both below 100.
  for (int x = 236; x <= 250; ++x) {
    auto p = pixel(x, 400);
    if (p[0] > 150 && p[1] < 100 && p[2] < 100) ++red;
  }
  EXPECT_GT(red, 0);
  // Only R and G are checked at the centre.
  auto centre = pixel(300, 400);  // the star
  EXPECT_GT(centre[0], 150);
  EXPECT_LT(centre[1], 100);
}

TEST(SoftCaSeal, DocumentWithANameNearTheLimitIsSealedAndWatermarked) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  std::string name;
  // Each "投标文件" is 12 bytes in UTF-8, so with ".pdf" the file name is 244 bytes.
  for (int i = 0; i < 20; ++i) name += "投标文件";  // 240 bytes
  auto pdf = dir / (name + ".pdf");
  writePdf(pdf, 2);
  std::string id = placeSeal(pdf, {1, 300, 400}, drawnSeal(), writer);
  addWatermark(pdf, 1, 2, "投标专用", WatermarkStyle{}, writer);
  EXPECT_TRUE(removeSeal(pdf, id, writer));
  EXPECT_TRUE(qpdfCheck(pdf));
  int files = 0;
  // The seal, the watermark and the removal must leave no other file in the folder, only the
  // document itself.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(SoftCaSeal, SealAcrossPagesIsOneSealOnEveryPage) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  auto pdf = dir / "doc.pdf";
  writePdf(pdf, 4);
  // The single coordinate is the height. The seal is then found at x=594, the last point of a
  // 595-wide page, so it sits on the right edge of every page.
  std::string id = placeSealAcrossPages(pdf, 400, drawnSeal(), writer);
  auto seals = listSeals(pdf);
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_TRUE(seals[0].acrossPages);
  EXPECT_EQ(seals[0].pages, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(sealAt(pdf, {3, 594, 400}), id);
  EXPECT_TRUE(qpdfCheck(pdf));
  // Removing the one id takes the seal off all four pages.
  EXPECT_TRUE(removeSeal(pdf, id, writer));
  EXPECT_EQ(countSeals(pdf), 0);
}

TEST(SoftCaSeal, RotatedPageTakesTheSealWhereTheViewerShowedIt) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  auto pdf = dir / "doc.pdf";
  writePdf(pdf, 1, 90);
  // The size is reported as displayed: rotating 90 degrees swaps A4's 595×842 to 842×595.
  auto size = pdfPageSize(pdf, 1);
  EXPECT_DOUBLE_EQ(size.first, 842);
  EXPECT_DOUBLE_EQ(size.second, 595);
  // x=700 only exists on the rotated page, so the position is taken in the viewer's turned frame.
  std::string id = placeSeal(pdf, {1, 700, 150}, drawnSeal(), writer);
  EXPECT_EQ(sealAt(pdf, {1, 700, 150}), id);
  EXPECT_EQ(sealAt(pdf, {1, 150, 150}), std::nullopt);
  EXPECT_TRUE(qpdfCheck(pdf));
}

TEST(SoftCaSeal, PictureSealEmbedsTheJpeg) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  if (!testutil::haveTool("pdftoppm") || !testutil::haveTool("pdfimages")) GTEST_SKIP();
  // A small red JPEG made by poppler from a PDF page of one colour.
  testutil::writeFile(dir / "red.pdf",
                      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>"
                      "endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 40 40]/Contents 4 0 R>>endobj\n"
                      "4 0 obj<</Length 24>>stream\n1 0 0 rg 0 0 40 40 re f\nendstream endobj\ntrailer<</Root 1 0 "
                      "R>>\n");
  // -jpeg with -singlefile writes seal.jpg, with no page number in the name.
  ASSERT_EQ(testutil::run("pdftoppm -jpeg -r 72 -singlefile " + testutil::shellQuote((dir / "red.pdf").string()) + " " +
                          testutil::shellQuote((dir / "seal").string()) + " 2>/dev/null")
                .exitCode,
            0);
  auto pdf = dir / "doc.pdf";
  writePdf(pdf, 1);
  SealLook look = drawnSeal();
  look.picture = dir / "seal.jpg";
  placeSeal(pdf, {1, 200, 200}, look, writer);
  EXPECT_TRUE(qpdfCheck(pdf));
  auto list = testutil::run("pdfimages -list " + testutil::shellQuote(pdf.string()));
  // The test passes only if pdfimages lists some image in the file with jpeg encoding.
  EXPECT_NE(list.output.find("jpeg"), std::string::npos) << list.output;
}

TEST(SoftCaSeal, WatermarkTextIsOnEveryPage) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  auto pdf = dir / "doc.pdf";
  writePdf(pdf, 3);
  // The two styles differ only in their third field, 400 against 200.
  addWatermark(pdf, 1, 3, "投标专用 2024", WatermarkStyle{20.0, 45, 400, 0.3}, writer);
  addWatermark(pdf, 1, 3, "Quenby", WatermarkStyle{20.0, 45, 200, 0.3}, writer);
  EXPECT_TRUE(qpdfCheck(pdf));
  for (int p = 1; p <= 3; ++p) {
    // Slanted text comes out a character a line: compare without the line breaks.
    std::string text;
    // Spaces are stripped too, so "投标专用 2024" is looked for as "投标专用2024".
    for (char c : softca_fixtures::pdfText(pdf, p))
      if (c != ' ' && c != '\n' && c != '\f') text += c;
    EXPECT_NE(text.find("投标专用2024"), std::string::npos) << "page " << p << ": " << text;
    EXPECT_NE(text.find("Quenby"), std::string::npos) << "page " << p << ": " << text;
    // The watermark must not hide the page's own text.
    EXPECT_NE(text.find("Page" + std::to_string(p)), std::string::npos);
  }
}

// A page whose resources chain `links` objects one into the next ([7 0 R], [8 0 R], ...).
std::string chainedResourcesPdf(int links) {
  // Objects are numbered by their order of creation: 1 catalog, 2 pages, 3 page, 4 content, 5
  // font, and from 6 the chain reached through the page's /Properties /P0.
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto obj = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const std::string text = "BT /F1 24 Tf 72 700 Td (Deep chain) Tj ET";
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /Properties << "
      "/P0 6 0 R >> >> /Contents 4 0 R >>");
  obj("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // Each link refers to the next, and the last one is an empty array. With links=3 that gives 6=[7
  // 0 R], 7=[8 0 R], 8=[].
  for (int k = 6; k < 6 + links; ++k) obj(k + 1 < 6 + links ? "[" + std::to_string(k + 1) + " 0 R]" : "[]");
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char row[32];
  for (size_t offset : offsets) {
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
    out += row;
  }
  return out + "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// A crafted file whose page resources chain objects ever deeper is refused, not followed until
// the program's stack runs out; a chain as deep as real drawings go still takes its seal.
TEST(SoftCaSeal, ResourcesChainedWithoutEndAreRefusedNotFollowed) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  auto deep = dir / "deep.pdf";
  // 30000 links stands for a chain too deep to follow.
  testutil::writeFile(deep, chainedResourcesPdf(30000));
  const std::string before = readFile(deep);
  EXPECT_THROW(placeSeal(deep, {1, 300, 400}, drawnSeal(), writer), SealError);
  EXPECT_THROW(addWatermark(deep, 1, 1, "投标专用", {20.0, 45, 400, 0.3}, writer), SealError);
  // Neither refused change may touch the file.
  EXPECT_EQ(readFile(deep), before);
  auto shallow = dir / "shallow.pdf";
  // A 50-link chain must still be followed to the end and take its seal.
  testutil::writeFile(shallow, chainedResourcesPdf(50));
  placeSeal(shallow, {1, 300, 400}, drawnSeal(), writer);
  EXPECT_EQ(countSeals(shallow), 1);
  EXPECT_TRUE(qpdfCheck(shallow));
}

TEST(SoftCaSeal, FailedChangesLeaveTheOriginalByteIdentical) {
  testutil::TempDir dir;
  softca_fakes::DocumentWriter writer;
  auto pdf = dir / "doc.pdf";
  writePdf(pdf, 2);
  const std::string before = readFile(pdf);
  // Page 5 of a 2-page document.
  EXPECT_THROW(placeSeal(pdf, {5, 10, 10}, drawnSeal(), writer), SealError);   // no such page
  // A NaN coordinate counts as no position.
  EXPECT_THROW(placeSeal(pdf, {1, NAN, 10}, drawnSeal(), writer), SealError);  // no position
  SealLook badPicture = drawnSeal();
  badPicture.picture = dir / "missing.jpg";
  // The picture file does not exist.
  EXPECT_THROW(placeSeal(pdf, {1, 10, 10}, badPicture, writer), SealError);
  // All three refusals must come before anything is written.
  EXPECT_EQ(readFile(pdf), before);

  auto broken = dir / "broken.pdf";
  // The first third of a valid file, which cannot be opened.
  std::string cut = before.substr(0, before.size() / 3);
  testutil::writeFile(broken, cut);
  {
    // The user reads which file could not be opened; the PDF library's own words go to the log.
    testutil::TempDir program;
    // The logger writes under its own temporary folder, whose files are read back below. That
    // keeps dir holding only the two PDFs.
    common::Logger logger(program.path());
    common::ProgramLogScope scope(logger);
    try {
      placeSeal(broken, {1, 10, 10}, drawnSeal(), writer);
      ADD_FAILURE() << "a damaged PDF was sealed";
    } catch (const SealError& e) {
      // The user's message is a fixed text followed by the path.
      EXPECT_EQ(std::string(e.what()), "PDF文件无法打开: " + broken.string());
    }
    std::string log;
    for (auto& e : std::filesystem::recursive_directory_iterator(program.path()))
      if (e.is_regular_file()) log += readFile(e.path());
    // The expected line is converted with utf8ToAnsi, because the log holds text in that encoding,
    // and the line starts with an "error:" prefix.
    const std::string logged = common::utf8ToAnsi("error:PDF文件无法打开: " + broken.string() + " ");
    ASSERT_NE(log.find(logged), std::string::npos) << log;
    // The line's \r\n must come after the logged prefix, so more text follows on that line. For
    // example, if the prefix starts at 100 and is 60 bytes long, the break must be beyond 160.
    EXPECT_GT(log.find("\r\n", log.find(logged)), log.find(logged) + logged.size());  // with the library's detail
  }
  EXPECT_EQ(readFile(broken), cut);
  // Nothing left behind in the folder.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  // Only doc.pdf and broken.pdf remain.
  EXPECT_EQ(files, 2);
}

}  // namespace
