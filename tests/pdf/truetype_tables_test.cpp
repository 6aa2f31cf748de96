// The sfnt structures: character map choice, validation of offsets and counts, composite
// walks, and the assembled program's directory.
#include <gtest/gtest.h>

#include <map>

#include "font_test_support.h"
#include "pdf/font_layer.h"
#include "pdf/truetype_tables.h"

using namespace folioset;
using ttf::makeTag;

namespace {

// Tables in memory, so that a test can break one.
class MemoryFont : public ttf::FontData {
 public:
  // Copies each of these ten tables that the source face has into the map under its tag; a table
  // the source lacks is left out, so table() later returns nullopt for it.
  explicit MemoryFont(const ttf::FontData& from) {
    for (const char* t : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "cvt ", "fpgm", "prep"}) {
      // Packs the four characters big-endian with the first in the high byte, so "head" becomes
      // 0x68656164; "cvt " keeps its trailing space to stay four bytes.
      const uint32_t tag = (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
                           (uint32_t(uint8_t(t[2])) << 8) | uint8_t(t[3]);
      if (auto d = from.table(tag)) tables[tag] = *d;
    }
  }
  // Returns a copy of the stored bytes, so a test can edit tables[tag] and the next call sees the
  // change.
  std::optional<std::string> table(uint32_t tag) const override {
    auto it = tables.find(tag);
    if (it == tables.end()) return std::nullopt;
    return it->second;
  }
  // The tests here read only individual tables, so the whole file is empty and the face never
  // reports a fixed pitch.
  std::string wholeFile() const override { return {}; }
  bool fixedPitch() const override { return false; }
  std::map<uint32_t, std::string> tables;
};

// Glyph ids of the synthetic fonts (tests/pdf/font_fixtures.py).
enum : uint16_t { kNotdef, kSpace, kA, kB, kQuote, kExclam, kAcute, kAacute, kBstack, kC };

// Passes only when f throws ttf::FontError with the format message; returning normally records a
// failure, and any other exception escapes the test.
void expectFormatError(const std::function<void()>& f) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const ttf::FontError& e) {
    EXPECT_STREQ(e.what(), "Incorrect or unknown font format");
  }
}

// The tables are copied into the caller's strings, so the bytes the records are split from stay
// alive after this returns; the header supplies the offset format and glyph count.
std::vector<ttf::GlyphRecord> glyphsOf(const ttf::FontData& font, std::string& loca, std::string& glyf) {
  loca = *font.table(makeTag("loca"));
  glyf = *font.table(makeTag("glyf"));
  const auto h = ttf::readHeader(*font.table(makeTag("head")), *font.table(makeTag("maxp")),
                                 *font.table(makeTag("hhea")));
  return ttf::splitGlyphs(loca, glyf, h);
}

}  // namespace

TEST(TrueTypeTables, ChecksumPadsTheLastWordWithZeros) {
  // Sums big-endian 32-bit words modulo 2^32: 00000001 + 00000002 gives 3, the two bytes 01 02 are
  // padded to 0x01020000, and 0xFFFFFFFF + 2 wraps to 1.
  EXPECT_EQ(ttf::tableChecksum(""), 0u);
  EXPECT_EQ(ttf::tableChecksum(std::string("\x00\x00\x00\x01\x00\x00\x00\x02", 8)), 3u);
  EXPECT_EQ(ttf::tableChecksum(std::string("\x01\x02", 2)), 0x01020000u);
  EXPECT_EQ(ttf::tableChecksum(std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x02", 8)), 1u);  // mod 2^32
}

// plain and both yield the Unicode 3/1 map, where 'A' is kA; twosymbol has no Unicode map, so
// encoding 0 is chosen and its 'A' goes to kC, from the later of its two symbol maps.
TEST(TrueTypeTables, CharacterMapPrefersUnicodeThenTheLastSymbolMap) {
  testutil::TempDir dir;
  struct Case {
    const char* kind;
    uint16_t encoding;
    uint16_t glyphOfA;
  } cases[] = {{"plain", 1, kA}, {"both", 1, kA}, {"twosymbol", 0, kC}};
  for (const auto& c : cases) {
    auto face = FontFace::Open(fonttest::makeFont(dir, c.kind).string());
    const auto cmap = ttf::parseCMap4(*face->table(makeTag("cmap")), ttf::kFormatMessage);
    EXPECT_EQ(cmap.encodingId, c.encoding) << c.kind;
    EXPECT_EQ(cmap.glyphOf('A'), c.glyphOfA) << c.kind;
    EXPECT_EQ(cmap.glyphOf(0x4E2D), 11) << c.kind;
    EXPECT_EQ(cmap.glyphOf(0x4E2E), 0) << c.kind;
  }
}

TEST(TrueTypeTables, GlyphLookupTakesTheFirstSegmentHoldingTheCode) {
  struct Segment {
    uint16_t start, end;
    int16_t delta;
  };
  // A cmap of one 3/1 record over a format 4 subtable of these segments (no range offsets).
  auto cmapOf = [](const std::vector<Segment>& segs) {
    std::string t;
    // Table version 0 and one record for platform 3, encoding 1, whose subtable starts at 12: the
    // 4-byte header plus one 8-byte record.
    for (uint16_t v : {0, 1, 3, 1}) ttf::putU16(t, v);
    ttf::putU32(t, 12);
    // Format 4 header: a length of 16 + 8n (14 header bytes, the 2-byte pad and four 2n-byte
    // arrays, so 40 for three segments), language 0, segCountX2 2n, and zero search fields.
    for (uint16_t v :
         std::initializer_list<uint16_t>{4, uint16_t(16 + 8 * segs.size()), 0, uint16_t(2 * segs.size()), 0, 0, 0})
      ttf::putU16(t, v);
    for (const auto& s : segs) ttf::putU16(t, s.end);
    // The reserved pad word between the end codes and the start codes.
    ttf::putU16(t, 0);
    for (const auto& s : segs) ttf::putU16(t, s.start);
    for (const auto& s : segs) ttf::putS16(t, s.delta);
    // Zero range offsets make each glyph code + delta modulo 2^16; in the first case code 0x41
    // with delta -29 gives glyph 36.
    for (size_t i = 0; i < segs.size(); ++i) ttf::putU16(t, 0);
    return t;
  };
  // Besides a sorted map, the cases have segments out of order, overlapping segments, and one
  // whose start exceeds its end and so holds no code.
  const std::vector<std::vector<Segment>> cases = {
      {{0x20, 0x7E, -29}, {0x4E00, 0x4E10, 100}, {0xFFFF, 0xFFFF, 1}},           // a sound font
      {{0x41, 0x5A, 3}, {0x30, 0x39, 7}, {0xFFFF, 0xFFFF, 1}},                   // out of order
      {{0x20, 0x60, 1}, {0x40, 0x7E, 2}, {0xFFFF, 0xFFFF, 1}},                   // overlapping
      {{0x20, 0x30, 1}, {0x50, 0x40, 2}, {0x60, 0x70, 3}, {0xFFFF, 0xFFFF, 1}},  // start past end
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const auto map = ttf::parseCMap4(cmapOf(cases[k]), ttf::kFormatMessage);
    // uint32_t lets the loop reach 0xFFFF and still end; a uint16_t counter would wrap to 0.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
      uint16_t expected = 0;
      bool held = false;
      // The expected glyph comes from a linear scan in array order, so overlapping codes take the
      // earlier segment's delta and codes outside every segment expect glyph 0.
      for (const auto& s : cases[k])
        if (c >= s.start && c <= s.end) {
          expected = uint16_t(c + uint16_t(s.delta));
          held = true;
          break;
        }
      // Stops at the first mismatch in a case, so one wrong segment does not report tens of
      // thousands of failures.
      if (map.glyphOf(c) != expected || map.contains(c) != held) {
        ADD_FAILURE() << "case " << k << " code " << c << ": glyph " << map.glyphOf(c) << ", expected " << expected;
        break;
      }
    }
  }
}

TEST(TrueTypeTables, BrokenTablesRaiseFormatErrors) {
  testutil::TempDir dir;
  auto face = FontFace::Open(fonttest::makeFont(dir, "plain").string());
  const MemoryFont good(*face);
  auto header = [](const MemoryFont& f) {
    return ttf::readHeader(*f.table(makeTag("head")), *f.table(makeTag("maxp")), *f.table(makeTag("hhea")));
  };
  {  // unitsPerEm 0
    MemoryFont f = good;
    // unitsPerEm sits at byte 18 of head, after version, revision, checkSumAdjustment, magic
    // number and flags.
    ttf::setU16(f.tables[makeTag("head")], 18, 0);
    expectFormatError([&] { header(f); });
  }
  {  // a truncated head
    MemoryFont f = good;
    f.tables[makeTag("head")].resize(40);
    expectFormatError([&] { header(f); });
  }
  {  // a cmap cut inside its segment arrays
    MemoryFont f = good;
    auto& cmap = f.tables[makeTag("cmap")];
    const auto parsed = ttf::parseCMap4(cmap, ttf::kFormatMessage);
    // Keeps the subtable's 14-byte header and 6 more bytes, cutting it inside the end-code array.
    cmap.resize(parsed.offset + 20);
    expectFormatError([&] { ttf::parseCMap4(cmap, ttf::kFormatMessage); });
  }
  {  // a cmap record pointing past the table
    MemoryFont f = good;
    auto& cmap = f.tables[makeTag("cmap")];
    const uint16_t records = ttf::Reader(cmap).u16(2);
    // Each record's subtable offset at 8 + 8i is pointed at 0x10000; the message argument sets the
    // error text, here "Offset Error".
    for (size_t i = 0; i < records; ++i) ttf::setU32(cmap, 8 + 8 * i, 0x10000);
    try {
      ttf::parseCMap4(cmap, ttf::kOffsetMessage);
      ADD_FAILURE() << "no error";
    } catch (const ttf::FontError& e) {
      EXPECT_STREQ(e.what(), "Offset Error");
    }
  }
  {  // loca pointing past glyf
    MemoryFont f = good;
    // glyf is cut to 40 bytes while loca still gives the original, larger offsets.
    f.tables[makeTag("glyf")].resize(40);
    std::string loca, glyf;
    expectFormatError([&] { glyphsOf(f, loca, glyf); });
  }
  {  // numGlyphs beyond the loca entries
    MemoryFont f = good;
    // numGlyphs at maxp offset 4 becomes 400, more than the loca entries cover.
    ttf::setU16(f.tables[makeTag("maxp")], 4, 400);
    std::string loca, glyf;
    expectFormatError([&] { glyphsOf(f, loca, glyf); });
  }
  {  // hmtx shorter than numberOfHMetrics says
    MemoryFont f = good;
    const auto h = header(f);
    // Two bytes of hmtx cannot hold even one 4-byte long metric.
    expectFormatError([&] { ttf::glyphMetric("\x01\x02", h.numberOfHMetrics, h.numGlyphs, 3); });
  }
}

TEST(TrueTypeTables, CompositeClosureKeepsNestedComponentsAndRefusesCycles) {
  testutil::TempDir dir;
  {
    auto face = FontFace::Open(fonttest::makeFont(dir, "plain").string());
    std::string loca, glyf;
    auto glyphs = glyphsOf(*face, loca, glyf);
    // Only Bstack is marked; keepComponents must reach B and Aacute directly, then A and Acute
    // through Aacute.
    glyphs[kBstack].kept = true;  // 2x2 transform of B, and the composite Aacute
    ttf::keepComponents(glyphs);
    std::vector<int> kept;
    for (size_t g = 0; g < glyphs.size(); ++g)
      if (glyphs[g].kept) kept.push_back(int(g));
    EXPECT_EQ(kept, (std::vector<int>{kA, kB, kAcute, kAacute, kBstack}));
    // components yields one pair per component record in record order, with the glyph id as
    // second.
    const auto parts = ttf::components(glyphs[kBstack].data);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].second, kB);
    EXPECT_EQ(parts[1].second, kAacute);
  }
  // Each of these fixture fonts must fail the component walk with the format error rather than
  // loop or read outside the glyph list.
  for (const char* kind : {"selfref", "pastend", "cycle"}) {
    SCOPED_TRACE(kind);
    auto face = FontFace::Open(fonttest::makeFont(dir, kind).string());
    std::string loca, glyf;
    auto glyphs = glyphsOf(*face, loca, glyf);
    glyphs[kBstack].kept = true;
    expectFormatError([&] { ttf::keepComponents(glyphs); });
  }
  {  // a composite whose component records run past its data
    // A 10-byte glyph header whose contour count 0xFFFF (-1) marks a composite, followed by one
    // record with MORE_COMPONENTS and glyph 1 but no argument bytes.
    std::string g(10, '\0');
    g[0] = char(0xFF);
    g[1] = char(0xFF);
    g += std::string("\x00\x20\x00\x01", 4);  // MORE_COMPONENTS, glyph 1, then nothing
    expectFormatError([&] { ttf::components(g); });
  }
}

// A face that counts what is read of its glyf table.
class CountingFont : public ttf::FontData {
 public:
  // Forwards every call to the face and counts whole-glyf reads and the bytes of glyf parts; the
  // counters are mutable because the overrides are const.
  explicit CountingFont(const FontFace& face) : face_(face) {}
  std::optional<std::string> table(uint32_t tag) const override {
    if (tag == makeTag("glyf")) ++wholeGlyf;
    return face_.table(tag);
  }
  std::optional<std::string> tablePart(uint32_t tag, size_t offset, size_t length) const override {
    auto part = face_.tablePart(tag, offset, length);
    if (tag == makeTag("glyf") && part) glyfBytes += part->size();
    return part;
  }
  std::optional<size_t> tableLength(uint32_t tag) const override { return face_.tableLength(tag); }
  std::string wholeFile() const override { return {}; }
  bool fixedPitch() const override { return false; }
  mutable int wholeGlyf = 0;
  mutable size_t glyfBytes = 0;

 private:
  const FontFace& face_;
};

// readKeptGlyphs must return a record for every glyph, with data only for Bstack and its nested
// components, and fetch them through tablePart without loading the whole glyf.
TEST(TrueTypeTables, KeptGlyphsAreReadOneByOneWithTheirComponents) {
  testutil::TempDir dir;
  auto face = FontFace::Open(fonttest::makeFont(dir, "plain").string());
  std::string loca, glyf;
  const auto all = glyphsOf(*face, loca, glyf);
  const auto header = ttf::readHeader(*face->table(makeTag("head")), *face->table(makeTag("maxp")),
                                      *face->table(makeTag("hhea")));
  CountingFont counting(*face);
  std::vector<bool> keep(all.size(), false);
  keep[kBstack] = true;  // a composite of B and of the composite Aacute
  // Receives the bytes read for the kept glyphs, which the returned records' data are compared
  // against below.
  std::deque<std::string> storage;
  const auto glyphs = ttf::readKeptGlyphs(counting, loca, header, keep, storage);
  ASSERT_EQ(glyphs.size(), all.size());
  size_t keptBytes = 0;
  for (size_t g = 0; g < glyphs.size(); ++g) {
    const bool kept = g == kA || g == kB || g == kAcute || g == kAacute || g == kBstack;
    EXPECT_EQ(glyphs[g].kept, kept) << g;
    EXPECT_EQ(glyphs[g].data, kept ? all[g].data : std::string_view()) << g;
    if (kept) keptBytes += all[g].data.size();
  }
  EXPECT_EQ(counting.wholeGlyf, 0);
  EXPECT_EQ(counting.glyfBytes, keptBytes);

  for (const char* kind : {"selfref", "pastend", "cycle"}) {
    SCOPED_TRACE(kind);
    auto broken = FontFace::Open(fonttest::makeFont(dir, kind).string());
    const std::string brokenLoca = *broken->table(makeTag("loca"));
    const auto brokenHeader = ttf::readHeader(*broken->table(makeTag("head")), *broken->table(makeTag("maxp")),
                                              *broken->table(makeTag("hhea")));
    // Splitting with the whole glyf succeeds, so the error below comes from the component walk
    // over the kept glyphs.
    ttf::splitGlyphs(brokenLoca, *broken->table(makeTag("glyf")), brokenHeader);  // loca is sound
    std::deque<std::string> s;
    expectFormatError([&] { ttf::readKeptGlyphs(*broken, brokenLoca, brokenHeader, keep, s); });
  }
  // loca pointing past glyf, and a face without glyf.
  MemoryFont shortGlyf(*face);
  shortGlyf.tables[makeTag("glyf")].resize(40);
  // The sound face's loca with glyf cut to 40 bytes, so kept glyphs lie past its end.
  expectFormatError([&] { ttf::readKeptGlyphs(shortGlyf, loca, header, keep, storage); });
  MemoryFont noGlyf(*face);
  noGlyf.tables.erase(makeTag("glyf"));
  try {
    ttf::readKeptGlyphs(noGlyf, loca, header, keep, storage);
    ADD_FAILURE() << "no error";
  } catch (const ttf::FontError& e) {
    // A missing glyf gives this message instead of the format error.
    EXPECT_STREQ(e.what(), "Cannot recieve data from font");
  }
}

TEST(TrueTypeTables, ProgramDirectoryIsSortedAndAligned) {
  std::vector<ttf::SfntTable> tables = {
      {makeTag("hhea"), std::string(36, 'h')},
      {makeTag("loca"), std::string(6, 'l')},
      {makeTag("head"), std::string(54, '\0')},
      {makeTag("glyf"), std::string(7, 'g')},
  };
  const std::string font = ttf::buildSfnt(tables);
  ttf::Reader r(font);
  // Four tables give searchRange 16 x 4 = 64, entrySelector log2(4) = 2 and rangeShift 4 x 16 - 64
  // = 0.
  EXPECT_EQ(r.u16(4), 4);   // numTables
  EXPECT_EQ(r.u16(6), 64);  // searchRange
  EXPECT_EQ(r.u16(8), 2);   // entrySelector
  EXPECT_EQ(r.u16(10), 0);  // rangeShift
  uint32_t prevTag = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t e = 12 + 16 * size_t(i);
    const uint32_t tag = r.u32(e), sum = r.u32(e + 4), off = r.u32(e + 8), len = r.u32(e + 12);
    EXPECT_GT(tag, prevTag);
    prevTag = tag;
    EXPECT_EQ(off % 4, 0u);
    std::string data = font.substr(off, len);
    // head's checkSumAdjustment at offset 8 is zeroed before summing, since its directory checksum
    // is taken with that field zero.
    if (tag == makeTag("head")) ttf::setU32(data, 8, 0);
    EXPECT_EQ(sum, ttf::tableChecksum(data)) << ttf::tagText(tag);
  }
  // The data keep the given order: hhea first, right after the directory.
  EXPECT_EQ(font.substr(12 + 64, 4), "hhhh");
  // The whole file sums to the magic number through checkSumAdjustment.
  EXPECT_EQ(ttf::tableChecksum(font), 0xB1B0AFBAu);
}

// A built map reads back through fontTools: runs of consecutive codes and glyphs share a
// segment, a repeated code keeps its first glyph, and a map past the subtable's 16-bit length
// is refused rather than cut.
TEST(TrueTypeTables, BuiltCharacterMapReadsBackAndRefusesAnOverlongOne) {
  testutil::TempDir dir;
  const std::vector<std::pair<uint16_t, uint16_t>> pairs = {{0x41, 5}, {0x42, 6},    {0x43, 7},   {0x43, 9},
                                                            {0x45, 3}, {0x4E2D, 20}, {0x4E2E, 2}, {0xFFFF, 1}};
  const std::string cmap = ttf::buildCMap4(3, 1, pairs);
  const auto parsed = ttf::parseCMap4(cmap, ttf::kFormatMessage);
  // A to C share one segment with glyphs 5, 6, 7; the repeated 0x43 keeps 7; 0x45 stands alone;
  // 0x4E2E's glyph 2 does not follow 20, so it opens its own segment.
  EXPECT_EQ(parsed.segCount(), 5u);  // A-C, E, 4E2D, 4E2E and the closing segment
  // fontTools reads the table inside a font whose other tables come from a synthetic face.
  const auto font = fonttest::makeFont(dir, "plain").string();
  // Takes the ten tables a MemoryFont copies, swaps in the built cmap and assembles them into a
  // font for fontTools.
  MemoryFont memory(*FontFace::Open(font));
  memory.tables[makeTag("cmap")] = cmap;
  std::vector<ttf::SfntTable> tables;
  for (const auto& [tag, bytes] : memory.tables) tables.push_back({tag, bytes});
  testutil::writeFile(dir / "built.ttf", ttf::buildSfnt(tables));
  EXPECT_EQ(fonttest::fixture("cmap " + (dir / "built.ttf").string()).output,
            "3 1 65:5 66:6 67:7 69:3 20013:20 20014:2\n");

  // 8,189 lone codes and the closing segment need 65,536 bytes; one code fewer fits.
  std::vector<std::pair<uint16_t, uint16_t>> scattered;
  // Codes two apart never share a segment: 8,189 of them plus the closing one give 16 + 8 x 8,190
  // = 65,536 bytes, past 65,535; with 8,188, 16 + 8 x 8,189 = 65,528, after the 12-byte header.
  for (int c = 0; c < 2 * 8189; c += 2) scattered.emplace_back(uint16_t(c), 1);
  EXPECT_EQ(ttf::buildCMap4(3, 1, scattered), "");
  scattered.pop_back();
  EXPECT_EQ(ttf::buildCMap4(3, 1, scattered).size(), 12u + 65528u);
}
