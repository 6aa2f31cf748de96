/*
 * Converts bytes to and from standard Base64. Encoding pads with '='; decoding skips whitespace,
 * accepts missing padding, and refuses foreign characters, data after '=', or groups that cannot
 * hold whole bytes.
 */
#include "common/base64.h"

#include <array>

namespace common {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives each byte its 6-bit value, or -1 outside the alphabet.
constexpr std::array<signed char, 256> makeReverse() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto kReverse = makeReverse();
}  // namespace

std::string base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  auto b = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  for (; i + 3 <= in.size(); i += 3) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two symbols and "==", two give three symbols and '='.
  if (size_t rest = in.size() - i) {
    unsigned v = b(i) << 16;
    if (rest == 2) v |= b(i + 1) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view in) {
  std::string out;
  out.reserve(in.size() / 4 * 3);
  unsigned acc = 0;
  int bits = 0;
  size_t symbols = 0, pads = 0;
  for (char ch : in) {
    if (ch == '\r' || ch == '\n' || ch == ' ' || ch == '\t') continue;
    if (ch == '=') {
      ++pads;
      continue;
    }
    if (pads) return std::nullopt;  // data after padding
    int v = kReverse[static_cast<unsigned char>(ch)];
    if (v < 0) return std::nullopt;
    ++symbols;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    // Each symbol adds 6 bits, so four symbols yield three bytes.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // A lone symbol in the last group holds only 6 bits; five symbols are refused.
  if (symbols % 4 == 1 || pads > 2) return std::nullopt;
  // Any padding must fill the last group to four characters.
  if (pads && (symbols + pads) % 4 != 0) return std::nullopt;
  return out;
}

}  // namespace common
