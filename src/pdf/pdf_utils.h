#pragma once
// Small routines the PDF writer's units share: number text, hexadecimal text, the WinAnsi
// repertoire, literal-string escaping, a substring search, a word sort and the document's
// JavaScript function list. The TrueType face probe lives with the font code.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folioset {

// A rectangle in page units (integers), as the drawing calls take it.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// "0.####": the nearest value with at most four decimals, trailing zeros and point dropped,
// "." whatever the locale, never "-0". Thread-safe (no locale involved).
std::string PdfNumberText(double value);

std::string ByteToHex(uint8_t b);   // two upper-case digits
std::string WordToHex(uint16_t w);  // four upper-case digits, high byte first

bool IsWinAnsiChar(char16_t c);
uint8_t UnicodeToWinAnsi(char16_t c);  // 0 outside the repertoire
char16_t WinAnsiToUnicode(uint8_t b);

// Escapes an 8-bit text for a literal string: backslash before "\", "(" and ")",
// CR as "\r", LF as "\n"; all other bytes pass unchanged.
std::string PdfEscapeString(std::string_view text);

// Position (from 1) of the first occurrence of pattern in text at or after start (from 1);
// 0 when there is none, either text is empty or start is past the last possible place.
int PosFrom(std::string_view pattern, std::string_view text, int start);

// Sorts values[0..highIndex] ascending (unsigned) in place.
void SortWords(std::span<uint16_t> values, int highIndex);

inline int IfThenInt(bool flag, int ifTrue, int ifFalse) { return flag ? ifTrue : ifFalse; }
inline std::string IfThenText(bool flag, std::string ifTrue, std::string ifFalse) {
  return flag ? std::move(ifTrue) : std::move(ifFalse);
}
inline void SwapIntegers(int& a, int& b) { std::swap(a, b); }
inline void SwapExtended(double& a, double& b) { std::swap(a, b); }

// One document JavaScript function.
struct TPDFJSFunction {
  int ObjectNumber = 0;
  std::string Body;
  std::string Name;
  std::string Params;
};

// The document's JavaScript functions, written by the document's name tree.
class TPDFJSFList {
 public:
  TPDFJSFunction& Add(std::string name, std::string params, std::string body);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TPDFJSFunction& Item(int index);  // std::out_of_range outside 0..Count()-1

 private:
  std::vector<std::unique_ptr<TPDFJSFunction>> items_;
};

}  // namespace folioset
