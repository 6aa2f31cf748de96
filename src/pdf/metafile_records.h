#pragma once
// The records of a page recording: enhanced-metafile record types and field layouts, kept
// as our own plain structures. Every record is a little-endian 32-bit type and size (the
// size counts the 8-byte head and is a multiple of 4), then its fields as the enhanced
// metafile format lays them out.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/pdf_exception.h"

namespace folioset::emf {

enum : uint32_t {
  // clang-format off
  kHeader = 1, kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5,
  kPolylineTo = 6, kPolyPolyline = 7, kPolyPolygon = 8, kSetWindowExtEx = 9,
  kSetWindowOrgEx = 10, kSetViewportExtEx = 11, kSetViewportOrgEx = 12, kEof = 14,
  kSetPixelV = 15, kSetMapMode = 17, kSetBkMode = 18, kSetPolyFillMode = 19,
  kSetStretchBltMode = 21, kSetTextAlign = 22, kSetTextColor = 24, kSetBkColor = 25,
  kMoveToEx = 27, kExcludeClipRect = 29, kIntersectClipRect = 30,
  kScaleViewportExtEx = 31, kScaleWindowExtEx = 32, kSaveDC = 33, kRestoreDC = 34,
  kSetWorldTransform = 35, kModifyWorldTransform = 36, kSelectObject = 37, kCreatePen = 38,
  kCreateBrushIndirect = 39, kDeleteObject = 40, kAngleArc = 41, kEllipse = 42,
  kRectangle = 43, kRoundRect = 44, kArc = 45, kChord = 46, kPie = 47, kLineTo = 54,
  kArcTo = 55, kPolyDraw = 56, kSetArcDirection = 57, kSetMiterLimit = 58, kBeginPath = 59,
  kEndPath = 60, kCloseFigure = 61, kFillPath = 62, kStrokeAndFillPath = 63,
  kStrokePath = 64, kSelectClipPath = 67, kAbortPath = 68, kFillRgn = 71,
  kExtSelectClipRgn = 75, kBitBlt = 76, kStretchBlt = 77, kMaskBlt = 78,
  kSetDIBitsToDevice = 80, kStretchDIBits = 81, kExtCreateFontIndirectW = 82,
  kExtTextOutA = 83, kExtTextOutW = 84, kPolyBezier16 = 85, kPolygon16 = 86,
  kPolyline16 = 87, kPolyBezierTo16 = 88, kPolylineTo16 = 89, kPolyPolyline16 = 90,
  kPolyPolygon16 = 91, kPolyDraw16 = 92, kExtCreatePen = 95, kSmallTextOut = 108,
  kAlphaBlend = 114, kTransparentBlt = 116, kSetTextJustification = 120,
  // clang-format on
};

// Stock objects are addressed with the high bit set.
inline constexpr uint32_t kStockFlag = 0x80000000u;
enum : uint32_t {
  // clang-format off
  kWhiteBrush = 0, kLtGrayBrush = 1, kGrayBrush = 2, kDkGrayBrush = 3, kBlackBrush = 4,
  kNullBrush = 5, kWhitePen = 6, kBlackPen = 7, kNullPen = 8, kOemFixedFont = 10,
  kSystemFont = 13,
  // clang-format on
};

// Raster operations and text-out options the canvas and the translator use.
inline constexpr uint32_t kSrcCopy = 0x00CC0020, kPatCopy = 0x00F00021;
enum : uint32_t {
  kEtoOpaque = 2,
  kEtoClipped = 4,
  kEtoGlyphIndex = 0x10,
  kEtoNoRect = 0x100,
  kEtoSmallChars = 0x200,
};

// Six values of a world transform: eM11, eM12, eM21, eM22, eDx, eDy.
struct XForm {
  float M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
};

struct LogPen {
  uint32_t Style = 0;
  int32_t Width = 1;
  uint32_t Color = 0;
};

struct LogBrush {
  uint32_t Style = 0;  // 0 solid, 1 null
  uint32_t Color = 0xFFFFFF;
  uint32_t Hatch = 0;
};

// LOGFONTW: 28 bytes of numbers and a face of 32 UTF-16 units (92 bytes).
struct LogFont {
  int32_t Height = 0, Width = 0, Escapement = 0, Orientation = 0, Weight = 400;
  uint8_t Italic = 0, Underline = 0, StrikeOut = 0, CharSet = 1;
  uint8_t OutPrecision = 0, ClipPrecision = 0, Quality = 0, PitchAndFamily = 0;
  std::u16string Face;  // at most 31 units
};

// Appends little-endian fields.
class Writer {
 public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U16(uint16_t v) {
    out_.push_back(static_cast<char>(v & 0xFF));
    out_.push_back(static_cast<char>(v >> 8));
  }
  void F32(float v);
  void Bytes(std::string_view b) { out_.append(b); }
  void Pad() {
    while (out_.size() % 4) out_.push_back('\0');
  }
  void Font(const LogFont& f);
  void XForm(const emf::XForm& x);
  size_t Size() const { return out_.size(); }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// Reads a record's fields; reading past its end raises TPDFException "Bad metafile record".
class Reader {
 public:
  explicit Reader(std::string_view body) : data_(body) {}
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint16_t U16();
  int16_t I16() { return static_cast<int16_t>(U16()); }
  float F32();
  emf::XForm XForm();
  LogFont Font();
  void Skip(size_t n);
  size_t Pos() const { return pos_; }
  size_t Size() const { return data_.size(); }
  // A part of the record by offset and length counted from the record's start (the 8-byte
  // head included, as the format's offsets are), checked against the record.
  std::string_view Part(uint32_t offset, uint32_t length) const;

 private:
  void Need(size_t n) const;
  std::string_view data_;
  size_t pos_ = 0;
};

[[noreturn]] void BadRecord();

// One record of a recording.
struct Record {
  uint32_t Type = 0;
  std::string_view Body;  // after the 8-byte head
};

// Walks the records of a recording. A size below 8, not a multiple of 4 or past the end
// ends the walk with TPDFException "Bad metafile record".
class RecordWalker {
 public:
  explicit RecordWalker(std::string_view records) : data_(records) {}
  bool Next(Record& record);

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace folioset::emf
