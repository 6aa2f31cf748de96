// The QR picture the server sends for the price table: any bytes are a picture or not, and
// the check never takes more than its bounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "workspace/price_qr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quenby::IsDecodableJpeg(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
