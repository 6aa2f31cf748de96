// The local page server's reading of a request from any page on the machine: form parameters,
// the Base64 data, the working-file name and the static document path. No name may lead out of
// its folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "workspace/pageserver/page_server_files.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto params = quenby::ParseFormParams(text);
  for (const auto& [name, value] : params) {
    (void)quenby::DecodeBase64Utf8(value);
    for (const auto& kind : {name, value}) {
      auto file = quenby::WorkingFilePath("/nonexistent-data", "S-1", kind);
      if (file && (file->parent_path() != "/nonexistent-data" || file->filename() != "S-1." + kind)) __builtin_trap();
    }
  }
  // A program folder that does not exist: nothing can be served, nothing may be found outside.
  quenby::StaticTarget t = quenby::ResolveStaticTarget("/nonexistent-program", text);
  if (t.kind == quenby::StaticTarget::File && t.path.string().rfind("/nonexistent-program/web/", 0) != 0)
    __builtin_trap();
  return 0;
}
