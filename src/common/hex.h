/*
 * Turns bytes into two hexadecimal digits each, high nibble first, picking the digit table by
 * case; the string_view overload reads chars as unsigned, so 0xAB gives "AB" and never a negative
 * index.
 */
#pragma once
// Bytes as hexadecimal text, two digits a byte, upper-case unless asked otherwise.
#include <cstddef>
#include <string>
#include <string_view>

namespace common {

enum class HexCase { Upper, Lower };

inline std::string hexEncode(const unsigned char* bytes, size_t count, HexCase letters = HexCase::Upper) {
  const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

inline std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::Upper) {
  return hexEncode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), letters);
}

}  // namespace common
