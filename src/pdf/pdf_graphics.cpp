/*
 * Reads BMP files into TBitmap and writes them back out. Pictures are held top-down, either as
 * 1-bit rows with a two-colour palette or as 24-bit rows in R, G, B order, so Pixel, RGBRow,
 * ToRGB24 and Mask need handle only two layouts. LoadFromBMP checks every header size and offset
 * against the data length before it allocates, then converts each source depth row by row.
 * Palettes and bit-field masks are turned into that layout, with Channel scaling each masked
 * field. SaveToBMP turns the rows back into the file's bottom-up B, G, R order.
 */
#include "pdf/pdf_graphics.h"

#include <algorithm>
#include <cstring>

#include "pdf/pdf_exception.h"

namespace folioset {

namespace {

const char kNotValid[] = "Not valid image.";

// The message stays fixed and the reason goes into the detail, prefixed "bitmap: ".
[[noreturn]] void Bad(const std::string& why) { throw TPDFException(kNotValid, "bitmap: " + why); }

// Little-endian reads, as in BMP files.
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// Extracts a channel given by a bit mask and scales it to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // shift is the position of the lowest set bit and bits the run of set bits above it. Example:
  // 0x03E0 gives shift 5 and bits 5.
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  uint8_t Get(uint32_t v) const {
    if (!mask) return 0;
    uint32_t x = (v & mask) >> shift;
    uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Rounds to the nearest value of the 0..255 range: with 5 bits, 31 gives 255 and 16 gives
    // (4080 + 15) / 31 = 132.
    return static_cast<uint8_t>((uint64_t(x) * 255 + max / 2) / max);
  }
};

}  // namespace

TBitmap::TBitmap(int width, int height, TPixelFormat format)
    : width_(width), height_(height), format_(format), sourceBits_(format == pf1bit ? 1 : 24) {
  if (width < 0 || height < 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
      int64_t(width) * height > kMaxPicturePixels)
    throw TPDFException(kNotValid, "bitmap: size out of range");
  // Example: width 10 takes 2 bytes at 1 bit, or 30 bytes at 24 bits; rows are not padded.
  rowBytes_ = format == pf1bit ? (size_t(width) + 7) / 8 : size_t(width) * 3;
  pixels_.assign(rowBytes_ * size_t(height), 0);
}

TColor TBitmap::Pixel(int x, int y) const {
  // Outside the picture the result is black (0).
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* row = ScanLine(y);
  // The most significant bit is the leftmost pixel, and its value indexes Palette.
  if (format_ == pf1bit) return Palette[(row[x / 8] >> (7 - x % 8)) & 1];
  const uint8_t* p = row + size_t(x) * 3;
  // Packed as 0x00BBGGRR, so red lands in the low byte.
  return TColor(p[0]) | TColor(p[1]) << 8 | TColor(p[2]) << 16;
}

void TBitmap::RGBRow(int y, uint8_t* out) const {
  if (format_ == pf24bit) {
    std::memcpy(out, ScanLine(y), rowBytes_);
    return;
  }
  for (int x = 0; x < width_; ++x) {
    TColor c = Pixel(x, y);
    out[3 * x] = c & 0xFF;
    out[3 * x + 1] = (c >> 8) & 0xFF;
    out[3 * x + 2] = (c >> 16) & 0xFF;
  }
}

TBitmap TBitmap::ToRGB24() const {
  // A 24-bit bitmap is already in this layout and is copied whole.
  if (format_ == pf24bit) return *this;
  TBitmap out(width_, height_, pf24bit);
  // The copy keeps the depth read from the file.
  out.sourceBits_ = sourceBits_;
  for (int y = 0; y < height_; ++y) RGBRow(y, out.ScanLine(y));
  return out;
}

TBitmap TBitmap::Mask(TColor t) const {
  TBitmap out(width_, height_, pf1bit);
  out.Palette[0] = 0x000000;
  out.Palette[1] = 0xFFFFFF;
  // Pixel never sets the top byte, so it is cleared from t so that a colour with it set still
  // matches.
  t &= 0xFFFFFF;
  for (int y = 0; y < height_; ++y) {
    uint8_t* d = out.ScanLine(y);
    for (int x = 0; x < width_; ++x)
      if (Pixel(x, y) == t) d[x / 8] |= uint8_t(0x80 >> (x % 8));
  }
  return out;
}

TBitmap TBitmap::LoadFromBMP(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  // 26 bytes are the 14-byte file header plus the smallest (12-byte) core header.
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') Bad("no BMP file header");
  const uint32_t offBits = U32(data + 10);
  const uint32_t headerSize = U32(data + 14);
  // Compared with size - 14, which cannot underflow after the check above, so the whole header
  // lies inside the data.
  if (headerSize < 12 || headerSize > size - 14) Bad("bad header size");
  const uint8_t* h = data + 14;

  int64_t width, height;
  uint32_t bits, compression = 0, colorsUsed = 0;
  size_t paletteEntry = 4;
  uint32_t masks[3] = {0, 0, 0};
  size_t afterHeader = 14 + size_t(headerSize);
  // Core header: 16-bit fields, a signed 16-bit height and 3-byte palette entries.
  if (headerSize == 12) {
    width = U16(h + 4);
    height = int16_t(U16(h + 6));
    if (U16(h + 8) != 1) Bad("planes not 1");
    bits = U16(h + 10);
    paletteEntry = 3;
  } else {
    if (headerSize < 40) Bad("bad header size");
    width = S32(h + 4);
    height = S32(h + 8);
    if (U16(h + 12) != 1) Bad("planes not 1");
    bits = U16(h + 14);
    compression = U32(h + 16);
    colorsUsed = U32(h + 32);
    if (compression == 3 || compression == 6) {
      // Info headers of 52 bytes or more carry the masks; shorter ones keep them right after the
      // header. For compression 6, 16 bytes are skipped there, not 12.
      if (headerSize >= 52) {
        masks[0] = U32(h + 40), masks[1] = U32(h + 44), masks[2] = U32(h + 48);
      } else {
        if (size < afterHeader + 12) Bad("bit fields missing");
        masks[0] = U32(data + afterHeader), masks[1] = U32(data + afterHeader + 4),
        masks[2] = U32(data + afterHeader + 8);
        afterHeader += compression == 6 ? 16 : 12;
      }
    }
  }
  const bool topDown = height < 0;
  // A negative height marks rows stored top-down.
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) Bad("empty or negative size");
  // Each side is checked before the product, so the product cannot overflow.
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
    Bad("too large");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    Bad("unsupported bit count " + std::to_string(bits));
  if (compression == 1 || compression == 2) Bad("run-length compressed bitmaps are not supported");
  if (compression == 3 || compression == 6) {
    if (bits != 16 && bits != 32) Bad("bit fields need 16 or 32 bits");
  } else if (compression != 0) {
    Bad("unsupported compression " + std::to_string(compression));
  }
  // Uncompressed 16-bit pixels use 5-5-5 fields and 32-bit pixels 8-8-8 fields.
  if (bits == 16 && compression == 0) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (bits == 32 && compression == 0) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;

  // Palette.
  std::vector<TColor> palette;
  if (bits <= 8) {
    uint32_t maxColors = 1u << bits;
    // A colour count of 0 means the full 2^bits entries.
    uint32_t n = colorsUsed == 0 ? maxColors : colorsUsed;
    if (n > maxColors) Bad("too many palette colours");
    if (afterHeader + size_t(n) * paletteEntry > size) Bad("palette past the end of the file");
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = data + afterHeader + size_t(i) * paletteEntry;
      // Entries are stored B, G, R, and e[2] lands in the low byte of TColor.
      palette.push_back(TColor(e[2]) | TColor(e[1]) << 8 | TColor(e[0]) << 16);
    }
  }

  // Rows are padded to 4 bytes: width 10 at 24 bits is 30 bytes, stored as 32.
  const size_t srcRow = ((size_t(width) * bits + 31) / 32) * 4;
  // offBits is checked against size first, so size - offBits cannot underflow.
  if (offBits < 14 + 12 || offBits > size || srcRow * size_t(height) > size - offBits)
    Bad("pixel data past the end of the file");

  TBitmap bmp(int(width), int(height), bits == 1 ? pf1bit : pf24bit);
  bmp.sourceBits_ = int(bits);
  if (bits == 1) {
    // A short or missing palette falls back to black and white.
    bmp.Palette[0] = palette.size() > 0 ? palette[0] : 0x000000;
    bmp.Palette[1] = palette.size() > 1 ? palette[1] : 0xFFFFFF;
  }
  const Channel r(masks[0]), g(masks[1]), b(masks[2]);
  for (int64_t y = 0; y < height; ++y) {
    // Bottom-up files store the last picture row first.
    const uint8_t* s = data + offBits + srcRow * size_t(topDown ? y : height - 1 - y);
    uint8_t* d = bmp.ScanLine(int(y));
    if (bits == 1) {
      std::memcpy(d, s, bmp.rowBytes_);
      // Bits past the width stay zero so rows compare and code cleanly.
      if (width % 8) d[bmp.rowBytes_ - 1] &= uint8_t(0xFF << (8 - width % 8));
      continue;
    }
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* px = d + 3 * x;
      TColor c = 0;
      switch (bits) {
        case 4:
        case 8: {
          // At 4 bits the high nibble is the even pixel.
          uint32_t idx = bits == 8 ? s[x] : (s[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
          // An index past the palette gives black.
          c = idx < palette.size() ? palette[idx] : 0;
          px[0] = c & 0xFF, px[1] = (c >> 8) & 0xFF, px[2] = (c >> 16) & 0xFF;
          break;
        }
        case 16: {
          uint32_t v = U16(s + 2 * x);
          px[0] = r.Get(v), px[1] = g.Get(v), px[2] = b.Get(v);
          break;
        }
        // Source B, G, R becomes R, G, B.
        case 24: px[0] = s[3 * x + 2], px[1] = s[3 * x + 1], px[2] = s[3 * x]; break;
        case 32: {
          uint32_t v = U32(s + 4 * x);
          px[0] = r.Get(v), px[1] = g.Get(v), px[2] = b.Get(v);
          break;
        }
      }
    }
  }
  return bmp;
}

std::string TBitmap::SaveToBMP() const {
  const int bits = format_ == pf1bit ? 1 : 24;
  // The same 4-byte row padding as the reader; the padding bytes stay zero from the string's
  // initial fill.
  const size_t row = ((size_t(width_) * bits + 31) / 32) * 4;
  const uint32_t paletteBytes = bits == 1 ? 8 : 0;
  const uint32_t off = 14 + 40 + paletteBytes;
  // The offset is the 14-byte file header, the 40-byte info header and, for 1 bit, a 2-entry
  // palette of 4 bytes each.
  const uint32_t total = off + uint32_t(row * size_t(height_));
  std::string out(total, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  auto put16 = [&](size_t at, uint32_t v) { p[at] = v & 0xFF, p[at + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  p[0] = 'B', p[1] = 'M';
  put32(2, total);
  put32(10, off);
  put32(14, 40);
  put32(18, uint32_t(width_));
  // A positive height makes the file bottom-up.
  put32(22, uint32_t(height_));
  put16(26, 1);
  put16(28, uint32_t(bits));
  put32(34, uint32_t(row * size_t(height_)));
  put32(38, 2835), put32(42, 2835);
  if (bits == 1) {
    put32(46, 2);
    for (int i = 0; i < 2; ++i) {
      // Palette entries are written B, G, R, with the fourth byte left zero.
      p[54 + 4 * i] = (Palette[i] >> 16) & 0xFF;
      p[55 + 4 * i] = (Palette[i] >> 8) & 0xFF;
      p[56 + 4 * i] = Palette[i] & 0xFF;
    }
  }
  for (int y = 0; y < height_; ++y) {
    // Picture row y goes to file row height - 1 - y.
    uint8_t* d = p + off + row * size_t(height_ - 1 - y);
    const uint8_t* s = ScanLine(y);
    if (bits == 1) {
      std::memcpy(d, s, rowBytes_);
    } else {
      for (int x = 0; x < width_; ++x)
        d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
    }
  }
  return out;
}

}  // namespace folioset
