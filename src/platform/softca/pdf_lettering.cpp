/*
 * Builds a PDF Type 3 font from the outlines of a system Chinese face, holding only the characters
 * added to a Lettering. add gives each new character a one-byte code from 1 to 255, in the order
 * the characters are first seen. font then finds a face through fontconfig, turns each glyph
 * outline into PDF path operators, and writes the font dictionary with a ToUnicode map. encode and
 * width turn UTF-8 text into those codes and widths. After font has run, add throws and font
 * returns the same object.
 */
#include "platform/softca/pdf_lettering.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace quenby::softca {

// A lead byte is read by its high bits, and continuation bytes by their low six bits only. A byte
// that is not a lead, or a sequence cut short by the end, gives U+FFFD and advances one byte.
// Example: "中" (E4 B8 AD) gives 0x4E2D.
std::u32string toCodePoints(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      n = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      n = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      n = 4;
    }
    out += cp;
    i += n;
  }
  return out;
}

namespace {

// Owns a FreeType library handle for one font call; a failed initialisation throws.
struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType 初始化失败");
  }
  ~FtLibrary() { FT_Done_FreeType(lib); }
};

struct FtFace {
  FT_Face face = nullptr;
  ~FtFace() {
    if (face) FT_Done_Face(face);
  }
};

// A face of the Song family that the seal and watermark are drawn in, preferring one that
// covers every character.
bool findFace(const std::u32string& chars, std::string& file, int& index) {
  // The family names and language are preferences, and the character set makes coverage part of
  // the match. FcConfigSubstitute and FcDefaultSubstitute must run before FcFontMatch. The index
  // picks the face inside a font collection file.
  FcInit();
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("AR PL SungtiL GB"));
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("WenQuanYi Zen Hei"));
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
  FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
  FcCharSet* cs = FcCharSetCreate();
  for (char32_t c : chars) FcCharSetAddChar(cs, c);
  FcPatternAddCharSet(pat, FC_CHARSET, cs);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  bool ok = false;
  if (match) {
    FcChar8* f = nullptr;
    int idx = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch) {
      file = reinterpret_cast<const char*>(f);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) != FcResultMatch) idx = 0;
      index = idx;
      ok = true;
    }
    FcPatternDestroy(match);
  }
  FcCharSetDestroy(cs);
  FcPatternDestroy(pat);
  return ok;
}

// Prints two decimals and then strips trailing zeros and the point: 12.50 gives "12.5", 3.00 gives
// "3", and -0.001 gives "0" instead of "-0".
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// Collects the path operators for one glyph. cx and cy hold the current point unscaled, because
// the conic conversion needs it in the same units as FreeType's points.
struct PathSink {
  std::string ops;
  double scale;
  double cx = 0, cy = 0;  // current point, glyph units
  std::string pt(double x, double y) const { return num(x * scale) + " " + num(y * scale); }
};

int moveTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<PathSink*>(user);
  s->ops += s->pt(to->x, to->y) + " m\n";
  s->cx = to->x;
  s->cy = to->y;
  return 0;
}
int lineTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<PathSink*>(user);
  s->ops += s->pt(to->x, to->y) + " l\n";
  s->cx = to->x;
  s->cy = to->y;
  return 0;
}
// Each cubic control point lies two thirds of the way from an end point towards the quadratic
// control point.
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<PathSink*>(user);
  // The quadratic curve as the cubic with the same shape.
  double c1x = s->cx + 2.0 / 3.0 * (c->x - s->cx), c1y = s->cy + 2.0 / 3.0 * (c->y - s->cy);
  double c2x = to->x + 2.0 / 3.0 * (c->x - to->x), c2y = to->y + 2.0 / 3.0 * (c->y - to->y);
  s->ops += s->pt(c1x, c1y) + " " + s->pt(c2x, c2y) + " " + s->pt(to->x, to->y) + " c\n";
  s->cx = to->x;
  s->cy = to->y;
  return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<PathSink*>(user);
  s->ops += s->pt(c1->x, c1->y) + " " + s->pt(c2->x, c2->y) + " " + s->pt(to->x, to->y) + " c\n";
  s->cx = to->x;
  s->cy = to->y;
  return 0;
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// A character beyond the BMP becomes a surrogate pair. Example: U+20000 gives v = 0x10000, so the
// result is D840 followed by DC00.
std::string utf16Hex(char32_t c) {
  if (c < 0x10000) return hex4(static_cast<unsigned>(c));
  char32_t v = c - 0x10000;
  return hex4(0xD800 + static_cast<unsigned>(v >> 10)) + hex4(0xDC00 + static_cast<unsigned>(v & 0x3FF));
}

}  // namespace

void Lettering::add(std::string_view utf8) {
  if (built_) throw std::logic_error("lettering already built");
  for (char32_t c : toCodePoints(utf8)) {
    // Control characters and duplicates take no code. Codes start at 1, so the 255th new character
    // is the last one that fits in a byte.
    if (c < 0x20 || codes_.count(c)) continue;
    if (chars_.size() >= 255) throw std::runtime_error("文字过多，无法生成印章字体");
    chars_.push_back(c);
    codes_[c] = static_cast<unsigned>(chars_.size());
  }
}

QPDFObjectHandle Lettering::font(QPDF& pdf) {
  if (built_) return font_;
  std::u32string all(chars_.begin(), chars_.end());
  std::string file;
  int index = 0;
  if (!findFace(all, file, index)) throw std::runtime_error("找不到可用的中文字体");
  FtLibrary lib;
  FtFace face;
  if (FT_New_Face(lib.lib, file.c_str(), index, &face.face)) throw std::runtime_error("字体无法打开: " + file);
  // Glyphs load unscaled, in font units, and scale maps the em to 1000 units to match FontMatrix
  // 0.001. Example: units_per_EM 2048 gives about 0.488, so an advance of 2048 becomes 1000. A
  // face reporting zero is treated as 1000.
  double scale = 1000.0 / (face.face->units_per_EM ? face.face->units_per_EM : 1000);

  QPDFObjectHandle procs = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle differences = QPDFObjectHandle::newArray();
  QPDFObjectHandle widths = QPDFObjectHandle::newArray();
  // Differences starting at 1 map code 1 to /g1, code 2 to /g2, and so on.
  differences.appendItem(QPDFObjectHandle::newInteger(1));
  // The font box starts at 0 -200 1000 900 and only grows to take in each glyph.
  double bx0 = 0, by0 = -200, bx1 = 1000, by1 = 900;
  std::string cmap;
  for (size_t i = 0; i < chars_.size(); ++i) {
    char32_t c = chars_[i];
    std::string name = "g" + std::to_string(i + 1);
    // A character the face lacks gets glyph 0, the face's .notdef.
    FT_UInt gid = FT_Get_Char_Index(face.face, c);
    double advance = 500;
    std::string body;
    if (FT_Load_Glyph(face.face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0 &&
        face.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      advance = face.face->glyph->advance.x * scale;
      PathSink sink{{}, scale};
      FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
      FT_Outline_Decompose(&face.face->glyph->outline, &funcs, &sink);
      FT_BBox box;
      FT_Outline_Get_CBox(&face.face->glyph->outline, &box);
      // d1 gives the width and box and leaves colour to the page, so the glyph is painted in the
      // fill colour in force where it is shown. The path is then filled with f, unless it had no
      // operators.
      std::string d1 = num(advance) + " 0 " + num(box.xMin * scale) + " " + num(box.yMin * scale) + " " +
                       num(box.xMax * scale) + " " + num(box.yMax * scale) + " d1\n";
      bx0 = std::min(bx0, box.xMin * scale);
      by0 = std::min(by0, box.yMin * scale);
      bx1 = std::max(bx1, box.xMax * scale);
      by1 = std::max(by1, box.yMax * scale);
      body = d1 + sink.ops + (sink.ops.empty() ? "" : "f\n");
    } else {
      // A glyph that did not load as an outline becomes a blank 500 units wide.
      body = num(advance) + " 0 0 0 0 0 d1\n";
    }
    // widths_ is filled only here, so charWidth and width return 0 until font has run.
    widths_[c] = advance;
    procs.replaceKey("/" + name, pdf.newStream(body));
    differences.appendItem(QPDFObjectHandle::newName("/" + name));
    widths.appendItem(QPDFObjectHandle::newReal(advance, 2));
    char code[8];
    std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(i + 1));
    cmap += std::string("<") + code + "> <" + utf16Hex(c) + ">\n";
  }

  std::string toUnicode =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  // bfchar blocks hold at most 100 entries each.
  size_t total = chars_.size();
  size_t pos = 0;
  std::vector<std::string> lines;
  // Splits cmap back into one line per character so the lines can be grouped into blocks.
  for (size_t start = 0; start < cmap.size();) {
    size_t end = cmap.find('\n', start);
    lines.push_back(cmap.substr(start, end - start + 1));
    start = end + 1;
  }
  // Example: 230 characters give blocks of 100, 100 and 30.
  while (pos < total) {
    size_t n = std::min<size_t>(100, total - pos);
    toUnicode += std::to_string(n) + " beginbfchar\n";
    for (size_t k = 0; k < n; ++k) toUnicode += lines[pos + k];
    toUnicode += "endbfchar\n";
    pos += n;
  }
  toUnicode += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

  QPDFObjectHandle encoding = QPDFObjectHandle::newDictionary();
  encoding.replaceKey("/Type", QPDFObjectHandle::newName("/Encoding"));
  encoding.replaceKey("/Differences", differences);

  QPDFObjectHandle fontDict = QPDFObjectHandle::newDictionary();
  fontDict.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  fontDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type3"));
  fontDict.replaceKey("/FontBBox",
                      QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(std::floor(bx0), std::floor(by0),
                                                                             std::ceil(bx1), std::ceil(by1))));
  fontDict.replaceKey("/FontMatrix", QPDFObjectHandle::parse("[0.001 0 0 0.001 0 0]"));
  fontDict.replaceKey("/CharProcs", procs);
  fontDict.replaceKey("/Encoding", encoding);
  fontDict.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(1));
  // LastChar is at least 1, and an empty set gets one zero width, so Widths always holds LastChar
  // - FirstChar + 1 entries.
  fontDict.replaceKey("/LastChar",
                      QPDFObjectHandle::newInteger(static_cast<long long>(std::max<size_t>(1, chars_.size()))));
  if (chars_.empty()) widths.appendItem(QPDFObjectHandle::newInteger(0));
  fontDict.replaceKey("/Widths", widths);
  fontDict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  fontDict.replaceKey("/ToUnicode", pdf.newStream(toUnicode));
  // The indirect font is kept, so later calls to font return it without rebuilding.
  font_ = pdf.makeIndirectObject(fontDict);
  built_ = true;
  return font_;
}

std::string Lettering::encode(std::string_view utf8) const { return encode(toCodePoints(utf8)); }

// Characters without a code are dropped. Example: with "中" and "文" added in that order, "文中" gives
// "<0201>".
std::string Lettering::encode(const std::u32string& chars) const {
  std::string out = "<";
  char buf[4];
  for (char32_t c : chars) {
    auto it = codes_.find(c);
    if (it == codes_.end()) continue;
    std::snprintf(buf, sizeof buf, "%02X", it->second);
    out += buf;
  }
  return out + ">";
}

double Lettering::charWidth(char32_t c) const {
  auto it = widths_.find(c);
  // Widths are stored in thousandths of the text size, so dividing by 1000 gives the width at a
  // font size of 1.
  return it == widths_.end() ? 0.0 : it->second / 1000.0;
}

double Lettering::width(std::string_view utf8) const {
  double w = 0;
  for (char32_t c : toCodePoints(utf8)) w += charWidth(c);
  return w;
}

}  // namespace quenby::softca
