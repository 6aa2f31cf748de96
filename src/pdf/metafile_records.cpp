/*
 * Encodes and decodes the little-endian fields of metafile records and splits a byte run into
 * records. Writer appends to its own string. Reader moves a cursor through one record body and
 * checks each read with Need, so any overrun throws through BadRecord. RecordWalker reads each
 * head with a Reader of its own and hands out bodies as views into the walked data, which must
 * stay alive while they are used.
 */
#include "pdf/metafile_records.h"

#include <bit>
#include <cstring>

namespace folioset::emf {

void BadRecord() { throw TPDFException("Bad metafile record"); }

void Writer::F32(float v) { U32(std::bit_cast<uint32_t>(v)); }

void Writer::Font(const LogFont& f) {
  I32(f.Height);
  I32(f.Width);
  I32(f.Escapement);
  I32(f.Orientation);
  I32(f.Weight);
  for (uint8_t b : {f.Italic, f.Underline, f.StrikeOut, f.CharSet, f.OutPrecision, f.ClipPrecision,
                    f.Quality, f.PitchAndFamily})
    out_.push_back(static_cast<char>(b));
  // Writes exactly 32 UTF-16 units: at most the first 31 of the face, then zeros, so the last unit
  // is always zero and a 40-unit face keeps 31.
  for (size_t i = 0; i < 32; ++i) U16(i < f.Face.size() && i < 31 ? f.Face[i] : 0);
}

void Writer::XForm(const emf::XForm& x) {
  for (float v : {x.M11, x.M12, x.M21, x.M22, x.Dx, x.Dy}) F32(v);
}

void Reader::Need(size_t n) const {
  // Compares against the bytes left instead of adding n to pos_, so a huge n cannot wrap around;
  // pos_ never passes the size, so the subtraction cannot underflow.
  if (n > data_.size() - pos_) BadRecord();
}

uint32_t Reader::U32() {
  Need(4);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(data_[pos_ + i])) << (8 * i);
  pos_ += 4;
  return v;
}

uint16_t Reader::U16() {
  Need(2);
  uint16_t v = uint16_t(uint8_t(data_[pos_]) | (uint8_t(data_[pos_ + 1]) << 8));
  pos_ += 2;
  return v;
}

float Reader::F32() { return std::bit_cast<float>(U32()); }

XForm Reader::XForm() {
  emf::XForm x;
  x.M11 = F32();
  x.M12 = F32();
  x.M21 = F32();
  x.M22 = F32();
  x.Dx = F32();
  x.Dy = F32();
  return x;
}

LogFont Reader::Font() {
  LogFont f;
  f.Height = I32();
  f.Width = I32();
  f.Escapement = I32();
  f.Orientation = I32();
  f.Weight = I32();
  Need(8);
  f.Italic = uint8_t(data_[pos_]);
  f.Underline = uint8_t(data_[pos_ + 1]);
  f.StrikeOut = uint8_t(data_[pos_ + 2]);
  f.CharSet = uint8_t(data_[pos_ + 3]);
  f.OutPrecision = uint8_t(data_[pos_ + 4]);
  f.ClipPrecision = uint8_t(data_[pos_ + 5]);
  f.Quality = uint8_t(data_[pos_ + 6]);
  f.PitchAndFamily = uint8_t(data_[pos_ + 7]);
  pos_ += 8;
  bool ended = false;
  // All 32 units are consumed so the cursor lands after the face; units from the first zero on are
  // dropped.
  for (int i = 0; i < 32; ++i) {
    char16_t c = U16();
    if (c == 0) ended = true;
    if (!ended) f.Face.push_back(c);
  }
  return f;
}

void Reader::Skip(size_t n) {
  Need(n);
  pos_ += n;
}

std::string_view Reader::Part(uint32_t offset, uint32_t length) const {
  // Offsets count the 8-byte head, which data_ lacks: offset 8 is the body's first byte and
  // anything below points into the head.
  if (offset < 8) BadRecord();
  const size_t start = size_t(offset) - 8;
  // The start is checked before the length against what remains, so no sum can overflow.
  if (start > data_.size() || length > data_.size() - start) BadRecord();
  return data_.substr(start, length);
}

bool RecordWalker::Next(Record& record) {
  if (pos_ >= data_.size()) return false;
  if (data_.size() - pos_ < 8) BadRecord();
  Reader head(data_.substr(pos_, 8));
  record.Type = head.U32();
  const uint32_t size = head.U32();
  // A size of 16 gives an 8-byte body and moves the walk 16 bytes on; since size is at least 8,
  // each call advances.
  if (size < 8 || size % 4 != 0 || size > data_.size() - pos_) BadRecord();
  record.Body = data_.substr(pos_ + 8, size - 8);
  pos_ += size;
  return true;
}

}  // namespace folioset::emf
