// The JPEG path takes pictures from files the user or the server supplies (the QR picture of
// the reports among them): any bytes must give an image or TPDFException, never exit() from
// libjpeg or a crash, both re-coded as JPEG and as Flate samples.
#include <cstdint>
#include <string>

#include "pdf/pdf_graphics.h"
#include "pdf/pdf_image.h"

using namespace folioset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TJPEGImage jpeg = TJPEGImage::LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
    // Big declared pictures decode in constant memory but take time; the fuzzer wants speed.
    if (int64_t(jpeg.Width()) * jpeg.Height() > (int64_t(1) << 20)) return 0;
    for (int code : {icJPEG, icFlate}) {
      try {
        TPDFImage image(nullptr, jpeg, code, -1, false, -1, 0, nullptr);
      } catch (const TPDFException&) {
      }
    }
  } catch (const TPDFException&) {
  }
  return 0;
}
