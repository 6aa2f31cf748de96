// The record handlers of the metafile translator: one case per record type it understands.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/text.h"
#include "pdf/combining_marks.h"
#include "pdf/metafile_translator.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_graphics.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_page.h"
#include "pdf/pdf_utils.h"

namespace folioset {

namespace {

// A record point in logical units.
struct Pt {
  double X, Y;
};

std::vector<Pt> Points(emf::Reader& r, uint32_t count, bool small) {
  const size_t each = small ? 4 : 8;
  // The count is checked against the bytes left before anything is allocated, so a huge count in a
  // short record fails. Example: with 10 bytes left, 16-bit points allow at most 2.
  if (count > (r.Size() - r.Pos()) / each) emf::BadRecord();
  std::vector<Pt> pts(count);
  for (Pt& p : pts) {
    if (small) {
      p.X = r.I16();
      p.Y = r.I16();
    } else {
      p.X = r.I32();
      p.Y = r.I32();
    }
  }
  return pts;
}

}  // namespace

// What a raster operation draws. A page has no destination pixels to read, so an operation
// that combines with the destination is drawn with the PDF blend mode that gives the same
// result for black and white pixels (S and D: Multiply; S or D: Lighten; S xor D:
// Difference), which combines with whatever the page shows beneath; SRCERASE (S and not D)
// and NOTSRCERASE (not (S or D)) have no such mode and take the destination as the new, black
// bitmap the source is first drawn into: S and not S.
struct TEMWParser::RopPlan {
  enum Source { kNoSource, kSource, kInverted, kBrushAndSource, kBrushOrInverted } source;
  const char* blend;  // "/BM ..." entries, or null for normal painting
  enum Fill { kNone, kBrush, kBlack, kWhite } fill;  // operations without a source
};

// Fills the plan and returns true for the named operations. Any other code gets a plain source
// copy and false; Blit then skips a BitBlt with that code.
bool TEMWParser::PlanRop(uint32_t rop, RopPlan& plan) {
  using P = RopPlan;
  switch (rop) {
    case 0x00CC0020: plan = {P::kSource, nullptr, P::kNone}; return true;            // SRCCOPY
    case 0x00330008: plan = {P::kInverted, nullptr, P::kNone}; return true;          // NOTSRCCOPY
    case 0x00660046: plan = {P::kSource, "/BM /Difference", P::kNone}; return true;  // SRCINVERT
    case 0x008800C6: plan = {P::kSource, "/BM /Multiply", P::kNone}; return true;    // SRCAND
    case 0x00EE0086: plan = {P::kSource, "/BM /Lighten", P::kNone}; return true;     // SRCPAINT
    case 0x00BB0226: plan = {P::kInverted, "/BM /Lighten", P::kNone}; return true;   // MERGEPAINT
    case 0x00440328: plan = {P::kSource, nullptr, P::kNone}; return true;            // SRCERASE
    case 0x001100A6: plan = {P::kInverted, nullptr, P::kNone}; return true;          // NOTSRCERASE
    case 0x00C000CA: plan = {P::kBrushAndSource, nullptr, P::kNone}; return true;    // MERGECOPY
    case 0x00FB0A09:
      plan = {P::kBrushOrInverted, "/BM /Lighten", P::kNone};
      return true;                                                                      // PATPAINT
    case 0x00F00021: plan = {P::kNoSource, nullptr, P::kBrush}; return true;            // PATCOPY
    case 0x005A0049: plan = {P::kNoSource, "/BM /Difference", P::kBrush}; return true;  // PATINVERT
    case 0x00550009: plan = {P::kNoSource, "/BM /Difference", P::kWhite}; return true;  // DSTINVERT
    case 0x00000042: plan = {P::kNoSource, nullptr, P::kBlack}; return true;            // BLACKNESS
    case 0x00FF0062: plan = {P::kNoSource, nullptr, P::kWhite}; return true;            // WHITENESS
    default: plan = {P::kSource, nullptr, P::kNone}; return false;
  }
}

namespace {

// The source pixels as the operation takes them: inverted and/or combined with the brush.
void ApplySource(TBitmap& bitmap, TEMWParser::RopPlan::Source source, uint32_t brush) {
  using P = TEMWParser::RopPlan;
  // A plain source, and an operation without a source, need no change.
  if (source == P::kSource || source == P::kNoSource) return;
  if (bitmap.PixelFormat() == TBitmap::pf1bit) {
    // A 1-bit bitmap is inverted through its palette, so it stays 1-bit. The brush combinations
    // convert it to 24-bit first.
    if (source == P::kInverted) {
      for (TColor& c : bitmap.Palette) c = ~c & 0xFFFFFF;
      return;
    }
    bitmap = bitmap.ToRGB24();
  }
  const uint8_t b[3] = {uint8_t(brush), uint8_t(brush >> 8), uint8_t(brush >> 16)};  // R, G, B
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int i = 0; i < bitmap.Width() * 3; ++i) {
      const uint8_t v = row[i];
      row[i] = source == P::kInverted         ? uint8_t(~v)
               : source == P::kBrushAndSource ? uint8_t(b[i % 3] & v)
                                              : uint8_t(b[i % 3] | uint8_t(~v));
    }
  }
}

// The alpha bytes of a 32-bit BITMAPINFO and bits, rows top to bottom; empty for other
// depths or a malformed header.
std::string SourceAlpha(std::string_view info, std::string_view bits) {
  // The header is read as size, width, height, planes (skipped) and bit count. The width and
  // height are bounded before the bits' length is checked, so the stride times rows product cannot
  // exceed the limits.
  if (info.size() < 40) return {};
  emf::Reader h(info);
  h.U32();
  const int32_t width = h.I32(), height = h.I32();
  h.Skip(2);
  const int count = h.U16();
  if (count != 32 || width <= 0 || height == 0 || width > kMaxPictureSide ||
      std::abs(int64_t(height)) > kMaxPictureSide)
    return {};
  const int64_t rows = std::abs(int64_t(height));
  const size_t stride = size_t(width) * 4;
  if (bits.size() < stride * size_t(rows)) return {};
  std::string alpha(size_t(width) * size_t(rows), '\0');
  for (int64_t y = 0; y < rows; ++y) {
    // A positive height means rows are stored bottom-up. Example: with 3 rows, output row 0 comes
    // from stored row 2.
    const int64_t from = height > 0 ? rows - 1 - y : y;
    for (int32_t x = 0; x < width; ++x)
      alpha[size_t(y) * width + x] = bits[size_t(from) * stride + size_t(x) * 4 + 3];
  }
  return alpha;
}

}  // namespace

// Outside a path each shape is painted at once; inside one, the segments are only added and the
// path records paint them.
void TEMWParser::Poly(uint32_t type, emf::Reader& r, bool small) {
  r.Skip(16);  // bounds
  const uint32_t count = r.U32();
  const std::vector<Pt> p = Points(r, count, small);
  // The 16-bit record types sit 83 above their 32-bit forms, so one switch serves both.
  const uint32_t base = small ? type - 83 : type;  // the 16-bit types follow from 85
  auto m = [&](const Pt& q) { page_.MoveTo(MapX(q.X), MapY(q.Y)); };
  auto l = [&](const Pt& q) { page_.LineTo(MapX(q.X), MapY(q.Y)); };
  auto c = [&](const Pt& a, const Pt& b, const Pt& e) {
    page_.Curveto(MapX(a.X), MapY(a.Y), MapX(b.X), MapY(b.Y), MapX(e.X), MapY(e.Y));
  };
  // The current position, where the To variants start.
  const Pt cur{double(curX_), double(curY_)};
  switch (base) {
    case emf::kPolyBezier:
      if (p.size() < 4) return;
      m(p[0]);
      // Only whole curves of three points after the first point are drawn. Example: with 6 points,
      // one curve runs from p0 through p1 and p2 to p3, and p4 and p5 are dropped.
      for (size_t i = 1; i + 2 < p.size(); i += 3) c(p[i], p[i + 1], p[i + 2]);
      if (!inPath_) PaintOpen();
      break;
    case emf::kPolygon:
      if (p.empty()) return;
      if (!inPath_) page_.NewPath();
      m(p[0]);
      for (size_t i = 1; i < p.size(); ++i) l(p[i]);
      if (!inPath_) {
        page_.ClosePath();
        PaintClosed();
      }
      break;
    case emf::kPolyline:
      if (p.empty()) return;
      if (!inPath_) page_.NewPath();
      m(p[0]);
      for (size_t i = 1; i < p.size(); ++i) l(p[i]);
      if (!inPath_) PaintOpen();
      break;
    case emf::kPolyBezierTo:
      if (p.size() < 3) return;
      if (!inPath_) m(cur);
      for (size_t i = 0; i + 2 < p.size(); i += 3) c(p[i], p[i + 1], p[i + 2]);
      // The To variants leave the current position at their last point, truncated to int.
      curX_ = static_cast<int>(p.back().X);
      curY_ = static_cast<int>(p.back().Y);
      if (!inPath_) PaintOpen();
      break;
    case emf::kPolylineTo:
      if (p.empty()) return;
      if (!inPath_) {
        page_.NewPath();
        m(cur);
      }
      for (const Pt& q : p) l(q);
      curX_ = static_cast<int>(p.back().X);
      curY_ = static_cast<int>(p.back().Y);
      if (!inPath_) PaintOpen();
      break;
    default: break;
  }
}

void TEMWParser::PolyPoly(uint32_t type, emf::Reader& r, bool small) {
  r.Skip(16);
  const uint32_t polys = r.U32();
  const uint32_t total = r.U32();
  // The polygon count is checked against the bytes left, and the counts must sum to the stated
  // total, so the running offset never passes the points read.
  if (polys > (r.Size() - r.Pos()) / 4) emf::BadRecord();
  std::vector<uint32_t> counts(polys);
  uint64_t sum = 0;
  for (uint32_t& n : counts) {
    n = r.U32();
    sum += n;
  }
  if (sum != total) emf::BadRecord();
  const std::vector<Pt> p = Points(r, total, small);
  // Both sizes reduce to the 32-bit type here, as in Poly.
  const bool polygon = (small ? type - 83 : type) == emf::kPolyPolygon;
  if (!inPath_) page_.NewPath();
  size_t at = 0;
  // Example: counts {3,0,2} give one figure from points 0 to 2, skip the empty one, then a figure
  // from points 3 to 4. Polygons are closed by a line back to their first point, and all figures
  // are painted once.
  for (uint32_t n : counts) {
    if (n == 0) continue;
    page_.MoveTo(MapX(p[at].X), MapY(p[at].Y));
    for (size_t i = 1; i < n; ++i) page_.LineTo(MapX(p[at + i].X), MapY(p[at + i].Y));
    if (polygon) page_.LineTo(MapX(p[at].X), MapY(p[at].Y));
    at += n;
  }
  if (inPath_) return;
  if (polygon)
    PaintClosed();
  else
    PaintOpen();
}

// Builds the record's bitmap (a BITMAPINFO and its bits) and adds it to the document's
// images: CCITT for 1 bit per pixel, else JPEG or Flate as the document asks.
namespace {

// The part of a bitmap the source rectangle names, clipped to the bitmap.
TBitmap SourcePart(const TBitmap& whole, int x, int yFromBottom, int w, int h) {
  // Clamps the rectangle into the bitmap. Example: width 100, x 90 and w 20 give w 10. An empty or
  // whole rectangle returns the bitmap unchanged.
  x = std::clamp(x, 0, whole.Width());
  yFromBottom = std::clamp(yFromBottom, 0, whole.Height());
  w = std::clamp(w, 0, whole.Width() - x);
  h = std::clamp(h, 0, whole.Height() - yFromBottom);
  if (w == 0 || h == 0 || (w == whole.Width() && h == whole.Height())) return whole;
  // Rows are stored top first, while y counts from the bottom. Example: height 50, y 10 and h 20
  // give top 20.
  const int top = whole.Height() - yFromBottom - h;
  TBitmap part(w, h, whole.PixelFormat());
  if (whole.PixelFormat() == TBitmap::pf1bit) {
    part.Palette[0] = whole.Palette[0];
    part.Palette[1] = whole.Palette[1];
  }
  for (int row = 0; row < h; ++row) {
    const uint8_t* from = whole.ScanLine(top + row);
    uint8_t* to = part.ScanLine(row);
    if (whole.PixelFormat() == TBitmap::pf24bit) {
      std::copy(from + 3 * x, from + 3 * (x + w), to);
      continue;
    }
    // 1-bit rows are copied bit by bit, because x need not fall on a byte boundary; only the set
    // bits are written.
    for (int i = 0; i < w; ++i) {
      const int bit = (from[(x + i) / 8] >> (7 - (x + i) % 8)) & 1;
      if (bit) to[i / 8] = static_cast<uint8_t>(to[i / 8] | (0x80 >> (i % 8)));
    }
  }
  return part;
}

}  // namespace

TBitmap TEMWParser::LoadBitmap(const emf::Reader& r, uint32_t offBmi, uint32_t cbBmi,
                               uint32_t offBits, uint32_t cbBits, const int* source) {
  // A BMP file is rebuilt in memory for the bitmap loader. Its 14-byte head holds "BM", the file
  // size, a zero reserved field and the bits' offset (14 plus the info size); the info and the
  // bits follow.
  const std::string_view info = r.Part(offBmi, cbBmi);
  const std::string_view bits = r.Part(offBits, cbBits);
  emf::Writer file;
  file.Bytes("BM");
  file.U32(static_cast<uint32_t>(14 + info.size() + bits.size()));
  file.U32(0);
  file.U32(static_cast<uint32_t>(14 + info.size()));
  file.Bytes(info);
  file.Bytes(bits);
  TBitmap bitmap = TBitmap::LoadFromBMP(file.Out());
  // The source array is x, y from the bottom, width and height. It crops the bitmap when given.
  if (source) bitmap = SourcePart(bitmap, source[0], source[1], source[2], source[3]);
  return bitmap;
}

int TEMWParser::AddBitmapImage(const TBitmap& bitmap) {
  // 1-bit images are CCITT-coded; others use JPEG when the document asks for it, else Flate.
  int compression = icFlate;
  if (bitmap.PixelFormat() == TBitmap::pf1bit)
    compression = icCCITT42D;
  else if (page_.Document().EMFImageAsJpeg())
    compression = icJPEG;
  return page_.Document().AddImage(bitmap, compression);
}

// Draws a bitmap over the page rectangle as the raster operation asks.
void TEMWParser::DrawBitmap(TBitmap bitmap, const RopPlan& plan, double x, double y, double w,
                            double h) {
  // The source is adjusted before the image is added, so the stored image already holds the
  // inverted or combined pixels.
  ApplySource(bitmap, plan.source, brushColor_);
  const int index = AddBitmapImage(bitmap);
  if (!plan.blend) {
    page_.DrawImage(index, x, y, w, h);
    return;
  }
  // A blend mode is set inside a save and restore, so it does not carry over to later drawing.
  page_.GStateSave();
  page_.SetGraphicsState(plan.blend);
  page_.DrawImage(index, x, y, w, h);
  page_.GStateRestore();
}

// Fills the destination for an operation that takes no source.
void TEMWParser::FillDestination(const RopPlan& plan, double x1, double y1, double x2, double y2) {
  // A plain brush fill uses the tracked fill colour. It is set only when it differs, or after a
  // font change has marked the colour stale.
  if (plan.fill == RopPlan::kBrush && !plan.blend) {
    if (fontChanged_ || brushColor_ != lastFill_) FillColor(brushColor_);
    page_.Rectangle(x1, y1, x2, y2);
    page_.Fill();
    return;
  }
  // Colours are 0x00BBGGRR, so the low byte is red. Example: 0x0000FF fills with pure red. This
  // path works inside a save and restore, so the tracked fill colour stays valid.
  const uint32_t color = plan.fill == RopPlan::kBrush   ? brushColor_
                         : plan.fill == RopPlan::kWhite ? 0xFFFFFF
                                                        : 0;
  page_.GStateSave();
  if (plan.blend) page_.SetGraphicsState(plan.blend);
  page_.SetRGBFill((color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                   ((color >> 16) & 0xFF) / 255.0);
  page_.Rectangle(x1, y1, x2, y2);
  page_.Fill();
  page_.GStateRestore();
}

void TEMWParser::Blit(uint32_t type, emf::Reader& r) {
  const int bl = r.I32(), bt = r.I32(), br = r.I32(), bb = r.I32();
  const int xDest = r.I32(), yDest = r.I32(), cxDest = r.I32(), cyDest = r.I32();
  uint32_t rop = r.U32();
  // These fields are skipped: the source origin, the transform, the background colour and the
  // usage.
  r.Skip(8 + 24 + 4 + 4);  // source origin, transform, background, usage
  const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  int cxSrc = 0, cySrc = 0;
  // Only the stretching kinds carry a source extent after the fixed fields.
  if (type == emf::kStretchBlt || type == emf::kAlphaBlend || type == emf::kTransparentBlt) {
    cxSrc = r.I32();
    cySrc = r.I32();
  }
  const uint32_t blend = rop;  // AlphaBlend: the BLENDFUNCTION in the operation's place
  // TransparentBlt and AlphaBlend are planned as a plain copy; AlphaBlend reads its blend data
  // from `blend`.
  if (type == emf::kTransparentBlt || type == emf::kAlphaBlend) rop = emf::kSrcCopy;
  RopPlan plan;
  const bool named = PlanRop(rop, plan);
  if (type == emf::kBitBlt && !named) return;
  // The image is placed at the record's bounds, which are already in device units. Their inclusive
  // right and bottom need the +1 in the width and height.
  const double px = MapX(bl, false), py = MapY(bt, false);
  // An AlphaBlend with an empty source fills the destination with the current fill, or only drops
  // the path when the destination is empty.
  if (type == emf::kAlphaBlend && (cxSrc < 1 || cySrc < 1)) {
    page_.Rectangle(MapX(xDest), MapY(yDest), MapX(xDest + cxDest), MapY(yDest + cyDest));
    if (cxDest != 0 && cyDest != 0)
      page_.Fill();
    else
      page_.NewPath();
    return;
  }
  // Text mode is left around the image or fill and entered again afterwards.
  const bool wasText = textMode_;
  if (wasText) LeaveText();
  if (cxDest != 0 && cyDest != 0) {
    // Without both an info block and bits, the bitmap branches are skipped.
    const bool bits = cbBmi != 0 && cbBits != 0;
    if (type == emf::kAlphaBlend && bits) {
      AlphaBlend(r, offBmi, cbBmi, offBits, cbBits, blend, px, py, (br - bl) * sx_,
                 (bb - bt) * sy_);
    } else if (bits && plan.source != RopPlan::kNoSource) {
      DrawBitmap(LoadBitmap(r, offBmi, cbBmi, offBits, cbBits), plan, px, py, (br - bl + 1) * sx_,
                 (bb - bt + 1) * sy_);
    } else if (plan.source == RopPlan::kNoSource) {
      FillDestination(plan, MapX(xDest), MapY(yDest), MapX(xDest + cxDest), MapY(yDest + cyDest));
    } else if (type == emf::kBitBlt) {
      FillDestination({RopPlan::kNoSource, nullptr, RopPlan::kBrush}, MapX(xDest), MapY(yDest),
                      MapX(xDest + cxDest), MapY(yDest + cyDest));
    }
  }
  if (wasText) EnterText();
}

// AlphaBlend: the source's constant alpha becomes the fill opacity (/ca) and its per-pixel
// alpha (a premultiplied 32-bit source) a soft mask; fully transparent draws nothing.
void TEMWParser::AlphaBlend(const emf::Reader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                            uint32_t cbBits, uint32_t blend, double x, double y, double w,
                            double h) {
  // The blend value is read as bytes: the constant alpha is the third byte and the alpha format
  // the fourth. A constant of 0 draws nothing.
  const int constant = (blend >> 16) & 0xFF;
  const bool perPixel = (blend >> 24) & 1;  // AC_SRC_ALPHA
  if (constant == 0) return;
  TBitmap bitmap = LoadBitmap(r, offBmi, cbBmi, offBits, cbBits);
  std::string alpha = perPixel ? SourceAlpha(r.Part(offBmi, cbBmi), r.Part(offBits, cbBits)) : "";
  // Per-pixel alpha that does not match the decoded bitmap's size is dropped, and the image is
  // drawn with the constant alpha alone.
  if (alpha.size() != size_t(bitmap.Width()) * size_t(bitmap.Height())) alpha.clear();
  int mask = -1;
  if (!alpha.empty()) {
    bitmap = bitmap.ToRGB24();
    for (int row = 0; row < bitmap.Height(); ++row) {
      uint8_t* p = bitmap.ScanLine(row);
      for (int i = 0; i < bitmap.Width(); ++i) {
        uint8_t& a = reinterpret_cast<uint8_t&>(alpha[size_t(row) * bitmap.Width() + i]);
        // The source is premultiplied: its colours are taken back to full strength.
        for (int k = 0; k < 3; ++k)
          if (a != 0) p[3 * i + k] = uint8_t(std::min(255, p[3 * i + k] * 255 / a));
        // The mask folds in the constant alpha. Example: alpha 200 with constant 128 gives 100.
        a = uint8_t(a * constant / 255);
      }
    }
    mask = page_.Document().AddSoftMask(bitmap.Width(), bitmap.Height(), alpha);
  }
  const int index = AddBitmapImage(bitmap);
  if (mask >= 0) page_.Document().Images().Item(index).SetSoftMask(mask);
  // With a mask, the constant is already inside it. Without one, a constant below 255 becomes the
  // fill opacity for this image only.
  if (mask < 0 && constant < 255) {
    page_.GStateSave();
    page_.SetGraphicsState("/ca " + PdfNumberText(constant / 255.0));
    page_.DrawImage(index, x, y, w, h);
    page_.GStateRestore();
    return;
  }
  page_.DrawImage(index, x, y, w, h);
}

void TEMWParser::StretchDIBits(emf::Reader& r) {
  const int bl = r.I32(), bt = r.I32(), br = r.I32(), bb = r.I32();
  const int xDest = r.I32(), yDest = r.I32();
  // The source x, y, width and height, used to crop the bitmap.
  int source[4];
  for (int& v : source) v = r.I32();
  const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  r.U32();  // usage
  const uint32_t rop = r.U32();
  const int cxDest = r.I32(), cyDest = r.I32();
  RopPlan plan;
  PlanRop(rop == 0x00B8074A ? emf::kSrcCopy : rop, plan);  // the other codes copy
  // The image normally fills the record's bounds. When those are inverted, the destination origin
  // and extent are mapped instead, and a result under 0.01 draws nothing.
  double x = MapX(bl, false), y = MapY(bt, false), w = (br - bl + 1) * sx_, h = (bb - bt + 1) * sy_;
  if (br < bl || bb < bt) {
    w = cxDest * ExtentRatioX() * sx_ * M11();
    h = cyDest * ExtentRatioY() * sy_ * M22();
    if (w < 0.01 || h < 0.01) return;
    x = MapX(xDest);
    y = MapY(yDest);
  }
  // Operations without a source fill the destination and need no bitmap.
  if (plan.source == RopPlan::kNoSource) {
    FillDestination(plan, x, y, x + w, y + h);
    return;
  }
  if (cbBmi == 0 || cbBits == 0) return;
  DrawBitmap(LoadBitmap(r, offBmi, cbBmi, offBits, cbBits, source), plan, x, y, w, h);
}

void TEMWParser::SetDIBitsToDevice(emf::Reader& r) {
  const int bl = r.I32(), bt = r.I32();
  r.Skip(8 + 16);  // bounds' far corner, destination and source origins
  const int cxSrc = r.I32(), cySrc = r.I32();
  const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  if (cbBmi == 0 || cbBits == 0) return;
  // The image is placed at the bounds' top left, sized by the source extent through the extent
  // ratios, the page scale and the transform's scale.
  page_.DrawImage(AddBitmapImage(LoadBitmap(r, offBmi, cbBmi, offBits, cbBits)), MapX(bl, false),
                  MapY(bt, false), cxSrc * ExtentRatioX() * sx_ * M11(),
                  cySrc * ExtentRatioY() * sy_ * M22());
}

// Skips the header's size and type, reads the count, then skips the region size and bounds.
void TEMWParser::RegionRects(emf::Reader& r, std::vector<double>& rects) {
  // RGNDATAHEADER: size, type, count, region size, bounds; then the rectangles.
  r.Skip(8);
  const uint32_t count = r.U32();
  r.Skip(4 + 16);
  // Each rectangle takes 16 bytes. They are appended as mapped left, top, right and bottom, four
  // numbers each.
  if (count > (r.Size() - r.Pos()) / 16) emf::BadRecord();
  for (uint32_t i = 0; i < count; ++i) {
    const int l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
    rects.insert(rects.end(), {MapX(l, false), MapY(t, false), MapX(rr, false), MapY(b, false)});
  }
}

}  // namespace folioset

namespace folioset {

// After a clip's graphics state is popped, the pen colour, line width and brush colour are
// set again; the font is chosen again before the next text.
void TEMWParser::ReemitAfterRestore() {
  StrokeColor(penColor_);
  // A negative line width means there is no width to set again.
  if (lineWidth_ >= 0) page_.SetLineWidth(sx_ * lineWidth_);
  FillColor(brushColor_);
  fontChanged_ = true;
}

// The path becomes the clip. The state save (and the pop of an earlier clip) must come
// before the path is built, so those lines are moved to where the path began.
void TEMWParser::PathClip() {
  const size_t before = page_.Content().size();
  if (clipActive_) {
    PopClip();
    ReemitAfterRestore();
  }
  page_.GStateSave();
  std::vector<std::string> lines = page_.TakeContent();
  const size_t start = std::min(pathStart_, before);
  std::rotate(lines.begin() + static_cast<std::ptrdiff_t>(start),
              lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  for (std::string& line : lines) page_.AddLine(std::move(line));
  clipActive_ = true;
  // A path clip has no rectangle, so clipped text cannot push it again afterwards.
  clipKnown_ = false;
  page_.Clip();
  page_.NewPath();
  inPath_ = false;
}

void TEMWParser::ClipRegion(emf::Reader& r) {
  // Region clips are ignored once any window or viewport scale record has been seen.
  if (scaleWindow_.Given || scaleViewport_.Given) return;
  const uint32_t cbRgnData = r.U32();
  r.U32();  // combination mode: not used
  std::vector<double> rects;
  if (cbRgnData != 0) RegionRects(r, rects);
  // The region is read before the old clip is popped. A zero-size region only removes the old
  // clip.
  if (clipActive_) {
    PopClip();
    ReemitAfterRestore();
  }
  if (cbRgnData == 0) return;
  page_.GStateSave();
  page_.NewPath();
  clipActive_ = true;
  clipKnown_ = false;
  // All rectangles go into one path, which is clipped once.
  for (size_t i = 0; i + 3 < rects.size(); i += 4)
    page_.Rectangle(rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
  page_.Clip();
  page_.NewPath();
}

void TEMWParser::DrawText(uint32_t type, bool glyphs, double x, double y, double angle,
                          std::string_view chars, std::span<const double> advances) {
  // ANSI text goes to the single-byte output unchanged; wide text is decoded as little-endian
  // UTF-16 pairs.
  if (type == emf::kExtTextOutA) {
    if (advances.empty())
      page_.TextOut(x, y, angle, chars);
    else
      page_.ExtTextOut(x, y, angle, chars, advances);
    return;
  }
  std::u16string wide(chars.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(uint8_t(chars[2 * i]) | (uint8_t(chars[2 * i + 1]) << 8));
  // In glyph-index mode the 16-bit units are glyph ids, not characters.
  if (glyphs) {
    std::vector<uint16_t> ids(wide.begin(), wide.end());
    page_.GlyphTextOut(x, y, angle, ids, advances);
  } else if (advances.empty()) {
    page_.UnicodeTextOut(x, y, angle, wide);
  } else {
    page_.ExtUnicodeTextOut(x, y, angle, wide, advances);
  }
}

void TEMWParser::Text(uint32_t type, emf::Reader& r) {
  r.Skip(16 + 12);  // bounds, graphics mode, scales
  const int refX = r.I32(), refY = r.I32();
  const uint32_t n = r.U32();
  const uint32_t offString = r.U32();
  const uint32_t options = r.U32();
  const int rl = r.I32(), rt = r.I32(), rr = r.I32(), rb = r.I32();
  const uint32_t offDx = r.U32();
  const bool wide = type == emf::kExtTextOutW;
  // The 2^24 limit keeps n * 2 and n * 4 inside 32 bits.
  if (n > (1u << 24)) emf::BadRecord();
  std::string_view chars = r.Part(offString, n * (wide ? 2 : 1));
  std::vector<double> advances;
  if (offDx != 0 && n != 0) {
    emf::Reader dx(r.Part(offDx, n * 4));
    for (uint32_t i = 0; i < n; ++i)
      advances.push_back(dx.I32() * ExtentRatioX() * sx_ * std::fabs(M22()));
  }
  std::string shaped;  // the text after its combining marks are placed
  // Marks are placed only for UTF-16 text that is drawn by character.
  const bool marks = wide && !(options & emf::kEtoGlyphIndex) && n > 0;
  page_.SetTextBaseline(false);
  const bool hasRect = rr > rl && rb > rt;
  const bool hadClip = clipActive_;
  bool pushed = false;
  // A clipped text pops any active clip and pushes its own rectangle for this text only.
  if ((options & emf::kEtoClipped) && n > 0 && hasRect) {
    if (clipActive_) PopClip();
    PushClipRect(MapX(rl), MapY(rt), MapX(rr), MapY(rb));
    pushed = true;
  }
  // Saved so that, after the pushed clip is popped, the tracked fill colour again matches the
  // graphics state in force.
  const uint32_t fillBefore = lastFill_;
  // The background box is painted only when the record has a rectangle.
  if (((options & emf::kEtoOpaque) || bkOpaque_) && hasRect) {
    if (bkColor_ != lastFill_) FillColor(bkColor_);
    page_.Rectangle(MapX(rl), MapY(rt), MapX(rr), MapY(rb));
    page_.Fill();
  }
  if (n > 0) {
    if (textColor_ != lastFill_ || fontChanged_) FillColor(textColor_);
    if (fontChanged_) RealizeFont();
    if (marks) PlaceMarks(chars, advances, shaped);
    double width = 0;
    for (double a : advances) width += a;
    // Without advances, the width comes from the rectangle, the measured Unicode width (left at 0
    // for glyph indices), or the single-byte width.
    if (advances.empty()) {
      if (hasRect) {
        width = (rr - rl) * sx_;
      } else if (wide) {
        std::u16string w16(chars.size() / 2, u'\0');
        for (size_t i = 0; i < w16.size(); ++i)
          w16[i] = static_cast<char16_t>(uint8_t(chars[2 * i]) | (uint8_t(chars[2 * i + 1]) << 8));
        if (!(options & emf::kEtoGlyphIndex)) width = page_.UnicodeTextWidth(w16);
      } else {
        width = page_.TextWidth(chars);
      }
    }
    double x = refX, y = refY;
    const double angle = font_.Escapement / 10.0;
    // With TA_UPDATECP, text starts at the current position and moves it by its width in logical
    // units along the escapement: forward for left alignment, back for right, not at all for
    // centre. Example: width 30 at scale times ratio 0.5 is 60 logical units, which move curX_ by
    // 60 at angle 0.
    if (updateCP_) {
      x = curX_;
      y = curY_;
      const double logical = width / (sx_ * ExtentRatioX());
      const double t = angle * std::numbers::pi / 180;
      const double dir = hAlign_ == 0 ? 1 : hAlign_ == 2 ? -1 : 0;
      curX_ = static_cast<int>(std::lround(curX_ + dir * logical * std::cos(t)));
      curY_ = static_cast<int>(std::lround(curY_ - dir * logical * std::sin(t)));
    }
    double px = MapX(x), py = MapY(y);
    // Centred text shifts back by half its width, right-aligned text by its whole width.
    const double hOff = hAlign_ == 1 ? width / 2 : hAlign_ == 2 ? width : 0;
    // Unrotated text uses the page's baseline switch and shifts bottom-aligned text up by the font
    // cell. Rotated text turns both offsets through the angle.
    if (font_.Escapement == 0) {
      if (vAlign_ == 1) page_.SetTextBaseline(true);
      if (vAlign_ == 2) py -= fontCell_;
      px -= hOff;
    } else {
      const double t = angle * std::numbers::pi / 180;
      const double v = vAlign_ == 1 ? fontAscent_ : vAlign_ == 2 ? fontCell_ : 0;
      px += -v * std::sin(t) - hOff * std::cos(t);
      py += -v * std::cos(t) + hOff * std::sin(t);
    }
    DrawText(type, wide && (options & emf::kEtoGlyphIndex), px, py, angle, chars, advances);
  }
  // After popping the text's clip, the saved clip rectangle is pushed again when it is known.
  // Otherwise the area is left without a clip.
  if (pushed) {
    PopClip();
    fontChanged_ = true;
    lastFill_ = fillBefore;
    if (hadClip && clipKnown_)
      PushClipRect(clip_[0], clip_[1], clip_[2], clip_[3]);
    else
      clipActive_ = false;
  }
}

// Combining marks (U+0300 to U+036F) are placed as the text is shaped: a letter and a mark
// that have a precomposed character become that character, drawn with the letter's
// advance; a mark without one is drawn after its letter with no advance of its own, so that
// the font's mark glyph (made to stand over the glyph before it) lands on the letter. The
// text without marks is left as it is.
void TEMWParser::PlaceMarks(std::string_view& chars, std::vector<double>& advances,
                            std::string& shaped) {
  // The chars are decoded as little-endian UTF-16. Text without combining marks returns unchanged.
  std::u16string text(chars.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(uint8_t(chars[2 * i]) | (uint8_t(chars[2 * i + 1]) << 8));
  if (!HasCombiningMark(text)) return;
  std::vector<size_t> sources;
  // sources gives, for each composed character, its position in the original text.
  const std::u16string composed = ComposeMarks(text, &sources);
  const bool loose = HasCombiningMark(composed);
  // Advances are rebuilt when the record gave some or when loose marks remain. Letters keep their
  // source's advance or measured width; marks get 0 unless they come first. Example: "e", U+0301,
  // "x" with {6,0,7}, composed to "é","x" with sources {0,2}, gives {6,7}.
  if (!advances.empty() || loose) {
    std::vector<double> placed;
    for (size_t i = 0; i < composed.size(); ++i) {
      double advance = 0;
      if (!IsCombiningMark(composed[i]) || i == 0)
        advance = advances.empty() ? page_.UnicodeTextWidth(composed.substr(i, 1))
                                   : advances[sources[i]];
      placed.push_back(advance);
    }
    advances = std::move(placed);
  }
  shaped.clear();
  for (char16_t c : composed) {
    shaped.push_back(static_cast<char>(c & 0xFF));
    shaped.push_back(static_cast<char>(c >> 8));
  }
  // `chars` now points into `shaped`, so the caller's `shaped` must outlive the drawing.
  chars = shaped;
}

void TEMWParser::SmallText(emf::Reader& r) {
  const int x = r.I32(), y = r.I32();
  const uint32_t n = r.U32();
  const uint32_t options = r.U32();
  r.Skip(12);  // graphics mode, scales
  int rl = 0, rt = 0, rr = 0, rb = 0;
  // The rectangle is present only without ETO_NO_RECT.
  if (!(options & emf::kEtoNoRect)) {
    rl = r.I32();
    rt = r.I32();
    rr = r.I32();
    rb = r.I32();
  }
  if (n == 0) return;
  if (n > (1u << 24)) emf::BadRecord();
  // Small characters take one byte each, others two.
  const bool small = options & emf::kEtoSmallChars;
  const size_t bytes = small ? n : size_t(n) * 2;
  if (bytes > r.Size() - r.Pos()) emf::BadRecord();
  // Part takes offsets from the record's start, which include the 8-byte head; hence 8 + Pos().
  const std::string_view text = r.Part(static_cast<uint32_t>(8 + r.Pos()),
                                       static_cast<uint32_t>(bytes));
  page_.SetCharacterSpacing(0);
  page_.SetTextBaseline(false);
  if (textColor_ != lastFill_ || fontChanged_) FillColor(textColor_);
  if (fontChanged_) RealizeFont();
  const double px = MapX(x);
  double py = MapY(y);
  if (vAlign_ == 1) page_.SetTextBaseline(true);
  if (vAlign_ == 2) py -= fontCell_;
  const bool hadClip = clipActive_;
  const bool clip = !(options & emf::kEtoNoRect);
  if (clip) {
    if (clipActive_) PopClip();
    PushClipRect(MapX(rl), MapY(rt), MapX(rr), MapY(rb));
  }
  const bool glyphs = options & emf::kEtoGlyphIndex;
  // One-byte text without glyph indices goes to the single-byte output, everything else to the
  // UTF-16 path.
  if (small && !glyphs)
    page_.TextOut(px, py, 0, text);
  else
    DrawText(emf::kExtTextOutW, glyphs, px, py, 0, text, {});
  // As in Text, a known earlier clip rectangle is pushed again after the record's own clip.
  if (clip) {
    PopClip();
    fontChanged_ = true;
    if (hadClip && clipKnown_) PushClipRect(clip_[0], clip_[1], clip_[2], clip_[3]);
  }
}

}  // namespace folioset

namespace folioset {

void TEMWParser::Handle(uint32_t type, emf::Reader& r) {
  TMetafileDC::State& s = dc_.Current();
  auto point = [&](double x, double y) { return std::pair{MapX(x), MapY(y)}; };
  switch (type) {
    case emf::kPolyBezier:
    case emf::kPolygon:
    case emf::kPolyline:
    case emf::kPolyBezierTo:
    case emf::kPolylineTo: Poly(type, r, false); break;
    case emf::kPolyBezier16:
    case emf::kPolygon16:
    case emf::kPolyline16:
    case emf::kPolyBezierTo16:
    case emf::kPolylineTo16: Poly(type, r, true); break;
    case emf::kPolyPolyline:
    case emf::kPolyPolygon: PolyPoly(type, r, false); break;
    case emf::kPolyPolyline16:
    case emf::kPolyPolygon16: PolyPoly(type, r, true); break;
    // Window and viewport records only change the state; nothing is drawn.
    case emf::kSetWindowExtEx:
      s.WindowExtX = r.I32();
      s.WindowExtY = r.I32();
      break;
    case emf::kSetWindowOrgEx:
      s.WindowOrgX = r.I32();
      s.WindowOrgY = r.I32();
      break;
    case emf::kSetViewportExtEx:
      s.ViewportExtX = r.I32();
      s.ViewportExtY = r.I32();
      break;
    case emf::kSetViewportOrgEx:
      s.ViewportOrgX = r.I32();
      s.ViewportOrgY = r.I32();
      break;
    // A pixel is drawn as a tiny stroked segment at one unit's width. The pen's width and colour
    // are set back afterwards.
    case emf::kSetPixelV: {
      const int x = r.I32(), y = r.I32();
      const uint32_t color = r.U32() & 0xFFFFFF;
      page_.NewPath();
      if (color != penColor_) StrokeColor(color);
      if (lineWidth_ != 1) page_.SetLineWidth(sx_);
      const auto [px, py] = point(x, y);
      page_.MoveTo(px, py);
      page_.LineTo(px + 0.01, py + 0.01);
      page_.Stroke();
      if (lineWidth_ != 1 && lineWidth_ >= 0) page_.SetLineWidth(sx_ * lineWidth_);
      if (color != penColor_) StrokeColor(penColor_);
      break;
    }
    case emf::kSetMapMode:
      s.MapMode = r.I32();
      // Marking the font changed makes the next text realize it again under the new mapping.
      fontChanged_ = true;
      break;
    case emf::kSetBkMode:
      s.BkMode = r.I32();
      // Mode 1 is TRANSPARENT; any other mode paints text backgrounds.
      bkOpaque_ = s.BkMode != 1;
      break;
    case emf::kSetPolyFillMode:
      s.PolyFillMode = r.I32();
      // Mode 1 is ALTERNATE, which is drawn with the even-odd rule.
      evenOdd_ = s.PolyFillMode == 1;
      break;
    case emf::kSetStretchBltMode: s.StretchMode = r.I32(); break;
    case emf::kSetTextAlign: {
      const uint32_t a = r.U32();
      s.TextAlign = a;
      updateCP_ = a & 1;
      // Bit 0 is TA_UPDATECP. Bits 1 and 2 give centre (6) as 1 and right (2) as 2, else left.
      // Bits 3 and 4 give baseline (24) as 1 and bottom (8) as 2, else top. Example: 26 means
      // right and baseline.
      hAlign_ = (a & 6) == 6 ? 1 : (a & 6) == 2 ? 2 : 0;
      vAlign_ = (a & 24) == 24 ? 1 : (a & 24) == 8 ? 2 : 0;
      break;
    }
    case emf::kSetTextColor:
      textColor_ = s.TextColor = r.U32() & 0xFFFFFF;
      // Inside text mode the new colour takes effect at once.
      if (textMode_) FillColor(textColor_);
      break;
    case emf::kSetBkColor: bkColor_ = s.BkColor = r.U32() & 0xFFFFFF; break;
    case emf::kMoveToEx:
      curX_ = r.I32();
      curY_ = r.I32();
      // Inside a path a move also starts a new subpath; outside one, only the current position
      // changes.
      if (inPath_) {
        if (textMode_) LeaveText();
        page_.MoveTo(MapX(curX_), MapY(curY_));
      }
      break;
    case emf::kIntersectClipRect: IntersectClip(r); break;
    case emf::kScaleViewportExtEx:
    case emf::kScaleWindowExtEx: {
      Scale& f = type == emf::kScaleViewportExtEx ? scaleViewport_ : scaleWindow_;
      f.XNum = r.I32();
      f.XDenom = r.I32();
      f.YNum = r.I32();
      f.YDenom = r.I32();
      f.Given = true;
      break;
    }
    case emf::kSaveDC:
      // A clip is recorded only when the mirror accepted the save, so savedClips_ stays as deep as
      // the saved states.
      if (dc_.SaveDC() > 0)
        savedClips_.push_back(
            {clipActive_ && clipKnown_, {clip_[0], clip_[1], clip_[2], clip_[3]}});
      break;
    case emf::kRestoreDC: {
      const int index = r.I32();
      const bool restored = dc_.RestoreDC(index);
      // Any active clip is popped whether or not the restore succeeds.
      if (clipActive_) {
        if (textMode_) LeaveText();
        PopClip();
        ReemitAfterRestore();
      }
      if (restored) {
        ReadBack();
        // The clip rectangle in force when the state was saved holds again.
        const size_t depth = static_cast<size_t>(dc_.Depth());
        // Example: saves at depths 1 and 2 fill two entries. RestoreDC(-1) leaves depth 1, so
        // entry 1 is used and dropped.
        if (depth < savedClips_.size()) {
          const SavedClip saved = savedClips_[depth];
          savedClips_.resize(depth);
          if (saved.Known) {
            std::copy(std::begin(saved.Rect), std::end(saved.Rect), clip_);
            clipKnown_ = true;
            if (textMode_) LeaveText();
            PushClipRect(clip_[0], clip_[1], clip_[2], clip_[3]);
          }
        }
      }
      break;
    }
    case emf::kSetWorldTransform: s.Transform = r.XForm(); break;
    case emf::kModifyWorldTransform: {
      const emf::XForm x = r.XForm();
      dc_.ModifyWorldTransform(x, r.U32());
      break;
    }
    case emf::kSelectObject: SelectObject(r.U32()); break;
    // The width's y value is skipped.
    case emf::kCreatePen: {
      const uint32_t index = r.U32();
      emf::LogPen pen;
      pen.Style = r.U32();
      pen.Width = r.I32();
      r.I32();
      pen.Color = r.U32();
      StoreObject(index, pen);
      break;
    }
    case emf::kExtCreatePen: {
      const uint32_t index = r.U32();
      r.Skip(16);  // the pattern bitmap is not used
      emf::LogPen pen;
      // Only the low 4 bits of the pen style are kept; the pattern fields are skipped.
      pen.Style = r.U32() & 0xF;
      pen.Width = static_cast<int32_t>(r.U32());
      r.U32();  // brush style
      pen.Color = r.U32();
      StoreObject(index, pen);
      break;
    }
    case emf::kCreateBrushIndirect: {
      const uint32_t index = r.U32();
      emf::LogBrush brush;
      brush.Style = r.U32();
      brush.Color = r.U32();
      brush.Hatch = r.U32();
      StoreObject(index, brush);
      break;
    }
    case emf::kExtCreateFontIndirectW: {
      const uint32_t index = r.U32();
      StoreObject(index, r.Font());
      break;
    }
    case emf::kDeleteObject: {
      const uint32_t index = r.U32();
      // Index 0 and indices beyond the table are ignored; otherwise the slot is emptied.
      if (index != 0 && index < objects_.size()) objects_[index] = Object{};
      break;
    }
    case emf::kAngleArc: {
      const int cx = r.I32(), cy = r.I32();
      const double radius = r.U32();
      const double start = r.F32(), sweep = r.F32();
      const double a0 = start * std::numbers::pi / 180,
                   a1 = (start + sweep) * std::numbers::pi / 180;
      if (!inPath_) page_.MoveTo(MapX(curX_), MapY(curY_));
      // A line runs from the current position to the arc's start, then the arc follows. Device y
      // grows downward, so the sine is subtracted. Example: centre (0,0), radius 10, start 0 and
      // sweep 90 give a line to (10,0) and a current position of (0,-10).
      page_.LineTo(MapX(cx + radius * std::cos(a0)), MapY(cy - radius * std::sin(a0)));
      if (std::fabs(sweep) >= 360) {
        page_.Ellipse(MapX(cx - radius), MapY(cy - radius), MapX(cx + radius), MapY(cy + radius));
      } else {
        // The arc is drawn between the lower and higher angle whatever the sweep's sign.
        const double lo = std::min(start, start + sweep), hi = std::max(start, start + sweep);
        page_.ArcAngles(MapX(cx - radius), MapY(cy - radius), MapX(cx + radius), MapY(cy + radius),
                        lo, hi);
      }
      curX_ = static_cast<int>(std::lround(cx + radius * std::cos(a1)));
      curY_ = static_cast<int>(std::lround(cy - radius * std::sin(a1)));
      if (!inPath_) PaintOpen();
      break;
    }
    case emf::kEllipse: {
      const int l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
      page_.Ellipse(MapX(l), MapY(t), MapX(rr), MapY(b));
      PaintBox();
      break;
    }
    case emf::kRectangle: {
      const int l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
      // A rectangle without area draws nothing; outside a path, it also drops the pending path.
      if (l == rr || t == b) {
        if (!inPath_) page_.NewPath();
        break;
      }
      page_.Rectangle(MapX(l), MapY(t), MapX(rr), MapY(b));
      PaintBox();
      break;
    }
    case emf::kRoundRect: {
      const int l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
      const int w = r.I32(), h = r.I32();
      auto R = [](double v) { return static_cast<int>(std::lround(v)); };
      // The corner sizes are scaled like the box, and all values are rounded to whole units.
      page_.RoundRect(R(MapX(l)), R(MapY(t)), R(MapX(rr)), R(MapY(b)), R(w * sx_ * ExtentRatioX()),
                      R(h * sy_ * ExtentRatioY()));
      PaintBox();
      break;
    }
    case emf::kArc:
    case emf::kChord:
    case emf::kPie: {
      const int l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
      int x3 = r.I32(), y3 = r.I32(), x4 = r.I32(), y4 = r.I32();
      if (type == emf::kPie) {
        page_.Pie(MapX(l), MapY(t), MapX(rr), MapY(b), MapX(x3), MapY(y3), MapX(x4), MapY(y4));
        if (!inPath_) PaintClosed();
        break;
      }
      // Clockwise arcs are drawn by swapping the start and end radial points. A chord is closed by
      // a line back to the arc's first point.
      if (!counterClockwise_) {
        std::swap(x3, x4);
        std::swap(y3, y4);
      }
      const TPDFPoint first = page_.Arc(MapX(l), MapY(t), MapX(rr), MapY(b), MapX(x3), MapY(y3),
                                        MapX(x4), MapY(y4));
      if (type == emf::kChord) {
        page_.LineTo(first.X, first.Y);
        if (!inPath_) PaintClosed();
      } else if (!inPath_) {
        PaintOpen();
      }
      break;
    }
    case emf::kLineTo: {
      const int x = r.I32(), y = r.I32();
      if (!inPath_) page_.MoveTo(MapX(curX_), MapY(curY_));
      page_.LineTo(MapX(x), MapY(y));
      curX_ = x;
      curY_ = y;
      if (!inPath_) PaintOpen();
      break;
    }
    case emf::kArcTo: {
      const int l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
      int x3 = r.I32(), y3 = r.I32(), x4 = r.I32(), y4 = r.I32();
      const double cx = (l + rr) / 2.0, cy = (t + b) / 2.0;
      const double rx = std::fabs(rr - l) / 2.0, ry = std::fabs(b - t) / 2.0;
      // The point of the ellipse on the ray from the centre through (x, y).
      auto onEllipse = [&](double x, double y) {
        // Example: box (0,0,20,10) has centre (10,5), rx 10 and ry 5; the point (30,5) gives angle
        // 0 and the ellipse point (20,5).
        const double a = std::atan2(-(y - cy) * rx, (x - cx) * ry);
        return Pt{cx + rx * std::cos(a), cy - ry * std::sin(a)};
      };
      const Pt from = onEllipse(counterClockwise_ ? x3 : x4, counterClockwise_ ? y3 : y4);
      const Pt to = onEllipse(counterClockwise_ ? x4 : x3, counterClockwise_ ? y4 : y3);
      if (!counterClockwise_) {
        std::swap(x3, x4);
        std::swap(y3, y4);
      }
      // ArcTo always starts its figure at the current position and leaves the current position at
      // the arc's end.
      page_.MoveTo(MapX(curX_), MapY(curY_));
      page_.LineTo(MapX(from.X), MapY(from.Y));
      page_.Arc(MapX(l), MapY(t), MapX(rr), MapY(b), MapX(x3), MapY(y3), MapX(x4), MapY(y4));
      curX_ = static_cast<int>(std::lround(to.X));
      curY_ = static_cast<int>(std::lround(to.Y));
      if (!inPath_) PaintOpen();
      break;
    }
    case emf::kPolyDraw:
    case emf::kPolyDraw16: {
      const bool small = type == emf::kPolyDraw16;
      r.Skip(16);
      const uint32_t count = r.U32();
      const std::vector<Pt> p = Points(r, count, small);
      // The one-byte point kinds follow the points; the low bit of each is PT_CLOSEFIGURE.
      if (count > r.Size() - r.Pos()) emf::BadRecord();
      std::vector<uint8_t> kinds(count);
      for (uint8_t& k : kinds) {
        k = static_cast<uint8_t>(r.Part(static_cast<uint32_t>(8 + r.Pos()), 1)[0]);
        r.Skip(1);
      }
      // For the 16-bit form, consecutive moves are joined by lines, and the caps and joins are
      // changed for the figure; afterwards the cap is set to 1.
      if (small) {
        page_.SetLineCap(2);
        page_.SetLineJoin(2);
      }
      if (!inPath_) page_.NewPath();
      page_.MoveTo(MapX(curX_), MapY(curY_));
      Pt start{double(curX_), double(curY_)};
      bool lastMove = false;
      for (size_t i = 0; i < p.size(); ++i) {
        const uint8_t kind = kinds[i] & ~1;
        if (kind == 6) {  // PT_MOVETO
          if (small && lastMove)
            page_.LineTo(MapX(p[i].X), MapY(p[i].Y));
          else
            page_.MoveTo(MapX(p[i].X), MapY(p[i].Y));
          start = p[i];
        } else if (kind == 2) {  // PT_LINETO
          page_.LineTo(MapX(p[i].X), MapY(p[i].Y));
        } else if (kind == 4 && i + 2 < p.size()) {  // PT_BEZIERTO
          page_.Curveto(MapX(p[i].X), MapY(p[i].Y), MapX(p[i + 1].X), MapY(p[i + 1].Y),
                        MapX(p[i + 2].X), MapY(p[i + 2].Y));
          i += 2;
        } else {
          // Unknown kinds, and curves without three points, are skipped without moving the current
          // position.
          continue;
        }
        lastMove = kind == 6;
        if (kinds[i] & 1) page_.LineTo(MapX(start.X), MapY(start.Y));  // PT_CLOSEFIGURE
        curX_ = static_cast<int>(p[i].X);
        curY_ = static_cast<int>(p[i].Y);
      }
      if (!inPath_) PaintOpen();
      if (small) page_.SetLineCap(1);
      break;
    }
    case emf::kSetArcDirection: counterClockwise_ = r.U32() == 1; break;
    case emf::kBeginPath:
      inPath_ = true;
      page_.NewPath();
      // PathClip moves its state lines back to this point in the content.
      pathStart_ = page_.Content().size();
      page_.MoveTo(MapX(curX_), MapY(curY_));
      break;
    // The path stays pending for a later fill, stroke or clip record.
    case emf::kEndPath: inPath_ = false; break;
    case emf::kCloseFigure: page_.ClosePath(); break;
    case emf::kFillPath:
      inPath_ = false;
      // A null brush discards the path instead of filling it.
      if (nullBrush_)
        page_.NewPath();
      else if (evenOdd_)
        page_.EoFill();
      else
        page_.Fill();
      break;
    case emf::kStrokeAndFillPath:
      inPath_ = false;
      PaintClosed();
      break;
    case emf::kStrokePath:
      inPath_ = false;
      PaintOpen();
      break;
    case emf::kSelectClipPath: PathClip(); break;
    case emf::kAbortPath:
      page_.NewPath();
      inPath_ = false;
      break;
    case emf::kFillRgn: {
      r.Skip(16);  // bounds
      const uint32_t cbRgnData = r.U32();
      r.U32();  // brush: the current one fills
      // The record's brush index is not read; the current brush colour fills.
      if (cbRgnData == 0) break;
      std::vector<double> rects;
      RegionRects(r, rects);
      page_.NewPath();
      for (size_t i = 0; i + 3 < rects.size(); i += 4)
        page_.Rectangle(rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
      if (nullBrush_)
        page_.NewPath();
      else
        page_.Fill();
      break;
    }
    case emf::kExtSelectClipRgn: ClipRegion(r); break;
    case emf::kBitBlt:
    case emf::kStretchBlt:
    case emf::kMaskBlt:
    case emf::kAlphaBlend:
    case emf::kTransparentBlt: Blit(type, r); break;
    case emf::kSetDIBitsToDevice: SetDIBitsToDevice(r); break;
    case emf::kStretchDIBits: StretchDIBits(r); break;
    case emf::kExtTextOutA:
    case emf::kExtTextOutW: Text(type, r); break;
    case emf::kSmallTextOut: SmallText(r); break;
    default: break;  // the header, comments, palettes and the rest draw nothing here
  }
}

}  // namespace folioset
