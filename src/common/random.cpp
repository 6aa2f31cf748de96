/*
 * Fills buffers from getrandom and builds on that a bias-free integer below a bound and a version
 * 4 GUID text.
 */
#include "common/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace common {

void secureRandomBytes(void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop goes on until n
    // reaches zero.
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("secure random source failed");
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

unsigned secureRandomBelow(unsigned bound) {
  if (bound == 0) throw std::invalid_argument("secureRandomBelow: bound 0");
  // limit is the largest multiple of bound not above ~0u, and draws at or above it are redrawn, so
  // every remainder is equally likely. Example: bound 10 gives limit 4294967290.
  const unsigned limit = ~0u - (~0u % bound);
  unsigned v;
  do secureRandomBytes(&v, sizeof v);
  while (v >= limit);
  return v % bound;
}

std::string newGuid() {
  unsigned char b[16];
  secureRandomBytes(b, sizeof b);
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, the RFC 4122 variant.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  char out[40];
  std::snprintf(out, sizeof out, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace common
