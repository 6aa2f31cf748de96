// Pages drawn through the metafile canvas, checked by the outside tools: pdftoppm renders the
// shapes, bitmaps and clips at the expected places, pdftotext finds the text, qpdf finds the
// file sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/metafile_records.h"
#include "pdf/pdf_graphics.h"
#include "pdf/pdf_page.h"
#include "pdf_test_support.h"
#include "support/testutil.h"

using namespace folioset;
using pdftest::Raster;
using pdftest::Render;

namespace {

using RGB = std::array<int, 3>;
constexpr RGB kWhite = {255, 255, 255}, kBlack = {0, 0, 0}, kRed = {255, 0, 0}, kGreen = {0, 255, 0},
              kBlue = {0, 0, 255}, kMagenta = {255, 0, 255};

TBitmap Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  TBitmap bmp(w, h, TBitmap::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.ScanLine(y) + 3 * x;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  return bmp;
}

// Shapes in canvas pixels; at 96 pixels per inch a pixel is 0.75 points, so the probes below
// (in points, one rendered pixel each) sit at three quarters of the canvas values.
void DrawScene(TPDFMetafileCanvas& c) {
  c.SetPen({0, 1, 5});
  c.SetBrush({0xFF0000, false});
  c.FillRect(40, 40, 200, 120);  // blue
  c.SetBrush({0x0000FF, false});
  c.Ellipse(400, 40, 560, 200);  // red, no outline
  c.SetBrush({0x00FF00, false});
  const TCanvasPoint tri[] = {{40, 160}, {240, 160}, {40, 260}};
  c.Polygon(tri);  // green
  c.SetPen({0, 8, 0});
  c.MoveTo(40, 300);
  c.LineTo(500, 300);  // thick black line at y = 225 pt
  c.SaveDC();
  c.IntersectClipRect(40, 400, 140, 500);
  c.SetBrush({0xFF00FF, false});
  c.FillRect(0, 380, 300, 600);  // magenta, clipped
  c.RestoreDC(-1);
  c.StretchDraw(600, 600, 700, 700, Solid(4, 4, 255, 0, 0));
}

}  // namespace

TEST(MetafileRender, ShapesClipsAndBitmapsLandWhereDrawn) {
  testutil::TempDir dir;
  const auto path = dir / "scene.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& doc) { DrawScene(*doc.CurrentPage().Canvas()); });
  const Raster r = Render(path, 1);
  ASSERT_EQ(r.width, 595);
  struct Probe {
    int x, y;
    RGB want;
    const char* what;
  } probes[] = {
      {90, 60, kBlue, "filled rectangle"},
      {160, 60, kWhite, "right of it"},
      {360, 90, kRed, "ellipse centre"},
      {302, 32, kWhite, "ellipse box corner"},
      {40, 130, kGreen, "triangle"},
      {170, 185, kWhite, "beyond the diagonal"},
      {200, 225, kBlack, "thick line"},
      {200, 231, kWhite, "below the line"},
      {60, 330, kMagenta, "inside the clip"},
      {150, 330, kWhite, "outside the clip"},
      {487, 487, kRed, "bitmap"},
      {530, 487, kWhite, "beside the bitmap"},
  };
  for (const Probe& p : probes) EXPECT_EQ(r.At(p.x, p.y), p.want) << p.what;
}

TEST(MetafileRender, TextIsFoundAndPlaced) {
  testutil::TempDir dir;
  const auto path = dir / "text.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& doc) {
    TPDFMetafileCanvas& c = *doc.CurrentPage().Canvas();
    TCanvasFont f;
    f.Height = -32;
    f.Color = 0x0000FF;
    c.SetFont(f);
    c.SetBkMode(1);
    c.TextOut(40, 100, "Quenby metafile");
    f.Name = "宋体";
    f.Charset = 134;
    f.Color = 0;
    c.SetFont(f);
    c.SetTextAlign(2);  // right-aligned at x
    c.TextOut(700, 200, "投标报价表");
  });
  auto text = testutil::run("pdftotext -layout " + testutil::shellQuote(path.string()) + " -");
  ASSERT_EQ(text.exitCode, 0);
  EXPECT_NE(text.output.find("Quenby metafile"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("投标报价表"), std::string::npos) << text.output;
  // Red glyphs below the top at y = 75 pt, starting at x = 30 pt; the right-aligned line
  // ends at 525 pt.
  const Raster r = Render(path, 1);
  int red = 0, leftOfStart = 0, dark = 0, pastEnd = 0;
  for (int y = 70; y < 110; ++y)
    for (int x = 0; x < 300; ++x) {
      const RGB p = r.At(x, y);
      if (p[0] > 200 && p[1] < 80 && p[2] < 80) (x < 28 ? leftOfStart : red)++;
    }
  for (int y = 145; y < 180; ++y)
    for (int x = 300; x < 595; ++x)
      if (r.At(x, y)[0] < 100) (x > 528 ? pastEnd : dark)++;
  EXPECT_GT(red, 50);
  EXPECT_EQ(leftOfStart, 0);
  EXPECT_GT(dark, 50);
  EXPECT_EQ(pastEnd, 0);
}

TEST(MetafileRender, BitmapsChooseTheirCoding) {
  testutil::TempDir dir;
  struct Case {
    bool jpeg;
    bool mono;
    const char* filter;
  } cases[] = {{false, false, "/FlateDecode"}, {true, false, "/DCTDecode"}, {false, true, "/CCITTFaxDecode"}};
  for (const Case& k : cases) {
    const auto path = dir / "bitmap.pdf";
    const std::string pdf = pdftest::WritePdf(
        path,
        [&](TPDFDocument& doc) {
          TBitmap bmp = k.mono ? TBitmap(16, 16, TBitmap::pf1bit) : Solid(16, 16, 0, 0, 255);
          doc.CurrentPage().Canvas()->StretchDraw(100, 100, 200, 200, bmp);
        },
        [&](TPDFDocument& doc) { doc.SetEMFImageAsJpeg(k.jpeg); });
    EXPECT_NE(pdf.find(k.filter), std::string::npos) << k.filter;
    const Raster r = Render(path, 1);
    const RGB centre = r.At(112, 112);
    if (k.mono) {
      EXPECT_EQ(centre, kBlack);
    } else {
      EXPECT_LT(centre[0], 30);
      EXPECT_GT(centre[2], 220);
    }
    EXPECT_EQ(r.At(160, 112), kWhite);
  }
}

TEST(MetafileRender, DrawingOnSeveralPagesStaysOnItsPage) {
  testutil::TempDir dir;
  const auto path = dir / "pages.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& doc) {
    doc.CurrentPage().Canvas()->SetBrush({0xFF0000, false});
    doc.CurrentPage().Canvas()->FillRect(0, 0, 100, 100);
    doc.AddPage();
    doc.CurrentPage().Canvas()->SetBrush({0x0000FF, false});
    doc.CurrentPage().Canvas()->FillRect(100, 100, 200, 200);
    doc.CurrentPage().Rectangle(300, 300, 310, 310);  // the page's own drawing stays too
    doc.CurrentPage().Fill();
  });
  const Raster one = Render(path, 1), two = Render(path, 2);
  EXPECT_EQ(one.At(30, 30), kBlue);
  EXPECT_EQ(one.At(110, 110), kWhite);
  EXPECT_EQ(two.At(30, 30), kWhite);
  EXPECT_EQ(two.At(110, 110), kRed);
  EXPECT_EQ(two.At(305, 305), kBlack);
}

TEST(MetafileRender, PiesAndRoundedRectangles) {
  testutil::TempDir dir;
  const auto path = dir / "pie.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& doc) {
    TPDFMetafileCanvas& c = *doc.CurrentPage().Canvas();
    c.SetPen({0, 1, 5});
    c.SetBrush({0x0000FF, false});
    c.Pie(40, 40, 240, 240, 240, 140, 140, 40);  // the upper right quarter
    c.SetBrush({0x00FF00, false});
    c.RoundRect(400, 40, 600, 240, 80, 80);
  });
  const Raster r = Render(path, 1);
  EXPECT_EQ(r.At(130, 80), kRed) << "inside the quarter";
  EXPECT_EQ(r.At(80, 80), kWhite) << "upper left quarter";
  EXPECT_EQ(r.At(80, 130), kWhite) << "lower left quarter";
  EXPECT_EQ(r.At(375, 105), kGreen) << "rounded rectangle";
  EXPECT_EQ(r.At(302, 32), kWhite) << "its rounded corner";
  EXPECT_EQ(r.At(375, 32), kGreen) << "its straight edge";
}

TEST(MetafileRender, StretchedBitsTakeTheSourceRectangleOnly) {
  testutil::TempDir dir;
  const auto path = dir / "part.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& doc) {
    TPDFMetafileCanvas& c = *doc.CurrentPage().Canvas();
    TBitmap bmp = Solid(8, 4, 255, 0, 0);  // left half red, right half blue
    for (int y = 0; y < 4; ++y)
      for (int x = 4; x < 8; ++x) {
        uint8_t* p = bmp.ScanLine(y) + 3 * x;
        p[0] = 0;
        p[2] = 255;
      }
    c.StretchDraw(100, 100, 300, 200, bmp);
    // Take only the left half: the source width field of the record becomes 4.
    std::string& rec = c.Metafile().Records;
    emf::RecordWalker walk(rec);
    emf::Record r;
    while (walk.Next(r))
      if (r.Type == emf::kStretchDIBits) {
        const size_t at = static_cast<size_t>(r.Body.data() - rec.data()) + 32;
        emf::Writer w;
        w.I32(4);
        rec.replace(at, 4, w.Out());
      }
  });
  const Raster r = Render(path, 1);
  EXPECT_EQ(r.At(90, 112), kRed);
  EXPECT_EQ(r.At(210, 112), kRed) << "the right half of the destination shows the left part";
}

TEST(MetafileRender, ClipSetBeforeSaveDCHoldsAfterRestoreDC) {
  testutil::TempDir dir;
  const auto path = dir / "clip.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& doc) {
    TPDFMetafileCanvas& c = *doc.CurrentPage().Canvas();
    c.IntersectClipRect(40, 40, 140, 140);
    c.SaveDC();
    c.IntersectClipRect(40, 40, 80, 80);
    c.RestoreDC(-1);
    c.SetBrush({0xFF0000, false});
    c.FillRect(0, 0, 400, 400);
  });
  const Raster r = Render(path, 1);
  EXPECT_EQ(r.At(90, 90), kBlue) << "inside the outer clip";
  EXPECT_EQ(r.At(200, 200), kWhite) << "outside every clip";
}

TEST(MetafileRender, TextAlignmentPlacesTheReferencePoint) {
  testutil::TempDir dir;
  const auto path = dir / "align.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& doc) {
    TPDFMetafileCanvas& c = *doc.CurrentPage().Canvas();
    TCanvasFont f;
    f.Height = -32;
    c.SetFont(f);
    c.SetBkMode(1);
    c.SetTextAlign(6 | 24);  // centre, baseline
    c.TextOut(400, 400, "HHHH");
  });
  const Raster r = Render(path, 1);
  int left = 595, right = -1, bottom = -1, top = 842;
  for (int y = 200; y < 400; ++y)
    for (int x = 0; x < 595; ++x)
      if (r.At(x, y)[0] < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, left) << "no text rendered";
  EXPECT_NEAR((left + right) / 2.0, 300, 2) << "centred on x = 300 pt";
  EXPECT_NEAR(bottom, 299, 2) << "standing on the baseline at y = 300 pt";
  EXPECT_NEAR(bottom - top, 17, 2) << "capital height of 24 pt Arial";
  auto fonts = testutil::run("pdffonts " + testutil::shellQuote(path.string()));
  EXPECT_NE(fonts.output.find("+LiberationSans "), std::string::npos) << fonts.output;  // Arial's stand-in
}

namespace {

// An EMR_BITBLT (or EMR_ALPHABLEND, with the blend function in the operation's place) of a
// whole bitmap onto the destination rectangle, in device pixels.
void Blit(TPDFMetafileCanvas& c, uint32_t type, int x, int y, int w, int h, uint32_t rop, std::string_view info,
          std::string_view bits, int srcW = 0, int srcH = 0) {
  const bool alpha = type == emf::kAlphaBlend;
  const uint32_t offBmi = alpha ? 108 : 100;
  const uint32_t offBits = offBmi + static_cast<uint32_t>((info.size() + 3) / 4 * 4);
  emf::Writer wr;
  for (int v : {x, y, x + w - 1, y + h - 1, x, y, w, h}) wr.I32(v);
  wr.U32(rop);
  wr.I32(0);
  wr.I32(0);
  wr.XForm({});
  wr.U32(0);
  wr.U32(0);
  wr.U32(info.empty() ? 0 : offBmi);
  wr.U32(static_cast<uint32_t>(info.size()));
  wr.U32(bits.empty() ? 0 : offBits);
  wr.U32(static_cast<uint32_t>(bits.size()));
  if (alpha) {
    wr.I32(srcW);
    wr.I32(srcH);
  }
  wr.Bytes(info);
  wr.Pad();
  wr.Bytes(bits);
  wr.Pad();
  c.AddRecord(type, wr.Out());
}

// The BITMAPINFO and bits of a bitmap as a BMP file carries them.
std::pair<std::string, std::string> InfoAndBits(const TBitmap& bitmap) {
  const std::string bmp = bitmap.SaveToBMP();
  const uint32_t offBits = uint8_t(bmp[10]) | uint8_t(bmp[11]) << 8 | uint8_t(bmp[12]) << 16;
  return {bmp.substr(14, offBits - 14), bmp.substr(offBits)};
}

// A top-down 32-bit BITMAPINFO and its premultiplied BGRA bits: one row of red pixels of
// the given alphas.
std::pair<std::string, std::string> RedWithAlpha(std::initializer_list<int> alphas) {
  emf::Writer info;
  info.U32(40);
  info.I32(static_cast<int>(alphas.size()));
  info.I32(-1);
  info.U16(1);
  info.U16(32);
  for (int i = 0; i < 6; ++i) info.U32(0);
  std::string bits;
  for (int a : alphas) bits += {char(0), char(0), char(a), char(a)};
  return {info.Out(), bits};
}

bool Near(const RGB& a, const RGB& b, int tolerance = 8) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > tolerance) return false;
  return true;
}

}  // namespace

// Each raster operation over a destination whose left half is green and right half blank
// paper, with a red source and a blue brush. Operations that combine with the destination
// are drawn with the blend mode that computes them; SRCERASE and NOTSRCERASE take the
// destination as black.
TEST(MetafileRender, RasterOperationsApplyToTheSourceAndTheDestinationBeneath) {
  constexpr RGB kCyan = {0, 255, 255}, kYellow = {255, 255, 0};
  struct Op {
    const char* name;
    uint32_t rop;
    RGB overGreen, overPaper;
  } ops[] = {
      {"SRCCOPY", 0x00CC0020, kRed, kRed},         {"NOTSRCCOPY", 0x00330008, kCyan, kCyan},
      {"SRCINVERT", 0x00660046, kYellow, kCyan},   {"SRCAND", 0x008800C6, kBlack, kRed},
      {"SRCPAINT", 0x00EE0086, kYellow, kWhite},   {"MERGEPAINT", 0x00BB0226, kCyan, kWhite},
      {"SRCERASE", 0x00440328, kRed, kRed},        {"NOTSRCERASE", 0x001100A6, kCyan, kCyan},
      {"MERGECOPY", 0x00C000CA, kBlack, kBlack},   {"PATPAINT", 0x00FB0A09, kCyan, kWhite},
      {"PATCOPY", 0x00F00021, kBlue, kBlue},       {"PATINVERT", 0x005A0049, kCyan, kYellow},
      {"DSTINVERT", 0x00550009, kMagenta, kBlack}, {"BLACKNESS", 0x00000042, kBlack, kBlack},
      {"WHITENESS", 0x00FF0062, kWhite, kWhite},
  };
  const auto [info, bits] = InfoAndBits(Solid(4, 4, 255, 0, 0));
  testutil::TempDir dir;
  const auto path = dir / "rops.pdf";
  pdftest::WritePdf(path, [&](TPDFDocument& doc) {
    TPDFMetafileCanvas& c = *doc.CurrentPage().Canvas();
    c.SetPen({0, 1, 5});
    for (size_t i = 0; i < std::size(ops); ++i) {
      const int x = 40 + 140 * static_cast<int>(i % 5), y = 40 + 140 * static_cast<int>(i / 5);
      c.SetBrush({0x00FF00, false});
      c.FillRect(x, y, x + 50, y + 100);
      c.SetBrush({0xFF0000, false});
      Blit(c, emf::kBitBlt, x, y, 100, 100, ops[i].rop, info, bits);
    }
  });
  const Raster r = Render(path, 1);
  for (size_t i = 0; i < std::size(ops); ++i) {
    const int x = 40 + 140 * static_cast<int>(i % 5), y = 40 + 140 * static_cast<int>(i / 5);
    const RGB green = r.At((x + 25) * 3 / 4, (y + 50) * 3 / 4);
    const RGB paper = r.At((x + 75) * 3 / 4, (y + 50) * 3 / 4);
    EXPECT_EQ(green, ops[i].overGreen) << ops[i].name << " over green";
    EXPECT_EQ(paper, ops[i].overPaper) << ops[i].name << " over paper";
  }
}

// AlphaBlend of red over blue: the constant alpha 0, 128 and 255, each without and with a
// per-pixel alpha of 255, 128 and 0 across the bitmap.
TEST(MetafileRender, AlphaBlendBlendsByConstantAndPerPixelAlpha) {
  const auto [info24, bits24] = InfoAndBits(Solid(3, 1, 255, 0, 0));
  const auto [info32, bits32] = RedWithAlpha({255, 128, 0});
  testutil::TempDir dir;
  const auto path = dir / "alpha.pdf";
  pdftest::WritePdf(path, [&](TPDFDocument& doc) {
    TPDFMetafileCanvas& c = *doc.CurrentPage().Canvas();
    c.SetPen({0, 1, 5});
    c.SetBrush({0xFF0000, false});
    c.FillRect(0, 0, 780, 400);
    int row = 0;
    for (int constant : {0, 128, 255}) {
      const uint32_t plain = uint32_t(constant) << 16, perPixel = plain | 0x01000000;
      Blit(c, emf::kAlphaBlend, 40, 40 + 120 * row, 300, 90, plain, info24, bits24, 3, 1);
      Blit(c, emf::kAlphaBlend, 400, 40 + 120 * row, 300, 90, perPixel, info32, bits32, 3, 1);
      ++row;
    }
  });
  auto mix = [](double a) { return RGB{int(std::lround(255 * a)), 0, int(std::lround(255 * (1 - a)))}; };
  const Raster r = Render(path, 1);
  int row = 0;
  for (int constant : {0, 128, 255}) {
    const double c = constant / 255.0;
    const int y = (85 + 120 * row) * 3 / 4;
    for (int third = 0; third < 3; ++third) {
      const RGB plain = r.At((90 + 100 * third) * 3 / 4, y);
      EXPECT_TRUE(Near(plain, mix(c))) << "constant " << constant << ": " << plain[0] << "," << plain[1] << ","
                                       << plain[2];
      const double a = (third == 0 ? 1.0 : third == 1 ? 128 / 255.0 : 0.0) * c;
      const RGB pixel = r.At((450 + 100 * third) * 3 / 4, y);
      EXPECT_TRUE(Near(pixel, mix(a))) << "constant " << constant << ", pixel " << third << ": " << pixel[0] << ","
                                       << pixel[1] << "," << pixel[2];
    }
    ++row;
  }
  auto check = testutil::run("qpdf --check " + testutil::shellQuote(path.string()) + " 2>&1");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  // A 1.3 file that uses transparency declares 1.4 in its catalog.
  const std::string file = testutil::shellQuote(path.string());
  auto catalog = testutil::run("qpdf --show-object=$(qpdf --show-object=trailer " + file +
                               " | sed -n 's/.*\\/Root \\([0-9]*\\) 0 R.*/\\1/p') " + file);
  EXPECT_NE(catalog.output.find("/Version /1.4"), std::string::npos) << catalog.output;
}

namespace {

struct WordBox {
  std::string text;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

std::vector<WordBox> Words(const std::filesystem::path& pdf) {
  auto r = testutil::run("pdftotext -bbox " + testutil::shellQuote(pdf.string()) + " -");
  std::vector<WordBox> words;
  std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return words;
}

// Values of the face that stands for Arial, read by fontTools: units per em, Windows
// ascent and descent, typographic ascender and descender.
std::array<double, 5> ArialMetrics() {
  auto r = testutil::run(
      "/usr/bin/python3 -c 'from fontTools.ttLib import TTFont; import subprocess; "
      "f = TTFont(subprocess.run([\"fc-match\", \"-f\", \"%{file}\", \"Liberation Sans\"], capture_output=True, "
      "text=True).stdout); "
      "o = f[\"OS/2\"]; print(f[\"head\"].unitsPerEm, o.usWinAscent, o.usWinDescent, o.sTypoAscender, "
      "o.sTypoDescender)'");
  std::array<double, 5> m{};
  std::istringstream in(r.output);
  for (double& v : m) in >> v;
  return m;
}

}  // namespace

// A font of a positive height asks for its character cell: the em is the cell less the
// face's internal leading, and top, bottom and baseline alignment place the cell by the
// face's ascent and descent, as fontTools reads them from the font file.
TEST(MetafileRender, CellHeightsAndAlignmentFollowTheFacesMetrics) {
  if (!testutil::haveTool("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  const auto [upm, winAscent, winDescent, typoAscent, typoDescent] = ArialMetrics();
  ASSERT_GT(upm, 0);
  testutil::TempDir dir;
  const auto path = dir / "metrics.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& doc) {
    TPDFMetafileCanvas& c = *doc.CurrentPage().Canvas();
    TCanvasFont f;
    f.Height = 40;  // a cell of 40 pixels: 30 pt
    c.SetFont(f);
    c.SetBkMode(1);
    c.SetTextAlign(0);
    c.TextOut(100, 100, "Top");
    c.SetTextAlign(8);
    c.TextOut(100, 300, "Bottom");
    c.SetTextAlign(24);
    c.TextOut(100, 500, "Baseline");
  });
  const double em = 30 * upm / (winAscent + winDescent);
  // pdftotext boxes a word from the descriptor's (typographic) ascent to its descent.
  auto measure = [&](const std::string& text, double& size, double& baseline) {
    for (const WordBox& w : Words(path))
      if (w.text == text) {
        size = (w.y2 - w.y1) * upm / (typoAscent - typoDescent);
        baseline = w.y2 + size * typoDescent / upm;
        return true;
      }
    return false;
  };
  double size = 0, baseline = 0;
  ASSERT_TRUE(measure("Baseline", size, baseline));
  EXPECT_NEAR(size, em, 0.15);
  EXPECT_NEAR(baseline, 375, 0.15);
  ASSERT_TRUE(measure("Top", size, baseline));
  EXPECT_NEAR(baseline, 75 + em * winAscent / upm, 0.15) << "the cell's top at y";
  ASSERT_TRUE(measure("Bottom", size, baseline));
  EXPECT_NEAR(baseline, 225 - em * winDescent / upm, 0.15) << "the cell's bottom at y";
}

// Combining marks: a letter and a mark with a precomposed character become it; a mark
// without one stands over its letter and takes no room of its own.
TEST(MetafileRender, CombiningMarksArePlacedOnTheirLetters) {
  testutil::TempDir dir;
  const auto path = dir / "marks.pdf";
  pdftest::WritePdf(path, [](TPDFDocument& doc) {
    TPDFMetafileCanvas& c = *doc.CurrentPage().Canvas();
    TCanvasFont f;
    f.Height = -32;
    c.SetFont(f);
    c.SetBkMode(1);
    c.TextOut(40, 100, "Cafe\xCC\x81 pi\xCC\x84ng");  // e + U+0301, i + U+0304
    // x + U+0302 has no precomposed form; the recording gives the mark an advance of its own,
    // as an unshaped text's advances do.
    const int marked[] = {26, 16, 12, 26}, plain[] = {26, 16, 26};
    c.ExtTextOut(40, 200, 0, 0, 0, 0, 0, "mx\xCC\x82m", marked);
    c.ExtTextOut(40, 300, 0, 0, 0, 0, 0, "mxm", plain);
  });
  auto text = testutil::run("pdftotext " + testutil::shellQuote(path.string()) + " -").output;
  EXPECT_NE(text.find("Caf\xC3\xA9"), std::string::npos) << text;  // é
  EXPECT_NE(text.find("p\xC4\xAB"
                      "ng"),
            std::string::npos)
      << text;  // ī
  // The extent of each line's words (pdftotext may cut a word at the mark).
  auto extent = [&](double top, double bottom) {
    double left = 1e9, right = -1e9;
    for (const WordBox& w : Words(path))
      if (w.y1 >= top && w.y2 <= bottom) {
        left = std::min(left, w.x1);
        right = std::max(right, w.x2);
      }
    return right - left;
  };
  const double marked = extent(140, 180), plain = extent(215, 255);
  ASSERT_GT(plain, 0);
  EXPECT_NEAR(marked, plain, 0.5) << "the circumflex takes no advance";
}
