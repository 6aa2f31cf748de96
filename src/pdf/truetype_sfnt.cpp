/*
 * Wraps a font file's bytes as FontData: FromBytes finds the table directory, at the start or
 * through a collection header's member offset, and records each table's tag, offset and length
 * after checking the range lies inside the bytes; table() returns a copy of the first entry with
 * the asked tag.
 */
#include "pdf/truetype_sfnt.h"

namespace folioset::ttf {

std::unique_ptr<SfntFont> SfntFont::FromBytes(std::string bytes, int index, bool fixedPitch) {
  std::unique_ptr<SfntFont> f(new SfntFont());
  f->bytes_ = std::move(bytes);
  f->fixedPitch_ = fixedPitch;
  Reader r(f->bytes_);
  size_t dir = 0;
  if (r.u32(0) == makeTag("ttcf")) {
    const uint32_t count = r.u32(8);
    if (index < 0 || uint32_t(index) >= count) formatError();
    dir = r.u32(12 + 4 * size_t(index));
  }
  const uint32_t version = r.u32(dir);
  if (version != 0x00010000 && version != makeTag("true")) formatError();  // glyf outlines only
  const uint16_t numTables = r.u16(dir + 4);
  for (uint16_t i = 0; i < numTables; ++i) {
    const size_t e = dir + 12 + 16 * size_t(i);
    // Each 16-byte directory record holds tag, checksum, offset and length; the checksum at +4 is
    // not read.
    Entry entry{r.u32(e), r.u32(e + 8), r.u32(e + 12)};
    r.need(entry.offset, entry.length);
    f->tables_.push_back(entry);
  }
  return f;
}

std::optional<std::string> SfntFont::table(uint32_t tag) const {
  for (const auto& e : tables_)
    if (e.tag == tag) return bytes_.substr(e.offset, e.length);
  return std::nullopt;
}

}  // namespace folioset::ttf
