#include "pdf/truetype_data.h"

#include <algorithm>

#include "pdf/font_layer.h"
#include "pdf/pdf_utils.h"

namespace folioset {

using ttf::makeTag;

TTTFData::TTTFData(const std::string& faceAnsi, uint8_t style, bool embed)
    : TTTFData(SelectFont(faceAnsi, style & 1, style & 2), style, embed, faceAnsi) {}

TTTFData::TTTFData(std::unique_ptr<ttf::FontData> font, uint8_t style, bool embed,
                   std::string faceAnsi)
    : font_(std::move(font)), face_(std::move(faceAnsi)), style_(style), embed_(embed) {
  ReadTables();
  BuildCharMap();
}

TTTFData::~TTTFData() = default;

void TTTFData::ReadTables() {
  fixedPitch_ = font_->fixedPitch();
  cmap_ = ttf::parseCMap4(ttf::requiredTable(*font_, makeTag("cmap")), ttf::kFormatMessage);
  hmtx_ = ttf::requiredTable(*font_, makeTag("hmtx"));
  maxp_ = ttf::requiredTable(*font_, makeTag("maxp"));
  head_ = ttf::requiredTable(*font_, makeTag("head"));
  hhea_ = ttf::requiredTable(*font_, makeTag("hhea"));
  header_ = ttf::readHeader(head_, maxp_, hhea_);
  ttf::Reader(hmtx_).need(0, 4 * size_t(header_.numberOfHMetrics));
}

uint16_t TTTFData::GlyphWidth(uint16_t glyph) const {
  const uint16_t advance =
      fixedPitch_
          ? ttf::Reader(hmtx_).u16(0)
          : ttf::glyphMetric(hmtx_, header_.numberOfHMetrics, header_.numGlyphs, glyph).advance;
  // A small unitsPerEm gives widths beyond 16 bits; they stop at the largest one.
  const double width = double(advance) / (double(header_.unitsPerEm) / 1000.0);
  return width >= 65535.0 ? uint16_t(65535) : uint16_t(width);
}

void TTTFData::BuildCharMap() {
  map_.clear();
  const size_t segs = cmap_.segCount();
  // The last segment (ending at 0xFFFF) maps nothing drawable.
  for (size_t i = 0; i + 1 < segs; ++i) {
    for (uint32_t c = cmap_.startCount[i]; c <= cmap_.endCount[i]; ++c) {
      TGlyphMapEntry e;
      e.Code = uint16_t(c);
      e.Glyph = cmap_.segmentGlyph(c, i);
      if (e.Glyph >= header_.numGlyphs) e.Glyph = 0;
      e.Width = GlyphWidth(e.Glyph);
      map_.push_back(e);
    }
  }
  // Segments ascend by their codes in a sound font; a careless one must not break the search.
  std::stable_sort(map_.begin(), map_.end(), [](const TGlyphMapEntry& a, const TGlyphMapEntry& b) {
    return a.Code < b.Code;
  });
}

const TGlyphMapEntry* TTTFData::FindCharEntry(uint16_t code) const {
  if (map_.empty()) return nullptr;
  auto it = std::lower_bound(map_.begin(), map_.end(), code,
                             [](const TGlyphMapEntry& e, uint16_t c) { return e.Code < c; });
  if (it != map_.end() && it->Code == code) return &*it;
  return &map_.front();
}

uint16_t TTTFData::CharGlyph(uint16_t code) {
  auto* e = const_cast<TGlyphMapEntry*>(FindCharEntry(code));
  if (!e) return 0;
  e->Used = 1;
  return e->Glyph;
}

bool TTTFData::HasChar(uint16_t code) const {
  const auto* e = FindCharEntry(code);
  return e && e->Code == code && e->Glyph != 0;
}

uint16_t TTTFData::CharWidth(uint16_t code) const {
  const auto* e = FindCharEntry(code);
  return e ? e->Width : GlyphWidth(0);
}

TGlyphMapEntry* TTTFData::GlyphEntry(uint16_t glyph) {
  for (auto& e : map_)
    if (e.Glyph == glyph) return &e;
  return map_.empty() ? nullptr : &map_.front();
}

std::string TTTFData::SubsetProgram() {
  // At least two used entries: a font program of a single glyph upsets some readers.
  size_t used = 0;
  for (const auto& e : map_) used += e.Used;
  if (used < 2 && map_.size() >= 3) {
    map_[1].Code = 34;
    map_[1].Used = 1;
    map_[2].Used = 1;
  }

  // Tables read for the subset only; cvt, fpgm and prep are optional (many CJK faces lack one).
  const auto cvt = font_->table(makeTag("cvt "));
  const auto fpgm = font_->table(makeTag("fpgm"));
  const auto prep = font_->table(makeTag("prep"));
  const std::string loca = ttf::requiredTable(*font_, makeTag("loca"));
  std::vector<bool> keep(header_.numGlyphs, false);
  keep[0] = true;  // .notdef: what a viewer shows for a missing glyph
  for (const auto& e : map_) {
    if (!e.Used) continue;
    keep[e.Glyph] = true;
    const uint16_t g = cmap_.glyphOf(e.Code);
    if (g < keep.size()) keep[g] = true;
  }
  std::deque<std::string> glyphData;
  const std::vector<ttf::GlyphRecord> glyphs = ttf::readKeptGlyphs(*font_, loca, header_, keep,
                                                                   glyphData);

  std::string newGlyf, newLoca;
  auto locaEntry = [&](size_t offset) {
    if (header_.longLoca)
      ttf::putU32(newLoca, uint32_t(offset));
    else
      ttf::putU16(newLoca, uint16_t(offset / 2));
  };
  for (const auto& g : glyphs) {
    locaEntry(newGlyf.size());
    if (g.kept) newGlyf.append(g.data);
  }
  locaEntry(newGlyf.size());

  // A dropped glyph is left without an outline, so its left side bearing becomes 0 as for
  // any empty glyph; every advance stays. Thousands of stale bearings of a CJK face also
  // made this table the slowest part of the program to deflate.
  std::string newHmtx = hmtx_;
  const size_t longMetrics = header_.numberOfHMetrics;
  for (size_t g = 0; g < glyphs.size(); ++g) {
    if (glyphs[g].kept) continue;
    const size_t at = g < longMetrics ? 4 * g + 2 : 4 * longMetrics + 2 * (g - longMetrics);
    if (at + 2 <= newHmtx.size()) newHmtx.replace(at, 2, 2, '\0');
  }

  // The character map keeps only the characters the program still draws, under the
  // subtable's own platform and encoding; the face's full map would send thousands of
  // characters to empty glyphs. Viewers reach the glyphs through their ids in any case.
  std::vector<std::pair<uint16_t, uint16_t>> codeGlyphs;
  for (const auto& e : map_)
    if (e.Used && e.Glyph != 0) codeGlyphs.emplace_back(e.Code, e.Glyph);
  std::stable_sort(codeGlyphs.begin(), codeGlyphs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string newCmap = ttf::buildCMap4(cmap_.platformId, cmap_.encodingId, codeGlyphs);
  if (newCmap.empty()) newCmap = cmap_.raw;

  std::vector<ttf::SfntTable> tables;
  tables.push_back({makeTag("hhea"), hhea_});
  tables.push_back({makeTag("loca"), newLoca});
  tables.push_back({makeTag("cmap"), newCmap});
  tables.push_back({makeTag("head"), head_});
  tables.push_back({makeTag("maxp"), maxp_});
  if (cvt) tables.push_back({makeTag("cvt "), *cvt});
  if (prep) tables.push_back({makeTag("prep"), *prep});
  tables.push_back({makeTag("glyf"), newGlyf});
  tables.push_back({makeTag("hmtx"), newHmtx});
  if (fpgm) tables.push_back({makeTag("fpgm"), *fpgm});
  return ttf::buildSfnt(tables);
}

void TTTFData::SaveSubset(TStream& stream) { stream.Write(SubsetProgram()); }

std::string TTTFData::GetWidths() const {
  std::string s = "[";
  for (const auto& e : map_) {
    if (!e.Used) continue;
    s += std::to_string(e.Glyph);
    s += '[';
    s += std::to_string(e.Width);
    s += ']';
  }
  s += ']';
  return s;
}

std::string TTTFData::ToUnicodeText(const std::string& cmapName) const {
  size_t count = 0;
  uint16_t lo = 0xFFFF, hi = 0;
  for (const auto& e : map_) {
    if (!e.Used) continue;
    ++count;
    lo = std::min(lo, e.Glyph);
    hi = std::max(hi, e.Glyph);
  }
  std::string s;
  s += "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << \r";
  s += "/Registry (" + cmapName + "+0) /Ordering (T42UV) /Supplement 0 >> def\r";
  s += "/CMapName /" + cmapName + "+0 def\r";
  s += "/CMapType 2 def\r";
  s += "1 begincodespacerange <" + WordToHex(lo) + "> <" + WordToHex(hi) + "> endcodespacerange\r";
  auto it = map_.begin();
  auto writeBlock = [&](size_t n) {
    s += std::to_string(n) + " beginbfchar\r";
    for (size_t k = 0; k < n; ++it) {
      if (!it->Used) continue;
      s += "<" + WordToHex(it->Glyph) + "> <" + WordToHex(it->Code) + ">\r";
      ++k;
    }
    s += "endbfchar\r";
  };
  size_t left = count;
  while (left > 100) {
    writeBlock(100);
    left -= 100;
  }
  writeBlock(left);
  s += "endcmap CMapName currentdict /CMap defineresource pop end end";
  return s;
}

void TTTFData::WriteToUnicode(const std::string& cmapName, TStream& stream) const {
  stream.Write(ToUnicodeText(cmapName));
}

}  // namespace folioset
