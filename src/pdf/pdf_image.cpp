/*
 * Turns a bitmap or JPEG graphic into the encoded samples of a PDF image XObject and later writes
 * them into the document. The constructor does all the encoding at once. It checks the mask
 * arguments and then picks a path by compression code: a stencil mask through CCITT Group 4, JPEG
 * coded again row by row, deflated RGB rows, or CCITT for 1-bit bitmaps. It leaves the bytes in
 * data_, rewound to the start. Save writes the dictionary and stream, first saving any mask or
 * soft mask it refers to so their object numbers are known, then releases the bytes. TPDFImages
 * owns the images, names each one when it is added, and passes the list built so far so mask
 * indexes can be checked.
 */
#include "pdf/pdf_image.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pdf/pdf_ccitt.h"
#include "pdf/pdf_deflate.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_exception.h"

namespace folioset {

namespace {

// Binary mode keeps newline translation from altering image bytes. A failed open or a hard read
// error (badbit) raises TPDFException, while reaching end of file is normal.
std::string ReadWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw TPDFException("Cannot open file \"" + fileName + "\".");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw TPDFException("Cannot read file \"" + fileName + "\".");
  return bytes;
}

}  // namespace

// imageCount and images describe only the images added before this one, so k can refer only to an
// earlier image. Mask errors are raised before the check that the graphic is a TBitmap or
// TJPEGImage.
TPDFImage::TPDFImage(TPDFDocument* doc, const TGraphic& graphic, int c, int t, bool m, int k,
                     int imageCount, const std::vector<std::unique_ptr<TPDFImage>>* images)
    : doc_(doc) {
  const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic);
  const auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic);
  // 1. BlackIs1: a 1-bit bitmap whose palette index 1 is black codes its black as 1.
  if (bitmap && bitmap->PixelFormat() == TBitmap::pf1bit && c != icJPEG && !m &&
      bitmap->Height() > 0 && bitmap->Width() > 0) {
    // The stored bit of pixel (0,0) is the top bit of the first scan-line byte. For example, a
    // stored 1 whose colour is black (Pixel gives 0) makes the two bits differ, so blackIs1_
    // becomes true; a stored 1 that reads as white leaves it false.
    const int topBit = (bitmap->ScanLine(0)[0] >> 7) & 1;
    const int colorBit = bitmap->Pixel(0, 0) > 0 ? 1 : 0;
    blackIs1_ = topBit != colorBit;
  }
  // 2. Mask checks.
  if (k >= 0) {
    if (m) throw TPDFException("Mask Image cannot have mask");
    if (k >= imageCount) throw TPDFException("Unknow Mask Image. Out of bound.");
    // Without the list, any k >= 0 is refused with this message.
    if (!images || !(*images)[static_cast<size_t>(k)]->IsMask())
      throw TPDFException("Mask Image not marked as \"Mask Image\".");
  }
  // 3.
  if (m && !bitmap) throw TPDFException("Create Mask available only for bitmap images");
  // 4.
  maskIndex_ = k;
  isMask_ = m;
  compression_ = c;
  if (!bitmap && !jpeg) throw TPDFException("Not valid image.");
  width_ = graphic.Width();
  height_ = graphic.Height();
  const int quality = doc ? doc->JPEGQuality() : 80;

  if (m) {
    // 5. A stencil mask: pixels of the transparent colour are 1 (not painted).
    const TColor transparent = t == -1 ? bitmap->TransparentColor() : TColor(t);
    TBitmap mask = bitmap->Mask(transparent);
    gray_ = true;
    bpc_ = 1;
    compression_ = icCCITT42D;
    // Whatever c asked for, a mask is always Group 4 (2 past icCCITT31D), 1 bit and gray.
    CompressCCITT(mask, &data_, 2);
  } else if (c == icJPEG) {
    // 6. Decoded and coded again, a row at a time.
    gray_ = jpeg && jpeg->Grayscale();
    // A gray JPEG stays one component; a bitmap source is always fed as 3-byte RGB rows.
    TJPEGRowWriter writer(width_, height_, gray_ ? 1 : 3, quality);
    if (jpeg) {
      TJPEGRowReader reader(*jpeg);
      // Reader and writer agree on the component count, because gray_ follows jpeg->Grayscale()
      // and the reader refuses a header that disagrees with it.
      for (int y = 0; y < height_; ++y) writer.WriteRow(reader.ReadRow());
    } else {
      std::vector<uint8_t> line(size_t(width_) * 3);
      for (int y = 0; y < height_; ++y) {
        bitmap->RGBRow(y, line.data());
        writer.WriteRow(line.data());
      }
    }
    data_.Write(writer.Finish());
    bpc_ = 8;
  } else if (c == icFlate) {
    // 7. R, G, B samples, one scan line at a time.
    TCompressionStream z(TCompressionLevel::clDefault, data_);
    std::vector<uint8_t> line(size_t(width_) * 3);
    if (jpeg) {
      TJPEGRowReader reader(*jpeg);
      for (int y = 0; y < height_; ++y) {
        const uint8_t* row = reader.ReadRow();
        if (reader.Components() == 1) {
          // A gray row is widened so every row written is width*3 bytes. For example, a row
          // {10,20} of width 2 becomes 10,10,10,20,20,20.
          for (int x = 0; x < width_; ++x) line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = row[x];
          row = line.data();
        }
        z.Write(row, line.size());
      }
    } else {
      for (int y = 0; y < height_; ++y) {
        bitmap->RGBRow(y, line.data());
        z.Write(line.data(), line.size());
      }
    }
    // Finish must run before data_ is rewound, so the stream's last compressed bytes are in data_.
    z.Finish();
    bpc_ = 8;
  } else if (c >= icCCITT31D && c <= icCCITT42D) {
    // 8.
    if (!bitmap) throw TPDFException("CCITT compression work only for bitmap");
    if (bitmap->PixelFormat() != TBitmap::pf1bit)
      throw std::runtime_error("Cannot compress not monochrome image via CCITT");
    // Maps the three CCITT codes to 0, 1 and 2.
    CompressCCITT(*bitmap, &data_, c - icCCITT31D);
    bpc_ = 1;
  } else {
    throw TPDFException("Not valid image.", "unknown compression code " + std::to_string(c));
  }
  data_.SetPosition(0);
}

// The string must hold exactly width*height bytes: a 4x3 mask needs 12. bpc_ keeps its default of
// 8.
TPDFImage::TPDFImage(TPDFDocument* doc, int width, int height, std::string_view gray)
    : doc_(doc), compression_(icFlate), width_(width), height_(height), gray_(true) {
  if (width <= 0 || height <= 0 || gray.size() != size_t(width) * size_t(height))
    throw TPDFException("Not valid image.");
  TCompressionStream z(TCompressionLevel::clDefault, data_);
  z.Write(gray.data(), gray.size());
  z.Finish();
  data_.SetPosition(0);
}

// Because of written_, an image used as a mask by several others is written only once. Saving a
// referenced mask first makes its object number available for /Mask or /SMask.
void TPDFImage::Save(TPDFDocument& doc) {
  if (written_) return;
  int maskNumber = 0;
  if (maskIndex_ != -1) {
    TPDFImage& mask = doc.Images().Item(maskIndex_);
    mask.Save(doc);
    maskNumber = mask.ObjectNumber();
  }
  int softMaskNumber = 0;
  if (softMaskIndex_ != -1) {
    TPDFImage& mask = doc.Images().Item(softMaskIndex_);
    mask.Save(doc);
    softMaskNumber = mask.ObjectNumber();
  }
  doc.StartObject(objectNumber_);
  doc.WriteLine("/Type /XObject");
  doc.WriteLine("/Subtype /Image");
  // Both 1-bit images (CCITT or stencil) and gray images are DeviceGray; all others are RGB.
  doc.WriteLine(bpc_ == 1 || gray_ ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceRGB");
  doc.WriteLine("/BitsPerComponent " + std::to_string(bpc_));
  doc.WriteLine("/Width " + std::to_string(width_));
  doc.WriteLine("/Height " + std::to_string(height_));
  if (isMask_) doc.WriteLine("/ImageMask true");
  if (maskIndex_ != -1) doc.WriteLine("/Mask " + std::to_string(maskNumber) + " 0 R");
  if (softMaskIndex_ != -1) doc.WriteLine("/SMask " + std::to_string(softMaskNumber) + " 0 R");
  if (compression_ == icFlate)
    doc.WriteLine("/Filter /FlateDecode");
  else if (compression_ == icJPEG)
    doc.WriteLine("/Filter /DCTDecode");
  else
    doc.WriteLine("/Filter [/CCITTFaxDecode]");
  std::string& bytes = data_.Bytes();
  doc.WriteLine("/Length " + std::to_string(bytes.size()));
  if (compression_ >= icCCITT31D && compression_ <= icCCITT42D) {
    // K values follow the PDF CCITT parameters: 0 for Group 3 1-D, 1 for Group 3 2-D, and -1 for
    // Group 4.
    static const char* kK[] = {"0", "1", "-1"};
    doc.WriteLine(std::string("/DecodeParms [<</K ") + kK[compression_ - icCCITT31D] +
                  " /Columns " + std::to_string(width_) + " /Rows " + std::to_string(height_) +
                  (blackIs1_ ? "/BlackIs1 true" : "") + ">>]");
  }
  doc.CloseDictionary();
  doc.BeginStream();
  doc.EncryptStream(bytes, objectNumber_);
  doc.WriteBytes(bytes);
  doc.EndStream();
  doc.EndObject();
  // After writing, the encoded bytes are released.
  data_.Clear();
  written_ = true;
}

TPDFImage& TPDFImages::Item(int index) {
  if (index < 0 || index >= Count())
    throw TPDFException("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

TPDFImage& TPDFImages::AddFile(const std::string& fileName, int c, int t, bool m, int k) {
  std::string bytes = ReadWholeFile(fileName);
  // A file is taken as BMP only by its BM signature. Anything else goes to the JPEG loader, which
  // raises TPDFException on data it cannot read.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    TBitmap bitmap = TBitmap::LoadFromBMP(bytes);
    return AddGraphic(bitmap, c, t, m, k);
  }
  TJPEGImage jpeg = TJPEGImage::LoadFromBytes(std::move(bytes));
  return AddGraphic(jpeg, c, t, m, k);
}

TPDFImage& TPDFImages::AddSoftMask(int width, int height, std::string_view gray) {
  auto image = std::make_unique<TPDFImage>(owner_, width, height, gray);
  image->name_ = "Im" + std::to_string(Count());
  items_.push_back(std::move(image));
  return *items_.back();
}

TPDFImage& TPDFImages::AddGraphic(const TGraphic& graphic, int c, int t, bool m, int k) {
  // Passing Count() and the list before insertion lets the constructor refuse a mask index that
  // points at this image or a later one.
  auto image = std::make_unique<TPDFImage>(owner_, graphic, c, t, m, k, Count(), &items_);
  // The name is taken before push_back, so the image at index n is Im n. After Clear, names start
  // again at Im0.
  image->name_ = "Im" + std::to_string(Count());
  items_.push_back(std::move(image));
  return *items_.back();
}

}  // namespace folioset
