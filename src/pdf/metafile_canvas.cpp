/*
 * Records canvas calls as metafile records appended to the metafile's Records buffer. Each record
 * goes through Emit as an 8-byte head (type, then size) plus a body, and the buffer is padded so
 * the next record starts on a 4-byte boundary. Pens, brushes and fonts live in handle slots:
 * NewSlot picks an index, the create record is written, then Select selects it and deletes the
 * object it replaces. A TMetafileDC mirrors every mapping, transform and save or restore record,
 * so each drawing call can map its points to device pixels and grow the metafile's bounds. Mapping
 * and transform calls therefore have to come before the drawing they should affect.
 */
#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "pdf/metafile_dc.h"
#include "pdf/metafile_records.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_graphics.h"

namespace folioset {

using emf::Writer;

// The rectangle is normalised first, so either corner order is accepted. Stored bounds with right
// < left or bottom < top count as empty, and the first rectangle replaces them; later ones widen
// the union. Example: empty bounds plus (10,5,2,8) become (2,5,10,8); adding (0,6,4,20) then gives
// (0,5,10,20).
void TPDFMetafile::AddBounds(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (BoundsRight < BoundsLeft || BoundsBottom < BoundsTop) {
    BoundsLeft = left;
    BoundsTop = top;
    BoundsRight = right;
    BoundsBottom = bottom;
    return;
  }
  BoundsLeft = std::min(BoundsLeft, left);
  BoundsTop = std::min(BoundsTop, top);
  BoundsRight = std::max(BoundsRight, right);
  BoundsBottom = std::max(BoundsBottom, bottom);
}

namespace {

// Four signed 32-bit values in the order left, top, right, bottom: the rectangle layout the shape
// and blit records share.
void Box(Writer& w, int x1, int y1, int x2, int y2) {
  w.I32(x1);
  w.I32(y1);
  w.I32(x2);
  w.I32(y2);
}

// Limits the value to plus or minus 1e9 before rounding, so a huge device coordinate still
// converts to int. Example: 3e12 becomes 1000000000.
int Clamp(double v) { return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9))); }

}  // namespace

// There is one slot flag per handle the metafile declares, and at least one. Slot 0 is never
// handed out, and FreeSlot ignores it.
TPDFMetafileCanvas::TPDFMetafileCanvas(TPDFMetafile& metafile, const TPDFReferenceDC& dc)
    : metafile_(metafile), dc_(dc), state_(std::make_unique<TMetafileDC>()) {
  slots_.assign(static_cast<size_t>(std::max(metafile_.Handles, 1)), false);
  slots_[0] = true;
  // A canvas made again over a recording (the page was resized) starts from the stock
  // objects: the slots the earlier canvas used stay taken.
  for (size_t i = 1; i < slots_.size(); ++i) slots_[i] = true;
}

TPDFMetafileCanvas::~TPDFMetafileCanvas() = default;

// The size field counts the 8-byte head plus the body as passed.
void TPDFMetafileCanvas::Emit(uint32_t type, const std::string& body) {
  Writer head;
  head.U32(type);
  head.U32(static_cast<uint32_t>(8 + body.size()));
  metafile_.Records += head.Out();
  metafile_.Records += body;
  while (metafile_.Records.size() % 4) metafile_.Records.push_back('\0');
}

// The caller's body is padded before Emit, so its size field already counts the padding. The
// record's content is not decoded, so the bounds grow to the whole metafile. Example: width 200
// and height 100 add (0,0,199,99).
void TPDFMetafileCanvas::AddRecord(uint32_t type, std::string_view body) {
  std::string b(body);
  while (b.size() % 4) b.push_back('\0');
  Emit(type, b);
  // A caller's drawing is counted wherever it lands.
  metafile_.AddBounds(0, 0, std::max(0, metafile_.Width() - 1),
                      std::max(0, metafile_.Height() - 1));
}

// Takes the lowest free index from 1 upward. When every slot is taken, it appends one and raises
// Handles so the header's handle count covers it. Example: 3 slots all taken gives index 3, with
// Handles at least 4.
int TPDFMetafileCanvas::NewSlot() {
  for (size_t i = 1; i < slots_.size(); ++i)
    if (!slots_[i]) {
      slots_[i] = true;
      return static_cast<int>(i);
    }
  slots_.push_back(true);
  metafile_.Handles = std::max(metafile_.Handles, static_cast<int>(slots_.size()));
  return static_cast<int>(slots_.size() - 1);
}

// A slot of 0 or below means nothing was selected yet, so no delete record is written. Otherwise
// the delete is recorded and the slot becomes free for NewSlot to reuse.
void TPDFMetafileCanvas::FreeSlot(int slot) {
  if (slot <= 0) return;
  Writer w;
  w.U32(static_cast<uint32_t>(slot));
  Emit(emf::kDeleteObject, w.Out());
  slots_[static_cast<size_t>(slot)] = false;
}

// Selects the new object, then lets the old one go.
void TPDFMetafileCanvas::Select(int& slot, int newSlot) {
  // The slot reference is overwritten with the new index, so the next Select on it deletes this
  // object.
  Writer w;
  w.U32(static_cast<uint32_t>(newSlot));
  Emit(emf::kSelectObject, w.Out());
  FreeSlot(slot);
  slot = newSlot;
}

// The body holds the slot, style, width as the x of a width point (its y is 0), and the colour cut
// to 24 bits. The mirror keeps the pen too.
void TPDFMetafileCanvas::SetPen(const TCanvasPen& pen) {
  pen_ = pen;
  const int slot = NewSlot();
  Writer w;
  w.U32(static_cast<uint32_t>(slot));
  w.U32(static_cast<uint32_t>(pen.Style));
  w.I32(pen.Width);
  w.I32(0);
  w.U32(pen.Color & 0xFFFFFF);
  Emit(emf::kCreatePen, w.Out());
  Select(penSlot_, slot);
  state_->Current().Pen = {static_cast<uint32_t>(pen.Style), pen.Width, pen.Color};
}

// A clear brush is written with style 1, any other brush with style 0; the hatch is always 0.
void TPDFMetafileCanvas::SetBrush(const TCanvasBrush& brush) {
  brush_ = brush;
  const int slot = NewSlot();
  Writer w;
  w.U32(static_cast<uint32_t>(slot));
  w.U32(brush.Clear ? 1 : 0);
  w.U32(brush.Color & 0xFFFFFF);
  w.U32(0);
  Emit(emf::kCreateBrushIndirect, w.Out());
  Select(brushSlot_, slot);
}

// The text colour record is written only when the new font's colour differs from the previous
// font's colour. The face is cut to 31 UTF-16 units, and the orientation copies the escapement.
void TPDFMetafileCanvas::SetFont(const TCanvasFont& font) {
  const bool colour = font.Color != font_.Color;
  font_ = font;
  emf::LogFont f;
  f.Height = font.Height;
  f.Width = font.Width;
  f.Escapement = font.Escapement;
  f.Orientation = font.Escapement;
  f.Weight = font.Weight;
  f.Italic = font.Italic;
  f.Underline = font.Underline;
  f.StrikeOut = font.StrikeOut;
  f.CharSet = static_cast<uint8_t>(font.Charset);
  f.Face = common::utf8ToUtf16(font.Name).substr(0, 31);
  state_->Current().Font = f;
  const int slot = NewSlot();
  Writer w;
  w.U32(static_cast<uint32_t>(slot));
  w.Font(f);
  Emit(emf::kExtCreateFontIndirectW, w.Out());
  Select(fontSlot_, slot);
  if (colour) {
    Writer c;
    c.U32(font.Color & 0xFFFFFF);
    Emit(emf::kSetTextColor, c.Out());
  }
}

// Each point is mapped through the mirror to device pixels, clamped, and grown by `grow` on every
// side. Example: a point mapping to (50,40) with grow 3 adds (47,37,53,43).
void TPDFMetafileCanvas::BoundsPoints(std::span<const TCanvasPoint> points, int grow) {
  for (const TCanvasPoint& p : points) {
    double x, y;
    state_->LogicalToDevice(p.X, p.Y, x, y);
    metafile_.AddBounds(Clamp(x) - grow, Clamp(y) - grow, Clamp(x) + grow, Clamp(y) + grow);
  }
}

// All four corners are mapped because a rotating world transform can move the box's extreme points
// to any corner.
void TPDFMetafileCanvas::BoundsBox(int x1, int y1, int x2, int y2, int grow) {
  const TCanvasPoint corners[] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
  BoundsPoints(corners, grow);
}

// The position is remembered so the next LineTo can bound its segment from here.
void TPDFMetafileCanvas::MoveTo(int x, int y) {
  Writer w;
  w.I32(x);
  w.I32(y);
  Emit(emf::kMoveToEx, w.Out());
  lastX_ = x;
  lastY_ = y;
}

// Both ends of the segment are bounded and grown by the pen width, then this end becomes the start
// of the next segment.
void TPDFMetafileCanvas::LineTo(int x, int y) {
  Writer w;
  w.I32(x);
  w.I32(y);
  Emit(emf::kLineTo, w.Out());
  const TCanvasPoint pts[] = {{lastX_, lastY_}, {x, y}};
  BoundsPoints(pts, pen_.Width);
  lastX_ = x;
  lastY_ = y;
}

// Rectangle, RoundRect and Ellipse are bounded by their box grown by the pen width.
void TPDFMetafileCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  Writer w;
  Box(w, x1, y1, x2, y2);
  Emit(emf::kRectangle, w.Out());
  BoundsBox(x1, y1, x2, y2, pen_.Width);
}

void TPDFMetafileCanvas::RoundRect(int x1, int y1, int x2, int y2, int cw, int ch) {
  Writer w;
  Box(w, x1, y1, x2, y2);
  w.I32(cw);
  w.I32(ch);
  Emit(emf::kRoundRect, w.Out());
  BoundsBox(x1, y1, x2, y2, pen_.Width);
}

void TPDFMetafileCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  Writer w;
  Box(w, x1, y1, x2, y2);
  Emit(emf::kEllipse, w.Out());
  BoundsBox(x1, y1, x2, y2, pen_.Width);
}

namespace {
// The ellipse's box, followed by the start and end radial points packed as a second box.
std::string ArcBody(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Writer w;
  Box(w, x1, y1, x2, y2);
  Box(w, x3, y3, x4, y4);
  return w.Out();
}
}  // namespace

// Arc, Chord and Pie are bounded by the whole ellipse box, which covers any part of the ellipse
// they draw.
void TPDFMetafileCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Emit(emf::kArc, ArcBody(x1, y1, x2, y2, x3, y3, x4, y4));
  BoundsBox(x1, y1, x2, y2, pen_.Width);
}

void TPDFMetafileCanvas::Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Emit(emf::kChord, ArcBody(x1, y1, x2, y2, x3, y3, x4, y4));
  BoundsBox(x1, y1, x2, y2, pen_.Width);
}

void TPDFMetafileCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Emit(emf::kPie, ArcBody(x1, y1, x2, y2, x3, y3, x4, y4));
  BoundsBox(x1, y1, x2, y2, pen_.Width);
}

namespace {
// The body starts with the points' bounding box in logical units, then the count and the points.
// With no points the box is (0,0,-1,-1). Example: points (5,2) and (1,7) give the box (1,2,5,7).
std::string PolyBody(std::span<const TCanvasPoint> points) {
  Writer w;
  int l = 0, t = 0, r = -1, b = -1;
  if (!points.empty()) {
    l = r = points[0].X;
    t = b = points[0].Y;
  }
  for (const TCanvasPoint& p : points) {
    l = std::min(l, p.X);
    r = std::max(r, p.X);
    t = std::min(t, p.Y);
    b = std::max(b, p.Y);
  }
  Box(w, l, t, r, b);
  w.U32(static_cast<uint32_t>(points.size()));
  for (const TCanvasPoint& p : points) {
    w.I32(p.X);
    w.I32(p.Y);
  }
  return w.Out();
}
}  // namespace

void TPDFMetafileCanvas::Polygon(std::span<const TCanvasPoint> points) {
  Emit(emf::kPolygon, PolyBody(points));
  BoundsPoints(points, pen_.Width);
}

void TPDFMetafileCanvas::Polyline(std::span<const TCanvasPoint> points) {
  Emit(emf::kPolyline, PolyBody(points));
  BoundsPoints(points, pen_.Width);
}

void TPDFMetafileCanvas::PolyBezier(std::span<const TCanvasPoint> points) {
  Emit(emf::kPolyBezier, PolyBody(points));
  BoundsPoints(points, pen_.Width);
}

// The record's bounds are in device pixels, and the right and bottom are inclusive, hence the
// minus 1. Example: logical (0,0,10,10) under the identity mapping gives bounds (0,0,9,9) and an
// extent of 10 by 10.
void TPDFMetafileCanvas::FillRect(int x1, int y1, int x2, int y2) {
  // As the platform records it: a pattern blit of the brush without a source.
  double dx1, dy1, dx2, dy2;
  state_->LogicalToDevice(x1, y1, dx1, dy1);
  state_->LogicalToDevice(x2, y2, dx2, dy2);
  Writer w;
  Box(w, Clamp(std::min(dx1, dx2)), Clamp(std::min(dy1, dy2)), Clamp(std::max(dx1, dx2)) - 1,
      Clamp(std::max(dy1, dy2)) - 1);
  w.I32(x1);
  w.I32(y1);
  w.I32(x2 - x1);
  w.I32(y2 - y1);
  w.U32(emf::kPatCopy);
  w.I32(0);
  w.I32(0);
  w.XForm(emf::XForm{});
  for (int i = 0; i < 6; ++i) w.U32(0);  // background, usage, no source bitmap
  Emit(emf::kBitBlt, w.Out());
  BoundsBox(x1, y1, x2, y2, 0);
}

// A pixel is bounded by one unit on every side.
void TPDFMetafileCanvas::SetPixel(int x, int y, uint32_t color) {
  Writer w;
  w.I32(x);
  w.I32(y);
  w.U32(color & 0xFFFFFF);
  Emit(emf::kSetPixelV, w.Out());
  const TCanvasPoint p[] = {{x, y}};
  BoundsPoints(p, 1);
}

// The options are 0 and the rectangle (0,0,-1,-1) is empty, so only the text's own box is counted.
void TPDFMetafileCanvas::TextOut(int x, int y, std::string_view text) {
  ExtTextOut(x, y, 0, 0, 0, -1, -1, text);
}

void TPDFMetafileCanvas::ExtTextOut(int x, int y, int options, int left, int top, int right,
                                    int bottom, std::string_view text,
                                    std::span<const int> advances) {
  const std::u16string wide = common::utf8ToUtf16(text);
  const uint32_t n = static_cast<uint32_t>(wide.size());
  const bool dx = !advances.empty();
  // Every UTF-16 unit needs an advance. Units beyond the advances would otherwise read past the
  // span.
  if (dx && advances.size() < wide.size()) throw TPDFException("Out of range");
  // Head 8, bounds 16, mode and scales 12, the text block 40: the string follows at 76.
  const uint32_t offString = 76;
  // The string is padded to whole 4-byte words. Example: 3 characters take 6 bytes, stored as 8,
  // so the advances start at 84.
  const uint32_t stringBytes = (n * 2 + 3) / 4 * 4;
  const uint32_t offDx = dx ? offString + stringBytes : 0;
  // The bounds are only an estimate: one line height, plus 2, per side, and a width of the summed
  // advances or one height per character. The box spans width and height both ways from the
  // reference point, so any alignment lands inside. Example: 3 characters at height -16 give h 18
  // and the box (x-54, y-18, x+54, y+18).
  const int h = std::abs(font_.Height) + 2;
  int width = 0;
  if (dx)
    for (size_t i = 0; i < wide.size(); ++i) width += advances[i];
  else
    width = static_cast<int>(wide.size()) * h;
  Writer w;
  Box(w, x - width, y - h, x + width, y + h);
  w.U32(1);  // GM_COMPATIBLE
  w.F32(1);
  w.F32(1);
  w.I32(x);
  w.I32(y);
  w.U32(n);
  w.U32(offString);
  w.U32(static_cast<uint32_t>(options));
  Box(w, left, top, right, bottom);
  w.U32(offDx);
  for (char16_t c : wide) w.U16(c);
  w.Pad();
  if (dx)
    for (size_t i = 0; i < wide.size(); ++i) w.I32(advances[i]);
  Emit(emf::kExtTextOutW, w.Out());
  BoundsBox(x - width, y - h, x + width, y + h, 0);
  // The clipping or opaque rectangle is counted only when it is non-empty.
  if (right > left && bottom > top) BoundsBox(left, top, right, bottom, 0);
}

void TPDFMetafileCanvas::SetTextAlign(int align) {
  Writer w;
  w.U32(static_cast<uint32_t>(align));
  Emit(emf::kSetTextAlign, w.Out());
}

void TPDFMetafileCanvas::SetBkMode(int mode) {
  Writer w;
  w.U32(static_cast<uint32_t>(mode));
  Emit(emf::kSetBkMode, w.Out());
}

void TPDFMetafileCanvas::SetBkColor(uint32_t color) {
  Writer w;
  w.U32(color & 0xFFFFFF);
  Emit(emf::kSetBkColor, w.Out());
}

void TPDFMetafileCanvas::StretchDraw(int x1, int y1, int x2, int y2, const TBitmap& bitmap) {
  // The bitmap is written as a BMP file. bfOffBits sits at byte 10 of the 14-byte file header: the
  // info block (header and palette) lies between the file header and that offset, and the pixel
  // bits follow.
  const std::string bmp = bitmap.SaveToBMP();
  emf::Reader fileHead(std::string_view(bmp).substr(0, 14));
  fileHead.Skip(10);
  const uint32_t offBits = fileHead.U32();
  const std::string_view info = std::string_view(bmp).substr(14, offBits - 14);
  const std::string_view bits = std::string_view(bmp).substr(offBits);
  double dx1, dy1, dx2, dy2;
  state_->LogicalToDevice(x1, y1, dx1, dy1);
  state_->LogicalToDevice(x2, y2, dx2, dy2);
  // The info block sits at a fixed offset after the record's fixed fields, and the bits follow it
  // after padding to 4 bytes.
  const uint32_t offBmi = 80;
  const uint32_t offData = offBmi + static_cast<uint32_t>((info.size() + 3) / 4 * 4);
  Writer w;
  Box(w, Clamp(std::min(dx1, dx2)), Clamp(std::min(dy1, dy2)), Clamp(std::max(dx1, dx2)) - 1,
      Clamp(std::max(dy1, dy2)) - 1);
  w.I32(x1);
  w.I32(y1);
  // The source origin is 0,0 and the source extent is the whole bitmap, so the whole image is
  // stretched to the destination extent.
  w.I32(0);
  w.I32(0);
  w.I32(bitmap.Width());
  w.I32(bitmap.Height());
  w.U32(offBmi);
  w.U32(static_cast<uint32_t>(info.size()));
  w.U32(offData);
  w.U32(static_cast<uint32_t>(bits.size()));
  w.U32(0);  // DIB_RGB_COLORS
  w.U32(emf::kSrcCopy);
  w.I32(x2 - x1);
  w.I32(y2 - y1);
  w.Bytes(info);
  w.Pad();
  w.Bytes(bits);
  w.Pad();
  Emit(emf::kStretchDIBits, w.Out());
  BoundsBox(x1, y1, x2, y2, 0);
}

// A clip draws nothing, so the bounds stay as they are.
void TPDFMetafileCanvas::IntersectClipRect(int x1, int y1, int x2, int y2) {
  Writer w;
  Box(w, x1, y1, x2, y2);
  Emit(emf::kIntersectClipRect, w.Out());
}

// The mirror saves too, so drawing after a later RestoreDC is bounded with the restored mapping.
int TPDFMetafileCanvas::SaveDC() {
  Emit(emf::kSaveDC, {});
  return state_->SaveDC();
}

// The mirror changes nothing for an index that names no saved state.
void TPDFMetafileCanvas::RestoreDC(int saved) {
  Writer w;
  w.I32(saved);
  Emit(emf::kRestoreDC, w.Out());
  state_->RestoreDC(saved);
}

// The mirror scales by window and viewport only in the isotropic and anisotropic modes.
void TPDFMetafileCanvas::SetMapMode(int mode) {
  Writer w;
  w.U32(static_cast<uint32_t>(mode));
  Emit(emf::kSetMapMode, w.Out());
  state_->SetMapMode(mode);
}

namespace {
std::string Pair(int x, int y) {
  Writer w;
  w.I32(x);
  w.I32(y);
  return w.Out();
}
}  // namespace

// Each window and viewport setter updates the mirror, so later points map and bound with the new
// values.
void TPDFMetafileCanvas::SetWindowOrg(int x, int y) {
  Emit(emf::kSetWindowOrgEx, Pair(x, y));
  state_->Current().WindowOrgX = x;
  state_->Current().WindowOrgY = y;
}

void TPDFMetafileCanvas::SetWindowExt(int x, int y) {
  Emit(emf::kSetWindowExtEx, Pair(x, y));
  state_->Current().WindowExtX = x;
  state_->Current().WindowExtY = y;
}

void TPDFMetafileCanvas::SetViewportOrg(int x, int y) {
  Emit(emf::kSetViewportOrgEx, Pair(x, y));
  state_->Current().ViewportOrgX = x;
  state_->Current().ViewportOrgY = y;
}

void TPDFMetafileCanvas::SetViewportExt(int x, int y) {
  Emit(emf::kSetViewportExtEx, Pair(x, y));
  state_->Current().ViewportExtX = x;
  state_->Current().ViewportExtY = y;
}

// The six values are taken in the order M11, M12, M21, M22, Dx, Dy.
void TPDFMetafileCanvas::SetWorldTransform(const float (&m)[6]) {
  emf::XForm x{m[0], m[1], m[2], m[3], m[4], m[5]};
  Writer w;
  w.XForm(x);
  Emit(emf::kSetWorldTransform, w.Out());
  state_->Current().Transform = x;
}

void TPDFMetafileCanvas::SetPolyFillMode(int mode) {
  Writer w;
  w.U32(static_cast<uint32_t>(mode));
  Emit(emf::kSetPolyFillMode, w.Out());
}

// Path records carry no body; the shapes drawn inside a path grow the bounds themselves.
void TPDFMetafileCanvas::BeginPath() { Emit(emf::kBeginPath, {}); }
void TPDFMetafileCanvas::EndPath() { Emit(emf::kEndPath, {}); }
void TPDFMetafileCanvas::CloseFigure() { Emit(emf::kCloseFigure, {}); }
void TPDFMetafileCanvas::FillPath() { Emit(emf::kFillPath, {}); }
void TPDFMetafileCanvas::StrokePath() { Emit(emf::kStrokePath, {}); }
void TPDFMetafileCanvas::StrokeAndFillPath() { Emit(emf::kStrokeAndFillPath, {}); }
void TPDFMetafileCanvas::AbortPath() { Emit(emf::kAbortPath, {}); }
void TPDFMetafileCanvas::SelectClipPath() {
  Writer w;
  // RGN_AND makes the new clip the intersection of the path and the current clip.
  w.U32(1);  // RGN_AND
  Emit(emf::kSelectClipPath, w.Out());
}

}  // namespace folioset
