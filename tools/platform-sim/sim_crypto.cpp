/*
 * Implements the simulator's byte codecs as free functions over string_view: hex, MD5, single DES
 * in ECB mode with PKCS#5 padding, Base64, and conversion between CP936 and UTF-8. Decoders return
 * nullopt on malformed input instead of throwing. No state is shared; md5Hex reuses
 * hexEncodeUpper, and both DES functions build their key schedule through one helper.
 */
#include "sim_crypto.h"

#include <iconv.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sim {

// Hashes with EVP_Digest, then lower-cases the upper-case hex, giving 32 characters for MD5's 16
// bytes.
std::string md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  std::string hex = hexEncodeUpper(std::string_view(reinterpret_cast<const char*>(digest), len));
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

std::string hexEncodeUpper(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Accepts either case, so hexDecode reads hexEncodeUpper's output and lower-case input alike; -1
// marks a non-hex character.
static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> hexDecode(std::string_view hex) {
  // Two digits per byte: "4a" becomes the single byte 0x4A, while "4a5" is rejected before any
  // decoding.
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

static void makeSchedule(std::string_view key8, DES_key_schedule& ks) {
  DES_cblock key{};
  // A key shorter than 8 bytes is zero-filled and extra bytes are ignored; the unchecked setter
  // applies no parity or weak-key test.
  std::memcpy(key, key8.data(), std::min<size_t>(8, key8.size()));
  DES_set_key_unchecked(&key, &ks);
}

std::string desEcbEncrypt(std::string_view plain, std::string_view key8) {
  DES_key_schedule ks;
  makeSchedule(key8, ks);
  std::string padded(plain);
  // Padding is always added: 5 bytes get three 0x03 bytes, and 16 bytes get a whole extra block of
  // eight 0x08, so decryption can always strip it.
  size_t pad = 8 - plain.size() % 8;
  padded.append(pad, static_cast<char>(pad));
  std::string out(padded.size(), '\0');
  for (size_t i = 0; i < padded.size(); i += 8) {
    DES_cblock in;
    std::memcpy(in, padded.data() + i, 8);
    DES_ecb_encrypt(&in, reinterpret_cast<DES_cblock*>(out.data() + i), &ks, DES_ENCRYPT);
  }
  return out;
}

std::optional<std::string> desEcbDecrypt(std::string_view cipher, std::string_view key8) {
  if (cipher.empty() || cipher.size() % 8) return std::nullopt;
  DES_key_schedule ks;
  makeSchedule(key8, ks);
  std::string out(cipher.size(), '\0');
  for (size_t i = 0; i < cipher.size(); i += 8) {
    DES_cblock in;
    std::memcpy(in, cipher.data() + i, 8);
    DES_ecb_encrypt(&in, reinterpret_cast<DES_cblock*>(out.data() + i), &ks, DES_DECRYPT);
  }
  // The last decrypted byte gives the padding length; it must lie in 1..8 and each of the last pad
  // bytes must equal it, otherwise the input is refused.
  unsigned pad = static_cast<unsigned char>(out.back());
  if (pad < 1 || pad > 8) return std::nullopt;
  for (size_t i = out.size() - pad; i < out.size(); ++i)
    if (static_cast<unsigned char>(out[i]) != pad) return std::nullopt;
  out.resize(out.size() - pad);
  return out;
}

std::string base64Encode(std::string_view bytes) {
  // Four characters per started 3-byte group, plus room for the NUL that EVP_EncodeBlock writes; n
  // does not count that NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4) return std::nullopt;
  if (text.empty()) return std::string();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              (c == '=' && i >= text.size() - 2);
    if (!ok) return std::nullopt;
  }
  // A '=' in the next-to-last place must be followed by another, so "ab=c" is rejected.
  if (text[text.size() - 2] == '=' && text.back() != '=') return std::nullopt;
  std::string out(3 * text.size() / 4 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padded positions as zero bytes, so "TWE=" decodes to 3 bytes and
  // dropping one pad leaves 2.
  size_t pads = (text.back() == '=') + (text[text.size() - 2] == '=');
  out.resize(static_cast<size_t>(n) - pads);
  return out;
}

static std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buf(4096);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  bool ok = true;
  // When the 4096-byte buffer fills, iconv stops with E2BIG; the converted part is appended and
  // the loop resumes where src and left now point.
  while (left > 0) {
    char* dst = buf.data();
    size_t room = buf.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), buf.size() - room);
    // Any other failure, such as an invalid or truncated input sequence, rejects the whole input.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> cp936ToUtf8(std::string_view bytes) { return convert("UTF-8", "CP936", bytes); }
std::optional<std::string> utf8ToCp936(std::string_view text) { return convert("CP936", "UTF-8", text); }

}  // namespace sim
