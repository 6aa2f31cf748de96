// The metafile translator record by record: what each recorded call becomes on the page,
// the state it carries between records, and records it must survive.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/metafile_records.h"
#include "pdf/metafile_translator.h"
#include "pdf/pdf_graphics.h"
#include "pdf/pdf_page.h"
#include "pdf_test_support.h"
#include "support/testutil.h"

using namespace folioset;
using Lines = std::vector<std::string>;

namespace {

// Encodes one 32-bit value as a record body, the form the handle records below take.
std::string U32(uint32_t v) {
  emf::Writer w;
  w.U32(v);
  return w.Out();
}

// The operators the translation of a drawing adds to a fresh page (at 72 page units per
// inch the reference device's 96 pixels per inch give 0.75 page units a pixel).
Lines Translate(const std::function<void(TPDFMetafileCanvas&)>& draw,
                const std::function<void(TPDFDocument&)>& setup = {}) {
  // A throwaway document: setup runs before generation begins, and AbortGeneration ends it without
  // writing.
  testutil::TempDir dir;
  TPDFDocument doc(pdftest::FixedClock());
  doc.SetFileName((dir / "x.pdf").string());
  if (setup) setup(doc);
  doc.BeginGeneration();
  TPDFPage& page = doc.CurrentPage();
  // Closing the canvas translates its recorded calls into page operators.
  draw(*page.Canvas());
  page.CloseCanvas();
  Lines all = page.Content();
  doc.AbortGeneration();
  Lines out;
  for (const std::string& l : all) {
    if (l.empty()) break;  // the page's own lines follow
    out.push_back(l);
  }
  return out;
}

// The lines after the fixed start of every translation (spacing, cap, initial fill).
Lines Body(const std::function<void(TPDFMetafileCanvas&)>& draw) {
  Lines all = Translate(draw);
  Lines out;
  bool started = false;
  for (const std::string& l : all) {
    if (started) out.push_back(l);
    // Only lines after the first "1 1 1 rg" are kept, which drops "q", "1 J" and the initial fill.
    if (l == "1 1 1 rg") started = true;
  }
  if (!out.empty() && out.back() == "Q") out.pop_back();  // the translation's own state
  return out;
}

std::string Join(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// An empty expected string means the drawing adds nothing.
struct Case {
  const char* name;
  std::function<void(TPDFMetafileCanvas&)> draw;
  const char* expected;  // the operators, one a line
};

// At 0.75 page units a pixel, with y measured down from 842, (100, 100) becomes 75 767 and (100,
// 200) becomes 75 692.
const std::vector<TCanvasPoint> kTriangle = {{100, 100}, {200, 100}, {100, 200}};

}  // namespace

TEST(MetafileRecords, RecordsBecomeOperators) {
  const Case cases[] = {
      {"polygon: n m l l h and even-odd fill and stroke", [](TPDFMetafileCanvas& c) { c.Polygon(kTriangle); },
       "n\n75 767 m\n150 767 l\n75 692 l\nh\nB*\n"},
      {"polygon with winding fill",
       [](TPDFMetafileCanvas& c) {
         // Mode 2 turns the even-odd B* into the nonzero-winding B.
         c.SetPolyFillMode(2);
         c.Polygon(kTriangle);
       },
       "n\n75 767 m\n150 767 l\n75 692 l\nh\nB\n"},
      {"polyline strokes, open", [](TPDFMetafileCanvas& c) { c.Polyline(kTriangle); },
       "n\n75 767 m\n150 767 l\n75 692 l\nS\n"},
      {"bezier of 7 points: m and two curves",
       [](TPDFMetafileCanvas& c) {
         // Seven points are a start plus two groups of three, each group giving one c. With three
         // points no full group remains.
         const TCanvasPoint p[] = {{0, 0}, {4, 0}, {8, 0}, {12, 0}, {16, 0}, {20, 0}, {24, 0}};
         c.PolyBezier(p);
       },
       "0 842 m\n3 842 6 842 9 842 c\n12 842 15 842 18 842 c\nS\n"},
      {"bezier of 3 points: nothing",
       [](TPDFMetafileCanvas& c) {
         const TCanvasPoint p[] = {{0, 0}, {4, 0}, {8, 0}};
         c.PolyBezier(p);
       },
       ""},
      {"rectangle with the stock null brush: re S",
       [](TPDFMetafileCanvas& c) {
         // With the stock null brush the shape is only stroked. 40 x 20 pixels become 30 x 15,
         // with the lower-left corner at 842 - 15 = 827.
         c.AddRecord(emf::kSelectObject, U32(emf::kStockFlag | emf::kNullBrush));
         c.Rectangle(0, 0, 40, 20);
       },
       "0 827 30 15 re\nS\n"},
      {"stock null pen and a solid brush: fill only",
       [](TPDFMetafileCanvas& c) {
         // The value 0x0000FF comes out as "1 0 0 rg": the low byte is the red channel.
         c.SetBrush({0x0000FF, false});
         c.AddRecord(emf::kSelectObject, U32(emf::kStockFlag | emf::kNullPen));
         c.Rectangle(0, 0, 40, 20);
       },
       "1 0 0 rg\n0 827 30 15 re\nf\n"},
      {"rectangle of zero width: n only", [](TPDFMetafileCanvas& c) { c.Rectangle(10, 0, 10, 20); }, "n\n"},
      {"pattern blit without source fills with the brush",
       [](TPDFMetafileCanvas& c) {
         c.SetBrush({0xFF0000, false});
         c.FillRect(0, 0, 40, 20);
       },
       "0 0 1 rg\n0 0 1 rg\n0 827 30 15 re\nf\n"},
      {"blit with a raster operation not named: nothing",
       [](TPDFMetafileCanvas& c) {
         emf::Writer w;
         for (int v : {0, 0, 39, 19, 0, 0, 40, 20}) w.I32(v);
         w.U32(0x00AA0029);
         for (int i = 0; i < 2 + 6 + 6; ++i) w.U32(0);
         w.Out().replace(32 + 4 + 8, 4, std::string("\0\0\x80\x3F", 4));  // eM11 = 1
         c.AddRecord(emf::kBitBlt, w.Out());
       },
       ""},
      {"pen: colour, dash and width",
       [](TPDFMetafileCanvas& c) {
         // A width of 4 pixels is 3 page units, and green 0x00FF00 gives "0 1 0 RG".
         c.SetPen({0x00FF00, 4, 1});
         c.MoveTo(0, 0);
         c.LineTo(40, 0);
       },
       "0 1 0 RG\n3 w\n0 842 m\n30 842 l\nS\n"},
      {"dashed pen of width 1",
       [](TPDFMetafileCanvas& c) {
         // A width of 1 gives 0.75 w, and the dash pattern is reset after the stroke.
         c.SetPen({0, 1, 2});
         c.MoveTo(0, 0);
         c.LineTo(40, 0);
       },
       "[1 1] 0 d\n0.75 w\n0 842 m\n30 842 l\nS\n[] 0 d\n"},
      {"anisotropic: window 1000 over viewport 500",
       [](TPDFMetafileCanvas& c) {
         // Map mode 8 with a window of 1000 over a viewport of 500: 1000 logical units become 500
         // pixels, which is 375 page units.
         c.SetMapMode(8);
         c.SetWindowExt(1000, 1000);
         c.SetViewportExt(500, 500);
         c.MoveTo(0, 0);
         c.LineTo(1000, 0);
       },
       "0 842 m\n375 842 l\nS\n"},
      {"text mode: the window origin does not shift points",
       [](TPDFMetafileCanvas& c) {
         c.SetWindowOrg(100, 100);
         c.MoveTo(0, 0);
         c.LineTo(40, 0);
       },
       "0 842 m\n30 842 l\nS\n"},
      {"world transform scales and moves",
       [](TPDFMetafileCanvas& c) {
         // Scale by 2, then move by (10, 20). (40, 0) becomes pixel (90, 20), which is 67.5 on x
         // and 842 - 15 = 827 on y.
         c.SetWorldTransform({2, 0, 0, 2, 10, 20});
         c.MoveTo(0, 0);
         c.LineTo(40, 0);
       },
       "7.5 827 m\n67.5 827 l\nS\n"},
      {"path: no painting until the path is filled",
       [](TPDFMetafileCanvas& c) {
         // The rectangle goes into the path and is painted only by FillPath, with the default
         // even-odd f*.
         c.BeginPath();
         c.Rectangle(0, 0, 40, 20);
         c.EndPath();
         c.FillPath();
       },
       "n\n0 842 m\n0 827 30 15 re\nf*\n"},
      {"text inside a path is dropped",
       [](TPDFMetafileCanvas& c) {
         // Aborting the path ends it with n, and nothing is painted.
         c.BeginPath();
         c.TextOut(0, 0, "lost");
         c.AbortPath();
       },
       "n\n0 842 m\nn\n"},
      {"intersecting clip: q n re W n",
       [](TPDFMetafileCanvas& c) {
         // The clip stays open in a q ... Q around the shape drawn inside it. 4 x 4 pixels give 0
         // 839 3 3.
         c.IntersectClipRect(0, 0, 40, 20);
         c.Rectangle(0, 0, 4, 4);
       },
       "q\nn\n0 827 30 15 re\nW\nn\n0 839 3 3 re\nB\nQ\n"},
      {"second clip pops the first and sets the tools again",
       [](TPDFMetafileCanvas& c) {
         // The second clip closes the first q. Because Q discards the colours, the pen and brush
         // are written again before the new clip.
         c.IntersectClipRect(0, 0, 40, 20);
         c.IntersectClipRect(0, 0, 20, 20);
         c.Rectangle(0, 0, 4, 4);
       },
       "q\nn\n0 827 30 15 re\nW\nn\nQ\n0 0 0 RG\n1 1 1 rg\nq\nn\n0 827 15 15 re\nW\nn\n"
       "0 839 3 3 re\nB\nQ\n"},
      {"pixel: a tiny stroke in its colour, then the pen again",
       [](TPDFMetafileCanvas& c) { c.SetPixel(4, 4, 0x0000FF); },
       "n\n1 0 0 RG\n0.75 w\n3 839 m\n3.01 838.99 l\nS\n0 0 0 RG\n"},
  };
  // Each case compares the operators between the fixed start and the final Q.
  for (const Case& c : cases) EXPECT_EQ(Join(Body(c.draw)), c.expected) << c.name;
}

TEST(MetafileRecords, FixedStartAndEnd) {
  // Whatever is drawn, the translation opens with q, round caps and a white fill, and closes with
  // Q.
  Lines all = Translate([](TPDFMetafileCanvas& c) { c.Rectangle(0, 0, 4, 4); });
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0], "q");
  EXPECT_EQ(all[1], "1 J");
  EXPECT_EQ(all[2], "1 1 1 rg");
  EXPECT_EQ(all.back(), "Q");
}

TEST(MetafileRecords, EmptyRecordingLeavesThePageAlone) {
  testutil::TempDir dir;
  TPDFDocument doc(pdftest::FixedClock());
  doc.SetFileName((dir / "x.pdf").string());
  doc.BeginGeneration();
  TPDFPage& page = doc.CurrentPage();
  // A line of the page's own, to show that the canvas adds nothing after it.
  page.MoveTo(1, 1);
  const Lines before = page.Content();
  page.Canvas()->SetPen({0xFF, 2, 0});  // tools alone draw nothing
  page.CloseCanvas();
  // Not even the q ... Q of a translation is added when nothing was drawn.
  EXPECT_EQ(page.Content(), before);
  doc.AbortGeneration();
}

TEST(MetafileRecords, TextColourThenBrushAgain) {
  const std::string s = Join(Body([](TPDFMetafileCanvas& c) {
    // Brush 0xFF0000 writes "0 0 1 rg"; the font colour 0x0000FF writes "1 0 0 rg" for the text.
    c.SetBrush({0xFF0000, false});
    c.FillRect(0, 0, 40, 20);
    TCanvasFont f;
    f.Color = 0x0000FF;
    c.SetFont(f);
    c.SetBkMode(1);
    c.TextOut(0, 40, "Hi");
    c.FillRect(0, 60, 40, 80);
  }));
  // blue2 is searched for from the text onward, so it is the brush set again after Tj.
  const size_t blue1 = s.find("0 0 1 rg");
  const size_t red = s.find("1 0 0 rg");
  const size_t text = s.find("Tj");
  const size_t blue2 = s.find("0 0 1 rg", text);
  ASSERT_NE(blue1, std::string::npos) << s;
  ASSERT_NE(red, std::string::npos) << s;
  ASSERT_NE(text, std::string::npos) << s;
  ASSERT_NE(blue2, std::string::npos) << s;
  EXPECT_LT(blue1, red);
  EXPECT_LT(red, text);
  EXPECT_LT(blue2, s.find(" re", text)) << "the brush comes back before the next shape";
}

TEST(MetafileRecords, RestoreDCGivesBackTheTools) {
  const std::string s = Join(Body([](TPDFMetafileCanvas& c) {
    // Pen 0x0000FF of width 2 gives "1 0 0 RG" and 1.5 w; brush 0x00FF00 gives "0 1 0 rg".
    c.SetPen({0x0000FF, 2, 0});
    c.SetBrush({0x00FF00, false});
    c.SaveDC();
    c.SetPen({0xFF0000, 6, 2});
    c.SetBrush({0xFF0000, false});
    // -1 restores the most recent SaveDC.
    c.RestoreDC(-1);
    c.Rectangle(0, 0, 40, 20);
  }));
  // After the restore the red pen of width 2 and the green brush are current again.
  const size_t rect = s.find(" re");
  ASSERT_NE(rect, std::string::npos) << s;
  const std::string before = s.substr(0, rect);
  // The last RG, rg and w before the rectangle are checked by their fixed-width text, for example
  // the 8 characters starting 6 before "RG".
  EXPECT_EQ(before.substr(before.rfind("RG") - 6, 8), "1 0 0 RG") << s;
  EXPECT_EQ(before.substr(before.rfind("rg") - 6, 8), "0 1 0 rg") << s;
  EXPECT_EQ(before.substr(before.rfind(" w") - 3, 5), "1.5 w") << s;
}

TEST(MetafileRecords, ClipPathSavesBeforeThePath) {
  const Lines l = Body([](TPDFMetafileCanvas& c) {
    c.BeginPath();
    c.Rectangle(0, 0, 40, 20);
    c.EndPath();
    c.SelectClipPath();
    c.Rectangle(0, 0, 80, 80);
  });
  // q comes before the path's own lines, so the later Q removes the clip. The 80 x 80 rectangle
  // then starts at 842 - 60 = 782.
  EXPECT_EQ(Join(l).substr(0, 36), "n\nq\n0 842 m\n0 827 30 15 re\nW\nn\n0 782") << Join(l);
}

// Records a recording may hold that draw nothing or cannot be used: each is skipped and the
// records after it still draw.
TEST(MetafileRecords, OddRecordsAreSkipped) {
  const std::string s = Join(Body([](TPDFMetafileCanvas& c) {
    // Types 1 to 122, each with an empty body.
    for (uint32_t type = 1; type <= 122; ++type) c.AddRecord(type, "");  // every body empty
    c.AddRecord(9999, "abcd");                                           // unknown type
    emf::Writer huge;
    for (int i = 0; i < 4; ++i) huge.I32(0);
    // A point count that would run far past the two values that follow it.
    huge.U32(0xFFFFFFF0u);  // a count far beyond the record
    huge.I32(1);
    huge.I32(1);
    c.AddRecord(emf::kPolygon, huge.Out());
    emf::Writer polys;
    for (int i = 0; i < 4; ++i) polys.I32(0);
    // A polygon count of 0x40000000, followed by a single count.
    polys.U32(0x40000000u);
    polys.U32(3);
    c.AddRecord(emf::kPolyPolygon, polys.Out());
    emf::Writer text;
    for (int i = 0; i < 4; ++i) text.I32(0);
    text.U32(1);
    text.F32(1);
    text.F32(1);
    text.I32(0);
    text.I32(0);
    // A character count that no record of this size can hold.
    text.U32(0x7FFFFFFF);  // characters
    text.U32(76);
    text.U32(0);
    for (int i = 0; i < 4; ++i) text.I32(0);
    text.U32(0);
    c.AddRecord(emf::kExtTextOutW, text.Out());
    // A handle number beyond the table, then a delete of the largest handle and a restore with
    // nothing saved.
    c.AddRecord(emf::kSelectObject, U32(70000));  // beyond the table
    c.AddRecord(emf::kDeleteObject, U32(0xFFFFFFFF));
    c.AddRecord(emf::kRestoreDC, U32(5));  // nothing saved
    c.Rectangle(0, 0, 40, 20);
  }));
  // The rectangle after all of these is still drawn with the default tools, and no text was
  // written.
  EXPECT_NE(s.find("0 827 30 15 re\nB\n"), std::string::npos) << s;
  EXPECT_EQ(s.find("Tj"), std::string::npos) << s;
}

TEST(MetafileRecords, BrokenRecordSizeIsRefused) {
  testutil::TempDir dir;
  TPDFDocument doc(pdftest::FixedClock());
  doc.SetFileName((dir / "x.pdf").string());
  doc.BeginGeneration();
  TPDFPage& page = doc.CurrentPage();
  // The page's own rectangle and fill, then a rectangle recorded on the canvas.
  page.Rectangle(1, 1, 2, 2);  // the page's own drawing survives the refusal
  page.Fill();
  page.Canvas()->Rectangle(0, 0, 4, 4);
  const Lines before = page.Content();
  emf::Writer w;
  // A rectangle record whose size field runs past the end of the recording.
  w.U32(emf::kRectangle);
  w.U32(4000);  // past the end
  page.Canvas()->Metafile().Records += w.Out();
  // The refusal leaves the page exactly as before, so the canvas rectangle recorded before the
  // broken record is not translated either.
  EXPECT_EQ(pdftest::Message([&] { page.CloseCanvas(); }), "Bad metafile record");
  EXPECT_EQ(page.Content(), before);
  doc.AbortGeneration();
}

TEST(MetafileRecords, HugeHandleCountIsBounded) {
  const std::string s = Join(Body([](TPDFMetafileCanvas& c) {
    // A huge handle count does not stop the replay: the brush set afterwards still appears.
    c.Metafile().Handles = 0x7FFFFFFF;
    c.SetBrush({0xFF0000, false});
    c.Rectangle(0, 0, 40, 20);
  }));
  EXPECT_NE(s.find("0 0 1 rg"), std::string::npos) << s;
}

namespace {

std::string Ints(std::initializer_list<int32_t> values) {
  emf::Writer w;
  for (int32_t v : values) w.I32(v);
  return w.Out();
}

// A region of rectangles as the region records carry it.
std::string Region(std::initializer_list<std::array<int32_t, 4>> rects) {
  emf::Writer w;
  // A 32-byte header holding the rectangle type 1, the count, the byte size of the rectangles at
  // 16 each and a zero bounding box. Then comes each rectangle as left, top, right, bottom.
  w.U32(32);
  w.U32(1);
  w.U32(static_cast<uint32_t>(rects.size()));
  w.U32(static_cast<uint32_t>(rects.size() * 16));
  for (int i = 0; i < 4; ++i) w.I32(0);
  for (const auto& r : rects)
    for (int32_t v : r) w.I32(v);
  return w.Out();
}

}  // namespace

TEST(MetafileRecords, RecordsTheCanvasHasNoCallFor) {
  const Case cases[] = {
      {"16-bit polygon",
       [](TPDFMetafileCanvas& c) {
         emf::Writer w;
         for (int i = 0; i < 4; ++i) w.I32(0);
         w.U32(3);
         // The triangle again, as 16-bit coordinates; it must give the same operators as the
         // 32-bit polygon.
         for (int16_t v : {100, 100, 200, 100, 100, 200}) w.U16(static_cast<uint16_t>(v));
         c.AddRecord(emf::kPolygon16, w.Out());
       },
       "n\n75 767 m\n150 767 l\n75 692 l\nh\nB*\n"},
      {"poly-polygon: each closed back to its start, one paint",
       [](TPDFMetafileCanvas& c) {
         // A zero bounding box, 2 polygons, 6 points, counts of 3 and 3, then the points. (8, 8)
         // becomes 6 836.
         c.AddRecord(emf::kPolyPolygon, Ints({0, 0, 0, 0, 2, 6, 3, 3, 0, 0, 4, 0, 0, 4, 8, 8, 12, 8, 8, 12}));
       },
       "n\n0 842 m\n3 842 l\n0 839 l\n0 842 l\n6 836 m\n9 836 l\n6 833 l\n6 836 l\nB*\n"},
      {"poly-polygon whose counts disagree with the total: nothing",
       [](TPDFMetafileCanvas& c) {
         // One polygon of 3 points against a total of 9, so the record is ignored.
         c.AddRecord(emf::kPolyPolygon, Ints({0, 0, 0, 0, 1, 9, 3, 0, 0, 4, 0, 0, 4}));
       },
       ""},
      {"viewport origin moves every point",
       [](TPDFMetafileCanvas& c) {
         // A viewport origin of 40 pixels moves each point by 30 units, so y becomes 842 - 30 =
         // 812.
         c.SetViewportOrg(40, 40);
         c.MoveTo(0, 0);
         c.LineTo(40, 0);
       },
       "30 812 m\n60 812 l\nS\n"},
      {"scale-window factor halves logical units",
       [](TPDFMetafileCanvas& c) {
         // 80 logical units come out as 40 pixels, which is 30 page units.
         c.AddRecord(emf::kScaleWindowExtEx, Ints({2, 1, 2, 1}));
         c.MoveTo(0, 0);
         c.LineTo(80, 0);
       },
       "0 842 m\n30 842 l\nS\n"},
      {"world transform multiplied on the left",
       [](TPDFMetafileCanvas& c) {
         // The move by 40 pixels is set first. The scale by 2 multiplied onto it makes x = 40 land
         // at 80 + 40 = 120 pixels, which is 90 units.
         c.SetWorldTransform({1, 0, 0, 1, 40, 0});
         emf::Writer w;
         w.XForm({2, 0, 0, 2, 0, 0});
         w.U32(2);
         c.AddRecord(emf::kModifyWorldTransform, w.Out());
         c.MoveTo(0, 0);
         c.LineTo(40, 0);
       },
       "30 842 m\n90 842 l\nS\n"},
      {"region fill: a rectangle for each, device units",
       [](TPDFMetafileCanvas& c) {
         // The rectangles are taken in device units: (40, 0, 80, 8) becomes 30 836 30 6.
         c.AddRecord(emf::kFillRgn, Ints({0, 0, 0, 0, 64, 0}) + Region({{0, 0, 40, 20}, {40, 0, 80, 8}}));
       },
       "n\n0 827 30 15 re\n30 836 30 6 re\nf\n"},
      {"region clip",
       [](TPDFMetafileCanvas& c) {
         // The region clip gives the same operators as IntersectClipRect on the same rectangle.
         c.AddRecord(emf::kExtSelectClipRgn, Ints({48, 5}) + Region({{0, 0, 40, 20}}));
         c.Rectangle(0, 0, 4, 4);
       },
       "q\nn\n0 827 30 15 re\nW\nn\n0 839 3 3 re\nB\nQ\n"},
      {"alpha blend without a source fills the destination",
       [](TPDFMetafileCanvas& c) {
         emf::Writer w;
         for (int v : {0, 0, 39, 19, 0, 0, 40, 20}) w.I32(v);
         w.U32(0x00FF0000);  // blend function
         for (int i = 0; i < 2; ++i) w.I32(0);
         w.XForm({});
         for (int i = 0; i < 6; ++i) w.U32(0);
         w.I32(0);
         w.I32(0);
         c.AddRecord(emf::kAlphaBlend, w.Out());
       },
       "0 827 30 15 re\nf\n"},
      {"chord: the arc closed by a line back to its start",
       [](TPDFMetafileCanvas& c) {
         c.SetBrush({0, true});
         c.Chord(0, 0, 41, 41, 40, 20, 0, 20);
       },
       ""},  // checked by shape below
  };
  for (const Case& c : cases) {
    // The chord's exact numbers are not fixed. Its shape is checked instead: a curve, a closing l
    // and a stroke only.
    if (std::string(c.name).rfind("chord", 0) == 0) {
      const Lines l = Body(c.draw);
      ASSERT_GE(l.size(), 3u);
      EXPECT_NE(Join(l).find(" c\n"), std::string::npos) << Join(l);
      EXPECT_EQ(l[l.size() - 2].substr(l[l.size() - 2].size() - 2), " l") << Join(l);
      EXPECT_EQ(l.back(), "S") << "a hollow brush strokes only";
      continue;
    }
    EXPECT_EQ(Join(Body(c.draw)), c.expected) << c.name;
  }
}

TEST(MetafileRecords, TextRecords) {
  // Glyph ids go out as the Unicode font's glyph entries; advances place each character.
  const std::string glyphs = Join(Body([](TPDFMetafileCanvas& c) {
    // Glyph ids 36 and 37 go out in hex, each with an advance of 20 pixels.
    emf::Writer w;
    for (int i = 0; i < 4; ++i) w.I32(0);
    w.U32(1);
    w.F32(1);
    w.F32(1);
    w.I32(10);
    w.I32(10);
    w.U32(2);
    w.U32(76);
    w.U32(emf::kEtoGlyphIndex);
    for (int i = 0; i < 4; ++i) w.I32(0);
    w.U32(80);
    w.U16(36);
    w.U16(37);
    w.I32(20);
    w.I32(20);
    c.AddRecord(emf::kExtTextOutW, w.Out());
  }));
  // The text matrix carries the 12-point size, so a 20-pixel advance, 15 units, becomes a Td of 15
  // / 12 = 1.25.
  EXPECT_NE(glyphs.find("<0024> Tj\n1.25 0 Td\n<0025> Tj"), std::string::npos) << glyphs;

  const std::string spaced = Join(Body([](TPDFMetafileCanvas& c) {
    // 40 pixels a character are 30 units, which is 2.5 in text space.
    const int dx[] = {40, 40, 40};
    c.ExtTextOut(0, 0, 0, 0, 0, -1, -1, "abc", dx);
  }));
  EXPECT_NE(spaced.find("(a) Tj\n2.5 0 Td\n(b) Tj\n2.5 0 Td\n(c) Tj"), std::string::npos) << spaced;

  // Opaque background over the rectangle, then the text clipped to it.
  const std::string opaque = Join(Body([](TPDFMetafileCanvas& c) {
    // 0x00FFFF sets red and green, giving "1 1 0 rg". The background fills the rectangle inside
    // the clip before the text is drawn.
    c.SetBkColor(0x00FFFF);
    c.ExtTextOut(0, 0, emf::kEtoOpaque | emf::kEtoClipped, 0, 0, 40, 20, "ab");
  }));
  EXPECT_EQ(opaque.substr(0, 47), "q\n0 827 30 15 re\nW\nn\n1 1 0 rg\n0 827 30 15 re\nf\n") << opaque;
  EXPECT_NE(opaque.find("Tj\nET\nQ\n"), std::string::npos) << opaque;

  // A small text record with 8-bit characters.
  const std::string small = Join(Body([](TPDFMetafileCanvas& c) {
    emf::Writer w;
    w.I32(0);
    w.I32(0);
    w.U32(2);
    w.U32(emf::kEtoNoRect | emf::kEtoSmallChars);
    w.U32(1);
    w.F32(1);
    w.F32(1);
    w.Bytes("Hi");
    // 8-bit characters with no rectangle.
    c.AddRecord(emf::kSmallTextOut, w.Out());
  }));
  EXPECT_NE(small.find("(Hi) Tj"), std::string::npos) << small;
}

TEST(MetafileRecords, PolyDrawFollowsThePointTypes) {
  const std::string s = Join(Body([](TPDFMetafileCanvas& c) {
    emf::Writer w;
    for (int i = 0; i < 4; ++i) w.I32(0);
    w.U32(6);
    // Six points: (40, 0), (40, 40), (0, 40), and three on y = 4 that form a curve.
    for (int v : {40, 0, 40, 40, 0, 40, 4, 4, 8, 4, 12, 4}) w.I32(v);
    // Type 6 moves, 2 draws a line, 3 draws a line and closes back to the figure's start, and the
    // three 4s make one curve, as the expected operators show.
    for (uint8_t k : {6, 2, 3, 4, 4, 4}) w.Bytes(std::string(1, static_cast<char>(k)));
    c.AddRecord(emf::kPolyDraw, w.Out());
  }));
  EXPECT_EQ(s, "n\n0 842 m\n30 842 m\n30 812 l\n0 812 l\n30 842 l\n3 839 6 839 9 839 c\nS\n");
}

// Records of every type with arbitrary bodies: the replay skips what it cannot use and the
// page still gets a balanced translation.
TEST(MetafileRecords, ArbitraryBodiesNeverBreakTheReplay) {
  uint32_t seed = 12345;
  auto next = [&] {
    // A fixed linear congruential sequence makes every round the same from run to run.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 8; ++round) {
    const Lines l = Translate([&](TPDFMetafileCanvas& c) {
      c.Rectangle(0, 0, 10, 10);
      for (uint32_t type = 1; type <= 122; ++type) {
        std::string body(next() % 160, '\0');
        // About one byte in seven is 0xFF, and the rest are below 64.
        for (char& ch : body) ch = static_cast<char>(next() % 7 == 0 ? 0xFF : next() & 0x3F);
        c.AddRecord(type, body);
      }
    });
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.front(), "q");
    int depth = 0;
    // Each q must be matched by a Q.
    for (const std::string& line : l) depth += line == "q" ? 1 : line == "Q" ? -1 : 0;
    EXPECT_EQ(depth, 0) << "round " << round;
  }
}

TEST(MetafileRecords, TextDirectionAndCurrentPosition) {
  // An escapement of 90 degrees turns the text matrix.
  const std::string turned = Join(Body([](TPDFMetafileCanvas& c) {
    TCanvasFont f;
    // 900 tenths of a degree.
    f.Escapement = 900;
    c.SetFont(f);
    c.TextOut(100, 100, "up");
  }));
  // A 90-degree turn of the 12-point text matrix.
  EXPECT_NE(turned.find("0 12 -12 0 "), std::string::npos) << turned;

  // With the current position updated, the second text starts where the first ended.
  const Lines l = Body([](TPDFMetafileCanvas& c) {
    // Align flag 1 makes the text start at the current position and move that position on.
    c.SetTextAlign(1);
    c.MoveTo(100, 100);
    c.TextOut(0, 0, "ab");
    c.TextOut(0, 0, "ab");
  });
  std::vector<double> xs;
  for (const std::string& line : l)
    if (line.size() > 3 && line.compare(line.size() - 3, 3, " Tm") == 0) {
      std::istringstream in(line);
      double v[6];
      for (double& d : v) in >> d;
      xs.push_back(v[4]);
    }
  ASSERT_EQ(xs.size(), 2u) << Join(l);
  // The first text starts at pixel 100, which is 75 units.
  EXPECT_DOUBLE_EQ(xs[0], 75);
  EXPECT_GT(xs[1], 85);  // "ab" in 12 pt Arial is about 13 points wide
  EXPECT_LT(xs[1], 90);
}
