#pragma once
// Reading and writing the TrueType (sfnt) structures both font subsets share: bounds-checked
// big-endian access, the format 4 character map, glyph records split by loca, composite
// glyph walks, table checksums and the assembly of a font program.
//
// Every offset and count read from a font is checked; a font that does not hold together
// raises FontFormatError("Incorrect or unknown font format") instead of reading past its end.
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folioset::ttf {

// The general error of the font code (the messages are the system's own).
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kFormatMessage = "Incorrect or unknown font format";
inline constexpr const char* kNoDataMessage = "Cannot recieve data from font";
inline constexpr const char* kOffsetMessage = "Offset Error";

[[noreturn]] void formatError();

constexpr uint32_t makeTag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
std::string tagText(uint32_t tag);

// What the font code needs of one face: its tables by tag, the whole file, and the pitch.
class FontData {
 public:
  virtual ~FontData() = default;
  // The table's bytes, or nullopt when the face has no such table.
  virtual std::optional<std::string> table(uint32_t tag) const = 0;
  // The table's length in bytes, or nullopt when the face has no such table.
  virtual std::optional<size_t> tableLength(uint32_t tag) const;
  // `length` bytes of the table from `offset`; nullopt when the face has no such table or
  // the range lies outside it. Faces that can read a part alone override both: the default
  // reads the whole table.
  virtual std::optional<std::string> tablePart(uint32_t tag, size_t offset, size_t length) const;
  // The font file as stored (for a collection member, the whole collection file).
  virtual std::string wholeFile() const = 0;
  virtual bool fixedPitch() const = 0;
};

// Fetches a table that must exist; raises "Cannot recieve data from font" otherwise.
std::string requiredTable(const FontData& font, uint32_t tag);

// Big-endian reads over a byte range; any read past the end is a format error.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  size_t size() const { return data_.size(); }
  uint8_t u8(size_t off) const;
  uint16_t u16(size_t off) const;
  int16_t s16(size_t off) const { return int16_t(u16(off)); }
  uint32_t u32(size_t off) const;
  std::string_view bytes(size_t off, size_t len) const;
  void need(size_t off, size_t len) const;

 private:
  std::string_view data_;
};

void putU16(std::string& out, uint16_t v);
inline void putS16(std::string& out, int16_t v) { putU16(out, uint16_t(v)); }
void putU32(std::string& out, uint32_t v);
void setU16(std::string& data, size_t off, uint16_t v);
void setU32(std::string& data, size_t off, uint32_t v);

// Sum of the big-endian 32-bit words, the data taken as padded with zeros to a multiple of 4.
uint32_t tableChecksum(std::string_view data);

// The values the writers take from head, maxp and hhea, checked for sense.
struct FontHeader {
  uint16_t unitsPerEm = 0;
  bool longLoca = false;
  uint16_t numGlyphs = 0;
  uint16_t numberOfHMetrics = 0;
};
FontHeader readHeader(std::string_view head, std::string_view maxp, std::string_view hhea);

// The chosen format 4 subtable of a cmap table (first 3/1 record, else the last 3/0 record).
struct CMap4 {
  uint16_t platformId = 0, encodingId = 0;
  uint32_t offset = 0;
  uint16_t format = 0, length = 0, language = 0;
  uint16_t segCountX2 = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
  std::vector<uint16_t> endCount, startCount, idRangeOffset;
  std::vector<int16_t> idDelta;
  std::string raw;            // the whole cmap table, for glyph id array look-ups
  size_t rangeOffsetPos = 0;  // offset in raw of idRangeOffset[0]
  bool ordered = false;       // segments ascend without overlapping: look-ups may halve

  size_t segCount() const { return endCount.size(); }
  // Glyph of code c in segment i (0 when c lies outside the segment).
  uint16_t segmentGlyph(uint32_t c, size_t i) const;
  // Glyph of code c through the first segment that holds it, the last included; 0 when none.
  uint16_t glyphOf(uint32_t c) const;
  bool contains(uint32_t c) const;
  // Index of the first segment that holds c, or segCount() when none does.
  size_t segmentOf(uint32_t c) const;
};
// offsetMessage: what to raise when the chosen subtable's offset lies outside the table.
CMap4 parseCMap4(std::string cmap, const char* offsetMessage);
// A cmap table of one format 4 subtable under (platformId, encodingId) mapping each code to
// its glyph; consecutive codes with consecutive glyphs share a segment. `codeGlyphs` ascend
// by code; a repeated code keeps its first glyph. Empty when the subtable would outgrow its
// 16-bit length.
std::string buildCMap4(uint16_t platformId, uint16_t encodingId,
                       const std::vector<std::pair<uint16_t, uint16_t>>& codeGlyphs);

// Advance and left side bearing of glyph g (hmtx rules for glyphs past numberOfHMetrics).
struct HMetric {
  uint16_t advance = 0;
  int16_t lsb = 0;
};
HMetric glyphMetric(std::string_view hmtx, uint16_t numberOfHMetrics, uint16_t numGlyphs,
                    uint16_t g);

// One glyph's data as located by loca (the data is a view into the glyf table).
struct GlyphRecord {
  std::string_view data;
  bool kept = false;
};
// Splits glyf into numGlyphs records; loca offsets must ascend and stay inside glyf.
std::vector<GlyphRecord> splitGlyphs(std::string_view loca, std::string_view glyf,
                                     const FontHeader& header);

// The glyph records of the font's glyf, with the data of only the glyphs marked in `keep`
// (one flag a glyph) and of the components they need, read glyph by glyph: a CJK face's glyf
// runs to megabytes of which a document uses a few kilobytes. Records that are not kept have
// no data. `storage` owns the bytes the records view. The loca offsets are checked as
// splitGlyphs checks them, the components as keepComponents does; a font without glyf
// raises "Cannot recieve data from font".
std::vector<GlyphRecord> readKeptGlyphs(const FontData& font, std::string_view loca,
                                        const FontHeader& header, const std::vector<bool>& keep,
                                        std::deque<std::string>& storage);

bool isComposite(std::string_view glyph);
// (position of the glyph index in the data, component glyph id) of every component of a
// composite glyph, walking the records by their flags.
std::vector<std::pair<size_t, uint16_t>> components(std::string_view glyph);

// Marks the components of every kept composite glyph, to any depth. A glyph that refers to
// itself (directly or through others) or to a glyph id past numGlyphs is a format error.
void keepComponents(std::vector<GlyphRecord>& glyphs);

// Assembles a font program. The table data follow in the given order, each at a multiple
// of 4; the directory lists them sorted by tag, as readers expect; every checksum and the
// head's checkSumAdjustment are computed over the data as written.
struct SfntTable {
  uint32_t tag;
  std::string data;
};
std::string buildSfnt(const std::vector<SfntTable>& tables);

}  // namespace folioset::ttf
