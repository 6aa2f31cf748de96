// Archive reader: any bytes must end in entries read whole or in EZipException, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/zip_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quenby;
  ZipViewStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  for (bool ansi : {false, true}) {
    try {
      TZipFile zip;
      zip.SetAnsiNames(ansi);
      zip.Open(stream, TZipMode::zmRead);
      for (int i = 0; i < zip.FileCount() && i < 64; ++i) {
        try {
          (void)ZipCheckEntryName(zip.FileName(i));
        } catch (const EZipException&) {
        }
        try {
          (void)zip.Read(i);
        } catch (const EZipException&) {
        }
      }
    } catch (const EZipException&) {
    }
    stream.Seek(0);
  }
  return 0;
}
