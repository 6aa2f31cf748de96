// The JSON parser reads server replies and stored files: any bytes must give a value or a JsonError.
#include <cstdint>
#include <string_view>

#include "common/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    common::Json j = common::Json::parse(text);
    std::string again = j.dump();
    (void)common::Json::parse(again);
    (void)j.text("a.b[0].c");
  } catch (const common::JsonError&) {
  }
  return 0;
}
