#pragma once
// A device context of our own for metafile recording and replay: the drawing state a
// recording changes (mapping, world transform, selected pen, brush and font, colours and
// modes) with SaveDC and RestoreDC. The recorder maps points with it to keep the bounds; the
// translator replays state records on it and reads the state back after a RestoreDC.
#include <cstdint>
#include <vector>

#include "pdf/metafile_records.h"

namespace folioset {

class TMetafileDC {
 public:
  struct State {
    int MapMode = 1;  // MM_TEXT
    int WindowOrgX = 0, WindowOrgY = 0, WindowExtX = 1, WindowExtY = 1;
    int ViewportOrgX = 0, ViewportOrgY = 0, ViewportExtX = 1, ViewportExtY = 1;
    emf::XForm Transform;
    int BkMode = 2;  // OPAQUE
    uint32_t BkColor = 0xFFFFFF, TextColor = 0;
    uint32_t TextAlign = 0;
    int PolyFillMode = 1;  // ALTERNATE
    int StretchMode = 1;
    emf::LogPen Pen;      // BLACK_PEN
    emf::LogBrush Brush;  // WHITE_BRUSH
    emf::LogFont Font;
  };

  TMetafileDC();
  State& Current() { return state_; }
  const State& Current() const { return state_; }
  int Depth() const { return static_cast<int>(saved_.size()); }
  int SaveDC();
  // Negative: relative to the current depth; positive: that saved state. False (nothing
  // changed) for an index that names no saved state.
  bool RestoreDC(int index);
  // Map modes other than isotropic and anisotropic map like MM_TEXT.
  void SetMapMode(int mode) { state_.MapMode = mode; }
  // Logical to device pixels through the world transform and the mapping.
  void LogicalToDevice(double x, double y, double& dx, double& dy) const;
  // The product a x b of two transforms.
  static emf::XForm Multiply(const emf::XForm& a, const emf::XForm& b);
  // MWT_IDENTITY 1, MWT_LEFTMULTIPLY 2, MWT_RIGHTMULTIPLY 3, set 4.
  void ModifyWorldTransform(const emf::XForm& x, uint32_t mode);

 private:
  State state_;
  std::vector<State> saved_;
};

// The stock font every context starts with.
emf::LogFont DefaultFont();

}  // namespace folioset
