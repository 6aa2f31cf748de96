// File decryption of any bytes: the first eight bytes are the key text, the rest the cipher
// text. Decrypts or raises, never a crash or a read past the data.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/file_des.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string key = bytes.substr(0, 8);
  std::istringstream in(bytes.size() > 8 ? bytes.substr(8) : std::string());
  std::ostringstream out;
  try {
    (void)quenby::DesDecryptStream(in, out, key);
  } catch (const std::exception&) {
  }
  return 0;
}
