// The server's reply envelope as any server, or anything posing as one, may send it: Base64,
// CP936 text, JSON, and "data" parsed again. A reply decodes or raises, never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    quenby::ServerReply reply = quenby::decodeServerReply(text);
    (void)reply.code();
    (void)reply.msg();
    if (reply.hasData()) {
      common::Json inner = reply.data();
      (void)inner.text("updateVersion");
      (void)inner.dump();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
