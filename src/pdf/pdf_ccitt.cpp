// CCITT fax coding (ITU-T T.4 and T.6) of 1-bit bitmaps.
#include "pdf/pdf_ccitt.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace folioset {

namespace {

struct Code {
  uint16_t bits;  // the code, right-aligned
  uint8_t length;
};

// Terminating codes for runs 0..63.
constexpr Code kWhiteTerm[64] = {{0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4},
                                 {0x0E, 4}, {0x0F, 4}, {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5},
                                 {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6}, {0x2A, 6}, {0x2B, 6},
                                 {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
                                 {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8},
                                 {0x03, 8}, {0x1A, 8}, {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8},
                                 {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8}, {0x29, 8}, {0x2A, 8},
                                 {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
                                 {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8},
                                 {0x25, 8}, {0x58, 8}, {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8},
                                 {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8}};

constexpr Code kBlackTerm[64] = {
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},
    {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12}};

// Make-up codes for 64 x (1..27), i.e. 64..1728.
constexpr Code kWhiteMakeUp[27] = {{0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8},
                                   {0x64, 8}, {0x65, 8}, {0x68, 8}, {0x67, 8}, {0xCC, 9}, {0xCD, 9},
                                   {0xD2, 9}, {0xD3, 9}, {0xD4, 9}, {0xD5, 9}, {0xD6, 9}, {0xD7, 9},
                                   {0xD8, 9}, {0xD9, 9}, {0xDA, 9}, {0xDB, 9}, {0x98, 9}, {0x99, 9},
                                   {0x9A, 9}, {0x18, 6}, {0x9B, 9}};

constexpr Code kBlackMakeUp[27] = {{0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12},
                                   {0x34, 12}, {0x35, 12}, {0x6C, 13}, {0x6D, 13}, {0x4A, 13},
                                   {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13}, {0x73, 13},
                                   {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13},
                                   {0x53, 13}, {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13},
                                   {0x64, 13}, {0x65, 13}};

// Extended make-up codes, both colours, for 64 x (28..40), i.e. 1792..2560.
constexpr Code kExtMakeUp[13] = {{0x08, 11}, {0x0C, 11}, {0x0D, 11}, {0x12, 12}, {0x13, 12},
                                 {0x14, 12}, {0x15, 12}, {0x16, 12}, {0x17, 12}, {0x1C, 12},
                                 {0x1D, 12}, {0x1E, 12}, {0x1F, 12}};

constexpr Code kEOL = {0x001, 12};
constexpr Code kPass = {0x1, 4};
constexpr Code kHorizontal = {0x1, 3};
// Vertical codes by b1 - a1 + 3: VR3, VR2, VR1, V0, VL1, VL2, VL3.
constexpr Code kVertical[7] = {{0x03, 7}, {0x03, 6}, {0x03, 3}, {0x1, 1},
                               {0x02, 3}, {0x02, 6}, {0x02, 7}};

// Codes one bitmap into the stream, row by row, packing bits most significant first. With mode 1
// and the default branch, each row is coded against the row before it.
class TCCITTCompression {
 public:
  TCCITTCompression(TStream& stream, int mode) : stream_(stream), mode_(mode) {}

  void EncodeBitmap(const TBitmap& bitmap) {
    // The format is checked before anything is written, so a refused bitmap leaves the stream as
    // it was.
    if (bitmap.PixelFormat() != TBitmap::pf1bit) throw std::runtime_error("Not b/w image.");
    width_ = bitmap.Width();
    // An empty bitmap writes nothing at all, not even the end codes of mode 2.
    if (width_ == 0 || bitmap.Height() == 0) return;
    // Each row takes whole bytes: a width of 10 needs (10 + 7) / 8 = 2 bytes. The bits after the
    // last pixel are never read, because every search stops at width_.
    rowBytes_ = (size_t(width_) + 7) / 8;
    // The first reference row is all zero bits, which is all white to the coder.
    std::vector<uint8_t> row(rowBytes_), reference(rowBytes_, 0);
    for (int y = 0; y < bitmap.Height(); ++y) {
      const uint8_t* src = bitmap.ScanLine(y);
      // The inversion makes 1 mean black to the coder, which PixelAt and FindDiff rely on.
      for (size_t i = 0; i < rowBytes_; ++i) row[i] = static_cast<uint8_t>(~src[i]);
      switch (mode_) {
        case 0: CodeRow1D(row.data()); break;
        case 1:
          // Every row starts with an EOL. The following 0 bit is the tag that marks the row as
          // coded against the reference row.
          Put(kEOL);
          PutBits(0, 1);
          CodeRow2D(row.data(), reference.data());
          // The coded row becomes the reference for the next row. The swapped-out buffer is
          // overwritten on the next pass.
          reference.swap(row);
          break;
        // Any mode other than 0 and 1 codes every row against the previous one, with no EOL and no
        // tag bit.
        default:
          CodeRow2D(row.data(), reference.data());
          reference.swap(row);
          break;
      }
    }
    // Two EOLs in a row end Group 4 data.
    if (mode_ == 2) {
      Put(kEOL);
      Put(kEOL);
    }
    // A part-filled last byte is written with its unused low bits left at zero.
    if (free_ != 8) {
      uint8_t b = pending_;
      stream_.Write(&b, 1);
      pending_ = 0;
      free_ = 8;
    }
  }

 private:
  // Pixel of the inverted row: 1 black, 0 white.
  int PixelAt(const uint8_t* row, int i) const { return (row[i >> 3] >> (7 - (i & 7))) & 1; }

  // First position at or after `start` whose pixel is not `color`; the width at most.
  int FindDiff(const uint8_t* row, int start, int color) const {
    int i = start;
    const uint8_t whole = color ? 0xFF : 0x00;
    while (i < width_) {
      // Shortcut: a byte-aligned byte that lies wholly inside the width and holds only the
      // searched colour is skipped 8 pixels at a time.
      if ((i & 7) == 0 && i + 8 <= width_ && row[i >> 3] == whole) {
        i += 8;
        continue;
      }
      if (PixelAt(row, i) != color) return i;
      ++i;
    }
    return width_;
  }

  // Same as FindDiff, but gives width_ for a start at or past the end, where FindDiff's loop would
  // not run anyway.
  int FindDiff2(const uint8_t* row, int start, int color) const {
    return start < width_ ? FindDiff(row, start, color) : width_;
  }

  // Appends the low `length` bits of `bits`, highest first. It fills the free low part of pending_
  // and writes the byte each time it is full. For example, from an empty byte, bits 0x3 with
  // length 3 give pending_ 0x60 and leave 5 bits free.
  void PutBits(uint32_t bits, int length) {
    while (length > 0) {
      const int take = length < free_ ? length : free_;
      const uint32_t chunk = (bits >> (length - take)) & ((1u << take) - 1);
      pending_ = static_cast<uint8_t>(pending_ | (chunk << (free_ - take)));
      free_ -= take;
      length -= take;
      if (free_ == 0) {
        uint8_t b = pending_;
        stream_.Write(&b, 1);
        pending_ = 0;
        free_ = 8;
      }
    }
  }

  void Put(const Code& c) { PutBits(c.bits, c.length); }

  // Make-up codes count multiples of 64. Units 1..27 use the table of the run's colour, and units
  // 28..40 use the shared extended table; for example, units 30 picks kExtMakeUp[2].
  void MakeUp(int units, bool white) {
    if (units >= 28)
      Put(kExtMakeUp[units - 28]);
    else
      Put(white ? kWhiteMakeUp[units - 1] : kBlackMakeUp[units - 1]);
  }

  void WriteRun(int run, bool white) {
    // Runs of 2624 (41 x 64) or more first emit 2560-pixel make-up codes, so what is left divided
    // by 64 fits the tables' top of 40. For example, 3000 gives 2560, then 384 (6 x 64), then the
    // terminating code for 56.
    while (run >= 2624) {
      MakeUp(40, white);
      run -= 2560;
    }
    if (run >= 64) {
      MakeUp(run / 64, white);
      run -= 64 * (run / 64);
    }
    // Every run ends with a terminating code, including a run of 0.
    Put(white ? kWhiteTerm[run] : kBlackTerm[run]);
  }

  // Codes a row as alternating white and black runs, always starting with white.
  void CodeRow1D(const uint8_t* row) {
    int pos = 0;
    for (;;) {
      // A row that starts black gets a white run of length 0 first.
      int end = FindDiff(row, pos, 0);
      WriteRun(end - pos, true);
      pos = end;
      if (pos >= width_) break;
      end = FindDiff(row, pos, 1);
      WriteRun(end - pos, false);
      pos = end;
      if (pos >= width_) break;
    }
  }

  // Two-dimensional coding of one row against the reference row. a0 is the current position, a1 is
  // the next change on this row, and b1 and b2 are the next two changes on the reference row.
  void CodeRow2D(const uint8_t* row, const uint8_t* ref) {
    int a0 = 0;
    // At the row start a1 is the first black pixel, which is 0 when the row begins black. b1 is
    // found the same way on the reference row.
    int a1 = PixelAt(row, 0) ? 0 : FindDiff(row, 0, 0);
    int b1 = PixelAt(ref, 0) ? 0 : FindDiff(ref, 0, 0);
    for (;;) {
      // b2 is the change after b1 on the reference row, or the width when there is none.
      const int b2 = b1 < width_ ? FindDiff2(ref, b1, PixelAt(ref, b1)) : width_;
      // When b2 lies left of a1, the reference row changes twice before this row changes once, and
      // pass mode is coded instead.
      if (b2 >= a1) {
        const int d = b1 - a1;
        // A gap of up to 3 between b1 and a1 is coded as a vertical code. Anything wider is coded
        // as two runs: a0 to a1, then a1 to a2.
        if (d < -3 || d > 3) {
          const int a2 = a1 < width_ ? FindDiff2(row, a1, PixelAt(row, a1)) : width_;
          Put(kHorizontal);
          // The first of the two runs is white when a0's pixel is white, or when the row starts
          // black at a0 = a1 = 0. In that case a white run of length 0 comes first.
          if (a0 + a1 == 0 || PixelAt(row, a0) == 0) {
            WriteRun(a1 - a0, true);
            WriteRun(a2 - a1, false);
          } else {
            WriteRun(a1 - a0, false);
            WriteRun(a2 - a1, true);
          }
          a0 = a2;
        } else {
          // The index is d + 3. For example, b1 = 10 and a1 = 12 give d = -2 and index 1, VR2.
          Put(kVertical[d + 3]);
          a0 = a1;
        }
      } else {
        // After a pass code, coding continues below b2 with the colour unchanged.
        Put(kPass);
        a0 = b2;
      }
      if (a0 >= width_) break;
      // The new a1 is the first pixel after a0 whose colour differs from a0's.
      const int color = PixelAt(row, a0);
      a1 = FindDiff(row, a0, color);
      // b1 is found in two steps: first skip the reference pixels of the opposite colour, then
      // find the first pixel of the opposite colour after those of a0's colour. The result is the
      // next change on the reference row to the colour opposite a0's.
      b1 = FindDiff(ref, a0, color ? 0 : 1);
      b1 = FindDiff(ref, b1, color);
    }
  }

  TStream& stream_;
  int mode_;
  int width_ = 0;
  size_t rowBytes_ = 0;
  // pending_ holds the bits of the byte being built, and free_ counts its low bits not yet filled.
  uint8_t pending_ = 0;
  int free_ = 8;
};

}  // namespace

// A null stream is refused before any coder is made. All other checks happen in EncodeBitmap.
void CompressCCITT(const TBitmap& bitmap, TStream* stream, int mode) {
  if (!stream) throw std::runtime_error("Not set output stream.");
  TCCITTCompression coder(*stream, mode);
  coder.EncodeBitmap(bitmap);
}

}  // namespace folioset
