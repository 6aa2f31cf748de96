/*
 * Implements the RC4 cipher and the key derivation of the standard security handler, using MD5
 * from the common library. ComputeOwnerValue produces the /O value. ComputeEncryptionKey hashes
 * that value with the user password, the permission value and the file identifier into the file
 * key. ComputeUserValue and ObjectKey both take that file key, so they run after it is computed.
 * Keys of up to 5 bytes take a single pass, while longer keys add 50 MD5 rounds and 19 extra RC4
 * passes.
 */
#include "pdf/pdf_security.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/md5.h"
#include "common/random.h"
#include "pdf/pdf_utils.h"

namespace folioset {

namespace {

constexpr unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41,
                                        0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                        0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
                                        0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Builds the padding as a byte string so it can be hashed or crypted like other data; the explicit
// length keeps its zero bytes.
std::string PaddingString() { return std::string(reinterpret_cast<const char*>(kPadding), 32); }

// Returns the 16-byte digest as raw bytes, not as hexadecimal text.
std::string Md5(std::string_view bytes) {
  common::Md5Digest d = common::Md5OfAnsiString(bytes);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// RC4 with every key byte XOR i, for i = from..to, over data.
void XorPasses(std::string_view key, std::string& data, int from, int to) {
  std::string k(key);
  for (int i = from; i <= to; ++i) {
    // Each pass derives its key from the untouched original, not from the previous pass's key;
    // pass 3 uses every byte XOR 3.
    for (size_t b = 0; b < k.size(); ++b) k[b] = static_cast<char>(key[b] ^ i);
    RC4Crypt(k, data);
  }
}

}  // namespace

TPDFRC4::TPDFRC4(std::string_view key) {
  // The length check also rules out a modulo by zero in the scheduling loop below.
  if (key.empty() || key.size() > 256) throw std::runtime_error("RC4: Invalid key length");
  for (int i = 0; i < 256; ++i) s_[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // j wraps modulo 256 through the cast; shorter keys repeat, so a 5-byte key supplies byte i %
    // 5.
    j = static_cast<uint8_t>(j + s_[i] +
                             static_cast<uint8_t>(key[static_cast<size_t>(i) % key.size()]));
    std::swap(s_[i], s_[j]);
  }
}

void TPDFRC4::Crypt(const void* source, void* destination, size_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (size_t n = 0; n < count; ++n) {
    // i_ and j_ persist between calls, so one object continues its keystream; RC4Crypt makes a
    // fresh object for each string.
    i_ = static_cast<uint8_t>(i_ + 1);
    j_ = static_cast<uint8_t>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    out[n] = in[n] ^ s_[static_cast<uint8_t>(s_[i_] + s_[j_])];
  }
}

void RC4Crypt(std::string_view key, std::string& data) {
  TPDFRC4 rc4(key);
  rc4.Crypt(data.data(), data.data(), data.size());
}

std::string PadPassword(std::string_view password) {
  // substr caps the password at 32 bytes, so the append count never goes negative: 3 bytes get 29
  // padding bytes, an empty password all 32.
  std::string out(password.substr(0, 32));
  out.append(reinterpret_cast<const char*>(kPadding), 32 - out.size());
  return out;
}

std::string ComputeOwnerValue(std::string_view ownerPassword, std::string_view userPassword,
                              int keyBytes) {
  std::string h = Md5(PadPassword(ownerPassword));
  if (keyBytes > 5)
    for (int i = 0; i < 50; ++i) h = Md5(h);
  // keyBytes must not exceed the 16-byte digest length; substr would return fewer bytes.
  std::string key = h.substr(0, static_cast<size_t>(keyBytes));
  std::string o = PadPassword(userPassword);
  RC4Crypt(key, o);
  if (keyBytes > 5) XorPasses(key, o, 1, 19);
  return o;
}

std::string ComputeEncryptionKey(std::string_view userPassword, std::string_view ownerValue,
                                 int32_t permission, std::string_view fileId, int keyBytes) {
  std::string input = PadPassword(userPassword);
  input.append(ownerValue);
  const uint32_t p = static_cast<uint32_t>(permission);
  // The permission value goes in low byte first whatever the host order: -4 (0xFFFFFFFC) adds FC
  // FF FF FF.
  for (int i = 0; i < 4; ++i) input.push_back(static_cast<char>((p >> (8 * i)) & 0xFF));
  input.append(fileId);
  std::string h = Md5(input);
  if (keyBytes > 5)
    for (int i = 0; i < 50; ++i) h = Md5(h);
  return h.substr(0, static_cast<size_t>(keyBytes));
}

std::string ComputeUserValue(std::string_view fileKey, std::string_view fileId,
                             const std::function<uint8_t()>& filler) {
  if (fileKey.size() <= 5) {
    std::string u = PaddingString();
    RC4Crypt(fileKey, u);
    return u;
  }
  // For longer keys, the padding and file identifier are hashed, then crypted under the file key
  // XOR 0 through 19.
  std::string x = Md5(PaddingString() + std::string(fileId));
  XorPasses(fileKey, x, 0, 19);
  // Pads the 16-byte result to 32 bytes; a supplied filler makes them reproducible, otherwise each
  // is 32 plus a secure random value below 200.
  for (int i = 0; i < 16; ++i)
    x.push_back(static_cast<char>(filler ? filler() : 32 + common::secureRandomBelow(200)));
  return x;
}

std::string ObjectKey(std::string_view fileKey, int objectNumber) {
  std::string input(fileKey);
  const uint32_t n = static_cast<uint32_t>(objectNumber);
  // Appends the object number's low three bytes, low first, then two zero bytes for generation 0:
  // object 0x012345 adds 45 23 01 00 00.
  for (int i = 0; i < 3; ++i) input.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  input.append(2, '\0');
  // A 5-byte file key gives a 10-byte object key, a 16-byte one 16 bytes (capped at the digest
  // length).
  return Md5(input).substr(0, std::min<size_t>(fileKey.size() + 5, 16));
}

std::string HexToBytes(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("Invalid hexadecimal text");
  };
  // Rejecting odd lengths first keeps hex[i + 1] in range; empty input yields an empty result.
  if (hex.size() % 2 != 0) throw std::runtime_error("Invalid hexadecimal text");
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2)
    out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

std::string BytesToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) out += ByteToHex(c);
  return out;
}

}  // namespace folioset
