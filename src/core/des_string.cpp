/*
 * Provides string DES in ECB mode: each 8-byte block is enciphered on its own under a context
 * built for that call. DesMakeSubkeys and DesCryptBlock instead share a per-thread pair of
 * contexts.
 */
#include "core/des_string.h"

#include <stdexcept>

#include "common/hex.h"
#include "core/des_core.h"

namespace quenby {
namespace {
struct Subkeys {
  DesContext encrypt;
  DesContext decrypt;
};
thread_local Subkeys tSubkeys;
}  // namespace

void DesMakeSubkeys(const uint8_t key[8]) {
  tSubkeys.encrypt = DesInitContext(key, true);
  tSubkeys.decrypt = DesInitContext(key, false);
}

void DesCryptBlock(int mode, uint8_t block[8]) {
  DesEncryptBlock(mode == 0 ? tSubkeys.encrypt : tSubkeys.decrypt, block);
}

std::string DesEncryptString(std::string_view text, std::string_view keyText) {
  if (!text.empty() && text.back() == '\0') throw std::invalid_argument("Error: the last char is NULL char.");
  uint8_t key[8] = {};
  // Bytes of keyText past the eighth are ignored.
  for (size_t i = 0; i < 8 && i < keyText.size(); ++i) key[i] = uint8_t(keyText[i]);
  const DesContext ctx = DesInitContext(key, true);

  // pad is always 1 to 8, never 0. A 13-byte text gets 3 bytes of value 3; a 16-byte text gets a
  // whole extra block of 8s.
  size_t pad = 8 - text.size() % 8;
  std::string out(text);
  out.append(pad, char(pad));
  for (size_t off = 0; off < out.size(); off += 8) {
    auto* block = reinterpret_cast<uint8_t*>(out.data() + off);
    DesEncryptBlock(ctx, block);
  }
  return out;
}

std::string DesEncryptStringHex(std::string_view text, std::string_view keyText) {
  return common::hexEncode(DesEncryptString(text, keyText));
}

}  // namespace quenby
