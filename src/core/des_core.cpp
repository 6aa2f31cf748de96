/*
 * Implements single DES using S-box tables that already include the P permutation. DesInitContext
 * expands an 8-byte key into 32 round-key words, storing them reversed for decryption so that
 * cryptWords always walks them forward. DesEncryptBlock loads a block as two big-endian words,
 * runs cryptWords on them and stores the result back. DesEncryptBlockCbc adds the chaining XOR
 * before or after that step, depending on the context. makeSp builds the tables at compile time,
 * and feistel indexes them with six-bit fields of a rotated half XORed with two round-key words.
 */
#include "core/des_core.h"

#include <array>

namespace quenby {
namespace {

// clang-format off
constexpr uint8_t kSbox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

// Entries are 1-based bit numbers counted from the most significant bit of the 32-bit S-box
// output, as makeSp reads them with s >> (32 - kP[i]).
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                            2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

// Entries are 1-based bit numbers of the 64-bit key, counted from its most significant bit; the
// first 28 entries fill c and the last 28 fill d.
constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43,
                              35, 27, 19, 11, 3, 60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7, 62, 54,
                              46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};

// Entries are 1-based positions in the 56-bit c:d value; together they pick the 48 bits of each
// round key.
constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4,
                              26, 8, 16, 7, 27, 20, 13, 2, 41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// clang-format on

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Halves travel through the rounds rotated left by one bit, so that every S-box input is six
// contiguous bits of either the half or the half rotated by four. Each table entry is the
// S-box output already passed through P and rotated the same way.
using SpTable = std::array<std::array<uint32_t, 64>, 8>;

// For each box and each six-bit input v, the row comes from bits 5 and 0 and the column from bits
// 1 to 4; for example, v = 0b100001 gives row 3, column 0. The four-bit output is placed in that
// box's nibble (box 0 highest), permuted through kP, then rotated left by one to match the rotated
// halves.
constexpr SpTable makeSp() {
  SpTable sp{};
  for (int box = 0; box < 8; ++box) {
    for (int v = 0; v < 64; ++v) {
      int row = ((v >> 4) & 2) | (v & 1);
      int col = (v >> 1) & 15;
      uint32_t s = uint32_t(kSbox[box][row * 16 + col]) << (28 - 4 * box);
      uint32_t p = 0;
      for (int i = 0; i < 32; ++i) p |= ((s >> (32 - kP[i])) & 1u) << (31 - i);
      sp[box][v] = rotl32(p, 1);
    }
  }
  return sp;
}

constexpr SpTable kSp = makeSp();

// z is a half in its rotated form. The odd boxes read the six-bit fields of z XOR ka at bits 24,
// 16, 8 and 0. The even boxes read the same fields of z rotated right by four, XOR kb. Each key
// word must therefore hold its groups in those byte positions, which is how DesInitContext lays
// them out.
inline uint32_t feistel(uint32_t z, uint32_t ka, uint32_t kb) {
  uint32_t u = z ^ ka;
  uint32_t t = rotr32(z, 4) ^ kb;
  return kSp[0][(t >> 24) & 63] ^ kSp[2][(t >> 16) & 63] ^ kSp[4][(t >> 8) & 63] ^ kSp[6][t & 63] ^
         kSp[1][(u >> 24) & 63] ^ kSp[3][(u >> 16) & 63] ^ kSp[5][(u >> 8) & 63] ^ kSp[7][u & 63];
}

// Swaps the bits of (a >> n) and b selected by mask; its own inverse.
#define DES_PERM(a, b, n, m)                  \
  do {                                        \
    uint32_t w_ = (((a) >> (n)) ^ (b)) & (m); \
    (b) ^= w_;                                \
    (a) ^= w_ << (n);                         \
  } while (0)

}  // namespace

namespace des_detail {

void cryptWords(const uint32_t* k, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  // Initial permutation; leaves both halves rotated left by one.
  DES_PERM(l, r, 4, 0x0f0f0f0fu);
  DES_PERM(l, r, 16, 0x0000ffffu);
  DES_PERM(r, l, 2, 0x33333333u);
  DES_PERM(r, l, 8, 0x00ff00ffu);
  r = rotl32(r, 1);
  {
    uint32_t w = (l ^ r) & 0xaaaaaaaau;
    l ^= w;
    r ^= w;
  }
  l = rotl32(l, 1);

  // Each pass runs two rounds, updating each half in turn, so the halves never need a swap; eight
  // passes make sixteen rounds.
  for (int i = 0; i < 32; i += 4) {
    l ^= feistel(r, k[i + 1], k[i]);
    r ^= feistel(l, k[i + 3], k[i + 2]);
  }

  // Final permutation of (R16, L16): the initial one run backwards.
  uint32_t a = r, b = l;
  a = rotr32(a, 1);
  {
    uint32_t w = (a ^ b) & 0xaaaaaaaau;
    a ^= w;
    b ^= w;
  }
  b = rotr32(b, 1);
  DES_PERM(b, a, 8, 0x00ff00ffu);
  DES_PERM(b, a, 2, 0x33333333u);
  DES_PERM(a, b, 16, 0x0000ffffu);
  DES_PERM(a, b, 4, 0x0f0f0f0fu);
  left = a;
  right = b;
}

}  // namespace des_detail

DesContext DesInitContext(const uint8_t key[8], bool encrypt) {
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k = (k << 8) | key[i];
  uint32_t c = 0, d = 0;
  for (int i = 0; i < 28; ++i) c = (c << 1) | uint32_t((k >> (64 - kPc1[i])) & 1);
  for (int i = 28; i < 56; ++i) d = (d << 1) | uint32_t((k >> (64 - kPc1[i])) & 1);

  DesContext ctx;
  ctx.encrypt = encrypt;
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0fffffffu;
      d = ((d << 1) | (d >> 27)) & 0x0fffffffu;
    }
    uint64_t cd = (uint64_t(c) << 28) | d;
    uint64_t sub = 0;
    for (int i = 0; i < 48; ++i) sub = (sub << 1) | ((cd >> (56 - kPc2[i])) & 1);
    uint32_t g[8];
    for (int j = 0; j < 8; ++j) g[j] = uint32_t(sub >> (42 - 6 * j)) & 63;
    // Decryption stores round 0's keys in slot 15, round 1's in slot 14 and so on, so cryptWords
    // runs the same forward loop in both directions.
    int slot = encrypt ? round : 15 - round;
    // The even-numbered groups go to the even word, which feistel XORs into the even boxes; the
    // odd groups go to the odd word.
    ctx.keys[2 * slot] = (g[0] << 24) | (g[2] << 16) | (g[4] << 8) | g[6];
    ctx.keys[2 * slot + 1] = (g[1] << 24) | (g[3] << 16) | (g[5] << 8) | g[7];
  }
  return ctx;
}

void DesEncryptBlock(const DesContext& ctx, uint8_t block[8]) {
  uint32_t l = des_detail::loadBe(block), r = des_detail::loadBe(block + 4);
  des_detail::cryptWords(ctx.keys, l, r);
  des_detail::storeBe(block, l);
  des_detail::storeBe(block + 4, r);
}

// previous must be the ciphertext block before this one, or the initial value. When decrypting,
// the caller has to save this block's ciphertext before the call, because the block is overwritten
// in place.
void DesEncryptBlockCbc(const DesContext& ctx, const uint8_t previous[8], uint8_t block[8]) {
  if (ctx.encrypt) {
    XorBytes(block, previous, 8);
    DesEncryptBlock(ctx, block);
  } else {
    DesEncryptBlock(ctx, block);
    XorBytes(block, previous, 8);
  }
}

void XorBytes(uint8_t* first, const uint8_t* second, size_t count) {
  for (size_t i = 0; i < count; ++i) first[i] ^= second[i];
}

}  // namespace quenby
