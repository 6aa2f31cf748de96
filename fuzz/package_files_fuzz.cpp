// The package's key-information and bookmark files, checked before a package is sealed or
// encrypted: any file gives true or false, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_files.h"
#include "workspace/encryption/bookmark_file.h"
#include "workspace/encryption/key_info_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzfiles::Write("package.json", {reinterpret_cast<const char*>(data), size}).string();
  (void)quenby::CheckKeyInfoFile(path);
  (void)quenby::CheckKeyInfoFileSaas(path);
  (void)quenby::CheckBookmarkFile(path);
  (void)quenby::CheckBookmarkFileSaas(path);
  return 0;
}
