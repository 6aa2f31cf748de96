/*
 * Replays a loaded recording onto a PDF page. LoadMetafile checks the record chain, and GetBounds
 * scales the recording's bounds. Execute sets page defaults inside a saved graphics state and
 * sends each record through DispatchRecord to Handle. It then closes any open path and clip and
 * restores the state. Coordinates pass through the working context's window, viewport and
 * transform, then sx_/sy_ into page units. Colours, pen, brush and font reach the page only when
 * they differ from the mirrored fields.
 */
#include "pdf/metafile_translator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "common/ascii.h"
#include "common/text.h"
#include "pdf/font_probe.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_graphics.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_page.h"

namespace folioset {

namespace {

// The system's default font character set (GB2312 under the CP936 code page).
constexpr int kDefaultCharset = 134;
// Marks a null pen in penStyle_ and in the context's pen; the painters then skip stroking.
constexpr uint32_t kNullPenStyle = 5;

// The 20 entries of the stock default palette as 0x00BBGGRR.
constexpr uint32_t kDefaultPalette[20] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000,
                                          0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6,
                                          0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00,
                                          0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// Values 0x01000000 to 0x01000013 index the default palette by their low byte, so 0x0100000D gives
// 0x0000FF; any other value keeps its low 24 bits, so 0x02123456 gives 0x123456.
uint32_t PaletteColor(uint32_t c) {
  if (c >= 0x01000000 && c <= 0x01000013) return kDefaultPalette[c & 0xFF];
  return c & 0xFFFFFF;
}

// Records that may come between text records without ending text mode.
bool NeutralInText(uint32_t type) {
  switch (type) {
    case emf::kSetBkMode:
    case emf::kSetTextAlign:
    case emf::kSetTextColor:
    case emf::kSetBkColor:
    case emf::kMoveToEx:
    case emf::kSaveDC:
    case emf::kRestoreDC:
    case emf::kSelectObject:
    case emf::kCreatePen:
    case emf::kCreateBrushIndirect:
    case emf::kDeleteObject:
    case emf::kBitBlt:
    case emf::kExtCreateFontIndirectW:
    case emf::kExtTextOutA:
    case emf::kExtTextOutW:
    case emf::kSmallTextOut: return true;
    default: return false;
  }
}

bool IsText(uint32_t type) {
  return type == emf::kExtTextOutA || type == emf::kExtTextOutW || type == emf::kSmallTextOut;
}

}  // namespace

TEMWParser::TEMWParser(TPDFPage& page) : page_(page) {
  const TPDFReferenceDC& dc = page.Document().ReferenceDC();
  // A page resolution of 72 over 96 reference pixels per inch gives 0.75.
  sx_ = static_cast<double>(page.Resolution()) / dc.LogPixelsX;
  sy_ = static_cast<double>(page.Resolution()) / dc.LogPixelsY;
}

// A broken record chain is refused here, before the page sets its content aside.
void TEMWParser::LoadMetafile(const TPDFMetafile& metafile) {
  // Walks every record only for its checks; a bad chain throws out of here and metafile_ is not
  // changed.
  emf::RecordWalker check(metafile.Records);
  emf::Record record;
  while (check.Next(record)) {
  }
  // Only a pointer is kept, so the metafile must outlive Execute.
  metafile_ = &metafile;
}

void TEMWParser::GetBounds(int& width, int& height) {
  width = height = 0;
  if (!metafile_) return;
  // BoundsRight 99 with sx_ 2 gives 198, plus one: 199.
  width = static_cast<int>(std::lround(metafile_->BoundsRight * sx_)) + 1;
  height = static_cast<int>(std::lround(metafile_->BoundsBottom * sy_)) + 1;
}

void TEMWParser::InitState() {
  bkOpaque_ = true;
  evenOdd_ = true;
  hAlign_ = vAlign_ = 0;
  updateCP_ = false;
  clipActive_ = clipKnown_ = false;
  inPath_ = false;
  counterClockwise_ = true;
  fontChanged_ = true;
  nullBrush_ = false;
  curX_ = curY_ = 0;
  scaleWindow_ = Scale{};
  scaleViewport_ = Scale{};
  lastFill_ = 0;
  bkColor_ = 0xFFFFFF;
  textMode_ = false;
  penColor_ = 0;
  penStyle_ = 0;
  // -1 stands for no width sent yet, so the first pen of positive width always emits one;
  // IntersectClip re-emits a width only when it is not negative.
  lineWidth_ = -1;
  brushColor_ = 0xFFFFFF;
  textColor_ = 0;
  savedClips_.clear();
}

void TEMWParser::Execute() {
  if (!metafile_) return;
  // The header's handle count, clamped to 1..kMaxHandles; slot 0 stays empty, as StoreObject
  // refuses it.
  objects_.assign(std::clamp<uint32_t>(static_cast<uint32_t>(std::max(metafile_->Handles, 1)), 1,
                                       kMaxHandles),
                  Object{});
  dc_ = TMetafileDC();
  font_ = dc_.Current().Font;
  // The translation keeps its colours, widths and clips to itself: the page's own drawing
  // follows it in the content.
  page_.GStateSave();
  page_.SetHorizontalScaling(100);
  page_.SetCharacterSpacing(0);
  page_.SetWordSpacing(0);
  page_.SetLineCap(1);
  InitState();
  // The platform's context starts with a white brush; the page's fill starts black.
  FillColor(brushColor_);
  emf::RecordWalker walker(metafile_->Records);
  emf::Record record;
  while (walker.Next(record)) {
    try {
      DispatchRecord(record);
    } catch (const std::exception&) {
      // A record that cannot be used is lost; the replay goes on.
    }
  }
  // An unfinished path or a clip still pushed is closed here, so the final GStateRestore matches
  // the GStateSave above.
  if (inPath_) page_.NewPath();
  if (clipActive_) PopClip();
  objects_.clear();
  page_.SetTextBaseline(false);
  page_.SetHorizontalScaling(100);
  page_.SetCharacterSpacing(0);
  page_.SetWordSpacing(0);
  page_.NoDash();
  page_.GStateRestore();
}

void TEMWParser::DispatchRecord(const emf::Record& record) {
  const uint32_t type = record.Type;
  // Text records are dropped while a path is being built.
  if (inPath_ && IsText(type)) return;
  // Leaving comes before entering, so a painting record gets the brush fill back before it draws.
  if (textMode_ && !NeutralInText(type)) LeaveText();
  if (IsText(type) && !textMode_) EnterText();
  emf::Reader r(record.Body);
  Handle(type, r);
}

void TEMWParser::LeaveText() {
  textMode_ = false;
  // In text mode the fill holds the text colour; the brush colour is sent again only if it differs
  // from what was last sent.
  if (brushColor_ != lastFill_) FillColor(brushColor_);
}

// ---- Mapping ----

double TEMWParser::LogicalToDeviceX(double x) const {
  const TMetafileDC::State& s = dc_.Current();
  // The window scale is applied inverted, x times XDenom over XNum; a zero numerator skips it.
  if (scaleWindow_.Given && scaleWindow_.XNum != 0) x = x * scaleWindow_.XDenom / scaleWindow_.XNum;
  // In modes 7 and 8 the window maps onto the viewport: window origin 0 and extent 100, viewport
  // extent 200 and origin 10 take x 5 to 20. Otherwise only the viewport origin is added.
  if ((s.MapMode == 7 || s.MapMode == 8) && s.WindowExtX != 0)
    x = (x - s.WindowOrgX) * s.ViewportExtX / s.WindowExtX + s.ViewportOrgX;
  else
    x = x + s.ViewportOrgX;
  if (scaleViewport_.Given && scaleViewport_.XDenom != 0)
    x = x * scaleViewport_.XNum / scaleViewport_.XDenom;
  return x;
}

double TEMWParser::LogicalToDeviceY(double y) const {
  const TMetafileDC::State& s = dc_.Current();
  if (scaleWindow_.Given && scaleWindow_.YNum != 0) y = y * scaleWindow_.YDenom / scaleWindow_.YNum;
  if ((s.MapMode == 7 || s.MapMode == 8) && s.WindowExtY != 0)
    y = (y - s.WindowOrgY) * s.ViewportExtY / s.WindowExtY + s.ViewportOrgY;
  else
    y = y + s.ViewportOrgY;
  if (scaleViewport_.Given && scaleViewport_.YDenom != 0)
    y = y * scaleViewport_.YNum / scaleViewport_.YDenom;
  return y;
}

double TEMWParser::MapX(double x, bool mapping) const {
  // With mapping false the value is taken as device units and only scaled to the page.
  if (!mapping) return x * sx_;
  return LogicalToDeviceX(x) * M11() * sx_ + dc_.Current().Transform.Dx * sx_;
}

double TEMWParser::MapY(double y, bool mapping) const {
  if (!mapping) return y * sy_;
  return LogicalToDeviceY(y) * M22() * sy_ + dc_.Current().Transform.Dy * sy_;
}

double TEMWParser::ExtentRatioX() const {
  const TMetafileDC::State& s = dc_.Current();
  // Mode 1 or a zero window extent counts as 1:1; otherwise the absolute ratio, so viewport -200
  // over window 100 gives 2.
  if (s.MapMode == 1 || s.WindowExtX == 0) return 1;
  return std::fabs(static_cast<double>(s.ViewportExtX) / s.WindowExtX);
}

double TEMWParser::ExtentRatioY() const {
  const TMetafileDC::State& s = dc_.Current();
  if (s.MapMode == 1 || s.WindowExtY == 0) return 1;
  return std::fabs(static_cast<double>(s.ViewportExtY) / s.WindowExtY);
}

// ---- Colours and tools ----

void TEMWParser::FillColor(uint32_t color) {
  // Colours are 0x00BBGGRR: 0x0000FF emits red 1, green 0, blue 0.
  page_.SetRGBFill((color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                   ((color >> 16) & 0xFF) / 255.0);
  lastFill_ = color;
}

void TEMWParser::StrokeColor(uint32_t color) {
  page_.SetRGBStroke((color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                     ((color >> 16) & 0xFF) / 255.0);
}

void TEMWParser::ApplyPen(const emf::LogPen& pen) {
  const uint32_t color = PaletteColor(pen.Color);
  uint32_t style = pen.Style & 0xF;
  // Dashed styles 1 to 4 are drawn solid when wider than 1.
  if (pen.Width > 1 && style >= 1 && style <= 4) style = 0;
  if (color != penColor_) {
    penColor_ = color;
    StrokeColor(color);
  }
  if (style != penStyle_) {
    penStyle_ = style;
    // Styles without a case, such as kNullPenStyle, leave the page's dash as it was while
    // penStyle_ still records them.
    switch (style) {
      case 0:
      case 6: page_.NoDash(); break;
      case 1: page_.SetDash("[4 4] 0"); break;
      case 2: page_.SetDash("[1 1] 0"); break;
      case 3: page_.SetDash("[4 1 1 1] 0"); break;
      case 4: page_.SetDash("[4 1 1 1 1 1] 0"); break;
      default: break;
    }
  }
  // Width 0 counts as 1: pen width 3 with extent ratio 2 and M11 1 gives 6, emitted as 6 * sx_.
  const double width = ExtentRatioX() * (pen.Width == 0 ? 1 : pen.Width) * M11();
  if (width != lineWidth_) {
    lineWidth_ = width;
    page_.SetLineWidth(sx_ * width);
  }
  dc_.Current().Pen = pen;
}

void TEMWParser::ApplyBrush(const emf::LogBrush& brush) {
  const uint32_t color = PaletteColor(brush.Color);
  if (color != brushColor_) {
    brushColor_ = color;
    // During text the fill belongs to the text colour; LeaveText emits the brush colour later.
    if (!textMode_) FillColor(color);
  }
  nullBrush_ = brush.Style == 1;
  dc_.Current().Brush = brush;
}

void TEMWParser::ApplyFont(const emf::LogFont& font) {
  emf::LogFont f = font;
  // A face containing '?' becomes the face for its character set, with charset 1 taken as the
  // default set, or Arial when none is found.
  if (f.Face.find(u'?') != std::u16string::npos) {
    const std::string face = FaceForCharset(f.CharSet == 1 ? kDefaultCharset : f.CharSet);
    f.Face = common::utf8ToUtf16(common::ansiToUtf8(face.empty() ? "Arial" : face));
  }
  dc_.Current().Font = f;
  // Only changes that alter the chosen face or size ask for a new realisation; escapement or
  // orientation alone just update font_.
  if (f.Face != font_.Face || f.Weight != font_.Weight || f.Italic != font_.Italic ||
      f.Underline != font_.Underline || f.StrikeOut != font_.StrikeOut ||
      f.CharSet != font_.CharSet || f.Height != font_.Height || f.Width != font_.Width) {
    font_ = f;
    fontChanged_ = true;
  } else if (f.Escapement != font_.Escapement || f.Orientation != font_.Orientation) {
    font_ = f;
  }
}

void TEMWParser::StoreObject(uint32_t index, Object object) {
  // Slot 0 and slots past the table are ignored without error.
  if (index == 0 || index >= objects_.size()) return;
  objects_[index] = std::move(object);
}

void TEMWParser::SelectObject(uint32_t index) {
  if (index & emf::kStockFlag) {
    const uint32_t stock = index & ~emf::kStockFlag;
    static constexpr uint32_t kBrushColours[] = {0xFFFFFF, 0xAAAAAA, 0x808080, 0x666666, 0};
    if (stock <= emf::kBlackBrush) {
      ApplyBrush({0, kBrushColours[stock], 0});
    } else if (stock == emf::kNullBrush) {
      // The null brush keeps a white colour but marks nullBrush_ and a null style, so painting
      // skips the fill.
      ApplyBrush({0, 0xFFFFFF, 0});
      nullBrush_ = true;
      dc_.Current().Brush.Style = 1;
    } else if (stock == emf::kWhitePen || stock == emf::kBlackPen) {
      ApplyPen({0, 0, stock == emf::kWhitePen ? 0xFFFFFFu : 0u});
    } else if (stock == emf::kNullPen) {
      // A null pen emits nothing; penStyle_ alone makes the painters skip stroking.
      penStyle_ = kNullPenStyle;
      dc_.Current().Pen.Style = kNullPenStyle;
    } else if (stock >= emf::kOemFixedFont && stock <= emf::kSystemFont) {
      emf::LogFont f = font_;
      f.Face = u"Arial";
      dc_.Current().Font = f;
      font_ = f;
      fontChanged_ = true;
    }
    return;
  }
  // Out-of-range handles and empty slots select nothing.
  if (index >= objects_.size()) return;
  const Object& o = objects_[index];
  if (auto* pen = std::get_if<emf::LogPen>(&o))
    ApplyPen(*pen);
  else if (auto* brush = std::get_if<emf::LogBrush>(&o))
    ApplyBrush(*brush);
  else if (auto* font = std::get_if<emf::LogFont>(&o))
    ApplyFont(*font);
}

void TEMWParser::RealizeFont() {
  fontChanged_ = false;
  TFontStyles style = 0;
  if (font_.Weight >= 600) style |= fsBold;
  if (font_.Italic) style |= fsItalic;
  if (font_.Underline) style |= fsUnderline;
  if (font_.StrikeOut) style |= fsStrikeOut;
  std::string face = common::utf8ToAnsi(common::utf16ToUtf8(font_.Face));
  const std::string upper = common::asciiUpper(face);
  int charset = font_.CharSet;
  if (upper == "WINGDINGS") charset = 2;
  bool substitute = upper == "HELVETICA" && charset != 0;
  // The default character set asks for the face in any character set.
  auto installed = [](const std::string& name, int set) {
    if (set != 1) return IsTrueTypeFace(name, set);
    std::string probe = name;
    int anyStyle = 0;
    return FindTrueTypeFace(probe, anyStyle);
  };
  std::string defaultFace;
  // A face missing in the default character set is tried in any set; otherwise the set's own face
  // is taken and substitution forced.
  if (!installed(face, charset)) {
    if (charset == kDefaultCharset && installed(face, 1)) {
      charset = 1;
    } else {
      defaultFace = FaceForCharset(charset);
      substitute = true;
    }
  }
  // The face the page will show; its metrics are those of the font layer.
  std::string shownFace = face;
  // Only a substitute taken from the character set keeps that set; every other shown face uses set
  // 0.
  int shownCharset = 0;
  if (substitute) {
    if (upper == "COURIER") {
      shownFace = "Courier New";
    } else if (upper == "TIMES") {
      shownFace = "Times New Roman";
    } else if (!defaultFace.empty()) {
      shownFace = defaultFace;
      shownCharset = charset;
    } else {
      shownFace = "Arial";
    }
  }
  // Selected at 12 points only to read ascent and descent, which the arithmetic below treats as
  // thousandths of an em; a zero sum falls back to 1000.
  page_.SelectFont(shownFace, style, shownCharset, 12);
  int ascent = 0, descent = 0;
  page_.SelectedFontMetrics(ascent, descent);
  const int cell = ascent + descent > 0 ? ascent + descent : 1000;
  const int dpi = page_.Document().ReferenceDC().LogPixelsY;
  // Character height in points: a negative height is the em; a positive one is the cell
  // (ascent and descent), of which the internal leading (cell less em) is not part.
  double size = font_.Height < 0 ? std::abs(font_.Height) * 72.0 / dpi
                                 : font_.Height * (1000.0 / cell) * 72.0 / dpi;
  // Height -16 at 96 dpi gives 16 * 72 / 96 = 12 points; height 20 with a cell of 1150 gives about
  // 13.04. The size is then scaled by |M22| and the extent ratio, then into page units: 12 points
  // at resolution 600 gives 100.
  size *= std::fabs(M22()) * ExtentRatioY();
  size *= page_.Resolution() / 72.0;  // page units
  // A zero or negative result falls back to 12 points.
  if (size <= 0) size = 12 * page_.Resolution() / 72.0;
  fontSize_ = size;
  fontAscent_ = size * ascent / 1000.0;
  fontCell_ = size * cell / 1000.0;
  const double points = size * 72.0 / page_.Resolution();
  // Selected again at the computed size. Width 12 against height -16 gives 12 / 8 * 100, a
  // horizontal scaling of 150.
  page_.SelectFont(shownFace, style, shownCharset, points);
  // A narrowed or widened font: its width against an average character of half an em.
  if (font_.Width == 0 || font_.Height == 0)
    page_.SetHorizontalScaling(100);
  else
    page_.SetHorizontalScaling(std::fabs(static_cast<double>(font_.Width)) /
                               (std::abs(font_.Height) * 0.5) * 100);
}

// Brings the mirrors and the page in line with the working context's current state; ApplyPen,
// ApplyBrush and ApplyFont emit only what differs.
void TEMWParser::ReadBack() {
  const TMetafileDC::State& s = dc_.Current();
  bkOpaque_ = s.BkMode != 1;
  if (s.TextColor != textColor_) {
    textColor_ = s.TextColor;
    // A text colour change is emitted at once only in text mode, where the fill is the text
    // colour.
    if (textMode_) FillColor(textColor_);
  }
  bkColor_ = s.BkColor;
  evenOdd_ = s.PolyFillMode == 1;
  const emf::LogPen pen = s.Pen;
  const emf::LogBrush brush = s.Brush;
  const emf::LogFont font = s.Font;
  ApplyPen(pen);
  if (pen.Style == kNullPenStyle) penStyle_ = kNullPenStyle;
  ApplyBrush(brush);
  ApplyFont(font);
  const uint32_t a = s.TextAlign;
  // Bit 0 turns on current-position updates. Bits 1 and 2 together give hAlign_ 1, bit 1 alone
  // gives 2. Bits 3 and 4 together give vAlign_ 1, bit 3 alone gives 2, so 24 gives 1 and 8 gives
  // 2.
  updateCP_ = a & 1;
  hAlign_ = (a & 6) == 6 ? 1 : (a & 6) == 2 ? 2 : 0;
  vAlign_ = (a & 24) == 24 ? 1 : (a & 24) == 8 ? 2 : 0;
}

// ---- Painting ----

void TEMWParser::PaintOpen() {
  // With a null pen the path is discarded unpainted.
  if (penStyle_ == kNullPenStyle)
    page_.NewPath();
  else
    page_.Stroke();
}

void TEMWParser::PaintClosed() {
  // A null brush leaves only the outline, or nothing when the pen is null too.
  if (nullBrush_) return PaintOpen();
  if (penStyle_ == kNullPenStyle) {
    if (evenOdd_)
      page_.EoFill();
    else
      page_.Fill();
  } else {
    if (evenOdd_)
      page_.EoFillAndStroke();
    else
      page_.FillAndStroke();
  }
}

void TEMWParser::PaintBox() {
  // Inside a path the figure stays there for a later fill or stroke.
  if (inPath_) return;
  // A zero line width counts like a null pen, so the box is only filled.
  if (lineWidth_ != 0 && penStyle_ != kNullPenStyle) {
    if (nullBrush_)
      page_.Stroke();
    else
      page_.FillAndStroke();
  } else {
    if (nullBrush_)
      page_.NewPath();
    else
      page_.Fill();
  }
}

void TEMWParser::PopClip() {
  // Closes the graphics state the clip opened, which also takes back colours, width and font set
  // since.
  page_.GStateRestore();
  clipActive_ = false;
}

void TEMWParser::PushClipRect(double x1, double y1, double x2, double y2) {
  page_.GStateSave();
  page_.Rectangle(x1, y1, x2, y2);
  // NewPath after Clip ends the rectangle without painting it.
  page_.Clip();
  page_.NewPath();
  clipActive_ = true;
}

// Pops an active clip and sets again what the restore took back.
void TEMWParser::IntersectClip(emf::Reader& r) {
  const int l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
  // The restore that drops the old clip also drops colours, width and font set since, so these are
  // sent again and the next text re-selects its font; afterwards only the new rectangle clips.
  if (clipActive_) {
    PopClip();
    StrokeColor(penColor_);
    if (lineWidth_ >= 0) page_.SetLineWidth(sx_ * lineWidth_);
    FillColor(brushColor_);
    fontChanged_ = true;
  }
  clip_[0] = MapX(l);
  clip_[1] = MapY(t);
  clip_[2] = MapX(rr);
  clip_[3] = MapY(b);
  clipKnown_ = true;
  page_.GStateSave();
  clipActive_ = true;
  page_.NewPath();
  page_.Rectangle(clip_[0], clip_[1], clip_[2], clip_[3]);
  page_.Clip();
  page_.NewPath();
}

}  // namespace folioset
