/*
 * Implements the helpers shared across the PDF writer: fixed-point number text, upper-case
 * hexadecimal, WinAnsi conversion, literal-string escaping, a 1-based substring search, a partial
 * word sort and an owning list of JavaScript functions. WinAnsi conversion maps between UTF-16
 * code units and Windows-1252 bytes through one 32-entry table for bytes 0x80..0x9F.
 */
#include "pdf/pdf_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace folioset {

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
                                      0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,
                                      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D,
                                      0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
                                      0x0153, 0,      0x017E, 0x0178};

// These five bytes map to the same code point in both directions, so they round-trip unchanged.
bool IsUnassigned1252(char16_t c) {
  return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

const char kHex[] = "0123456789ABCDEF";

}  // namespace

std::string PdfNumberText(double value) {
  // Non-finite values have no PDF form; 0 keeps the content stream readable.
  if (!std::isfinite(value)) return "0";
  char buf[400];
  // Fixed notation with exactly four decimals; the 400-byte buffer holds any finite double written
  // this way.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
  std::string s(buf, res.ptr);
  // 1.5 becomes "1.5000" then "1.5", 2 becomes "2", and -0.00001 rounds to "-0.0000", which ends
  // as "-0" and is then fixed below.
  if (auto dot = s.find('.'); dot != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string ByteToHex(uint8_t b) { return {kHex[b >> 4], kHex[b & 15]}; }

std::string WordToHex(uint16_t w) {
  return ByteToHex(static_cast<uint8_t>(w >> 8)) + ByteToHex(static_cast<uint8_t>(w & 0xFF));
}

bool IsWinAnsiChar(char16_t c) {
  if (c <= 0x7F) return true;
  if (c >= 0xA0 && c <= 0xFE) return true;
  if (IsUnassigned1252(c)) return true;
  for (char16_t m : kCp1252High)
    if (m != 0 && m == c) return true;
  return false;
}

uint8_t UnicodeToWinAnsi(char16_t c) {
  if (c <= 0x7F || (c >= 0xA0 && c <= 0xFE)) return static_cast<uint8_t>(c);
  if (IsUnassigned1252(c)) return static_cast<uint8_t>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] != 0 && kCp1252High[i] == c) return static_cast<uint8_t>(0x80 + i);
  return 0;
}

char16_t WinAnsiToUnicode(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F) {
    char16_t m = kCp1252High[b - 0x80];
    return m != 0 ? m : static_cast<char16_t>(b);
  }
  return b;
}

std::string PdfEscapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

int PosFrom(std::string_view pattern, std::string_view text, int start) {
  // Results are 1-based with 0 for none. "lo" in "hello" from 1 is found at index 3 and returned
  // as 4; from 5, 4 + 2 exceeds 5, so 0 returns without a search.
  if (pattern.empty() || text.empty()) return 0;
  if (start < 1) start = 1;
  if (static_cast<size_t>(start - 1) + pattern.size() > text.size()) return 0;
  size_t p = text.find(pattern, static_cast<size_t>(start - 1));
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void SortWords(std::span<uint16_t> values, int highIndex) {
  // highIndex 0 names a single element, already sorted; the range is also clamped to the span's
  // size.
  if (highIndex < 1) return;
  size_t n = std::min(values.size(), static_cast<size_t>(highIndex) + 1);
  std::sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
}

TPDFJSFunction& TPDFJSFList::Add(std::string name, std::string params, std::string body) {
  auto f = std::make_unique<TPDFJSFunction>();
  f->Name = std::move(name);
  f->Params = std::move(params);
  f->Body = std::move(body);
  // Items are held by unique_ptr, so the returned reference stays valid as the vector grows.
  items_.push_back(std::move(f));
  return *items_.back();
}

TPDFJSFunction& TPDFJSFList::Item(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
  return *items_[static_cast<size_t>(index)];
}

}  // namespace folioset
