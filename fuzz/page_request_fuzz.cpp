// The local page server's reading of a request from any page on the machine: form parameters,
// the Base64 data, the working-file name and the static document path. No name may lead out of
// its folder, and no Referer names one of our origins unless it is one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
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
  // An origin is only ever scheme, host and port: nothing the text adds after them, or before
  // the host, can make it one of ours.
  const std::string origin = quenby::RequestingPageOrigin(nullptr, std::string(text).c_str());
  if (origin.find_first_of("/?#@\\", origin.find("://") + 3) != std::string::npos) __builtin_trap();
  if (quenby::PageOriginAllowed(origin, "", 30001) && origin != "http://127.0.0.1:30001" &&
      origin != "http://localhost:30001")
    __builtin_trap();
  // A program folder that does not exist: nothing can be served, nothing may be found outside.
  quenby::StaticTarget t = quenby::ResolveStaticTarget("/nonexistent-program", text);
  if (t.kind == quenby::StaticTarget::File && t.path.string().rfind("/nonexistent-program/web/", 0) != 0)
    __builtin_trap();
  return 0;
}
