#pragma once
// The pictures the writer accepts: bitmaps (our own BMP reader) and JPEG images (libjpeg).
// Bitmaps keep 1-bit pictures as bits with their two-colour palette; every other depth is
// held as 24-bit RGB.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_exception.h"

namespace folioset {

// Pictures larger than this are refused before anything is allocated.
inline constexpr int64_t kMaxPictureSide = 32768;
inline constexpr int64_t kMaxPicturePixels = int64_t(1) << 26;

class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

// A colour as the platform writes it: 0x00BBGGRR.
using TColor = uint32_t;

class TBitmap final : public TGraphic {
 public:
  enum TPixelFormat { pf1bit, pf24bit };

  TBitmap() = default;
  TBitmap(int width, int height, TPixelFormat format);  // all zero bits / black
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  TPixelFormat PixelFormat() const { return format_; }
  int SourceBitCount() const { return sourceBits_; }  // as read from the file
  size_t RowBytes() const { return rowBytes_; }
  // Row y from the top: for pf1bit (width + 7) / 8 bytes, most significant bit first
  // (bit = palette index); for pf24bit width x 3 bytes R, G, B.
  const uint8_t* ScanLine(int y) const { return pixels_.data() + size_t(y) * rowBytes_; }
  uint8_t* ScanLine(int y) { return pixels_.data() + size_t(y) * rowBytes_; }
  // Palette of a 1-bit bitmap: colours of index 0 and 1.
  TColor Palette[2] = {0x000000, 0xFFFFFF};
  TColor Pixel(int x, int y) const;
  // The bitmap's own transparent colour: its bottom-left pixel.
  TColor TransparentColor() const { return Pixel(0, height_ - 1); }
  // Row y as 24-bit R, G, B (width x 3 bytes into out).
  void RGBRow(int y, uint8_t* out) const;
  // A copy as 24-bit RGB.
  TBitmap ToRGB24() const;
  // The two-colour mask of colour t: pixels of colour t become index 1 (white), all others
  // index 0 (black); a 1-bit bitmap.
  TBitmap Mask(TColor t) const;

  // Reads a BMP file (uncompressed or bit fields, 1/4/8/16/24/32 bits, bottom-up or
  // top-down, core or info headers). Raises TPDFException "Not valid image." with the reason
  // as detail for anything malformed; header sizes are checked before any allocation.
  static TBitmap LoadFromBMP(std::string_view bytes);
  // Writes a BMP file (1-bit or 24-bit, bottom-up).
  std::string SaveToBMP() const;

 private:
  int width_ = 0, height_ = 0;
  TPixelFormat format_ = pf24bit;
  int sourceBits_ = 24;
  size_t rowBytes_ = 0;
  std::vector<uint8_t> pixels_;
};

class TJPEGImage final : public TGraphic {
 public:
  TJPEGImage() = default;
  // Reads the header of JPEG data; TPDFException "Not valid image." (with libjpeg's message
  // as detail) for data libjpeg cannot read.
  static TJPEGImage LoadFromBytes(std::string bytes);
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool Grayscale() const { return components_ == 1; }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int width_ = 0, height_ = 0;
  int components_ = 3;
};

// Decodes a JPEG picture one row at a time, top to bottom: RGB (3 bytes a pixel) or gray
// (1 byte), so that a large picture never needs all its pixels in memory. libjpeg errors,
// and a picture that ends early, raise TPDFException "Not valid image.".
class TJPEGRowReader {
 public:
  explicit TJPEGRowReader(const TJPEGImage& image);
  ~TJPEGRowReader();
  TJPEGRowReader(const TJPEGRowReader&) = delete;
  TJPEGRowReader& operator=(const TJPEGRowReader&) = delete;
  int Components() const;
  // The next row, valid until the next call.
  const uint8_t* ReadRow();
  struct State;  // libjpeg's state (pdf_jpeg.cpp)

 private:
  std::unique_ptr<State> state_;
};

// Codes a baseline JPEG at a quality 1..100 from rows given top to bottom (components 1 gray
// or 3 RGB).
class TJPEGRowWriter {
 public:
  TJPEGRowWriter(int width, int height, int components, int quality);
  ~TJPEGRowWriter();
  TJPEGRowWriter(const TJPEGRowWriter&) = delete;
  TJPEGRowWriter& operator=(const TJPEGRowWriter&) = delete;
  void WriteRow(const uint8_t* row);
  // After the last row: the JPEG data.
  std::string Finish();
  struct State;  // libjpeg's state (pdf_jpeg.cpp)

 private:
  std::unique_ptr<State> state_;
};

// JPEG coding of raw pixels, rows one after another.
std::string EncodeJPEG(const uint8_t* pixels, int width, int height, int components, int quality);

}  // namespace folioset
