// The BMP reader takes pictures from files the user or the server supplies: any bytes must
// give a bitmap or TPDFException, and a bitmap must go through every image coding.
#include <cstdint>
#include <string_view>

#include "pdf/pdf_ccitt.h"
#include "pdf/pdf_graphics.h"
#include "pdf/pdf_image.h"

using namespace folioset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    TBitmap b = TBitmap::LoadFromBMP(bytes);
    TBitmap rgb = b.ToRGB24();
    TBitmap mask = rgb.Mask(b.TransparentColor());
    TMemoryStream out;
    CompressCCITT(mask, &out, 2);
    if (b.PixelFormat() == TBitmap::pf1bit)
      for (int mode = 0; mode < 3; ++mode) CompressCCITT(b, &out, mode);
    TPDFImage flate(nullptr, b, icFlate, -1, false, -1, 0, nullptr);
    (void)TBitmap::LoadFromBMP(b.SaveToBMP());
  } catch (const TPDFException&) {
  }
  return 0;
}
