#pragma once
// The page's drawing surface. Callers may draw on it while the page is current; when the
// page's canvas is closed the recording is handed to the metafile translator, which turns
// it into content operators of the same page.
//
// The canvas records enhanced-metafile records (our own plain layout, metafile_records.h)
// in device pixels of the document's reference device; the translator replays them.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folioset {

class TPDFPage;
class TBitmap;
struct TPDFReferenceDC;
class TMetafileDC;

// A recorded drawing: its size in device pixels and its records.
class TPDFMetafile {
 public:
  TPDFMetafile(int width, int height) : width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  bool Enhanced = true;
  std::string Records;  // the recorder appends here
  // The header: what was drawn, inclusive, in device pixels (right or bottom below 0 when
  // nothing was), and how many object slots the records address (slot 0 is the metafile's).
  int BoundsLeft = 0, BoundsTop = 0, BoundsRight = -1, BoundsBottom = -1;
  int Handles = 1;
  // Grows the bounds by a rectangle in device pixels.
  void AddBounds(int left, int top, int right, int bottom);

 private:
  int width_;
  int height_;
};

// A point in logical units of the canvas.
struct TCanvasPoint {
  int X = 0;
  int Y = 0;
};

// Pen, brush and font as the canvas draws with them. Colours are 0x00BBGGRR.
struct TCanvasPen {
  uint32_t Color = 0;
  int Width = 1;
  int Style = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none, 6 inside frame
};
struct TCanvasBrush {
  uint32_t Color = 0xFFFFFF;
  bool Clear = false;  // a hollow brush: shapes are not filled
};
struct TCanvasFont {
  std::string Name = "Arial";  // UTF-8
  int Height = -16;            // pixels: negative = character height, positive = cell height
  int Width = 0;
  int Escapement = 0;  // tenths of a degree
  int Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  int Charset = 1;  // 1: the system's default
  uint32_t Color = 0;
};

// The drawing surface over a metafile, made with the reference device. Coordinates are
// logical units (device pixels until a map mode or world transform says otherwise).
class TPDFMetafileCanvas {
 public:
  TPDFMetafileCanvas(TPDFMetafile& metafile, const TPDFReferenceDC& dc);
  ~TPDFMetafileCanvas();
  TPDFMetafileCanvas(const TPDFMetafileCanvas&) = delete;
  TPDFMetafileCanvas& operator=(const TPDFMetafileCanvas&) = delete;
  TPDFMetafile& Metafile() { return metafile_; }
  const TPDFReferenceDC& ReferenceDC() const { return dc_; }

  // ---- Drawing tools (each change records a new object and selects it) ----
  void SetPen(const TCanvasPen& pen);
  void SetBrush(const TCanvasBrush& brush);
  void SetFont(const TCanvasFont& font);
  const TCanvasPen& Pen() const { return pen_; }
  const TCanvasBrush& Brush() const { return brush_; }
  const TCanvasFont& Font() const { return font_; }

  // ---- Shapes ----
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h);
  void Ellipse(int x1, int y1, int x2, int y2);
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Polygon(std::span<const TCanvasPoint> points);
  void Polyline(std::span<const TCanvasPoint> points);
  void PolyBezier(std::span<const TCanvasPoint> points);
  // Fills with the brush, no outline.
  void FillRect(int x1, int y1, int x2, int y2);
  void SetPixel(int x, int y, uint32_t color);

  // ---- Text (UTF-8) ----
  void TextOut(int x, int y, std::string_view text);
  // options: ETO_OPAQUE 2, ETO_CLIPPED 4; advances in logical units (empty for none).
  void ExtTextOut(int x, int y, int options, int left, int top, int right, int bottom,
                  std::string_view text, std::span<const int> advances = {});
  void SetTextAlign(int align);  // TA_* bits: 0 left/top, 1 update position, 2 right,
                                 // 6 centre, 8 bottom, 24 baseline
  void SetBkMode(int mode);      // 1 transparent, 2 opaque
  void SetBkColor(uint32_t color);

  // ---- Pictures ----
  // The bitmap stretched over the rectangle.
  void StretchDraw(int x1, int y1, int x2, int y2, const TBitmap& bitmap);

  // ---- State ----
  void IntersectClipRect(int x1, int y1, int x2, int y2);
  int SaveDC();               // the new depth
  void RestoreDC(int saved);  // negative: relative to the current depth
  void SetMapMode(int mode);  // 1 text, 7 isotropic, 8 anisotropic
  void SetWindowOrg(int x, int y);
  void SetWindowExt(int x, int y);
  void SetViewportOrg(int x, int y);
  void SetViewportExt(int x, int y);
  // eM11, eM12, eM21, eM22, eDx, eDy
  void SetWorldTransform(const float (&m)[6]);
  void SetPolyFillMode(int mode);  // 1 alternate, 2 winding

  // ---- Paths ----
  void BeginPath();
  void EndPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath();
  void AbortPath();

  // Appends a record as it stands (type, then the body after the 8-byte record head); for
  // callers that write records the canvas has no call for.
  void AddRecord(uint32_t type, std::string_view body);

 private:
  void Emit(uint32_t type, const std::string& body);
  int NewSlot();
  void FreeSlot(int slot);
  void Select(int& slot, int newSlot);
  void BoundsPoints(std::span<const TCanvasPoint> points, int grow);
  void BoundsBox(int x1, int y1, int x2, int y2, int grow);

  TPDFMetafile& metafile_;
  const TPDFReferenceDC& dc_;
  std::unique_ptr<TMetafileDC> state_;
  std::vector<bool> slots_;
  int penSlot_ = 0, brushSlot_ = 0, fontSlot_ = 0;
  TCanvasPen pen_;
  TCanvasBrush brush_;
  TCanvasFont font_;
  int lastX_ = 0, lastY_ = 0;
};

// Replays a recording onto a page.
class TPDFMetafileTranslator {
 public:
  virtual ~TPDFMetafileTranslator() = default;
  virtual void LoadMetafile(const TPDFMetafile& metafile) = 0;
  // Width and height of the recording in page units; below 1 when nothing was recorded.
  virtual void GetBounds(int& width, int& height) = 0;
  // Appends the translation to the page's content lines.
  virtual void Execute() = 0;
};

// The translator for a page (metafile_translator.cpp).
std::unique_ptr<TPDFMetafileTranslator> CreateMetafileTranslator(TPDFPage& page);

}  // namespace folioset
