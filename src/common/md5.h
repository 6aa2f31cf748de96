#pragma once
// MD5 (RFC 1321). Two families: the 8-bit one (bytes in, lower-case hex out) signs the
// request envelope and fingerprints bid data; the UTF-8 one (upper-case hex) serves the
// machine signature. GetFileHashMD5 hashes whole files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace common {

struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // bit count, low word first
  uint8_t buffer[64];
};

using Md5Digest = std::array<uint8_t, 16>;

void Md5Init(Md5Context& ctx);
void Md5Update(Md5Context& ctx, const void* data, size_t count);
// Pads, returns the digest and zeroes the context.
Md5Digest Md5Final(Md5Context& ctx);
// One 64-byte block into the state.
void Md5Transform(const uint8_t block[64], uint32_t state[4]);

Md5Digest Md5OfAnsiString(std::string_view bytes);
std::string Md5DigestToHex(const Md5Digest& digest);  // 32 lower-case digits

// MD5 of the text's UTF-8 bytes, 32 upper-case digits.
std::string Md5HexUtf8(std::string_view utf8);
// Characters 9 to 24 (counting from 1) of Md5HexUtf8.
std::string Md5Hex16(std::string_view utf8);

// MD5 of a whole file as 32 lower-case digits; empty when the file cannot be read.
std::string GetFileHashMD5(const std::filesystem::path& file);
// The same, raising std::runtime_error with the reason instead of returning empty.
Md5Digest Md5OfFile(const std::filesystem::path& file);

}  // namespace common
