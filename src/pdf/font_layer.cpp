/*
 * Finds installed TrueType faces through a private fontconfig configuration, opens them through
 * one shared FreeType library, and derives metrics at an em of 1000 from their tables. Face names
 * pass through a fixed alias table and a blank- and case-blind comparison before fontconfig sees
 * them. ListTrueTypeFaces is the lister that SelectFont builds on, and its sort fixes which face
 * comes first. Each fontconfig query holds the fontconfig lock and each FreeType call holds the
 * FreeType lock. MeasureFace reads tables only through the FontData interface, so it works on any
 * implementation of it.
 */
#include "pdf/font_layer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/ascii.h"
#include "common/text.h"
#include "pdf/pdf_utils.h"

namespace folioset {
namespace {

// FreeType's library object is shared by every face; one lock covers all FreeType calls.
struct FreeTypeLibrary {
  // Stays null when FreeType fails to start; Open then refuses every face instead of calling into
  // a library that does not exist.
  FT_Library lib = nullptr;
  std::mutex lock;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FreeTypeLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
};
// A function-local static, so the library is created on first use and not before, and that
// creation is thread-safe under C++11.
FreeTypeLibrary& freeType() {
  static FreeTypeLibrary instance;
  return instance;
}

// Our own fontconfig configuration, freed when the library is unloaded; the process-wide
// one belongs to whoever else uses fontconfig in the process.
struct FontconfigState {
  std::mutex lock;
  FcConfig* config = nullptr;
  // Null when fontconfig cannot load its configuration; both queries then return empty results.
  FontconfigState() { config = FcInitLoadConfigAndFonts(); }
  ~FontconfigState() {
    if (config) FcConfigDestroy(config);
  }
};
FontconfigState& fontconfig() {
  static FontconfigState instance;
  return instance;
}

struct Alias {
  const char* face;
  const char* family;
};
// Windows face names the system and its reports ask for, and the installed stand-ins.
constexpr Alias kAliases[] = {
    {"宋体", "AR PL SungtiL GB"},       {"SimSun", "AR PL SungtiL GB"},
    {"新宋体", "AR PL SungtiL GB"},     {"NSimSun", "AR PL SungtiL GB"},
    {"黑体", "WenQuanYi Zen Hei"},      {"SimHei", "WenQuanYi Zen Hei"},
    {"微软雅黑", "WenQuanYi Zen Hei"},  {"Microsoft YaHei", "WenQuanYi Zen Hei"},
    {"Arial", "Liberation Sans"},       {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
};

// Walks both names together, skipping blanks in each and lowering ASCII letters, so "Times New
// Roman" equals "timesnewroman"; -1 marks the end of a name, and the names match only when both
// end at the same step.
bool sameNameImpl(std::string_view a, std::string_view b) {
  // Face names compare without regard to ASCII letter case or blanks, as fontconfig does.
  auto next = [](std::string_view s, size_t& i) -> int {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return -1;
    return static_cast<unsigned char>(common::asciiLower(s[i++]));
  };
  size_t i = 0, j = 0;
  for (;;) {
    const int x = next(a, i), y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

// Maps a Windows character-set number to the fontconfig language a face must support; charset 1 is
// first resolved to the default one, so it asks for "zh-cn".
const char* charsetLanguage(int charset) {
  switch (ResolveCharset(charset)) {
    case 0: return "en";
    case 128: return "ja";
    case 129:
    case 130: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    case 161: return "el";
    case 162: return "tr";
    case 163: return "vi";
    case 177: return "he";
    case 178: return "ar";
    case 186: return "lt";
    case 204: return "ru";
    case 222: return "th";
    case 238: return "pl";
    default: return nullptr;  // symbol, OEM, Mac: no language to require
  }
}

// Returns the n-th value of a string property, or empty when the pattern lacks it;
// ListTrueTypeFaces relies on that empty result to stop its loop over family names.
std::string stringValue(FcPattern* p, const char* object, int n = 0) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

// Scales font units to an em of 1000, rounding to nearest: 1854 units in a 2048-unit em give
// 905.27, stored as 905.
int round1000(double units, double unitsPerEm) {
  return static_cast<int>(std::lround(units * 1000.0 / unitsPerEm));
}

}  // namespace

// Matches with the same blank- and case-blind rule as SameFaceName, so "simsun" finds the SimSun
// entry; a name with no entry passes through unchanged for fontconfig to match.
std::string AliasFamily(std::string_view faceUtf8) {
  for (const auto& a : kAliases)
    if (sameNameImpl(faceUtf8, a.face)) return a.family;
  return std::string(faceUtf8);
}

bool SameFaceName(std::string_view a, std::string_view b) { return sameNameImpl(a, b); }

std::string AliasedFaceName(std::string_view faceUtf8) {
  for (const auto& a : kAliases)
    if (sameNameImpl(faceUtf8, a.face)) return a.face;
  return {};
}

// Asks fontconfig for outline TrueType faces whose charset holds ch, listing only their family and
// charset.
std::string FamilyCovering(char32_t ch) {
  auto& fc = fontconfig();
  std::lock_guard<std::mutex> guard(fc.lock);
  if (!fc.config) return {};
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* chars = FcCharSetCreate();
  FcCharSetAddChar(chars, ch);
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
  FcFontSet* set = FcFontList(fc.config, pattern, objects);
  std::vector<std::string> families;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcCharSet* has = nullptr;
      // Each listed charset is checked again, so a face counts only when its own charset holds the
      // character.
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
          !FcCharSetHasChar(has, ch))
        continue;
      std::string family = stringValue(set->fonts[i], FC_FAMILY);
      if (!family.empty()) families.push_back(std::move(family));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcCharSetDestroy(chars);
  FcPatternDestroy(pattern);
  // Sorting by name makes the answer independent of the order FcFontList returns, so the same
  // character picks the same family on one installation.
  std::sort(families.begin(), families.end());
  return families.empty() ? std::string() : families.front();
}

// An empty family adds no family condition, so every TrueType outline face is listed.
std::vector<InstalledFace> ListTrueTypeFaces(std::string_view familyUtf8, int charset) {
  auto& fc = fontconfig();
  std::lock_guard<std::mutex> guard(fc.lock);
  std::vector<InstalledFace> out;
  if (!fc.config) return out;
  FcPattern* pattern = FcPatternCreate();
  if (!familyUtf8.empty())
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(std::string(familyUtf8).c_str()));
  FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                          FC_LANG, FC_FONTFORMAT, nullptr);
  FcFontSet* set = FcFontList(fc.config, pattern, objects);
  // A negative charset, or one with no language, imposes no language filter.
  const char* language = charset >= 0 ? charsetLanguage(charset) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* f = set->fonts[i];
      // A face is dropped when it has no language set or when fontconfig reports a different
      // language; a face with the same language but another territory (zh-tw when zh-cn is asked)
      // is kept.
      if (language) {
        FcLangSet* langs = nullptr;
        if (FcPatternGetLangSet(f, FC_LANG, 0, &langs) != FcResultMatch ||
            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(language)) ==
                FcLangDifferentLang)
          continue;
      }
      InstalledFace face;
      // Collects every family name fontconfig gives, stopping at the first missing index; family,
      // used for sorting and naming, is the first of them.
      for (int n = 0;; ++n) {
        std::string fam = stringValue(f, FC_FAMILY, n);
        if (fam.empty()) break;
        face.families.push_back(std::move(fam));
      }
      if (face.families.empty()) continue;
      face.family = face.families.front();
      face.path = stringValue(f, FC_FILE);
      // The defaults stand in for properties the pattern lacks, since the results of these calls
      // are not checked.
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(f, FC_INDEX, 0, &index);
      FcPatternGetInteger(f, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(f, FC_SLANT, 0, &slant);
      face.index = index;
      // Any slant other than roman, oblique included, counts as italic.
      face.bold = weight >= FC_WEIGHT_DEMIBOLD;
      face.italic = slant != FC_SLANT_ROMAN;
      // Faces without a file path cannot be opened and are left out.
      if (!face.path.empty()) out.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  // A stable order: by family, regular before bold before italic, then by file.
  std::sort(out.begin(), out.end(), [](const InstalledFace& a, const InstalledFace& b) {
    if (a.family != b.family) return a.family < b.family;
    const int sa = (a.italic ? 2 : 0) + (a.bold ? 1 : 0),
              sb = (b.italic ? 2 : 0) + (b.bold ? 1 : 0);
    if (sa != sb) return sa < sb;
    if (a.path != b.path) return a.path < b.path;
    return a.index < b.index;
  });
  return out;
}

// The FreeType lock is released before tableLength runs, because tableLength takes the same
// non-recursive mutex itself. A throw after face_ is set still frees the face, because the
// unique_ptr's destructor runs FT_Done_Face.
std::unique_ptr<FontFace> FontFace::Open(const std::string& path, int index) {
  auto& ft = freeType();
  std::unique_ptr<FontFace> f(new FontFace());
  {
    std::lock_guard<std::mutex> guard(ft.lock);
    FT_Face face = nullptr;
    // The index selects a member of a collection; an index beyond the file's members fails here
    // like an unreadable file.
    if (!ft.lib || FT_New_Face(ft.lib, path.c_str(), index, &face) != 0)
      throw ttf::FontError(ttf::kNoDataMessage);
    f->face_ = face;
    f->fixedPitch_ = FT_IS_FIXED_WIDTH(face);
  }
  f->path_ = path;
  f->index_ = index;
  // Outlines must be TrueType glyf data: a CFF face cannot be subset by glyph records.
  // Only their presence is asked here: a CJK face's glyf runs to megabytes.
  if (!f->tableLength(ttf::makeTag("glyf")) || !f->tableLength(ttf::makeTag("loca")))
    throw ttf::FontError(ttf::kNoDataMessage);
  return f;
}

FontFace::~FontFace() {
  if (face_) {
    std::lock_guard<std::mutex> guard(freeType().lock);
    FT_Done_Face(static_cast<FT_Face>(face_));
  }
}

std::optional<size_t> FontFace::tableLength(uint32_t tag) const {
  std::lock_guard<std::mutex> guard(freeType().lock);
  FT_ULong length = 0;
  // A null buffer makes FreeType report only the table length; a missing table gives nullopt.
  if (FT_Load_Sfnt_Table(static_cast<FT_Face>(face_), tag, 0, nullptr, &length) != 0)
    return std::nullopt;
  return length;
}

std::optional<std::string> FontFace::tablePart(uint32_t tag, size_t offset, size_t length) const {
  std::lock_guard<std::mutex> guard(freeType().lock);
  FT_Face face = static_cast<FT_Face>(face_);
  FT_ULong total = 0;
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &total) != 0) return std::nullopt;
  // FreeType reads from the table's start plus the offset without bounds of its own.
  if (offset > total || length > total - offset) return std::nullopt;
  std::string bytes(length, '\0');
  FT_ULong read = length;
  if (length > 0 && FT_Load_Sfnt_Table(face, tag, FT_Long(offset),
                                       reinterpret_cast<FT_Byte*>(bytes.data()), &read) != 0)
    return std::nullopt;
  return bytes;
}

std::optional<std::string> FontFace::table(uint32_t tag) const {
  std::lock_guard<std::mutex> guard(freeType().lock);
  FT_Face face = static_cast<FT_Face>(face_);
  FT_ULong length = 0;
  // Two calls: the first sizes the buffer and the second fills it.
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0) return std::nullopt;
  std::string bytes(length, '\0');
  if (length > 0 &&
      FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length) != 0)
    return std::nullopt;
  return bytes;
}

std::string FontFace::wholeFile() const {
  // Reads the file from disk again by its path, not through FreeType; for a collection this is the
  // whole file, every member included.
  std::ifstream in(path_, std::ios::binary);
  if (!in) throw ttf::FontError(ttf::kNoDataMessage);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Resolves the caller's CP936 name through the alias table, then picks among the family's faces in
// their sorted order.
std::unique_ptr<FontFace> SelectFont(std::string_view faceAnsi, bool bold, bool italic) {
  const auto faces = ListTrueTypeFaces(AliasFamily(common::ansiToUtf8(faceAnsi)));
  if (faces.empty()) throw ttf::FontError(ttf::kNoDataMessage);
  // The exact style, else the same slant, else the regular face, else the first.
  const InstalledFace* chosen = nullptr;
  for (const auto& f : faces)
    if (f.bold == bold && f.italic == italic) {
      chosen = &f;
      break;
    }
  // Because the list puts regular before bold, the same-slant pass prefers the regular face:
  // asking for bold when only regular and italic exist yields the regular one.
  if (!chosen)
    for (const auto& f : faces)
      if (f.italic == italic) {
        chosen = &f;
        break;
      }
  if (!chosen)
    for (const auto& f : faces)
      if (!f.bold && !f.italic) {
        chosen = &f;
        break;
      }
  // Reached only when no face is regular and none has the wanted slant, for example a bold-only
  // family asked for italic.
  if (!chosen) chosen = &faces.front();
  return FontFace::Open(chosen->path, chosen->index);
}

namespace {

// The face's PostScript name (name 6): Macintosh Roman bytes, else the Windows UTF-16 text.
// Only the letters a PostScript name may hold are kept; empty when the face has none.
std::string postScriptName(const ttf::FontData& face) {
  // Name table header: the record count is at byte 2 and the string storage offset at byte 4; each
  // 12-byte record from byte 6 holds platform, name ID, length and offset at bytes 0, 6, 8 and 10.
  const auto name = face.table(ttf::makeTag("name"));
  if (!name || name->size() < 6) return {};
  try {
    ttf::Reader r(*name);
    const size_t count = r.u16(2), strings = r.u16(4);
    std::string mac, windows;
    for (size_t i = 0; i < count; ++i) {
      const size_t rec = 6 + 12 * i;
      const uint16_t platform = r.u16(rec), nameId = r.u16(rec + 6);
      if (nameId != 6) continue;
      // The string lies at the storage offset plus the record's own offset.
      const std::string_view text = r.bytes(strings + r.u16(rec + 10), r.u16(rec + 8));
      // Only the first record of each platform is kept, and a Macintosh one is preferred to a
      // Windows one.
      if (platform == 1 && mac.empty()) {
        mac = std::string(text);
      } else if (platform == 3 && windows.empty()) {
        // Takes the UTF-16BE text two bytes at a time: a character below 256 keeps its low byte,
        // and any other becomes '?', which the filter below keeps.
        for (size_t k = 0; k + 1 < text.size(); k += 2) windows += text[k] == 0 ? text[k + 1] : '?';
      }
    }
    std::string out;
    // Keeps printable ASCII without blanks and without the delimiters that end a PDF name.
    for (char c : mac.empty() ? windows : mac)
      if (c > 0x20 && c < 0x7F && std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos)
        out += c;
    return out.substr(0, 63);
  } catch (const std::exception&) {
    return {};  // a damaged name table only costs the name
  }
}

}  // namespace

// head, hhea, maxp, hmtx and cmap go through requiredTable, while OS/2 and post are optional and
// have fallbacks.
FaceMetrics MeasureFace(const ttf::FontData& face) {
  FaceMetrics m;
  const std::string head = ttf::requiredTable(face, ttf::makeTag("head"));
  const std::string hhea = ttf::requiredTable(face, ttf::makeTag("hhea"));
  const std::string maxp = ttf::requiredTable(face, ttf::makeTag("maxp"));
  const std::string hmtx = ttf::requiredTable(face, ttf::makeTag("hmtx"));
  const ttf::FontHeader h = ttf::readHeader(head, maxp, hhea);
  const double upm = h.unitsPerEm;
  ttf::Reader hr(head), hh(hhea);
  m.fixedPitch = face.fixedPitch();
  // head bytes 36 to 42 are xMin, yMin, xMax and yMax, scaled to the 1000-unit box.
  m.fontBox = {round1000(hr.s16(36), upm), round1000(hr.s16(38), upm), round1000(hr.s16(40), upm),
               round1000(hr.s16(42), upm)};
  // Without OS/2, both pairs come from hhea, with the Windows descent positive and the typographic
  // one negative: an hhea descender of -434 gives winDescent 434 and typoDescent -434.
  int winAscent = hh.s16(4), winDescent = -hh.s16(6);
  int typoAscent = winAscent, typoDescent = -winDescent;
  // An OS/2 table shorter than 78 bytes lacks usWinDescent and is ignored entirely.
  if (auto os2 = face.table(ttf::makeTag("OS/2")); os2 && os2->size() >= 78) {
    ttf::Reader o(*os2);
    typoAscent = o.s16(68);
    typoDescent = o.s16(70);
    winAscent = o.u16(74);
    winDescent = o.u16(76);
  }
  m.ascent = round1000(winAscent, upm);
  m.descent = round1000(winDescent, upm);
  m.otmAscent = round1000(typoAscent, upm);
  m.otmDescent = round1000(typoDescent, upm);
  if (auto post = face.table(ttf::makeTag("post")); post && post->size() >= 8)
    m.italicAngle = int32_t(ttf::Reader(*post).u32(4)) / 65536.0;

  const ttf::CMap4 cmap = ttf::parseCMap4(ttf::requiredTable(face, ttf::makeTag("cmap")),
                                          ttf::kFormatMessage);
  // A cmap with encoding ID 0 is treated as symbol, with codes at U+F000 plus the byte; any other
  // cmap first maps each byte through Windows-1252.
  const bool symbol = cmap.encodingId == 0;
  for (int code = 0; code < 256; ++code) {
    const uint32_t u = symbol ? 0xF000u + uint32_t(code) : WinAnsiToUnicode(uint8_t(code));
    uint16_t g = cmap.glyphOf(u);
    // A glyph index past numGlyphs falls back to glyph 0, so the width lookup stays within the
    // glyph count.
    if (g >= h.numGlyphs) g = 0;
    const auto metric = ttf::glyphMetric(hmtx, h.numberOfHMetrics, h.numGlyphs, g);
    m.ansiWidths[size_t(code)] = round1000(metric.advance, upm);
  }
  // A fixed-pitch face gets one width everywhere, taken from code 0.
  if (m.fixedPitch) m.ansiWidths.fill(m.ansiWidths[0]);
  m.postScriptName = postScriptName(face);
  return m;
}

}  // namespace folioset
