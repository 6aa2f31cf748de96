/*
 * Bounds-checked big-endian access to sfnt structures, on which the rest builds: readHeader
 * validates head, maxp and hhea into the FontHeader that the loca and glyph readers rely on;
 * parseCMap4 picks a Windows format 4 subtable for CMap4 look-ups, and buildCMap4 writes a
 * delta-only one; readKeptGlyphs and keepComponents alternate until every needed component is
 * read; buildSfnt assembles tables with directory and checksums. Malformed data raises FontError
 * instead of reading out of range.
 */
#include "pdf/truetype_tables.h"

#include <algorithm>

namespace folioset::ttf {

void formatError() { throw FontError(kFormatMessage); }

std::string tagText(uint32_t tag) {
  std::string s(4, ' ');
  // Most significant byte first, so tagText(makeTag("glyf")) gives back "glyf".
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((tag >> (24 - 8 * i)) & 0xFF);
  return s;
}

std::optional<size_t> FontData::tableLength(uint32_t tag) const {
  const auto t = table(tag);
  if (!t) return std::nullopt;
  return t->size();
}

std::optional<std::string> FontData::tablePart(uint32_t tag, size_t offset, size_t length) const {
  auto t = table(tag);
  // Tested as length > size - offset after offset <= size, so a huge length cannot wrap offset +
  // length past the check.
  if (!t || offset > t->size() || length > t->size() - offset) return std::nullopt;
  return t->substr(offset, length);
}

std::string requiredTable(const FontData& font, uint32_t tag) {
  auto t = font.table(tag);
  if (!t) throw FontError(kNoDataMessage);
  return std::move(*t);
}

void Reader::need(size_t off, size_t len) const {
  // Written the same way so off + len never overflows; a length of 0 still requires off to be at
  // most the size.
  if (off > data_.size() || len > data_.size() - off) formatError();
}
uint8_t Reader::u8(size_t off) const {
  need(off, 1);
  return uint8_t(data_[off]);
}
uint16_t Reader::u16(size_t off) const {
  need(off, 2);
  return uint16_t((uint8_t(data_[off]) << 8) | uint8_t(data_[off + 1]));
}
uint32_t Reader::u32(size_t off) const {
  need(off, 4);
  return (uint32_t(uint8_t(data_[off])) << 24) | (uint32_t(uint8_t(data_[off + 1])) << 16) |
         (uint32_t(uint8_t(data_[off + 2])) << 8) | uint32_t(uint8_t(data_[off + 3]));
}
std::string_view Reader::bytes(size_t off, size_t len) const {
  need(off, len);
  return data_.substr(off, len);
}

void putU16(std::string& out, uint16_t v) {
  out.push_back(char(v >> 8));
  out.push_back(char(v & 0xFF));
}
void putU32(std::string& out, uint32_t v) {
  putU16(out, uint16_t(v >> 16));
  putU16(out, uint16_t(v & 0xFFFF));
}
void setU16(std::string& data, size_t off, uint16_t v) {
  if (off + 2 > data.size()) formatError();
  data[off] = char(v >> 8);
  data[off + 1] = char(v & 0xFF);
}
void setU32(std::string& data, size_t off, uint32_t v) {
  setU16(data, off, uint16_t(v >> 16));
  setU16(data, off + 2, uint16_t(v & 0xFFFF));
}

uint32_t tableChecksum(std::string_view data) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4)
    sum += (uint32_t(uint8_t(data[i])) << 24) | (uint32_t(uint8_t(data[i + 1])) << 16) |
           (uint32_t(uint8_t(data[i + 2])) << 8) | uint32_t(uint8_t(data[i + 3]));
  // A tail of 1 to 3 bytes is padded with zeros on the right: bytes AA BB CC add 0xAABBCC00.
  if (i < data.size()) {
    uint32_t last = 0;
    for (size_t k = 0; k < 4; ++k)
      last = (last << 8) | (i + k < data.size() ? uint8_t(data[i + k]) : 0u);
    sum += last;
  }
  return sum;
}

FontHeader readHeader(std::string_view head, std::string_view maxp, std::string_view hhea) {
  FontHeader h;
  Reader hr(head), mr(maxp), hh(hhea);
  // Checked before any field: head must be its full 54 bytes, maxp and hhea long enough to reach
  // numGlyphs at 4 and numberOfHMetrics at 34.
  hr.need(0, 54);
  mr.need(0, 6);
  hh.need(0, 36);
  h.unitsPerEm = hr.u16(18);
  const uint16_t locFormat = hr.u16(50);
  // loca is read as 16-bit (format 0) or 32-bit (format 1) offsets only; any other format, or a
  // zero unitsPerEm, is a format error.
  if (h.unitsPerEm == 0 || locFormat > 1) formatError();
  h.longLoca = locFormat == 1;
  h.numGlyphs = mr.u16(4);
  h.numberOfHMetrics = hh.u16(34);
  // glyphMetric reads record numberOfHMetrics - 1, which would not exist for 0.
  if (h.numGlyphs == 0 || h.numberOfHMetrics == 0) formatError();
  return h;
}

uint16_t CMap4::segmentGlyph(uint32_t c, size_t i) const {
  if (i >= segCount() || c > endCount[i] || c < startCount[i]) return 0;
  // Delta segments add idDelta modulo 65536: code 0x41 with idDelta -29 gives glyph 36.
  if (idRangeOffset[i] == 0) return uint16_t((c + uint32_t(uint16_t(idDelta[i]))) & 0xFFFF);
  // The glyph id array is addressed from the segment's own idRangeOffset word.
  const size_t pos = rangeOffsetPos + 2 * i + idRangeOffset[i] + 2 * (c - startCount[i]);
  // Example: segment 2, idRangeOffset 8, c two past startCount gives pos = rangeOffsetPos + 4 + 8
  // + 4. A position past the table yields glyph 0 instead of a read.
  if (pos + 2 > raw.size()) return 0;
  const uint16_t v = uint16_t((uint8_t(raw[pos]) << 8) | uint8_t(raw[pos + 1]));
  // A zero in the glyph id array stays 0 (no glyph); only nonzero entries take the delta.
  if (v == 0) return 0;
  return uint16_t((v + uint32_t(uint16_t(idDelta[i]))) & 0xFFFF);
}

size_t CMap4::segmentOf(uint32_t c) const {
  if (ordered) {
    // The only segment that can hold c is the first one ending at or after it.
    const auto it = std::lower_bound(endCount.begin(), endCount.end(), c,
                                     [](uint16_t end, uint32_t code) { return end < code; });
    const size_t i = size_t(it - endCount.begin());
    // lower_bound may land on a segment that starts after c, so the start is still checked.
    return i < segCount() && c >= startCount[i] ? i : segCount();
  }
  for (size_t i = 0; i < segCount(); ++i)
    if (c >= startCount[i] && c <= endCount[i]) return i;
  return segCount();
}

uint16_t CMap4::glyphOf(uint32_t c) const {
  const size_t i = segmentOf(c);
  return i < segCount() ? segmentGlyph(c, i) : 0;
}

bool CMap4::contains(uint32_t c) const { return segmentOf(c) < segCount(); }

std::string buildCMap4(uint16_t platformId, uint16_t encodingId,
                       const std::vector<std::pair<uint16_t, uint16_t>>& codeGlyphs) {
  std::vector<uint16_t> starts, ends, deltas;
  for (const auto& [code, glyph] : codeGlyphs) {
    // 0xFFFF belongs to the closing segment; a code not above the previous one is dropped, so
    // repeats keep their first glyph.
    if (code == 0xFFFF || (!ends.empty() && code <= ends.back())) continue;
    const uint16_t delta = uint16_t(glyph - code);
    // Extends the run: codes 65 and 66 with glyphs 3 and 4 both have delta 0xFFC2 and share one
    // segment; 67 with glyph 10 opens another.
    if (!ends.empty() && code == ends.back() + 1 && delta == deltas.back()) {
      ends.back() = code;
      continue;
    }
    starts.push_back(code);
    ends.push_back(code);
    deltas.push_back(delta);
  }
  // The closing segment every format 4 subtable ends with.
  starts.push_back(0xFFFF);
  ends.push_back(0xFFFF);
  // Delta 1 sends 0xFFFF to glyph 0 modulo 65536.
  deltas.push_back(1);
  const size_t segCount = starts.size();
  // Subtable length: 14 header bytes, the pad word, and four 16-bit arrays of segCount entries.
  const size_t length = 16 + 8 * segCount;
  if (length > 0xFFFF) return {};
  // power is the largest power of two not above segCount: for 5 segments, power 4, selector 2,
  // searchRange 8, rangeShift 2.
  uint16_t power = 1, selector = 0;
  while (power * 2 <= segCount) {
    power = uint16_t(power * 2);
    ++selector;
  }
  std::string t;
  putU16(t, 0);  // version
  putU16(t, 1);  // one subtable
  putU16(t, platformId);
  putU16(t, encodingId);
  // The subtable starts after the 4-byte cmap header and the single 8-byte record.
  putU32(t, 12);
  putU16(t, 4);
  putU16(t, uint16_t(length));
  putU16(t, 0);  // language
  putU16(t, uint16_t(2 * segCount));
  putU16(t, uint16_t(2 * power));
  putU16(t, selector);
  putU16(t, uint16_t(2 * segCount - 2 * power));
  for (uint16_t v : ends) putU16(t, v);
  putU16(t, 0);  // reservedPad
  for (uint16_t v : starts) putU16(t, v);
  for (uint16_t v : deltas) putU16(t, v);
  for (size_t i = 0; i < segCount; ++i) putU16(t, 0);  // idRangeOffset: deltas only
  return t;
}

CMap4 parseCMap4(std::string cmap, const char* offsetMessage) {
  CMap4 m;
  m.raw = std::move(cmap);
  Reader r(m.raw);
  const uint16_t numTables = r.u16(2);
  bool found = false;
  for (uint16_t i = 0; i < numTables; ++i) {
    const size_t rec = 4 + 8 * size_t(i);
    const uint16_t platform = r.u16(rec), encoding = r.u16(rec + 2);
    const uint32_t offset = r.u32(rec + 4);
    // A 3/0 record does not stop the scan, so a later one replaces it; the first 3/1 ends it.
    if (platform == 3 && (encoding == 1 || encoding == 0)) {
      m.platformId = platform;
      m.encodingId = encoding;
      m.offset = offset;
      found = true;
      if (encoding == 1) break;  // a Unicode map wins over any symbol map
    }
  }
  if (!found) formatError();
  if (m.offset >= m.raw.size()) throw FontError(offsetMessage);
  const size_t o = m.offset;
  m.format = r.u16(o);
  if (m.format != 4) formatError();
  m.length = r.u16(o + 2);
  m.language = r.u16(o + 4);
  m.segCountX2 = r.u16(o + 6);
  m.searchRange = r.u16(o + 8);
  m.entrySelector = r.u16(o + 10);
  m.rangeShift = r.u16(o + 12);
  if (m.segCountX2 == 0 || m.segCountX2 % 2 != 0) formatError();
  const size_t seg = m.segCountX2 / 2;
  r.need(o + 16, 8 * seg);  // the four arrays and the pad word
  m.endCount.resize(seg);
  m.startCount.resize(seg);
  m.idDelta.resize(seg);
  m.idRangeOffset.resize(seg);
  for (size_t i = 0; i < seg; ++i) {
    // endCount starts at o + 14; the pad word at o + 14 + 2 * seg shifts the other arrays to o +
    // 16 onward.
    m.endCount[i] = r.u16(o + 14 + 2 * i);
    m.startCount[i] = r.u16(o + 16 + 2 * seg + 2 * i);
    m.idDelta[i] = r.s16(o + 16 + 4 * seg + 2 * i);
    m.idRangeOffset[i] = r.u16(o + 16 + 6 * seg + 2 * i);
  }
  m.rangeOffsetPos = o + 16 + 6 * seg;
  m.ordered = true;
  // Each end must rise and lie below the next start; one overlapping or out-of-order pair sends
  // every look-up to the linear scan.
  for (size_t i = 1; i < seg && m.ordered; ++i)
    m.ordered = m.endCount[i - 1] < m.endCount[i] && m.endCount[i - 1] < m.startCount[i];
  return m;
}

HMetric glyphMetric(std::string_view hmtx, uint16_t numberOfHMetrics, uint16_t numGlyphs,
                    uint16_t g) {
  Reader r(hmtx);
  r.need(0, 4 * size_t(numberOfHMetrics));
  HMetric m;
  if (g < numberOfHMetrics) {
    m.advance = r.u16(4 * size_t(g));
    m.lsb = r.s16(4 * size_t(g) + 2);
    return m;
  }
  // Glyphs past the long records share the last advance and take their side bearing from the
  // trailing array: numberOfHMetrics 3, g 5 reads the advance at 8 and the lsb at 12 + 4 = 16.
  m.advance = r.u16(4 * size_t(numberOfHMetrics - 1));
  const size_t pos = 4 * size_t(numberOfHMetrics) + 2 * size_t(g - numberOfHMetrics);
  // lsb stays 0 when the trailing array is short or g lies past numGlyphs.
  if (g < numGlyphs && pos + 2 <= hmtx.size()) m.lsb = r.s16(pos);
  return m;
}

namespace {

// The numGlyphs + 1 glyph offsets of loca, checked to ascend and to stay inside glyf.
std::vector<size_t> glyphOffsets(std::string_view loca, size_t glyfLength,
                                 const FontHeader& header) {
  Reader r(loca);
  const size_t n = header.numGlyphs;
  r.need(0, (n + 1) * (header.longLoca ? 4 : 2));
  std::vector<size_t> offsets(n + 1);
  for (size_t k = 0; k <= n; ++k) {
    // The short format stores offsets halved, so 0x0012 means byte 36.
    offsets[k] = header.longLoca ? size_t(r.u32(4 * k)) : size_t(r.u16(2 * k)) * 2;
    // Descending or out-of-glyf offsets would give negative or out-of-range lengths below.
    if ((k > 0 && offsets[k] < offsets[k - 1]) || offsets[k] > glyfLength) formatError();
  }
  return offsets;
}

}  // namespace

std::vector<GlyphRecord> splitGlyphs(std::string_view loca, std::string_view glyf,
                                     const FontHeader& header) {
  const std::vector<size_t> offsets = glyphOffsets(loca, glyf.size(), header);
  std::vector<GlyphRecord> glyphs(header.numGlyphs);
  for (size_t k = 0; k < glyphs.size(); ++k)
    glyphs[k].data = glyf.substr(offsets[k], offsets[k + 1] - offsets[k]);
  return glyphs;
}

std::vector<GlyphRecord> readKeptGlyphs(const FontData& font, std::string_view loca,
                                        const FontHeader& header, const std::vector<bool>& keep,
                                        std::deque<std::string>& storage) {
  const uint32_t glyf = makeTag("glyf");
  const auto glyfLength = font.tableLength(glyf);
  if (!glyfLength) throw FontError(kNoDataMessage);
  const std::vector<size_t> offsets = glyphOffsets(loca, *glyfLength, header);
  std::vector<GlyphRecord> glyphs(header.numGlyphs);
  std::vector<bool> loaded(glyphs.size(), false);
  for (size_t k = 0; k < glyphs.size() && k < keep.size(); ++k) glyphs[k].kept = keep[k];
  // Components are only known once their composite is read: read, close, and read what the
  // closure added, until nothing is left. The last closure sees every kept glyph's data.
  for (;;) {
    bool readAny = false;
    for (size_t k = 0; k < glyphs.size(); ++k) {
      // loaded keeps a glyph from being fetched twice across passes.
      if (!glyphs[k].kept || loaded[k]) continue;
      loaded[k] = true;
      readAny = true;
      const size_t length = offsets[k + 1] - offsets[k];
      if (length == 0) continue;
      auto bytes = font.tablePart(glyf, offsets[k], length);
      if (!bytes) throw FontError(kNoDataMessage);
      // A deque keeps earlier strings in place as it grows, so views stored in earlier records
      // stay valid.
      glyphs[k].data = storage.emplace_back(std::move(*bytes));
    }
    // keepComponents treats a component whose data is not read yet as simple, so it is read in the
    // next pass and walked then.
    if (!readAny) break;
    keepComponents(glyphs);
  }
  return glyphs;
}

bool isComposite(std::string_view glyph) {
  // A negative numberOfContours, its sign bit set, marks a composite.
  return glyph.size() >= 2 && (uint8_t(glyph[0]) & 0x80) != 0;
}

std::vector<std::pair<size_t, uint16_t>> components(std::string_view glyph) {
  std::vector<std::pair<size_t, uint16_t>> out;
  Reader r(glyph);
  size_t pos = 10;  // after numberOfContours and the bounding box
  for (;;) {
    const uint16_t flags = r.u16(pos);
    // The component's glyph index sits two bytes after its flags word.
    out.emplace_back(pos + 2, r.u16(pos + 2));
    pos += 4;
    pos += (flags & 0x0001) ? 4 : 2;  // ARG_1_AND_2_ARE_WORDS
    if (flags & 0x0008)
      pos += 2;  // WE_HAVE_A_SCALE
    else if (flags & 0x0040)
      pos += 4;  // WE_HAVE_AN_X_AND_Y_SCALE
    else if (flags & 0x0080)
      pos += 8;  // WE_HAVE_A_TWO_BY_TWO
    // A length of 0 checks only that the record ends inside the data.
    r.need(pos, 0);
    if (!(flags & 0x0020)) break;  // MORE_COMPONENTS
  }
  return out;
}

void keepComponents(std::vector<GlyphRecord>& glyphs) {
  const size_t n = glyphs.size();
  // kOpen marks glyphs on the stack, so meeting one again is a cycle; kDone ones are kept without
  // another walk.
  enum : uint8_t { kNew, kOpen, kDone };
  std::vector<uint8_t> state(n, kNew);
  struct Frame {
    size_t glyph;
    std::vector<std::pair<size_t, uint16_t>> parts;
    size_t next = 0;
  };
  for (size_t g = 0; g < n; ++g) {
    if (!glyphs[g].kept || state[g] != kNew || !isComposite(glyphs[g].data)) continue;
    // An explicit stack: a chain of composites must not exhaust the call stack.
    std::vector<Frame> stack;
    stack.push_back({g, components(glyphs[g].data)});
    state[g] = kOpen;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.parts.size()) {
        state[top.glyph] = kDone;
        stack.pop_back();
        continue;
      }
      // next is advanced before any push, as push_back may move the frame that top refers to.
      const uint16_t c = top.parts[top.next++].second;
      if (c >= n || state[c] == kOpen) formatError();  // past the font, or a cycle
      glyphs[c].kept = true;
      if (state[c] == kDone) continue;
      if (isComposite(glyphs[c].data)) {
        state[c] = kOpen;
        stack.push_back({c, components(glyphs[c].data)});
      } else {
        state[c] = kDone;
      }
    }
  }
}

std::string buildSfnt(const std::vector<SfntTable>& tables) {
  const size_t count = tables.size();
  // For 9 tables: power 8, selector 3, searchRange 128, rangeShift 16.
  uint16_t power = 1, selector = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++selector;
  }
  std::string out;
  putU32(out, 0x00010000);
  putU16(out, uint16_t(count));
  putU16(out, uint16_t(power * 16));
  putU16(out, selector);
  putU16(out, uint16_t(count * 16 - power * 16));

  struct Entry {
    uint32_t tag, checksum, offset, length;
  };
  std::vector<Entry> dir;
  size_t offset = 12 + 16 * count;
  std::string body;
  size_t headOffset = 0;
  bool haveHead = false;
  for (const auto& t : tables) {
    std::string data = t.data;
    if (t.tag == makeTag("head")) {
      if (data.size() < 12) formatError();
      setU32(data, 8, 0);  // checkSumAdjustment counts as 0 in the head's own checksum
      headOffset = offset;
      haveHead = true;
    }
    dir.push_back({t.tag, tableChecksum(data), uint32_t(offset), uint32_t(data.size())});
    body += data;
    // Pads to 4 bytes: a 13-byte table takes 16, and the next offset moves by 16.
    const size_t padded = (data.size() + 3) & ~size_t(3);
    body.append(padded - data.size(), '\0');
    offset += padded;
  }
  // Only the directory is sorted; each entry keeps the offset of its data in the given order.
  std::sort(dir.begin(), dir.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  for (const auto& e : dir) {
    putU32(out, e.tag);
    putU32(out, e.checksum);
    putU32(out, e.offset);
    putU32(out, e.length);
  }
  out += body;
  // The adjustment is the format's fixed constant minus the checksum of the whole file, taken
  // while the field is still 0.
  if (haveHead) setU32(out, headOffset + 8, 0xB1B0AFBAu - tableChecksum(out));
  return out;
}

}  // namespace folioset::ttf
