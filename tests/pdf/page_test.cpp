// Page content operators, geometry, the page writer, and rendered shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "pdf/pdf_image.h"
#include "pdf/pdf_page.h"
#include "pdf_test_support.h"
#include "support/testutil.h"

using namespace folioset;
using pdftest::Message;
using pdftest::Raster;
using pdftest::Render;
using Lines = std::vector<std::string>;

namespace {

// The content lines a drawing leaves on a fresh page (after the page's opening "q").
Lines Draw(const std::function<void(TPDFPage&)>& draw, int resolution = 72) {
  // The drawing runs on an open page, its lines are copied, and then generation is aborted so no
  // PDF is written.
  testutil::TempDir dir;
  TPDFDocument doc(pdftest::FixedClock());
  doc.SetFileName((dir / "x.pdf").string());
  doc.SetResolution(resolution);
  doc.BeginGeneration();
  draw(doc.CurrentPage());
  // The content is copied before AbortGeneration discards the document.
  Lines lines = doc.CurrentPage().Content();
  doc.AbortGeneration();
  EXPECT_FALSE(lines.empty());
  // The guard keeps an empty result to a reported failure instead of erasing from an empty vector.
  if (!lines.empty()) {
    EXPECT_EQ(lines.front(), "q");
    lines.erase(lines.begin());
  }
  return lines;
}

}  // namespace

// Coordinates are given downward from the top and written upward from the bottom of the 842-point
// page, so y 20 becomes 842 - 20 = 822. At resolution 144 every value is halved first, so (10, 20)
// becomes 5 and 842 - 10 = 832. Rectangles are normalised: the corners (100, 100) and (50, 50)
// give x 50, width and height 50, and a lower y of 842 - 100 = 742.
TEST(PdfPage, ContentStreamCases) {
  // Line widths scale as well, so 3 at 144 gives 1.5 w, and each call writes the width again even
  // when it is unchanged. Colours keep up to four decimals, so 0.123456 gives 0.1235. SetGray sets
  // both fill and stroke. Because of the page's own q, a restore at depth 1 writes nothing.
  struct Case {
    const char* name;
    // Clip writes W only while a path is open. A dash pattern is written only when its text
    // differs from the current one, so "[] 0" matches the start and "[ ] 0" does not. Path
    // operators and GStateSave close an open text object with ET first, while colour operators
    // stay inside it.
    std::function<void(TPDFPage&)> draw;
    Lines expected;
    int resolution = 72;
  } cases[] = {
      // clang-format off
      {"nothing drawn", [](TPDFPage&) {}, {}},
      {"move, line, stroke", [](TPDFPage& p) { p.MoveTo(10, 20); p.LineTo(110, 20); p.Stroke(); },
       {"10 822 m", "110 822 l", "S"}},
      {"at resolution 144", [](TPDFPage& p) { p.MoveTo(10, 20); p.LineTo(110, 20); },
       {"5 832 m", "55 832 l"}, 144},
      {"rectangle with corners swapped", [](TPDFPage& p) { p.Rectangle(100, 100, 50, 50); },
       {"50 742 50 50 re"}},
      {"rectangle at resolution 144", [](TPDFPage& p) { p.Rectangle(0, 0, 144, 72); },
       {"0 806 72 36 re"}, 144},
      {"curve", [](TPDFPage& p) { p.Curveto(0, 0, 10.5, 20, 30, 842); },
       {"0 842 10.5 822 30 0 c"}},
      {"painting operators",
       [](TPDFPage& p) { p.ClosePath(); p.Fill(); p.EoFill(); p.FillAndStroke(); p.EoFillAndStroke(); p.NewPath(); },
       {"h", "f", "f*", "B", "B*", "n"}},
      {"clip only on an open path",
       [](TPDFPage& p) { p.Clip(); p.Rectangle(0, 0, 10, 10); p.Clip(); p.NewPath(); p.Clip(); },
       {"0 832 10 10 re", "W", "n"}},
      {"line width every time, scaled",
       [](TPDFPage& p) { p.SetLineWidth(1); p.SetLineWidth(1); }, {"1 w", "1 w"}},
      {"line width at 144", [](TPDFPage& p) { p.SetLineWidth(3); }, {"1.5 w"}, 144},
      {"dash: the initial pattern writes nothing", [](TPDFPage& p) { p.SetDash("[] 0"); p.NoDash(); }, {}},
      {"dash: only changes are written",
       [](TPDFPage& p) { p.SetDash("[ ] 0"); p.SetDash("[ ] 0"); p.SetDash("[3 2] 1"); p.NoDash(); },
       {"[ ] 0 d", "[3 2] 1 d", "[] 0 d"}},
      {"cap and join", [](TPDFPage& p) { p.SetLineCap(1); p.SetLineJoin(2); }, {"1 J", "2 j"}},
      {"gray", [](TPDFPage& p) { p.SetGray(0.5); p.SetGrayFill(0); p.SetGrayStroke(1); },
       {"0.5 g", "0.5 G", "0 g", "1 G"}},
      {"rgb", [](TPDFPage& p) { p.SetRGBFill(1, 0, 0.25); p.SetRGBStroke(0.123456, 1, 0); },
       {"1 0 0.25 rg", "0.1235 1 0 RG"}},
      {"save and restore; restore at depth 1 writes nothing",
       [](TPDFPage& p) { p.GStateRestore(); p.GStateSave(); p.GStateSave(); p.GStateRestore(); p.GStateRestore(); p.GStateRestore(); },
       {"q", "q", "Q", "Q"}},
      {"matrices", [](TPDFPage& p) { p.Concat(1, 0, 0, 1, 10.5, -3); p.Translate(2, 3); p.Rotate(90); },
       {"1 0 0 1 10.5 -3 cm", "1 0 0 1 2 3 cm", "0 1 -1 0 0 0 cm"}},
      {"path operators end a text object, colours do not",
       [](TPDFPage& p) { p.BeginText(); p.SetGray(0); p.MoveTo(0, 0); p.BeginText(); p.GStateSave(); },
       {"BT", "0 g", "0 G", "ET", "0 842 m", "BT", "ET", "q"}},
      {"image of width 0 with a bad index", [](TPDFPage& p) { p.DrawImage(99, 0, 0, 0, 10); }, {}},
      {"ellipse",
       [](TPDFPage& p) { p.Ellipse(100, 100, 200, 150); },
       {"200 717 m", "200 703.1929 177.6142 692 150 692 c", "122.3858 692 100 703.1929 100 717 c",
        "100 730.8071 122.3858 742 150 742 c", "177.6142 742 200 730.8071 200 717 c"}},
      {"round rectangle",
       [](TPDFPage& p) { p.RoundRect(10, 10, 110, 60, 20, 10); },
       {"20 832 m", "100 832 l", "105.5228 832 110 829.7614 110 827 c", "110 787 l",
        "110 784.2386 105.5228 782 100 782 c", "20 782 l", "14.4772 782 10 784.2386 10 787 c",
        "10 827 l", "10 829.7614 14.4772 832 20 832 c", "h"}},
      {"arc of equal angles: a move and a line to the same point",
       [](TPDFPage& p) { p.ArcAngles(100, 100, 201, 201, 30, 30); },
       {"193.8013 716.5 m", "193.8013 716.5 l"}},
      // clang-format on
  };
  // For the ellipse box (100, 100)-(200, 150) the centre y is 842 - 125 = 717 and the vertical
  // radius is 25, so the first control point sits at 717 - 25 x 0.55228 = 703.1929. In the round
  // rectangle, the corner size of 20 x 10 gives radii 10 and 5: the top edge starts at x 20 and
  // the first corner ends at y 832 - 5 = 827. The equal-angle arc point is 150.5 + 50 cos 30 =
  // 193.8013 and 691.5 + 50 sin 30 = 716.5.
  for (const Case& c : cases) EXPECT_EQ(Draw(c.draw, c.resolution), c.expected) << c.name;
}

TEST(PdfPage, ArcsRunFromTheEndAngleToTheBeginAngle) {
  // ArcAngles returns the path's first point in the caller's top-down coordinates.
  TPDFPoint first;
  Lines lines = Draw([&](TPDFPage& p) { first = p.ArcAngles(100, 100, 201, 201, 0, 90); });
  // Box 101 wide: radius 50 around (150.5, 691.5) in PDF units; the path starts at the top
  // (90 degrees) and ends at 3 o'clock (0 degrees).
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "150.4999 741.4999 m");
  // Only the curve's final point is compared. The slice starts eight characters before the last
  // space ahead of the closing " c", which covers the end point's x and y.
  EXPECT_EQ(lines[1].substr(lines[1].rfind(' ', lines[1].size() - 3) - 8), "200.4999 691.4999 c");
  EXPECT_EQ(lines[2], "200.5 691.5 l");  // the zero remainder of a whole quarter
  // The returned point is the start of the path converted back: 842 - 741.4999 = 100.5001.
  EXPECT_NEAR(first.X, 150.4999, 1e-9);
  EXPECT_NEAR(first.Y, 100.5001, 1e-9);

  // Equal rays: a full ellipse of four quarter curves.
  lines = Draw([](TPDFPage& p) { p.Arc(100, 100, 201, 201, 300, 150.5, 300, 150.5); });
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "200.4999 691.4999 m");
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(lines[i].back(), 'c');
  EXPECT_EQ(lines[5], "200.5 691.5 l");

  // Pie: the arc, a line to the centre, back to the first point, and the centre again.
  lines = Draw([](TPDFPage& p) { p.Pie(100, 100, 201, 201, 300, 150.5, 150.5, 0); });
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "150.4999 741.4999 m");
  EXPECT_EQ(lines[3], "150.5 691.5 l");
  EXPECT_EQ(lines[4], "150.4999 741.4999 m");
  EXPECT_EQ(lines[5], "150.5 691.5 l");
}

TEST(PdfPage, PageSizesOrientationAndRotation) {
  // The table is indexed by size code minus 1, for the codes 1 to 19 that the loop below sets;
  // code 2 gives 595 x 842.
  const std::pair<int, int> sizes[] = {{612, 792}, {595, 842},  {842, 1190}, {612, 1008}, {516, 728},
                                       {459, 649}, {595, 792},  {728, 1031}, {419, 595},  {612, 936},
                                       {522, 756}, {728, 1031}, {499, 708},  {323, 459},  {312, 623},
                                       {279, 540}, {279, 639},  {297, 684},  {324, 747}};
  testutil::TempDir dir;
  auto path = dir / "sizes.pdf";
  std::string pdf = pdftest::WritePdf(path, [&](TPDFDocument& d) {
    for (int code = 1; code <= 19; ++code) {
      // Code 1 reuses the page the document starts with, so page n of the file has size code n.
      TPDFPage& p = code == 1 ? d.CurrentPage() : d.AddPage();
      p.SetPageSize(code);
      EXPECT_EQ(p.WidthPoints(), sizes[code - 1].first) << code;
      EXPECT_EQ(p.HeightPoints(), sizes[code - 1].second) << code;
    }
    TPDFPage& land = d.AddPage();
    land.SetPageSize(2);
    // Orientation 1 swaps width and height, so 595 x 842 becomes 842 x 595.
    land.SetOrientation(1);
    EXPECT_EQ(land.WidthPoints(), 842);
    EXPECT_EQ(land.HeightPoints(), 595);
    land.SetPageSize(99);  // unknown: size kept
    EXPECT_EQ(land.WidthPoints(), 842);
    // Orientation 0 returns the kept size to portrait.
    land.SetOrientation(0);
    EXPECT_EQ(land.WidthPoints(), 595);
    land.SetRotation(1);
    // Once something is drawn, the page is in progress: size and orientation then throw, while
    // rotation can still change.
    land.MoveTo(0, 0);
    EXPECT_EQ(Message([&] { land.SetPageSize(3); }), "Page in progress");
    EXPECT_EQ(Message([&] { land.SetOrientation(1); }), "Page in progress");
    land.SetRotation(2);  // allowed at any time
  });
  for (int code = 1; code <= 19; ++code) {
    // The -f and -l options restrict pdfinfo to one page, and grep keeps that page's size line.
    auto r = testutil::run("pdfinfo -f " + std::to_string(code) + " -l " + std::to_string(code) + " " +
                           testutil::shellQuote(path.string()) + " | grep 'size:'");
    EXPECT_NE(r.output.find(std::to_string(sizes[code - 1].first) + " x " + std::to_string(sizes[code - 1].second) +
                            " pts"),
              std::string::npos)
        << code << r.output;
  }
  // Page 20 keeps 595 x 842, and the last rotation set, 2, is written as 180 degrees.
  EXPECT_NE(pdf.find("/MediaBox [0 0 595 842]\r\n/Rotate 180\r\n"), std::string::npos);
  auto rot = testutil::run("pdfinfo -f 20 -l 20 " + testutil::shellQuote(path.string()) + " | grep rot");
  EXPECT_NE(rot.output.find("180"), std::string::npos);
  EXPECT_TRUE(pdftest::QpdfClean(path));
}

TEST(PdfPage, OpenStatesAreClosedWhenThePageIsWritten) {
  testutil::TempDir dir;
  std::string pdf = pdftest::WritePdf(dir / "q.pdf", [](TPDFDocument& d) {
    d.CurrentPage().GStateSave();
    d.CurrentPage().GStateSave();
    d.CurrentPage().BeginText();
  });
  // The page's stream is object 5. Writing the page closes the open text object first and then
  // each of the three saved states, including the page's own opening q.
  EXPECT_EQ(pdftest::StreamOf(pdf, 5), "q\r\nq\r\nq\r\nBT\r\nET\r\nQ\r\nQ\r\nQ\r\n\r\n");
  EXPECT_TRUE(pdftest::QpdfClean(dir / "q.pdf"));
}

TEST(PdfPage, CanvasIsMadeOnceAndRecordsNothingYet) {
  testutil::TempDir dir;
  TPDFDocument doc(pdftest::FixedClock());
  doc.SetFileName((dir / "c.pdf").string());
  doc.BeginGeneration();
  TPDFPage& p = doc.CurrentPage();
  ASSERT_NE(p.Canvas(), nullptr);
  // The canvas metafile is sized in 96-dpi pixels and rounded: 595 x 96 / 72 = 793.3 gives 793,
  // and 842 x 96 / 72 = 1122.7 gives 1123.
  EXPECT_EQ(p.Canvas()->Metafile().Width(), 793);    // 595 pt at 96 dpi
  EXPECT_EQ(p.Canvas()->Metafile().Height(), 1123);  // 842 pt
  EXPECT_EQ(Message([&] { p.CreateCanvas(); }), "Canvas for this page already created");
  // Size code 3 is 842 x 1190 points, so the metafile width becomes 1123, the former height in
  // pixels.
  p.SetPageSize(3);
  EXPECT_EQ(p.Canvas()->Metafile().Width(), 1123);
  p.MoveTo(1, 1);
  doc.AddPage();  // closes the first page's canvas: nothing recorded, nothing added
  EXPECT_EQ(p.Canvas(), nullptr);
  // The move is flipped under the new page height, 1190 - 1 = 1189, and the unused canvas added no
  // lines.
  EXPECT_EQ(p.Content(), (Lines{"q", "1 1189 m"}));
  doc.EndGeneration();
  EXPECT_TRUE(pdftest::QpdfClean(dir / "c.pdf"));
}

TEST(PdfPage, RenderedShapesMatchAtProbePoints) {
  testutil::TempDir dir;
  auto path = dir / "shapes.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& d) {
    TPDFPage& p = d.CurrentPage();
    p.SetRGBFill(1, 0, 0);  // red rectangle
    p.Rectangle(50, 50, 150, 120);
    p.Fill();
    p.SetRGBFill(0, 0, 1);  // blue ellipse
    p.Ellipse(200, 50, 300, 150);
    p.Fill();
    p.SetRGBFill(0, 1, 0);  // green quarter pie, upper right
    p.ArcAngles(350, 50, 451, 151, 0, 90);
    p.LineTo(400.5, 100.5);
    p.ClosePath();
    p.Fill();
    p.SetGray(0);  // thick black line
    p.SetLineWidth(10);
    p.MoveTo(50, 200);
    p.LineTo(300, 200);
    p.Stroke();
    p.SetLineWidth(6);  // dashed line: 20 on, 20 off
    p.SetDash("[20 20] 0");
    p.MoveTo(50, 250);
    p.LineTo(250, 250);
    p.Stroke();
    p.NoDash();
    p.SetGrayFill(0.5);  // gray rounded rectangle
    p.RoundRect(50, 300, 250, 400, 80, 80);
    p.Fill();
    p.GStateSave();  // magenta square clipped to a window
    p.Rectangle(300, 300, 400, 400);
    p.Clip();
    p.NewPath();
    p.SetRGBFill(1, 0, 1);
    p.Rectangle(250, 250, 450, 450);
    p.Fill();
    p.GStateRestore();
    p.SetRGBStroke(0, 0, 1);  // blue line after the restore
    p.SetLineWidth(4);
    p.MoveTo(460, 300);
    p.LineTo(560, 300);
    p.Stroke();
    // A 2 x 2 Flate image, drawn 100 x 100: red, green / blue, white.
    TBitmap b(2, 2, TBitmap::pf24bit);
    // Row 0 is the top of the picture, which the probes below expect at the top of the drawn
    // square.
    const uint8_t px[2][2][3] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};
    for (int y = 0; y < 2; ++y) std::memcpy(b.ScanLine(y), px[y], 6);
    int flate = d.AddImage(b, icFlate);
    p.DrawImage(flate, 50, 450, 100, 100);
    // The same picture turned 90 degrees counterclockwise about its lower-left corner.
    p.DrawImage(flate, 350, 450, 100, 100, 90);
  });
  // The render is at one pixel per point, 595 x 842. Probe coordinates therefore use the same
  // top-down units as the drawing calls.
  Raster r = Render(path, 1);
  ASSERT_EQ(r.width, 595);
  ASSERT_EQ(r.height, 842);
  using RGB = std::array<int, 3>;
  const RGB red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0}, white{255, 255, 255}, black{0, 0, 0},
      gray{128, 128, 128}, magenta{255, 0, 255};
  // The dashed line from x 50 alternates every 20 units, so 60 and 100 fall on dashes and 80 falls
  // on the gap. The 10-wide line at y 200 covers 195 to 205, which leaves 208 white. The 80-unit
  // corner leaves (53, 303) outside the round rectangle. The magenta square from 250 shows only
  // inside the 300 to 400 clip window.
  struct Probe {
    int x, y;
    RGB colour;
    const char* what;
  } probes[] = {
      {100, 85, red, "rectangle inside"},
      {40, 85, white, "left of the rectangle"},
      {155, 125, white, "below-right of the rectangle"},
      {250, 100, blue, "ellipse centre"},
      {205, 55, white, "ellipse box corner"},
      {420, 80, green, "pie, upper right"},
      {380, 120, white, "pie, lower left"},
      {420, 120, white, "pie, lower right"},
      {175, 200, black, "thick line"},
      {175, 208, white, "below the thick line"},
      {60, 250, black, "first dash"},
      {80, 250, white, "first gap"},
      {100, 250, black, "second dash"},
      {150, 350, gray, "round rectangle"},
      {53, 303, white, "cut corner"},
      {350, 350, magenta, "clipped fill"},
      {275, 275, white, "outside the clip"},
      {510, 300, blue, "stroke after restore"},
      {75, 475, red, "image top left"},
      {125, 475, green, "image top right"},
      {75, 525, blue, "image bottom left"},
      {125, 525, white, "image bottom right"},
      // Turned about its lower-left corner (350, 550): the picture now lies left of it.
      {275, 525, red, "turned: was top left"},
      {275, 475, green, "turned: was top right"},
      {325, 525, blue, "turned: was bottom left"},
      {325, 475, white, "turned: was bottom right"},
      {375, 525, white, "right of the turned corner"},
  };
  // Each channel may differ by 2 from the expected colour in the rendered pixel.
  for (const Probe& pr : probes) {
    RGB got = r.At(pr.x, pr.y);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], pr.colour[i], 2) << pr.what << " at " << pr.x << "," << pr.y;
  }
}

TEST(PdfPage, LinksMakeAnnotationsWithUriActions) {
  testutil::TempDir dir;
  auto path = dir / "links.pdf";
  std::string pdf = pdftest::WritePdf(path, [](TPDFDocument& d) {
    TPDFPage& p = d.CurrentPage();
    // The y values 112 and 100 become 842 - 112 = 730 and 842 - 100 = 742, which /Rect writes
    // lower value first.
    p.SetURL({100, 112, 200, 100}, "http://example.com/a(1)");
    p.SetURL({10, 10, 20, 20}, "mailto:bid@example.com");
    // An empty URL throws, and so does a link on a page from FormPages, which the message calls a
    // watermark.
    EXPECT_EQ(Message([&] { p.SetURL({0, 0, 1, 1}, ""); }), "URL cannot be empty");
    TPDFPage& form = d.FormPages().Add();
    EXPECT_EQ(Message([&] { form.SetURL({0, 0, 1, 1}, "http://x"); }), "Cannot create URL to watermark");
  });
  // Page 2 made annotation 3 and action 4, then annotation 5 and action 6; the form page is 7.
  EXPECT_NE(pdf.find("3 0 obj\r\n<</Type /Annot\r\n/Subtype /Link\r\n/Border []\r\n/F 0\r\n"
                     "/C [1 1 0 ]\r\n/Rect [100 730 200 742]\r\n/A 4 0 R\r\n>>\r\nendobj\r\n"),
            std::string::npos);
  // Parentheses in the URI are escaped in the PDF string, while pdfinfo below prints them
  // unescaped.
  EXPECT_NE(pdf.find("4 0 obj\r\n<</S /URI /URI (http://example.com/a\\(1\\))\r\n>>\r\nendobj\r\n"), std::string::npos);
  // Both link annotations are listed on the page in the order they were made.
  EXPECT_NE(pdf.find("/Annots [\r\n3 0 R\r\n5 0 R\r\n]\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("7 0 obj\r\n<</Type /XObject\r\n/Subtype /Form\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Matrix [1 0 0 1 0 0 ]\r\n/BBox [0 0 595 842]\r\n/Length 6\r\n"), std::string::npos);
  std::string report;
  EXPECT_TRUE(pdftest::QpdfClean(path, &report)) << report;
  auto r = testutil::run("pdfinfo -url " + testutil::shellQuote(path.string()));
  EXPECT_NE(r.output.find("http://example.com/a(1)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("mailto:bid@example.com"), std::string::npos);
}

TEST(PdfPage, MaskedImageShowsThePageThroughItsTransparentColour) {
  testutil::TempDir dir;
  auto path = dir / "mask.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& d) {
    TPDFPage& p = d.CurrentPage();
    p.SetRGBFill(1, 1, 0);  // yellow under the picture
    p.Rectangle(40, 40, 260, 160);
    p.Fill();
    // 16 x 16 in 8 x 8 quarters (flat for JPEG): red, green / blue, red; red (0x00BBGGRR
    // 0x0000FF) is the transparent colour.
    TBitmap b(16, 16, TBitmap::pf24bit);
    const uint8_t quarter[2][2][3] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 0, 0}}};
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) std::memcpy(b.ScanLine(y) + 3 * x, quarter[y / 8][x / 8], 3);
    // Passing true as the fourth argument makes this image the mask, keyed on the colour given
    // third. The drawn image refers to it by passing its index fifth, and -1 leaves the key to the
    // bitmap, as the comment below says.
    int mask = d.AddImage(b, icFlate, 0x0000FF, true);
    p.DrawImage(d.AddImage(b, icFlate, -1, false, mask), 50, 50, 200, 100);
    // The bitmap's own transparent colour is its bottom-left pixel: blue here.
    int own = d.AddImage(b, icFlate, -1, true);
    // Here the picture is JPEG-coded while its mask is Flate-coded. JPEG shifts colours, so the
    // coloured probes on this picture allow 8 per channel.
    p.DrawImage(d.AddImage(b, icJPEG, -1, false, own), 300, 50, 200, 100);
  });
  Raster r = Render(path, 1);
  using RGB = std::array<int, 3>;
  const RGB red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0}, white{255, 255, 255};
  // In the left picture, drawn over yellow, the red top-left and bottom-right quarters let the
  // yellow through. The right picture starts at 300, past the yellow's right edge at 260, so its
  // transparent blue quarter shows the white page.
  struct Probe {
    int x, y;
    RGB colour;
    int tolerance;
  } probes[] = {
      {100, 75, yellow, 2}, {200, 75, green, 2}, {100, 125, blue, 2},  {200, 125, yellow, 2},
      {350, 75, red, 8},    {450, 75, green, 8}, {350, 125, white, 2}, {450, 125, red, 8},
  };
  for (const Probe& pr : probes) {
    auto got = r.At(pr.x, pr.y);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], pr.colour[i], pr.tolerance) << pr.x << "," << pr.y;
  }
}
