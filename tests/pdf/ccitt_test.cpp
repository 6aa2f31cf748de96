// The CCITT fax coder against libtiff: Group 4 byte for byte, Group 3 two-dimensional decoded
// back to the same pixels; the code tables at their edges.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <random>

#include "pdf/pdf_ccitt.h"
#include "support/testutil.h"

using namespace folioset;

namespace {

// A bitmap with palette 0 black, 1 white (as the platform makes it); `black(x, y)` decides.
template <class F>
TBitmap MakeBitmap(int w, int h, F black) {
  TBitmap b(w, h, TBitmap::pf1bit);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x)
      if (!black(x, y)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
  }
  return b;
}

// Blobs that change a little from row to row (vertical modes), with random run lengths
// (horizontal modes) and, on some rows, very long runs (make-up codes).
TBitmap Drawing(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<bool>> rows(h, std::vector<bool>(w));
  std::vector<bool> prev(w, false);
  for (int y = 0; y < h; ++y) {
    std::vector<bool> row = prev;
    int kind = rng() % 6;
    if (kind == 0) {  // fresh random runs
      bool colour = rng() % 2;
      for (int x = 0; x < w;) {
        int run = 1 + static_cast<int>(std::min<unsigned>(rng() % 3 == 0 ? rng() % 3000 : rng() % 70, w));
        for (int i = 0; i < run && x < w; ++i, ++x) row[x] = colour;
        colour = !colour;
      }
    } else if (kind == 1) {  // shift edges by up to 4
      int shift = static_cast<int>(rng() % 9) - 4;
      for (int x = 0; x < w; ++x) {
        int s = x - shift;
        row[x] = s >= 0 && s < w ? prev[s] : false;
      }
    } else if (kind == 2) {  // flip a few pixels
      for (int i = 0; i < 5; ++i) row[rng() % w] = rng() % 2;
    }
    rows[y] = row;
    prev = row;
  }
  return MakeBitmap(w, h, [&](int x, int y) { return rows[y][x]; });
}

std::string Encode(const TBitmap& b, int mode) {
  TMemoryStream s;
  CompressCCITT(b, &s, mode);
  return s.Bytes();
}

// The coder's rows: 1 black, padding bits clear.
std::vector<uint8_t> CoderRow(const TBitmap& b, int y) {
  std::vector<uint8_t> row(b.RowBytes());
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(~b.ScanLine(y)[i]);
  if (b.Width() % 8) row.back() &= uint8_t(0xFF << (8 - b.Width() % 8));
  return row;
}

// A one-strip, MSB-first, 0-is-white fax TIFF of the bitmap's size, open for writing.
TIFF* CreateFaxTiff(const std::filesystem::path& file, const TBitmap& b, int compression) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, b.Width());
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, b.Height());
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, b.Height());
  return t;
}

// libtiff's Group 4 coding of the bitmap: one strip, MSB first, 0 is white.
std::string LibtiffG4(const TBitmap& b, const std::filesystem::path& file) {
  TIFF* t = CreateFaxTiff(file, b, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  for (int y = 0; y < b.Height(); ++y) {
    auto row = CoderRow(b, y);
    TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(t);
  t = TIFFOpen(file.c_str(), "r");
  tmsize_t n = static_cast<tmsize_t>(TIFFRawStripSize(t, 0));
  std::string raw(static_cast<size_t>(n), '\0');
  TIFFReadRawStrip(t, 0, raw.data(), n);
  TIFFClose(t);
  return raw;
}

// Decodes our Group 3 data through libtiff and compares every row.
void ExpectLibtiffDecodes(const TBitmap& b, const std::string& data, uint32_t t4options,
                          const std::filesystem::path& file) {
  TIFF* t = CreateFaxTiff(file, b, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, t4options);
  TIFFWriteRawStrip(t, 0, const_cast<char*>(data.data()), static_cast<tmsize_t>(data.size()));
  TIFFClose(t);
  t = TIFFOpen(file.c_str(), "r");
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
  for (int y = 0; y < b.Height(); ++y) {
    ASSERT_EQ(TIFFReadScanline(t, row.data(), static_cast<uint32_t>(y), 0), 1) << "row " << y;
    auto expected = CoderRow(b, y);
    if (b.Width() % 8) row.back() &= uint8_t(0xFF << (8 - b.Width() % 8));
    ASSERT_EQ(row, expected) << "row " << y;
  }
  TIFFClose(t);
}

std::string Bits(const std::string& bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += ((uint8_t(bytes[i / 8]) >> (7 - i % 8)) & 1) ? '1' : '0';
  return out;
}

// Every terminating length and both ends of every make-up length, for both colours, each
// row coded against an all-white row so that it goes in horizontal mode.
TBitmap RunLadder() {
  std::vector<int> lengths;
  for (int r = 1; r < 64; ++r) lengths.push_back(r);
  for (int k = 1; k <= 45; ++k)
    for (int d : {0, 1, 63}) lengths.push_back(64 * k + d);
  for (int r : {2623, 2624, 2625, 5184, 5247}) lengths.push_back(r);
  const int width = 6000;
  std::vector<std::vector<bool>> rows;
  std::vector<bool> row;
  size_t wi = 0, bi = lengths.size() - 1;
  auto flush = [&] {
    row.resize(width, false);
    rows.push_back(std::vector<bool>(width, false));
    rows.push_back(row);
    row.clear();
  };
  for (size_t n = 0; n < lengths.size(); ++n, ++wi, --bi) {
    int white = lengths[wi], black = lengths[bi];
    if (static_cast<int>(row.size()) + white + black > width) flush();
    row.insert(row.end(), static_cast<size_t>(white), false);
    row.insert(row.end(), static_cast<size_t>(black), true);
  }
  flush();
  return MakeBitmap(width, static_cast<int>(rows.size()), [&](int x, int y) { return bool(rows[y][x]); });
}

struct Picture {
  const char* name;
  TBitmap bitmap;
};

std::vector<Picture> Pictures() {
  std::vector<Picture> v;
  v.push_back({"drawing 317 x 120", Drawing(317, 120, 1)});
  v.push_back({"drawing 3000 x 40 (long runs)", Drawing(3000, 40, 2)});
  v.push_back({"drawing 64 x 200", Drawing(64, 200, 3)});
  v.push_back({"all white", MakeBitmap(100, 10, [](int, int) { return false; })});
  v.push_back({"all black", MakeBitmap(100, 10, [](int, int) { return true; })});
  v.push_back({"one column", MakeBitmap(1, 30, [](int, int y) { return y % 3 == 0; })});
  v.push_back({"checkerboard", MakeBitmap(33, 33, [](int x, int y) { return (x + y) % 2; })});
  v.push_back({"diagonal", MakeBitmap(200, 200, [](int x, int y) { return std::abs(x - y) < 3; })});
  v.push_back({"every run length", RunLadder()});
  v.push_back({"runs of 2623 and 2624", MakeBitmap(5300, 3, [](int x, int y) {
                 return y == 0 ? x >= 2623 : y == 1 ? x >= 2624 : x < 2624;
               })});
  return v;
}

}  // namespace

TEST(CCITTCoder, Group4IsByteForByteLibtiffs) {
  testutil::TempDir dir;
  for (const Picture& p : Pictures()) {
    std::string ours = Encode(p.bitmap, 2);
    EXPECT_EQ(ours, LibtiffG4(p.bitmap, dir / "g4.tif")) << p.name;
  }
}

TEST(CCITTCoder, Group3TwoDimensionalDecodesThroughLibtiff) {
  testutil::TempDir dir;
  for (const Picture& p : Pictures()) {
    SCOPED_TRACE(p.name);
    ExpectLibtiffDecodes(p.bitmap, Encode(p.bitmap, 1), GROUP3OPT_2DENCODING, dir / "g3.tif");
  }
}

TEST(CCITTCoder, Group3RowsBeginWithEolAndTheTwoDimensionalTag) {
  TBitmap b = Drawing(50, 3, 9);
  std::string bits = Bits(Encode(b, 1), 13);
  EXPECT_EQ(bits, "0000000000010");
}

TEST(CCITTCoder, OneDimensionalRunsAndMakeUpCodes) {
  // All white, 8 wide: white 8 = 10011, padded with zeros.
  EXPECT_EQ(Bits(Encode(MakeBitmap(8, 1, [](int, int) { return false; }), 0), 8), "10011000");
  // All black: white 0 (00110101) then black 8 (000101).
  EXPECT_EQ(Bits(Encode(MakeBitmap(8, 1, [](int, int) { return true; }), 0), 16), "0011010100010100");
  // A white run of 2624: make-up 2560, make-up 64, terminating 0.
  EXPECT_EQ(Bits(Encode(MakeBitmap(2624, 1, [](int, int) { return false; }), 0), 25),
            "000000011111"
            "11011"
            "00110101");
  // 2623: make-up 2560 and terminating 63.
  EXPECT_EQ(Bits(Encode(MakeBitmap(2623, 1, [](int, int) { return false; }), 0), 20),
            "000000011111"
            "00110100");
  // A black run of 2624 after no white: white 0, black make-up 2560 and 64, black 0.
  EXPECT_EQ(Bits(Encode(MakeBitmap(2624, 1, [](int, int) { return true; }), 0), 40),
            "00110101"
            "000000011111"
            "0000001111"
            "0000110111");
}

TEST(CCITTCoder, Group4OfAWhiteRowIsOneV0AndTheEndOfBlock) {
  std::string out = Encode(MakeBitmap(40, 1, [](int, int) { return false; }), 2);
  EXPECT_EQ(Bits(out, out.size() * 8),
            "1"
            "000000000001"
            "000000000001"
            "0000000");
  // Identical rows are V0 codes only.
  std::string two = Encode(MakeBitmap(40, 2, [](int x, int) { return x >= 20; }), 2);
  std::string one = Encode(MakeBitmap(40, 1, [](int x, int) { return x >= 20; }), 2);
  std::string bitsOne = Bits(one, one.size() * 8);
  size_t eofb = bitsOne.find("000000000001000000000001");
  std::string bitsTwo = Bits(two, eofb + 2 + 24);
  EXPECT_EQ(bitsTwo, bitsOne.substr(0, eofb) + "11" + "000000000001000000000001");
}

TEST(CCITTCoder, RefusalsAndEmptyPictures) {
  TMemoryStream s;
  try {
    CompressCCITT(TBitmap(4, 4, TBitmap::pf24bit), &s, 2);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Not b/w image.");
  }
  try {
    CompressCCITT(TBitmap(4, 4, TBitmap::pf1bit), nullptr, 2);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Not set output stream.");
  }
  CompressCCITT(TBitmap(0, 4, TBitmap::pf1bit), &s, 2);
  CompressCCITT(TBitmap(4, 0, TBitmap::pf1bit), &s, 0);
  EXPECT_EQ(s.Size(), 0u);
}
