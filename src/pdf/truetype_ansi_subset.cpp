/*
 * Builds a small TrueType program for single-byte text, keeping only the glyphs of the used
 * characters and renumbering them from 3 in the font's glyph order, with new glyf, loca, hmtx and
 * cmap tables and fixed name and post tables. BuildAnsiFontSubset reads the face's tables and
 * picks glyphs through its format 4 cmap. It then collects GlyphEntry records that tie each
 * Unicode value and Windows-1252 byte to a new glyph id. cmapTable writes both a byte subtable and
 * a Unicode subtable from that one list, and WriteAnsiFontSubset only opens the face by its style
 * bits and streams the result.
 */
#include "pdf/truetype_ansi_subset.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/ascii.h"
#include "pdf/font_layer.h"
#include "pdf/pdf_utils.h"

namespace folioset {
namespace {

using ttf::makeTag;

// One character of the subset: fontGlyph is its id in the source face, newGlyph its id in the
// program; entries whose byte stays 0 are never added to the list.
struct GlyphEntry {
  uint8_t byte = 0;  // Windows-1252 code, 0 when the glyph has none
  uint16_t unicode = 0;
  uint16_t fontGlyph = 0;
  uint16_t newGlyph = 0;
};

bool isMarlett(std::string_view face) { return common::asciiEqualNoCase(face, "MARLETT"); }

// The fixed name table every subset carries.
std::string nameTable() {
  struct Rec {
    uint16_t platform, encoding, language, id, length, offset;
  };
  // Platform 1 records count the single-byte strings (offsets 0, 5, 12, 17, 24); platform 3
  // records start at 55 with the same strings widened to two bytes each.
  const Rec recs[10] = {{1, 0, 0, 1, 5, 0},        {1, 0, 0, 2, 7, 5},
                        {1, 0, 0, 4, 5, 12},       {1, 0, 0, 6, 7, 17},
                        {1, 0, 0, 3, 31, 24},      {3, 1, 0x0409, 1, 10, 55},
                        {3, 1, 0x0409, 2, 14, 65}, {3, 1, 0x0409, 4, 10, 79},
                        {3, 1, 0x0409, 6, 14, 89}, {3, 1, 0x0409, 3, 30, 103}};
  std::string t;
  ttf::putU16(t, 0);
  ttf::putU16(t, 10);
  // String storage follows the 6-byte header and ten 12-byte records: 6 + 10 * 12 = 126.
  ttf::putU16(t, 126);
  for (const auto& r : recs) {
    ttf::putU16(t, r.platform);
    ttf::putU16(t, r.encoding);
    ttf::putU16(t, r.language);
    ttf::putU16(t, r.id);
    ttf::putU16(t, r.length);
    ttf::putU16(t, r.offset);
  }
  const char* texts[5] = {"Arial", "Regular", "Arial", "ArialMT", "Quorvane: Arial"};
  for (int i = 0; i < 5; ++i) t += texts[i];
  // The single-byte texts take 39 bytes; 16 zeros bring the storage to 55, where the platform 3
  // offsets begin.
  t.append(16, '\0');
  for (int i = 0; i < 5; ++i)
    for (const char* p = texts[i]; *p; ++p) ttf::putU16(t, uint16_t(uint8_t(*p)));
  t.push_back('\0');
  return t;
}

std::string postTable() {
  std::string t;
  ttf::putU32(t, 0x00020000);
  ttf::putU32(t, 0);
  ttf::putS16(t, -217);
  ttf::putS16(t, 150);
  for (int i = 0; i < 5; ++i) ttf::putU32(t, 0);  // isFixedPitch and the memory fields
  ttf::putU16(t, 4);
  // Name indices below 258 pick standard names; 258 picks the first appended Pascal string, whose
  // length byte 9 matches its nine characters.
  for (uint16_t idx : {0, 0, 258, 68}) ttf::putU16(t, idx);
  t.push_back(char(9));
  t += "afii10065";
  return t;
}

// Takes the entries by value because the Unicode subtable sorts them. The header lists two
// subtables: the byte one at 20 (4 + 2 * 8) and the Unicode one at 20 + 262 = 282.
std::string cmapTable(std::vector<GlyphEntry> entries) {
  std::string t;
  ttf::putU16(t, 0);
  ttf::putU16(t, 2);
  ttf::putU16(t, 1);
  ttf::putU16(t, 0);
  ttf::putU32(t, 20);
  ttf::putU16(t, 3);
  ttf::putU16(t, 1);
  ttf::putU32(t, 282);

  // Format 0: each byte code to the glyph it was given (0 for codes without one).
  ttf::putU16(t, 0);
  ttf::putU16(t, 262);
  ttf::putU16(t, 0);
  uint8_t bytes[256] = {};
  // Byte 32 always maps to glyph 2, the space; only codes above 32 whose new id fits in a byte are
  // set.
  bytes[32] = 2;
  for (const auto& e : entries)
    if (e.byte > 32 && e.newGlyph <= 255) bytes[e.byte] = uint8_t(e.newGlyph);
  t.append(reinterpret_cast<const char*>(bytes), 256);

  // Format 4 in Unicode order: runs of consecutive codes with consecutive glyphs share a
  // segment; space maps to glyph 2.
  std::sort(entries.begin(), entries.end(),
            [](const GlyphEntry& a, const GlyphEntry& b) { return a.unicode < b.unicode; });
  // Seeded with the space segment: code 0x20 plus delta -30 gives glyph 2. So '!' given glyph 3
  // extends that segment, and a gap starts a new one.
  std::vector<uint16_t> starts{0x20}, ends;
  std::vector<int16_t> deltas{int16_t(2 - 0x20)};
  uint16_t prevCode = 0x20, prevGlyph = 2;
  size_t withByte = 0;
  for (const auto& e : entries) {
    if (e.byte == 0 || e.unicode <= 0x20) continue;
    ++withByte;
    if (!(e.unicode == prevCode + 1 && e.newGlyph == prevGlyph + 1)) {
      ends.push_back(prevCode);
      starts.push_back(e.unicode);
      // The delta wraps modulo 65536, as format 4 adds it to the code.
      deltas.push_back(int16_t(uint16_t(e.newGlyph - e.unicode)));
    }
    prevCode = e.unicode;
    prevGlyph = e.newGlyph;
  }
  ends.push_back(prevCode);
  // The closing 0xFFFF segment with delta 1 maps 0xFFFF to glyph 0.
  starts.push_back(0xFFFF);
  ends.push_back(0xFFFF);
  deltas.push_back(1);
  const size_t segCount = starts.size();
  // power is the largest power of two not above segCount: 5 segments give power 4, selector 2,
  // searchRange 8, rangeShift 2.
  uint16_t power = 1, selector = 0;
  while (power * 2 <= segCount) {
    power *= 2;
    ++selector;
  }
  const size_t arrayCount = withByte + 1;
  ttf::putU16(t, 4);
  // 16 bytes of fixed fields, four word arrays of segCount each, then arrayCount glyph words.
  ttf::putU16(t, uint16_t(16 + 8 * segCount + 2 * arrayCount));
  ttf::putU16(t, 0);
  ttf::putU16(t, uint16_t(2 * segCount));
  ttf::putU16(t, uint16_t(2 * power));
  ttf::putU16(t, selector);
  ttf::putU16(t, uint16_t(2 * segCount - 2 * power));
  for (auto v : ends) ttf::putU16(t, v);
  ttf::putU16(t, 0);
  for (auto v : starts) ttf::putU16(t, v);
  for (auto v : deltas) ttf::putS16(t, v);
  // Every idRangeOffset is 0, so each glyph comes from code plus delta.
  for (size_t i = 0; i < segCount; ++i) ttf::putU16(t, 0);
  for (size_t i = 0; i < arrayCount; ++i) ttf::putU16(t, uint16_t(2 + i));
  return t;
}

}  // namespace

std::string BuildAnsiFontSubset(const ttf::FontData& font, std::string_view faceAnsi,
                                std::span<const uint16_t> codes) {
  if (codes.empty()) return {};
  // "MARLETT" in any case is returned whole, skipping every table below.
  if (isMarlett(faceAnsi)) return font.wholeFile();

  const ttf::CMap4 cmap = ttf::parseCMap4(ttf::requiredTable(font, makeTag("cmap")),
                                          ttf::kOffsetMessage);
  const auto cvt = font.table(makeTag("cvt "));
  const auto fpgm = font.table(makeTag("fpgm"));
  const auto prep = font.table(makeTag("prep"));
  std::string head = ttf::requiredTable(font, makeTag("head"));
  std::string hhea = ttf::requiredTable(font, makeTag("hhea"));
  const std::string hmtx = ttf::requiredTable(font, makeTag("hmtx"));
  const std::string loca = ttf::requiredTable(font, makeTag("loca"));
  std::string maxp = ttf::requiredTable(font, makeTag("maxp"));
  const ttf::FontHeader header = ttf::readHeader(head, maxp, hhea);

  // The codes the font has, with a double quote added so that the program has two glyphs.
  std::vector<uint16_t> list;
  for (uint16_t c : codes)
    if (cmap.contains(c)) list.push_back(c);
  // A single requested code is paired with the double quote in ascending order: {65} gives {34,
  // 65}, and {32} gives {32, 34}. A code missing from the font becomes 0.
  if (codes.size() == 1) {
    const uint16_t first = list.empty() ? 0 : list[0];
    list = first >= 34 ? std::vector<uint16_t>{34, first} : std::vector<uint16_t>{first, 34};
  }
  // Two codes ending in the no-break space get the double quote between them.
  if (codes.size() == 2 && list.size() == 2 && list[1] == 160) list = {list[0], 34, 160};
  std::vector<bool> keep(header.numGlyphs, false);
  for (uint16_t c : list) {
    if (c <= 32) continue;  // space and controls are never subset
    const uint16_t g = cmap.glyphOf(c);
    if (g < keep.size()) keep[g] = true;
  }
  std::deque<std::string> glyphData;
  std::vector<ttf::GlyphRecord> glyphs = ttf::readKeptGlyphs(font, loca, header, keep, glyphData);

  // New ids 3, 4, ... in the font's glyph order.
  std::vector<uint16_t> newId(glyphs.size(), 0);
  size_t kept = 0;
  for (size_t g = 0; g < glyphs.size(); ++g)
    if (glyphs[g].kept) newId[g] = uint16_t(3 + kept++);
  if (kept + 3 > 0xFFFF) ttf::formatError();

  std::vector<GlyphEntry> entries;
  std::string newGlyf, newLoca, newHmtx;
  std::vector<size_t> ends;
  // Glyphs 0 and 1 get zero advance and bearing.
  ttf::putU32(newHmtx, 0);
  ttf::putU32(newHmtx, 0);
  {
    // The space's own metrics for glyph 2 (glyph 1 of the font when it has no space).
    const uint16_t space = cmap.glyphOf(32);
    // Falls back to glyph 1 when the cmap has no space or its glyph is out of range.
    const uint16_t g = space != 0 && space < glyphs.size() ? space
                                                           : uint16_t(glyphs.size() > 1 ? 1 : 0);
    const auto m = ttf::glyphMetric(hmtx, header.numberOfHMetrics, header.numGlyphs, g);
    ttf::putU16(newHmtx, m.advance);
    ttf::putS16(newHmtx, m.lsb);
  }
  for (size_t g = 0; g < glyphs.size(); ++g) {
    if (!glyphs[g].kept) continue;
    std::string data(glyphs[g].data);
    // Component references are rewritten to new ids; a component not kept becomes 0.
    if (ttf::isComposite(data))
      for (const auto& [pos, component] : ttf::components(data)) {
        const uint16_t id = component < newId.size() ? newId[component] : 0;
        ttf::setU16(data, pos, id);
      }
    newGlyf += data;
    if (newGlyf.size() % 2) newGlyf.push_back('\0');  // short offsets count in words
    ends.push_back(newGlyf.size());
    const auto m = ttf::glyphMetric(hmtx, header.numberOfHMetrics, header.numGlyphs, uint16_t(g));
    ttf::putU16(newHmtx, m.advance);
    ttf::putS16(newHmtx, m.lsb);
  }

  // Every used character maps to its glyph in both subtables, also characters that share a
  // glyph with another (the soft hyphen, the no-break space) and U+00FF, byte 0xFF.
  for (uint16_t c : list) {
    if (c <= 32) continue;
    const uint16_t g = cmap.glyphOf(c);
    if (g >= glyphs.size()) continue;
    GlyphEntry e;
    e.fontGlyph = g;
    e.newGlyph = newId[g];
    // U+00FF is forced to byte 0xFF; a character without a byte gets no entry, and a repeated
    // Unicode value is added once.
    e.byte = c == 0xFF ? 0xFF : UnicodeToWinAnsi(c);
    e.unicode = e.byte ? c : 0;
    if (e.byte && std::none_of(entries.begin(), entries.end(),
                               [&](const GlyphEntry& x) { return x.unicode == c; }))
      entries.push_back(e);
  }

  // Kept glyphs without a used character (components) map from their first code, as before.
  std::vector<bool> mapped(glyphs.size(), false);
  for (const auto& e : entries) mapped[e.fontGlyph] = true;
  // Walks the cmap in its own order so that each kept glyph still unmapped gets its first code. It
  // is skipped when that code's byte is 32 or below or already taken.
  for (size_t i = 0; i < cmap.segCount(); ++i)
    for (uint32_t c = cmap.startCount[i]; c <= cmap.endCount[i] && c < 0xFFFF; ++c) {
      const uint16_t g = cmap.segmentGlyph(c, i);
      if (g >= glyphs.size() || !glyphs[g].kept || mapped[g]) continue;
      mapped[g] = true;
      GlyphEntry e;
      e.fontGlyph = g;
      e.newGlyph = newId[g];
      e.byte = UnicodeToWinAnsi(uint16_t(c));
      e.unicode = e.byte ? uint16_t(c) : 0;
      if (e.byte > 32 && std::none_of(entries.begin(), entries.end(),
                                      [&](const GlyphEntry& x) { return x.byte == e.byte; }))
        entries.push_back(e);
    }

  // Short offsets reach 131,070 bytes of glyph data; beyond that the program needs long ones.
  const bool longLoca = newGlyf.size() > 0x1FFFE;
  auto locaEntry = [&](size_t offset) {
    if (longLoca)
      ttf::putU32(newLoca, uint32_t(offset));
    else
      ttf::putU16(newLoca, uint16_t(offset / 2));
  };
  // Glyphs 0 to 2 are empty and glyph 3 starts at 0, so the table holds kept + 4 offsets.
  for (int i = 0; i < 4; ++i) locaEntry(0);
  for (size_t end : ends) locaEntry(end);

  // Offset 50 of head is indexToLocFormat, 34 of hhea is numberOfHMetrics and 4 of maxp is
  // numGlyphs. All three must agree with the kept + 3 glyphs written to hmtx and loca.
  ttf::setU16(head, 50, longLoca ? 1 : 0);
  ttf::setU16(hhea, 34, uint16_t(kept + 3));
  ttf::setU16(maxp, 4, uint16_t(kept + 3));

  std::vector<ttf::SfntTable> tables;
  // Tables are pushed in ascending tag order.
  tables.push_back({makeTag("cmap"), cmapTable(entries)});
  if (cvt) tables.push_back({makeTag("cvt "), *cvt});
  if (fpgm) tables.push_back({makeTag("fpgm"), *fpgm});
  tables.push_back({makeTag("glyf"), newGlyf});
  tables.push_back({makeTag("head"), head});
  tables.push_back({makeTag("hhea"), hhea});
  tables.push_back({makeTag("hmtx"), newHmtx});
  tables.push_back({makeTag("loca"), newLoca});
  tables.push_back({makeTag("maxp"), maxp});
  tables.push_back({makeTag("name"), nameTable()});
  tables.push_back({makeTag("post"), postTable()});
  if (prep) tables.push_back({makeTag("prep"), *prep});
  return ttf::buildSfnt(tables);
}

void WriteAnsiFontSubset(const std::string& faceAnsi, uint8_t style, TStream& stream,
                         std::span<const uint16_t> codes) {
  if (codes.empty()) return;
  // Bit 0 and bit 1 of the style are the two flags passed to SelectFont.
  auto face = SelectFont(faceAnsi, style & 1, style & 2);
  stream.Write(BuildAnsiFontSubset(*face, faceAnsi, codes));
}

}  // namespace folioset
