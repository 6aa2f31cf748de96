#pragma once
// The pictures the writer accepts: bitmaps (our own BMP reader) and JPEG images (libjpeg).
// Bitmaps keep 1-bit pictures as bits with their two-colour palette; every other depth is
// held as 24-bit RGB.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_exception.h"

namespace folioset {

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
  // Decodes to pixels: RGB (3 bytes a pixel) or gray (1 byte) rows, top to bottom.
  std::vector<uint8_t> Decode() const;

 private:
  std::string bytes_;
  int width_ = 0, height_ = 0;
  int components_ = 3;
};

// JPEG coding of raw pixels (components 1 gray or 3 RGB), baseline, at a quality 1..100.
std::string EncodeJPEG(const uint8_t* pixels, int width, int height, int components,
                       int quality);

}  // namespace folioset
