/*
 * Holds the drawing state of a metafile context together with a bounded stack of saved copies,
 * maps logical points to device pixels, and combines world transforms.
 */
#include "pdf/metafile_dc.h"

namespace folioset {

// Saved states beyond this are refused: a recording cannot grow the stack without bound.
constexpr size_t kMaxSaved = 4096;

// A negative height asks for a character height of 16.
emf::LogFont DefaultFont() {
  emf::LogFont f;
  f.Height = -16;
  f.Weight = 400;
  f.CharSet = 1;
  f.Face = u"Arial";
  return f;
}

TMetafileDC::TMetafileDC() { state_.Font = DefaultFont(); }

int TMetafileDC::SaveDC() {
  // SaveDC returns the new depth counted from 1, or 0 when the stack is full.
  if (saved_.size() >= kMaxSaved) return 0;
  saved_.push_back(state_);
  return Depth();
}

bool TMetafileDC::RestoreDC(int index) {
  const int depth = Depth();
  // Example: at depth 3, index -1 restores saved_[2] and index 2 restores saved_[1]; the states
  // above it are dropped. Index 0 is refused.
  int target = index < 0 ? depth + index : index - 1;  // position in saved_ from 0
  if (index == 0 || target < 0 || target >= depth) return false;
  state_ = saved_[static_cast<size_t>(target)];
  saved_.resize(static_cast<size_t>(target));
  return true;
}

void TMetafileDC::LogicalToDevice(double x, double y, double& dx, double& dy) const {
  const emf::XForm& t = state_.Transform;
  // Row-vector mapping through the world transform, then the window-to-viewport scaling. Example:
  // window extent 100 and viewport extent 200 with zero origins map x 10 to 20.
  const double wx = x * t.M11 + y * t.M21 + t.Dx;
  const double wy = x * t.M12 + y * t.M22 + t.Dy;
  if ((state_.MapMode == 7 || state_.MapMode == 8) && state_.WindowExtX != 0 &&
      state_.WindowExtY != 0) {
    dx = (wx - state_.WindowOrgX) * state_.ViewportExtX / state_.WindowExtX + state_.ViewportOrgX;
    dy = (wy - state_.WindowOrgY) * state_.ViewportExtY / state_.WindowExtY + state_.ViewportOrgY;
  } else {
    dx = wx + state_.ViewportOrgX;
    dy = wy + state_.ViewportOrgY;
  }
}

// With row vectors, the result applies a first and then b.
emf::XForm TMetafileDC::Multiply(const emf::XForm& a, const emf::XForm& b) {
  emf::XForm m;
  m.M11 = a.M11 * b.M11 + a.M12 * b.M21;
  m.M12 = a.M11 * b.M12 + a.M12 * b.M22;
  m.M21 = a.M21 * b.M11 + a.M22 * b.M21;
  m.M22 = a.M21 * b.M12 + a.M22 * b.M22;
  m.Dx = a.Dx * b.M11 + a.Dy * b.M21 + b.Dx;
  m.Dy = a.Dx * b.M12 + a.Dy * b.M22 + b.Dy;
  return m;
}

void TMetafileDC::ModifyWorldTransform(const emf::XForm& x, uint32_t mode) {
  switch (mode) {
    case 1: state_.Transform = emf::XForm{}; break;
    // A left multiply applies x before the transform already in place; a right multiply applies it
    // after.
    case 2: state_.Transform = Multiply(x, state_.Transform); break;
    case 3: state_.Transform = Multiply(state_.Transform, x); break;
    case 4: state_.Transform = x; break;
    default: break;
  }
}

}  // namespace folioset
