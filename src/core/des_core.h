#pragma once
// Single DES (FIPS 46-3) block function and key schedule, shared by the string cipher and
// the file cipher. The round keys are kept in the form the combined S-box/P tables need.
#include <cstddef>
#include <cstdint>

namespace quenby {

// Sixteen round keys as 32 words, in the order of use (reversed for decryption).
struct DesContext {
  uint32_t keys[32];
  bool encrypt = true;
};

DesContext DesInitContext(const uint8_t key[8], bool encrypt);

// The block enciphered or deciphered in place, as the context says.
void DesEncryptBlock(const DesContext& ctx, uint8_t block[8]);

// Encrypting: block := E(block XOR previous); decrypting: block := D(block) XOR previous.
// The caller carries the chaining value.
void DesEncryptBlockCbc(const DesContext& ctx, const uint8_t previous[8], uint8_t block[8]);

// XOR of the second area into the first.
void XorBytes(uint8_t* first, const uint8_t* second, size_t count);

namespace des_detail {
// One block as two big-endian words; the hot loops of the file cipher call this directly.
void cryptWords(const uint32_t* keys, uint32_t& left, uint32_t& right);

inline uint32_t loadBe(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void storeBe(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
}  // namespace des_detail

}  // namespace quenby
