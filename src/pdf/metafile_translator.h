#pragma once
// TEMWParser: replays a page's recording as content operators of the page. It keeps the
// recording's device context in a TMetafileDC of its own (the working context) and mirrors
// in its fields only what the PDF output needs: colours emitted, pen, brush and font as the
// page knows them, text and path modes and the clipping state.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pdf/metafile_dc.h"
#include "pdf/metafile_records.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_graphics.h"

namespace folioset {

class TEMWParser final : public TPDFMetafileTranslator {
 public:
  explicit TEMWParser(TPDFPage& page);
  void LoadMetafile(const TPDFMetafile& metafile) override;
  void GetBounds(int& width, int& height) override;
  void Execute() override;

  struct RopPlan;
  // The plan of a raster operation; false (and a plain copy) for one of no known name.
  static bool PlanRop(uint32_t rop, RopPlan& plan);

  // Object slots a recording may address; a header asking for more gets this many.
  static constexpr uint32_t kMaxHandles = 65536;

 private:
  using Object = std::variant<std::monostate, emf::LogPen, emf::LogBrush, emf::LogFont>;

  void InitState();
  void DispatchRecord(const emf::Record& record);
  void Handle(uint32_t type, emf::Reader& r);
  void EnterText() { textMode_ = true; }
  void LeaveText();

  // Mapping.
  double LogicalToDeviceX(double x) const;
  double LogicalToDeviceY(double y) const;
  double MapX(double x, bool mapping = true) const;
  double MapY(double y, bool mapping = true) const;
  double ExtentRatioX() const;
  double ExtentRatioY() const;
  double M11() const { return dc_.Current().Transform.M11; }
  double M22() const { return dc_.Current().Transform.M22; }

  // Colours and tools.
  // Emits the colour as fill colour; callers decide whether it must be emitted.
  void FillColor(uint32_t color);
  void StrokeColor(uint32_t color);
  void ApplyPen(const emf::LogPen& pen);
  void ApplyBrush(const emf::LogBrush& brush);
  void ApplyFont(const emf::LogFont& font);
  void SelectObject(uint32_t index);
  void StoreObject(uint32_t index, Object object);
  void RealizeFont();
  void ReadBack();

  // Painting.
  void PaintClosed();
  void PaintOpen();
  void PaintBox();
  void PopClip();
  void PushClipRect(double x1, double y1, double x2, double y2);

  // Records.
  void Poly(uint32_t type, emf::Reader& r, bool small);
  void PolyPoly(uint32_t type, emf::Reader& r, bool small);
  void Text(uint32_t type, emf::Reader& r);
  void SmallText(emf::Reader& r);
  void PlaceMarks(std::string_view& chars, std::vector<double>& advances, std::string& shaped);
  void Blit(uint32_t type, emf::Reader& r);
  void StretchDIBits(emf::Reader& r);
  void SetDIBitsToDevice(emf::Reader& r);
  void ClipRegion(emf::Reader& r);
  void PathClip();
  void ReemitAfterRestore();
  void DrawText(uint32_t type, bool glyphs, double x, double y, double angle,
                std::string_view chars, std::span<const double> advances);
  void IntersectClip(emf::Reader& r);
  void RegionRects(emf::Reader& r, std::vector<double>& rects);
  // source: x, y (from the bottom of a bottom-up bitmap, as the records count), width and
  // height of the part to take; null for the whole bitmap.
  TBitmap LoadBitmap(const emf::Reader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                     uint32_t cbBits, const int* source = nullptr);
  int AddBitmapImage(const TBitmap& bitmap);
  void DrawBitmap(TBitmap bitmap, const RopPlan& plan, double x, double y, double w, double h);
  void FillDestination(const RopPlan& plan, double x1, double y1, double x2, double y2);
  void AlphaBlend(const emf::Reader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                  uint32_t cbBits, uint32_t blend, double x, double y, double w, double h);

  TPDFPage& page_;
  const TPDFMetafile* metafile_ = nullptr;
  TMetafileDC dc_;
  double sx_ = 1, sy_ = 1;
  std::vector<Object> objects_;

  // Scale factors of EMR_SCALEWINDOWEXTEX and EMR_SCALEVIEWPORTEXTEX.
  struct Scale {
    bool Given = false;
    int XNum = 1, XDenom = 1, YNum = 1, YDenom = 1;
  } scaleWindow_, scaleViewport_;

  int curX_ = 0, curY_ = 0;
  uint32_t penColor_ = 0;
  uint32_t penStyle_ = 0;
  double lineWidth_ = 1;
  uint32_t brushColor_ = 0xFFFFFF;
  bool nullBrush_ = false;
  uint32_t textColor_ = 0, bkColor_ = 0xFFFFFF;
  bool bkOpaque_ = true;
  int hAlign_ = 0, vAlign_ = 0;
  bool updateCP_ = false;
  emf::LogFont font_;
  bool fontChanged_ = true;
  bool evenOdd_ = true;
  bool counterClockwise_ = true;
  uint32_t lastFill_ = 0;
  bool inPath_ = false;
  bool textMode_ = false;
  bool clipActive_ = false;
  bool clipKnown_ = false;
  double clip_[4] = {0, 0, 0, 0};
  double fontSize_ = 0;    // page units of the realised font's em
  double fontAscent_ = 0;  // its ascent and its cell (ascent and descent, the height of
  double fontCell_ = 0;    // a line such as "Wg"), page units
  size_t pathStart_ = 0;
  // The known clip rectangle at each SaveDC, set again by the matching RestoreDC.
  struct SavedClip {
    bool Known = false;
    double Rect[4] = {0, 0, 0, 0};
  };
  std::vector<SavedClip>
      savedClips_;  // content line where the open path began  // page units of the realised font
};

}  // namespace folioset
