/*
 * Turns drawing calls given in page units into lines of PDF content operators held in lines_, then
 * writes the page's objects into the owning document. Each path call converts coordinates with
 * ToPdfX/ToPdfY, which also mark the page in progress and so freeze its size and orientation; the
 * call then ends any open text object and appends an operator, and painting calls close the path.
 * The constructor opens an outer "q" that writing balances with a final "Q", after first unwinding
 * any saves the caller left open. Writing runs in a fixed order: WriteResources gives numbers to
 * fonts, images and annotations, then the annotations, the resource dictionary, the content stream
 * and finally the page or form object are emitted. A metafile canvas, when one was created, is
 * replayed by CloseCanvas ahead of the content drawn before it.
 */
#include "pdf/pdf_page.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pdf/pdf_annotation.h"
#include "pdf/pdf_deflate.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_image.h"

namespace folioset {

namespace {

// The control-point distance, as a fraction of the radius, for one cubic Bezier that approximates
// a quarter of a circle or ellipse; RoundRect and Ellipse use it.
constexpr double kBezierCircle = 0.5522847498;
constexpr double kHalfPi = std::numbers::pi / 2;

std::string N(double v) { return PdfNumberText(v); }

// An indirect reference with generation 0, e.g. Ref(12) gives "12 0 R".
std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

struct PageSize {
  int width, height;
};
// Page size codes 1..19 in points.
constexpr PageSize kPageSizes[] = {{612, 792}, {595, 842},  {842, 1190}, {612, 1008}, {516, 728},
                                   {459, 649}, {595, 792},  {728, 1031}, {419, 595},  {612, 936},
                                   {522, 756}, {728, 1031}, {499, 708},  {323, 459},  {312, 623},
                                   {279, 540}, {279, 639},  {297, 684},  {324, 747}};

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The product is formed in double, so it cannot overflow int, and is rounded to nearest; e.g.
// MulDiv(842, 96, 72) = lround(1122.67) = 1123.
int MulDiv(int a, int b, int c) {
  return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

}  // namespace

TPDFPage::TPDFPage(TPDFDocument& owner, bool isForm) : owner_(owner), isForm_(isForm) {
  objectNumber_ = owner.NewObjectNumber();
  resolution_ = owner.Resolution();
  // Page units are 1/Resolution inch, so scale_ is page units per point; at resolution 300, scale_
  // ≈ 4.1667 and page x 300 becomes 72 points.
  scale_ = resolution_ / 72.0;
  // The outer save that saveDepth_ = 1 counts; GStateRestore never pops it, and only WritePage or
  // WriteForm closes it.
  lines_.push_back("q");
}

TPDFPage::~TPDFPage() {
  // Any unclosed canvas and its metafile are dropped without being replayed into the content.
  EndText();
  DeleteCanvas();
}

// ---- Units ----

double TPDFPage::ToPdfX(double x) {
  // The page counts as in progress from here on, and SetPageSize and SetOrientation then throw,
  // because height_ is already baked into every flipped y written.
  inProgress_ = true;
  return x / scale_;
}

double TPDFPage::ToPdfY(double y) {
  inProgress_ = true;
  // Flips the axis, since page y grows down from the top and PDF y grows up from the bottom; e.g.
  // height_ 842 with scale_ 1 maps y 100 to 742.
  return height_ - y / scale_;
}

double TPDFPage::ToPdfLength(double l) {
  inProgress_ = true;
  return l / scale_;
}

double TPDFPage::FromPdfX(double x) {
  inProgress_ = true;
  return x * scale_;
}

double TPDFPage::FromPdfY(double y) {
  inProgress_ = true;
  // The inverse of ToPdfY: (842 - 742) * 1 = 100.
  return (height_ - y) * scale_;
}

// ---- Content helpers ----

void TPDFPage::EndText() {
  if (textOpen_) {
    lines_.push_back("ET");
    textOpen_ = false;
  }
}

void TPDFPage::BeginText() {
  if (!textOpen_) {
    lines_.push_back("BT");
    textOpen_ = true;
  }
}

std::vector<std::string> TPDFPage::TakeContent() {
  std::vector<std::string> out;
  // The swap leaves the page's list empty; CloseCanvas relies on this to write the metafile's
  // operators first.
  out.swap(lines_);
  return out;
}

void TPDFPage::StartPath() {
  // Path construction is not allowed inside BT/ET, so any open text object is closed first.
  EndText();
  pathOpen_ = true;
}

void TPDFPage::WriteOp(std::string_view op) {
  EndText();
  lines_.emplace_back(op);
}

void TPDFPage::Point(double x, double y, std::string_view op) {
  StartPath();
  lines_.push_back(N(x) + " " + N(y) + " " + std::string(op));
  // x and y arrive already in PDF units, so curX_/curY_ hold the current point in PDF units.
  curX_ = x;
  curY_ = y;
}

void TPDFPage::AddFont(TPDFFontBase* font) {
  if (std::find(fonts_.begin(), fonts_.end(), font) == fonts_.end()) fonts_.push_back(font);
}

void TPDFPage::AddAnnotation(std::unique_ptr<TPDFCustomAnnotation> annotation) {
  annotations_.push_back(std::move(annotation));
}

// ---- Paths ----

void TPDFPage::MoveTo(double x, double y) { Point(ToPdfX(x), ToPdfY(y), "m"); }

void TPDFPage::LineTo(double x, double y) { Point(ToPdfX(x), ToPdfY(y), "l"); }

void TPDFPage::Curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  StartPath();
  double X3 = ToPdfX(x3), Y3 = ToPdfY(y3);
  lines_.push_back(N(ToPdfX(x1)) + " " + N(ToPdfY(y1)) + " " + N(ToPdfX(x2)) + " " + N(ToPdfY(y2)) +
                   " " + N(X3) + " " + N(Y3) + " c");
  // Only the end point becomes the current point; the control points are converted inline.
  curX_ = X3;
  curY_ = Y3;
}

void TPDFPage::Rectangle(double x1, double y1, double x2, double y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // After sorting, (x1, y1) is the top-left corner in page units, so once flipped, Y2 is the lower
  // PDF edge. "re" therefore gets the bottom-left corner and a positive size: with scale 1, height
  // 842 and (10,20)-(110,70), Y1=822 and Y2=772, giving "10 772 100 50 re".
  StartPath();
  double X1 = ToPdfX(x1), X2 = ToPdfX(x2), Y1 = ToPdfY(y1), Y2 = ToPdfY(y2);
  lines_.push_back(N(X1) + " " + N(Y2) + " " + N(X2 - X1) + " " + N(Y1 - Y2) + " re");
}

void TPDFPage::RoundRect(int x1, int y1, int x2, int y2, int w, int h) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // w and h are the full size of the corner ellipse, so rx and ry are its radii. The outline runs
  // along the top edge and then down the right side, each corner being one quarter-ellipse Bezier
  // with control points k·radius along the tangents. The coordinates stay in page units because
  // MoveTo, LineTo and Curveto each convert.
  const double rx = w / 2.0, ry = h / 2.0, k = kBezierCircle;
  auto c = [&](double ax, double ay, double bx, double by, double cx, double cy) {
    Curveto(ax, ay, bx, by, cx, cy);
  };
  MoveTo(x1 + rx, y1);
  LineTo(x2 - rx, y1);
  c(x2 - rx + k * rx, y1, x2, y1 + ry - k * ry, x2, y1 + ry);
  LineTo(x2, y2 - ry);
  c(x2, y2 - ry + k * ry, x2 - rx + k * rx, y2, x2 - rx, y2);
  LineTo(x1 + rx, y2);
  c(x1 + rx - k * rx, y2, x1, y2 - ry + k * ry, x1, y2 - ry);
  LineTo(x1, y1 + ry);
  c(x1, y1 + ry - k * ry, x1 + rx - k * rx, y1, x1 + rx, y1);
  ClosePath();
}

void TPDFPage::Ellipse(double x1, double y1, double x2, double y2) {
  const double X1 = ToPdfX(x1), X2 = ToPdfX(x2), Y1 = ToPdfY(y1), Y2 = ToPdfY(y2);
  const double cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  // The radii keep their sign (ry is negative for a box given top-down), which only changes the
  // direction of travel; the fourth curve ends back at the moveto point, and no "h" is written.
  const double rx = (X2 - X1) / 2, ry = (Y2 - Y1) / 2, k = kBezierCircle;
  StartPath();
  auto c = [&](double ax, double ay, double bx, double by, double ex, double ey) {
    lines_.push_back(N(ax) + " " + N(ay) + " " + N(bx) + " " + N(by) + " " + N(ex) + " " + N(ey) +
                     " c");
    curX_ = ex;
    curY_ = ey;
  };
  lines_.push_back(N(cx + rx) + " " + N(cy) + " m");
  c(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  c(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  c(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  c(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
}

// Writes the arc of the ellipse inside the box from internal angle `start` over `sweep`
// radians (PDF units), and returns its first point in page units.
void TPDFPage::ArcPath(double x1, double y1, double x2, double y2, double start, double sweep,
                       TPDFPoint& first) {
  const double X1 = ToPdfX(x1), X2 = ToPdfX(x2), Y1 = ToPdfY(y1), Y2 = ToPdfY(y2);
  const double cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  // Each radius is shrunk by half a point and clamped at zero, so a box 1 point or less across
  // gives a zero radius; e.g. X1=10 and X2=111 give rx = (101 - 1)/2 = 50.
  const double rx = std::max(0.0, (std::fabs(X2 - X1) - 1) / 2);
  const double ry = std::max(0.0, (std::fabs(Y2 - Y1) - 1) / 2);
  StartPath();
  // The sweep is split into whole quarter turns plus a remainder, each becoming one Bezier; e.g.
  // sweep 3.5 gives whole = floor(3.5/1.5708) = 2 and rest ≈ 0.358. A negative sweep is treated as
  // zero.
  int whole = static_cast<int>(std::floor(sweep / kHalfPi));
  if (whole < 0) whole = 0;
  double rest = sweep - whole * kHalfPi;
  if (rest < 0) rest = 0;
  bool firstPiece = true;
  double beta = start;
  auto piece = [&](double phi) {
    // A zero remainder becomes a line to the current angle's point instead of a degenerate curve;
    // when it is also the first piece, a moveto to that same point is written first.
    if (phi <= 0) {
      // The sine is subtracted, so as drawn, beta runs clockwise from the rightmost point.
      double px = cx + rx * std::cos(beta), py = cy - ry * std::sin(beta);
      if (firstPiece) {
        lines_.push_back(N(px) + " " + N(py) + " m");
        first = {FromPdfX(px), FromPdfY(py)};
      }
      lines_.push_back(N(px) + " " + N(py) + " l");
      curX_ = px;
      curY_ = py;
      firstPiece = false;
      return;
    }
    // A one-Bezier arc of angle phi on the unit circle, symmetric about the x axis: its ends are
    // (cos φ/2, ±sin φ/2) and its controls lie on the end tangents, q further along x. For φ =
    // π/2, c = s ≈ 0.7071, q ≈ 0.3905 and v1 = s - q ≈ 0.3166.
    const double c = std::cos(phi / 2), s = std::sin(phi / 2);
    const double q = 4.0 / 3.0 * (1 - c);
    const double mu = beta + phi / 2, cm = std::cos(mu), sm = std::sin(mu);
    const double v1 = s - c * q / s;
    const double unit[4][2] = {{c, s}, {c + q, v1}, {c + q, -v1}, {c, -s}};
    double pts[4][2];
    for (int i = 0; i < 4; ++i) {
      const double u = unit[i][0], v = unit[i][1];
      // Rotating by the middle angle mu puts the unit point (c, s) exactly at angle beta on the
      // ellipse; the same small offset is subtracted from both coordinates of every point.
      pts[i][0] = cx + rx * (u * cm + v * sm) - 0.0001;
      pts[i][1] = cy + ry * (v * cm - u * sm) - 0.0001;
    }
    if (firstPiece) {
      lines_.push_back(N(pts[0][0]) + " " + N(pts[0][1]) + " m");
      // The moveto point goes back to the caller in page units; Pie uses it to draw its second
      // edge.
      first = {FromPdfX(pts[0][0]), FromPdfY(pts[0][1])};
    }
    lines_.push_back(N(pts[1][0]) + " " + N(pts[1][1]) + " " + N(pts[2][0]) + " " + N(pts[2][1]) +
                     " " + N(pts[3][0]) + " " + N(pts[3][1]) + " c");
    curX_ = pts[3][0];
    curY_ = pts[3][1];
    firstPiece = false;
    // Advancing beta makes the next piece start where this one ended.
    beta += phi;
  };
  // The remainder piece always runs, so every call writes at least one segment after its moveto.
  for (int i = 0; i < whole; ++i) piece(kHalfPi);
  piece(rest);
}

TPDFPoint TPDFPage::ArcAngles(double x1, double y1, double x2, double y2, double beginAngle,
                              double endAngle) {
  // The angles are negated and swapped because ArcPath's angle runs the opposite way; e.g. begin 0
  // and end 90 give start = -π/2, end = 0 and sweep = π/2. Equal angles give sweep 0, which writes
  // only a moveto and a line to the same point.
  const double start = -Radians(endAngle), end = -Radians(beginAngle);
  double sweep = end - start;
  if (sweep < 0) sweep += 2 * std::numbers::pi;
  TPDFPoint first;
  ArcPath(x1, y1, x2, y2, start, sweep, first);
  return first;
}

TPDFPoint TPDFPage::Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                        double y4) {
  const double X1 = ToPdfX(x1), X2 = ToPdfX(x2), Y1 = ToPdfY(y1), Y2 = ToPdfY(y2);
  const double cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  const double rx = std::max(0.0, (std::fabs(X2 - X1) - 1) / 2);
  const double ry = std::max(0.0, (std::fabs(Y2 - Y1) - 1) / 2);
  auto rayAngle = [&](double x, double y) {
    // This is the ellipse parameter angle of the ray from the centre through (x, y), with y
    // negated to match ArcPath; it is the same as atan2(-dy/ry, dx/rx) scaled by rx·ry.
    return std::atan2(-rx * (ToPdfY(y) - cy), ry * (ToPdfX(x) - cx));
  };
  const double start = rayAngle(x4, y4), end = rayAngle(x3, y3);
  double sweep = end - start;
  // The path starts on the (x4, y4) ray. Rays that coincide give a full turn here, whereas
  // ArcAngles gives nothing for equal angles.
  if (sweep <= 0) sweep += 2 * std::numbers::pi;
  TPDFPoint first;
  ArcPath(x1, y1, x2, y2, start, sweep, first);
  return first;
}

void TPDFPage::Pie(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                   double y4) {
  TPDFPoint first = Arc(x1, y1, x2, y2, x3, y3, x4, y4);
  // The centre is taken in page units because LineTo and MoveTo convert. Filling closes the first
  // subpath from the centre back to the arc's start; the separate moveto and line supply that edge
  // when the wedge is stroked.
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  LineTo(cx, cy);
  MoveTo(first.X, first.Y);
  LineTo(cx, cy);
}

void TPDFPage::ClosePath() { WriteOp("h"); }

void TPDFPage::EndPath(std::string_view op) {
  WriteOp(op);
  pathOpen_ = false;
  // Any painting operator or "n" consumes a pending clip, so the flag is cleared together with the
  // path.
  clipPending_ = false;
}

void TPDFPage::NewPath() { EndPath("n"); }
void TPDFPage::Stroke() { EndPath("S"); }
void TPDFPage::Fill() { EndPath("f"); }
void TPDFPage::EoFill() { EndPath("f*"); }
void TPDFPage::FillAndStroke() { EndPath("B"); }
void TPDFPage::EoFillAndStroke() { EndPath("B*"); }

void TPDFPage::Clip() {
  // "W" only takes effect at the next painting operator, so it is skipped when no path is open.
  if (!pathOpen_) return;
  WriteOp("W");
  clipPending_ = true;
}

// ---- Graphics state ----

void TPDFPage::GStateSave() {
  WriteOp("q");
  ++saveDepth_;
}

void TPDFPage::SetGraphicsState(std::string_view entries) {
  // Equal entry strings share one resource whose index is its name: the first distinct string
  // becomes /GS0, and repeating it reuses /GS0.
  auto it = std::find(graphicsStates_.begin(), graphicsStates_.end(), entries);
  if (it == graphicsStates_.end()) it = graphicsStates_.emplace(graphicsStates_.end(), entries);
  owner_.NoteTransparency();
  WriteOp("/GS" + std::to_string(it - graphicsStates_.begin()) + " gs");
}

void TPDFPage::GStateRestore() {
  // Depth 1 is the constructor's outer save, so a restore without a matching GStateSave writes
  // nothing. "Q" also restores the text font, so dropping below fontDepth_ makes the text code
  // select its font again.
  if (saveDepth_ <= 1) return;
  WriteOp("Q");
  --saveDepth_;
  if (saveDepth_ < fontDepth_) fontMustActivate_ = true;
}

void TPDFPage::SetLineWidth(double w) { WriteOp(N(ToPdfLength(w)) + " w"); }

void TPDFPage::SetDash(std::string_view pattern) {
  // A pattern equal to the last one written is skipped.
  if (pattern == dash_) return;
  WriteOp(std::string(pattern) + " d");
  dash_ = pattern;
}

void TPDFPage::NoDash() { SetDash("[] 0"); }

void TPDFPage::SetLineCap(int n) { WriteOp(std::to_string(n) + " J"); }

void TPDFPage::SetLineJoin(int n) { WriteOp(std::to_string(n) + " j"); }

// Colour operators are allowed inside a text object, so unlike WriteOp these leave any open text
// open.
void TPDFPage::SetGrayFill(double g) { lines_.push_back(N(g) + " g"); }

void TPDFPage::SetGrayStroke(double g) { lines_.push_back(N(g) + " G"); }

void TPDFPage::SetGray(double g) {
  SetGrayFill(g);
  SetGrayStroke(g);
}

void TPDFPage::SetRGBFill(double r, double g, double b) {
  lines_.push_back(N(r) + " " + N(g) + " " + N(b) + " rg");
}

void TPDFPage::SetRGBStroke(double r, double g, double b) {
  lines_.push_back(N(r) + " " + N(g) + " " + N(b) + " RG");
}

void TPDFPage::Concat(double a, double b, double c, double d, double e, double f) {
  // The operands are PDF units and are written unconverted; matrix_ records the last operands
  // given.
  WriteOp(N(a) + " " + N(b) + " " + N(c) + " " + N(d) + " " + N(e) + " " + N(f) + " cm");
  const double m[6] = {a, b, c, d, e, f};
  std::copy(m, m + 6, matrix_);
}

void TPDFPage::Translate(double x, double y) { Concat(1, 0, 0, 1, x, y); }

void TPDFPage::Rotate(double angle) {
  // This is the counterclockwise rotation matrix; 90 degrees gives about [0 1 -1 0 0 0].
  const double r = Radians(angle), c = std::cos(r), s = std::sin(r);
  Concat(c, s, -s, c, 0, 0);
}

// ---- Images ----

void TPDFPage::DrawImage(int index, double x, double y, double w, double h, double angle) {
  // A zero width or height draws nothing and leaves the image out of the resources; an index
  // outside the document's images throws.
  if (w == 0 || h == 0) return;
  TPDFImages& images = owner_.Images();
  if (index < 0 || index >= images.Count()) throw TPDFException("Out of range");
  TPDFImage& image = images.Item(index);
  // This choice decides between /ImageB and /ImageC in the page's ProcSet.
  if (image.GrayOrBit())
    grayImageUsed_ = true;
  else
    colorImageUsed_ = true;
  const double X = ToPdfX(x), Y = ToPdfY(y), W = ToPdfLength(w), H = ToPdfLength(h);
  // Images paint into the unit square, so the matrix moves the origin to the lower-left corner,
  // rotates about it, then scales to W×H. With scale 1 and height 842, top-left (50,100) at
  // 200×100 gives Translate(50, 642) and Concat(200 0 0 100 0 0). The save and restore keep these
  // matrices off later drawing.
  GStateSave();
  Translate(X, Y - H);
  if (std::fabs(angle) > 0.001) Rotate(angle);
  Concat(W, 0, 0, H, 0, 0);
  lines_.push_back("/" + image.ResourceName() + " Do");
  GStateRestore();
  // Each image is listed once for the XObject resources.
  if (std::find(images_.begin(), images_.end(), &image) == images_.end()) images_.push_back(&image);
}

// ---- Links ----

namespace {
// The link annotation over the rectangle; it takes its number now, before its action.
std::unique_ptr<TPDFActionAnnotation> MakeLink(TPDFPage& page, TRect rect) {
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
  auto annotation = std::make_unique<TPDFActionAnnotation>(page);
  // The edges are rounded to whole points; after the y flip, Top holds the larger PDF y.
  annotation->Left = static_cast<int>(std::nearbyint(page.ToPdfX(rect.Left)));
  annotation->Right = static_cast<int>(std::nearbyint(page.ToPdfX(rect.Right)));
  annotation->Top = static_cast<int>(std::nearbyint(page.ToPdfY(rect.Top)));
  annotation->Bottom = static_cast<int>(std::nearbyint(page.ToPdfY(rect.Bottom)));
  annotation->Border = "[]";
  return annotation;
}
}  // namespace

void TPDFPage::SetURL(TRect rect, std::string_view url) {
  // Form pages cannot carry link annotations, and an empty URL throws before anything is created;
  // the URI action is handed to the document, which keeps it.
  if (isForm_) throw TPDFException("Cannot create URL to watermark");
  if (url.empty()) throw TPDFException("URL cannot be empty");
  auto annotation = MakeLink(*this, rect);
  annotation->Action = &owner_.RegisterAction(std::make_unique<TPDFURLAction>(std::string(url)));
  annotations_.push_back(std::move(annotation));
}

void TPDFPage::SetLink(TRect rect, TPDFAction& action) {
  if (isForm_) throw TPDFException("Cannot create URL to watermark");
  auto annotation = MakeLink(*this, rect);
  owner_.RegisterAction(&action);
  annotation->Action = &action;
  annotations_.push_back(std::move(annotation));
}

// ---- Geometry ----

int TPDFPage::Width() const { return static_cast<int>(std::nearbyint(width_ * scale_)); }

int TPDFPage::Height() const { return static_cast<int>(std::nearbyint(height_ * scale_)); }

void TPDFPage::CheckNotInProgress() const {
  if (inProgress_) throw TPDFException("Page in progress");
}

void TPDFPage::ApplyOrientation() {
  // Orientation 0 puts the longer side vertical and 1 puts it horizontal; any other value keeps
  // the size, e.g. code 2 with orientation 1 gives 842×595.
  if (orientation_ == 0 && height_ < width_) std::swap(width_, height_);
  if (orientation_ == 1 && width_ < height_) std::swap(width_, height_);
}

// The drawing surface follows the page size: a metafile of the page in the reference
// device's pixels and a new canvas on it.
void TPDFPage::ResizeCanvas() {
  const TPDFReferenceDC& dc = owner_.ReferenceDC();
  // 595×842 points at 96 pixels per inch gives 793×1123 pixels; the new canvas replaces the
  // previous one.
  metafile_->SetSize(MulDiv(width_, dc.LogPixelsX, 72), MulDiv(height_, dc.LogPixelsY, 72));
  canvas_ = std::make_unique<TPDFMetafileCanvas>(*metafile_, dc);
}

void TPDFPage::SetPageSize(int code) {
  CheckNotInProgress();
  sizeCode_ = code;
  // Codes outside 1..19 are stored but keep the current width and height.
  if (code >= 1 && code <= 19) {
    width_ = kPageSizes[code - 1].width;
    height_ = kPageSizes[code - 1].height;
  }
  ApplyOrientation();
  if (canvas_) ResizeCanvas();
}

void TPDFPage::SetOrientation(int orientation) {
  CheckNotInProgress();
  orientation_ = orientation;
  ApplyOrientation();
  if (canvas_) ResizeCanvas();
}

void TPDFPage::SetRotation(int rotation) {
  // Values outside 0..3 are ignored.
  if (rotation >= 0 && rotation <= 3) rotation_ = rotation;
}

// ---- Canvas ----

void TPDFPage::CreateCanvas() {
  if (canvas_) throw TPDFException("Canvas for this page already created");
  // The metafile starts at 0×0, and ResizeCanvas then sizes it to the page.
  metafile_ = std::make_unique<TPDFMetafile>(0, 0);
  ResizeCanvas();
}

void TPDFPage::CloseCanvas() {
  if (!canvas_) return;
  canvas_.reset();  // ends the recording
  std::unique_ptr<TPDFMetafile> metafile = std::move(metafile_);
  metafile->Enhanced = true;
  std::unique_ptr<TPDFMetafileTranslator> translator = CreateMetafileTranslator(*this);
  translator->LoadMetafile(*metafile);
  int w = 0, h = 0;
  translator->GetBounds(w, h);
  // A metafile with bounds under 1 in either direction leaves the content untouched. Otherwise the
  // earlier lines are set aside, so the metafile's operators come first and are painted beneath,
  // followed by a blank line and then the earlier content. Setting fontMustActivate_ makes the
  // translator's text select its own font.
  if (w >= 1 && h >= 1) {
    EndText();
    std::vector<std::string> earlier = TakeContent();
    fontMustActivate_ = true;
    translator->Execute();
    EndText();
    lines_.push_back("");
    lines_.insert(lines_.end(), std::make_move_iterator(earlier.begin()),
                  std::make_move_iterator(earlier.end()));
  }
}

void TPDFPage::DeleteCanvas() {
  canvas_.reset();
  metafile_.reset();
}

// ---- Writing ----

void TPDFPage::WriteResources(int& resourcesNumber) {
  TPDFDocument& doc = owner_;
  EndText();
  // Saves the caller left open are closed down to the outer one, which WritePage or WriteForm
  // closes.
  while (saveDepth_ > 1) {
    lines_.push_back("Q");
    --saveDepth_;
  }
  // Numbers are given to fonts and annotations that lack them, and unwritten images are written,
  // so the references emitted later have their targets; the resource dictionary's number is
  // reserved last.
  for (TPDFFontBase* f : fonts_)
    if (f->ObjectNumber() < 1) f->SetObjectNumber(doc.NewObjectNumber());
  for (TPDFImage* image : images_)
    if (!image->Written()) image->Save(doc);
  for (auto& a : annotations_)
    if (a->ObjectNumber < 1) a->ObjectNumber = doc.NewObjectNumber();
  resourcesNumber = doc.NewObjectNumber();
}

void TPDFPage::WriteContentStream(int number) {
  TPDFDocument& doc = owner_;
  std::string text;
  // Lines are joined with CRLF. The caller has already started the object; this writes /Length (of
  // the compressed bytes under Flate), closes the dictionary, writes the stream and ends the
  // object. The lines are then cleared.
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  if (doc.Compression() == TCompressionType::ctFlate) {
    std::string packed = DeflateBytes(text, TCompressionLevel::clDefault);
    doc.WriteLine("/Length " + std::to_string(packed.size()));
    doc.WriteLine("/Filter /FlateDecode");
    doc.CloseDictionary();
    doc.BeginStream();
    doc.EncryptStream(packed, number);
    doc.WriteBytes(packed);
  } else {
    doc.WriteLine("/Length " + std::to_string(text.size()));
    doc.CloseDictionary();
    doc.BeginStream();
    doc.EncryptStream(text, number);
    doc.WriteBytes(text);
  }
  doc.WriteLine("");
  doc.EndStream();
  doc.EndObject();
  lines_.clear();
}

namespace {
void WriteResourceDict(TPDFDocument& doc, int& number, bool text, bool gray, bool color,
                       const std::vector<TPDFFontBase*>& fonts,
                       const std::vector<TPDFImage*>& images,
                       const std::vector<std::string>& graphicsStates) {
  doc.StartObject(number);
  // ProcSet always lists /PDF, and /Text, /ImageB and /ImageC follow the flags.
  std::string procSet = " /ProcSet [/PDF ";
  if (text) procSet += "/Text ";
  if (gray) procSet += "/ImageB ";
  if (color) procSet += "/ImageC ";
  doc.WriteLine(procSet + "]");
  if (!fonts.empty()) {
    doc.WriteLine("/Font <<");
    for (TPDFFontBase* f : fonts)
      doc.WriteLine("/" + f->ResourceName() + " " + Ref(f->ObjectNumber()));
    doc.WriteLine(">>");
  }
  if (!graphicsStates.empty()) {
    doc.WriteLine("/ExtGState <<");
    // The /GSn names match the indexes SetGraphicsState wrote.
    for (size_t i = 0; i < graphicsStates.size(); ++i)
      doc.WriteLine("/GS" + std::to_string(i) + " << /Type /ExtGState " + graphicsStates[i] +
                    " >>");
    doc.WriteLine(">>");
  }
  if (!images.empty()) {
    doc.WriteLine(" /XObject <<");
    for (TPDFImage* i : images)
      doc.WriteLine("/" + i->ResourceName() + " " + Ref(i->ObjectNumber()));
    doc.WriteLine(">>");
  }
  doc.CloseDictionary();
  doc.EndObject();
}
}  // namespace

void TPDFPage::WritePage() {
  TPDFDocument& doc = owner_;
  int resources = 0;
  WriteResources(resources);
  // The content number is taken after the resources number, which WriteResources reserved.
  int content = doc.NewObjectNumber();
  // This closes the constructor's outer "q"; for the default 595×842 page, any backdrop inserted
  // below reads "q 1 g 0 0 595 842 re f Q".
  lines_.push_back("Q");
  // Blend modes combine with what is beneath; where nothing is drawn a viewer blends with
  // no backdrop at all, not with the white paper that a metafile's raster operations
  // expect there. A page that blends is given its white paper first.
  if (std::any_of(graphicsStates_.begin(), graphicsStates_.end(),
                  [](const std::string& g) { return g.find("/BM ") != std::string::npos; }))
    lines_.insert(lines_.begin(), "q 1 g 0 0 " + std::to_string(width_) + " " +
                                      std::to_string(height_) + " re f Q");
  // Each annotation writes its own object, using the number WriteResources gave it.
  for (auto& a : annotations_) a->Save(doc);
  WriteResourceDict(doc, resources, textUsed_, grayImageUsed_, colorImageUsed_, fonts_, images_,
                    graphicsStates_);
  doc.StartObject(content);
  WriteContentStream(content);

  doc.StartObject(objectNumber_);
  doc.WriteLine("/Type /Page");
  doc.WriteLine("/Parent " + Ref(doc.PagesObjectNumber()));
  doc.WriteLine("/Resources " + Ref(resources));
  doc.WriteLine("/Contents [" + Ref(content) + "]");
  doc.WriteLine("/MediaBox [0 0 " + std::to_string(width_) + " " + std::to_string(height_) + "]");
  // A rotation of 1..3 becomes 90, 180 or 270; 0 writes no entry.
  if (rotation_ >= 1 && rotation_ <= 3) doc.WriteLine("/Rotate " + std::to_string(rotation_ * 90));
  if (!annotations_.empty()) {
    doc.WriteLine("/Annots [");
    for (auto& a : annotations_) doc.WriteLine(Ref(a->ObjectNumber));
    doc.WriteLine("]");
  }
  doc.CloseDictionary();
  doc.EndObject();
}

void TPDFPage::WriteForm() {
  TPDFDocument& doc = owner_;
  int resources = 0;
  WriteResources(resources);
  // Unlike WritePage, there is no backdrop and no annotation objects. The form's own number is its
  // content stream, so /Matrix and /BBox go into the stream's dictionary before WriteContentStream
  // adds /Length and the data.
  lines_.push_back("Q");
  WriteResourceDict(doc, resources, textUsed_, grayImageUsed_, colorImageUsed_, fonts_, images_,
                    graphicsStates_);
  doc.StartObject(objectNumber_);
  doc.WriteLine("/Type /XObject");
  doc.WriteLine("/Subtype /Form");
  doc.WriteLine("/Resources " + Ref(resources));
  std::string matrix = "/Matrix [";
  for (double m : FormMatrix) matrix += N(m) + " ";
  doc.WriteLine(matrix + "]");
  doc.WriteLine("/BBox [0 0 " + std::to_string(width_) + " " + std::to_string(height_) + "]");
  WriteContentStream(objectNumber_);
}

}  // namespace folioset
