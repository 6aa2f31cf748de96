#pragma once
// Lettering for seals and watermarks: a Type 3 font whose glyphs are the outlines of a system
// CJK face (found through fontconfig, drawn from FreeType), with a ToUnicode map so that the
// text stays searchable and extractable. Needs no embedded font program and renders the same
// in every viewer.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace quenby::softca {

class Lettering {
 public:
  // Collects the characters of every text that will be shown; call before font().
  void add(std::string_view utf8);
  // Builds the font into the document (once). Throws std::runtime_error without a usable face
  // or with more than 255 different characters.
  QPDFObjectHandle font(QPDF& pdf);
  // The text as a PDF string operand "<0102...>" in this font's codes.
  std::string encode(std::string_view utf8) const;
  std::string encode(const std::u32string& chars) const;
  // Advance of the text in text-space units per 1 point of font size.
  double width(std::string_view utf8) const;
  // Advance of one character (code point) per 1 point of font size.
  double charWidth(char32_t c) const;

 private:
  std::vector<char32_t> chars_;  // in code order, code = index + 1
  std::map<char32_t, unsigned> codes_;
  std::map<char32_t, double> widths_;  // glyph space (1000 units/em)
  bool built_ = false;
  QPDFObjectHandle font_;
};

std::u32string toCodePoints(std::string_view utf8);

}  // namespace quenby::softca
