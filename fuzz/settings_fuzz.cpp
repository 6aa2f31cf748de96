// Files beside the program and in the data folder that anyone with the folder can change: the
// settings files ("Logininfo.ini", "PathConfig.cfg", "random.ini") and the stored price text.
// Each reads to a value or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings_files.h"
#include "fuzz_files.h"
#include "signing/key_info_file.h"
#include "workspace/price/price_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto& folder = fuzzfiles::Folder();
  for (std::string_view name : {quenby::kLoginInfoFileName, quenby::kRandomFileName, std::string_view("PathConfig.cfg"),
                                std::string_view("S-1.price")})
    fuzzfiles::Write(name, bytes);
  try {
    (void)quenby::readAnsiLines(folder / "random.ini");
    (void)quenby::readLoginInfo(folder);
    (void)quenby::readPathConfig(folder);
    (void)quenby::pathConfigDamage(folder);
    (void)quenby::readClientNumber(folder);
  } catch (const std::exception&) {
  }
  try {
    (void)quenby::LoadPriceText(folder / "S-1.price");
  } catch (const std::exception&) {
  }
  return 0;
}
