/*
 * Computes MD5 digests: Md5Init sets up a context, Md5Update feeds bytes through a 64-byte buffer
 * into Md5Transform, and Md5Final pads, appends the bit length and reads out the 16 bytes. The
 * context holds the chaining state, the message length in bits split over two words, and the
 * unfinished block. Calls must run Init, then any number of Updates, then Final once; Final zeroes
 * the context, so reusing it needs a fresh Init. The one-shot helpers wrap this sequence for a
 * string, Md5OfFile streams a file through it in 128 KiB reads, and GetFileHashMD5 turns that
 * function's exceptions into an empty string.
 */
#include "common/md5.h"

#include "common/hex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace common {
namespace {

// Valid only for c from 1 to 31, since a shift by 32 is undefined; every shift amount used in the
// steps below lies in that range.
inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Reads little-endian whatever the host byte order, as MD5 requires.
inline uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Picks y where x has a bit set and z where it does not, the same as (x & y) | (~x & z) with one
// operation fewer.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The message word and constant go in first, off the chain through b.
#define MD5_STEP(f, a, b, c, d, k, s, t) \
  a += x[k] + (t);                       \
  a += f(b, c, d);                       \
  a = rotl(a, s) + b;
// G as two disjoint parts: the one without b can start before b is known.
#define MD5_STEP_G(a, b, c, d, k, s, t) \
  a += x[k] + (t);                      \
  a += (c) & ~(d);                      \
  a += (b) & (d);                       \
  a = rotl(a, s) + b;

}  // namespace

// Reads the block as sixteen little-endian words and runs four rounds of sixteen steps on copies
// of the state. It then adds the results back into state word by word, wrapping modulo 2^32.
void Md5Transform(const uint8_t block[64], uint32_t state[4]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Each step moves the roles along, so the variable updated cycles a, d, c, b; k picks the
  // message word in the order each round uses.
  MD5_STEP(MD5_F, a, b, c, d, 0, 7, 0xd76aa478)
  MD5_STEP(MD5_F, d, a, b, c, 1, 12, 0xe8c7b756)
  MD5_STEP(MD5_F, c, d, a, b, 2, 17, 0x242070db)
  MD5_STEP(MD5_F, b, c, d, a, 3, 22, 0xc1bdceee)
  MD5_STEP(MD5_F, a, b, c, d, 4, 7, 0xf57c0faf)
  MD5_STEP(MD5_F, d, a, b, c, 5, 12, 0x4787c62a)
  MD5_STEP(MD5_F, c, d, a, b, 6, 17, 0xa8304613)
  MD5_STEP(MD5_F, b, c, d, a, 7, 22, 0xfd469501)
  MD5_STEP(MD5_F, a, b, c, d, 8, 7, 0x698098d8)
  MD5_STEP(MD5_F, d, a, b, c, 9, 12, 0x8b44f7af)
  MD5_STEP(MD5_F, c, d, a, b, 10, 17, 0xffff5bb1)
  MD5_STEP(MD5_F, b, c, d, a, 11, 22, 0x895cd7be)
  MD5_STEP(MD5_F, a, b, c, d, 12, 7, 0x6b901122)
  MD5_STEP(MD5_F, d, a, b, c, 13, 12, 0xfd987193)
  MD5_STEP(MD5_F, c, d, a, b, 14, 17, 0xa679438e)
  MD5_STEP(MD5_F, b, c, d, a, 15, 22, 0x49b40821)

  MD5_STEP_G(a, b, c, d, 1, 5, 0xf61e2562)
  MD5_STEP_G(d, a, b, c, 6, 9, 0xc040b340)
  MD5_STEP_G(c, d, a, b, 11, 14, 0x265e5a51)
  MD5_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aa)
  MD5_STEP_G(a, b, c, d, 5, 5, 0xd62f105d)
  MD5_STEP_G(d, a, b, c, 10, 9, 0x02441453)
  MD5_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681)
  MD5_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8)
  MD5_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6)
  MD5_STEP_G(d, a, b, c, 14, 9, 0xc33707d6)
  MD5_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87)
  MD5_STEP_G(b, c, d, a, 8, 20, 0x455a14ed)
  MD5_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905)
  MD5_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8)
  MD5_STEP_G(c, d, a, b, 7, 14, 0x676f02d9)
  MD5_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8a)

  MD5_STEP(MD5_H, a, b, c, d, 5, 4, 0xfffa3942)
  MD5_STEP(MD5_H, d, a, b, c, 8, 11, 0x8771f681)
  MD5_STEP(MD5_H, c, d, a, b, 11, 16, 0x6d9d6122)
  MD5_STEP(MD5_H, b, c, d, a, 14, 23, 0xfde5380c)
  MD5_STEP(MD5_H, a, b, c, d, 1, 4, 0xa4beea44)
  MD5_STEP(MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9)
  MD5_STEP(MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60)
  MD5_STEP(MD5_H, b, c, d, a, 10, 23, 0xbebfbc70)
  MD5_STEP(MD5_H, a, b, c, d, 13, 4, 0x289b7ec6)
  MD5_STEP(MD5_H, d, a, b, c, 0, 11, 0xeaa127fa)
  MD5_STEP(MD5_H, c, d, a, b, 3, 16, 0xd4ef3085)
  MD5_STEP(MD5_H, b, c, d, a, 6, 23, 0x04881d05)
  MD5_STEP(MD5_H, a, b, c, d, 9, 4, 0xd9d4d039)
  MD5_STEP(MD5_H, d, a, b, c, 12, 11, 0xe6db99e5)
  MD5_STEP(MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8)
  MD5_STEP(MD5_H, b, c, d, a, 2, 23, 0xc4ac5665)

  MD5_STEP(MD5_I, a, b, c, d, 0, 6, 0xf4292244)
  MD5_STEP(MD5_I, d, a, b, c, 7, 10, 0x432aff97)
  MD5_STEP(MD5_I, c, d, a, b, 14, 15, 0xab9423a7)
  MD5_STEP(MD5_I, b, c, d, a, 5, 21, 0xfc93a039)
  MD5_STEP(MD5_I, a, b, c, d, 12, 6, 0x655b59c3)
  MD5_STEP(MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92)
  MD5_STEP(MD5_I, c, d, a, b, 10, 15, 0xffeff47d)
  MD5_STEP(MD5_I, b, c, d, a, 1, 21, 0x85845dd1)
  MD5_STEP(MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f)
  MD5_STEP(MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0)
  MD5_STEP(MD5_I, c, d, a, b, 6, 15, 0xa3014314)
  MD5_STEP(MD5_I, b, c, d, a, 13, 21, 0x4e0811a1)
  MD5_STEP(MD5_I, a, b, c, d, 4, 6, 0xf7537e82)
  MD5_STEP(MD5_I, d, a, b, c, 11, 10, 0xbd3af235)
  MD5_STEP(MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb)
  MD5_STEP(MD5_I, b, c, d, a, 9, 21, 0xeb86d391)

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// Starts from MD5's standard four state words with a zero length and a cleared buffer.
void Md5Init(Md5Context& ctx) {
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
  ctx.count[0] = ctx.count[1] = 0;
  std::memset(ctx.buffer, 0, sizeof ctx.buffer);
}

void Md5Update(Md5Context& ctx, const void* data, size_t count) {
  const auto* in = static_cast<const uint8_t*>(data);
  // Bytes already waiting in the buffer: the byte count (bits >> 3) modulo 64, taken before this
  // call's length is added.
  size_t used = (ctx.count[0] >> 3) & 63;
  // The 64-bit bit count is rebuilt from its halves, raised by count * 8 and split again, so a
  // carry reaches the high word.
  uint64_t bits = (uint64_t(ctx.count[1]) << 32 | ctx.count[0]) + (uint64_t(count) << 3);
  ctx.count[0] = uint32_t(bits);
  ctx.count[1] = uint32_t(bits >> 32);

  // A partly filled buffer is topped up first; input too short to fill it is only stored. Example:
  // with used 60 and count 10, 4 bytes complete the block, it is hashed, and 6 bytes go on.
  if (used) {
    size_t take = 64 - used;
    if (count < take) {
      std::memcpy(ctx.buffer + used, in, count);
      return;
    }
    std::memcpy(ctx.buffer + used, in, take);
    Md5Transform(ctx.buffer, ctx.state);
    in += take;
    count -= take;
  }
  // Whole blocks are hashed straight from the caller's memory; a tail under 64 bytes waits in the
  // buffer for the next call or Md5Final.
  for (; count >= 64; in += 64, count -= 64) Md5Transform(in, ctx.state);
  if (count) std::memcpy(ctx.buffer, in, count);
}

Md5Digest Md5Final(Md5Context& ctx) {
  // The length is captured before padding, because the padding's own Md5Update raises the count.
  uint8_t lengthBytes[8];
  store32(lengthBytes, ctx.count[0]);
  store32(lengthBytes + 4, ctx.count[1]);
  size_t used = (ctx.count[0] >> 3) & 63;
  static const uint8_t padding[64] = {0x80};
  // The padding is 0x80 then zeros, sized so that with the 8 length bytes the message ends on a
  // block boundary. With used 0 it is 56 bytes; with used 60 it is 60 bytes, and 60 + 60 + 8 =
  // 128.
  Md5Update(ctx, padding, used < 56 ? 56 - used : 120 - used);
  Md5Update(ctx, lengthBytes, 8);
  Md5Digest d;
  // Each state word goes out little-endian, state[0] first.
  for (int i = 0; i < 4; ++i) store32(d.data() + 4 * i, ctx.state[i]);
  // Nothing of the message or state stays behind; Md5Init is needed before the context is used
  // again.
  std::memset(&ctx, 0, sizeof ctx);
  return d;
}

// Hashes the bytes exactly as given, with no text conversion.
Md5Digest Md5OfAnsiString(std::string_view bytes) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, bytes.data(), bytes.size());
  return Md5Final(ctx);
}

std::string Md5DigestToHex(const Md5Digest& digest) {
  return common::hexEncode(digest.data(), digest.size(), common::HexCase::Lower);
}

std::string Md5HexUtf8(std::string_view utf8) {
  Md5Digest d = Md5OfAnsiString(utf8);
  return common::hexEncode(d.data(), d.size());
}

// substr(8, 16) keeps the middle 16 digits, dropping eight digits (four bytes) at each end.
std::string Md5Hex16(std::string_view utf8) { return Md5HexUtf8(utf8).substr(8, 16); }

Md5Digest Md5OfFile(const std::filesystem::path& file) {
  // O_CLOEXEC stops the descriptor from passing into programs started by exec.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr size_t kBuffer = 128 * 1024;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kBuffer]);
  Md5Context ctx;
  Md5Init(ctx);
  for (;;) {
    // Reads until read returns 0 at end of file; an EINTR is retried and any other error ends the
    // loop with an exception.
    ssize_t n = ::read(fd, buf.get(), kBuffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int err = errno;
      ::close(fd);
      throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(err));
    }
    Md5Update(ctx, buf.get(), size_t(n));
  }
  ::close(fd);
  return Md5Final(ctx);
}

// Any std::exception from opening or reading gives an empty string, so callers cannot tell which
// failure happened.
std::string GetFileHashMD5(const std::filesystem::path& file) {
  try {
    return Md5DigestToHex(Md5OfFile(file));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace common
