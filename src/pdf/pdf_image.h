#pragma once
// Image XObjects: encoded once when added (JPEG, deflated RGB samples, or CCITT fax for 1-bit
// bitmaps), drawn by index on any number of pages, written once.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_graphics.h"
#include "pdf/pdf_stream.h"

namespace folioset {

class TPDFDocument;

// Compression codes.
enum TImageCompression : int {
  icFlate = 0,     // deflated RGB samples
  icJPEG = 1,      // DCT
  icCCITT31D = 2,  // Group 3 one-dimensional
  icCCITT32D = 3,  // Group 3 two-dimensional
  icCCITT42D = 4,  // Group 4
};

class TPDFImage {
 public:
  // Encodes the graphic (c: compression code, t: transparent colour, -1 = the bitmap's own;
  // m: this image is a stencil mask; k: index of this image's mask, -1 for none).
  TPDFImage(TPDFDocument* doc, const TGraphic& graphic, int c, int t, bool m, int k, int imageCount,
            const std::vector<std::unique_ptr<TPDFImage>>* images);
  // A soft mask: 8-bit gray samples (one byte a pixel, rows top to bottom), deflated.
  TPDFImage(TPDFDocument* doc, int width, int height, std::string_view gray);
  const std::string& ResourceName() const { return name_; }
  int ObjectNumber() const { return objectNumber_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Compression() const { return compression_; }
  int BitsPerComponent() const { return bpc_; }
  bool Gray() const { return gray_; }
  bool GrayOrBit() const { return gray_ || bpc_ == 1; }
  bool IsMask() const { return isMask_; }
  int MaskIndex() const { return maskIndex_; }
  // The image whose gray samples give this image's opacity (/SMask), -1 for none.
  int SoftMaskIndex() const { return softMaskIndex_; }
  void SetSoftMask(int index) { softMaskIndex_ = index; }
  bool BlackIs1() const { return blackIs1_; }
  bool Written() const { return written_; }
  const std::string& Data() const { return data_.Bytes(); }
  void Save(TPDFDocument& doc);

 private:
  friend class TPDFImages;
  TPDFDocument* doc_;
  int compression_ = 0;
  std::string name_;
  int objectNumber_ = -1;
  int width_ = 0, height_ = 0;
  TMemoryStream data_;
  int bpc_ = 8;
  bool gray_ = false;
  bool written_ = false;
  bool isMask_ = false;
  int maskIndex_ = -1;
  int softMaskIndex_ = -1;
  bool blackIs1_ = false;
};

class TPDFImages {
 public:
  explicit TPDFImages(TPDFDocument* owner) : owner_(owner) {}
  int Count() const { return static_cast<int>(items_.size()); }
  TPDFImage& Item(int index);
  TPDFImage& AddFile(const std::string& fileName, int c, int t, bool m, int k);
  TPDFImage& AddGraphic(const TGraphic& graphic, int c, int t, bool m, int k);
  TPDFImage& AddSoftMask(int width, int height, std::string_view gray);
  void Clear() { items_.clear(); }

 private:
  TPDFDocument* owner_;
  std::vector<std::unique_ptr<TPDFImage>> items_;
};

}  // namespace folioset
