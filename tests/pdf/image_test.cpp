// Images: the BMP reader, JPEG through libjpeg, the image XObjects as pdfimages and zlib see
// them, mask order and the refusals.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <regex>

#include <jpeglib.h>

#include "pdf/pdf_ccitt.h"
#include "pdf/pdf_image.h"
#include "pdf_test_support.h"
#include "support/crafted_jpeg.h"
#include "support/testutil.h"

using namespace folioset;

namespace {

// ---- BMP files made by hand ----

struct BmpSpec {
  // Bits per pixel of the file. The defaults describe an uncompressed bottom-up 24-bit file with a
  // 40-byte header and no palette, which is what BmpSpec{} gives the tests below.
  int bits = 24;
  int headerSize = 40;  // 12 core, 40 info, 124 V5
  bool topDown = false;
  // MakeBmp writes the three masks only when this is 3; any other value goes into the header as it
  // is.
  uint32_t compression = 0;
  std::array<uint32_t, 3> masks{};  // BI_BITFIELDS
  // Each entry is written as blue, green, red, plus a fourth zero byte unless the header is the
  // 12-byte core one.
  std::vector<uint32_t> palette;    // 0xRRGGBB
};

// Writes v little-endian, low byte first, into bytes that must already exist in s. Only the low 16
// bits of v are kept.
void Put16(std::string& s, size_t at, uint32_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}
// Two 16-bit halves, low half first, so 0x11223344 lands as the bytes 44 33 22 11.
void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}

// `value(x, y)` is a palette index, a packed 16/32-bit pixel or 0xRRGGBB for 24 bits.
std::string MakeBmp(const BmpSpec& spec, int w, int h, const std::function<uint32_t(int, int)>& value) {
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits give (120 + 31) / 32 = 4 words, a
  // 16-byte row of 15 pixel bytes and one pad byte.
  const size_t row = ((size_t(w) * spec.bits + 31) / 32) * 4;
  const bool core = spec.headerSize == 12;
  // Core headers use 3-byte palette entries; the larger headers use 4-byte ones.
  const size_t entry = core ? 3 : 4;
  // With a 40-byte header the bit field masks take 12 bytes of their own after it. A V5 header
  // holds them inside its 124 bytes.
  const bool separateMasks = spec.compression == 3 && spec.headerSize == 40;
  // The pixels start after the 14-byte file header, the info header, any separate masks and the
  // palette. A 4-colour 8-bit file with a 40-byte header starts at 14 + 40 + 16 = 70.
  const size_t off = 14 + spec.headerSize + (separateMasks ? 12 : 0) + spec.palette.size() * entry;
  // The buffer is zero-filled so pad bytes and untouched bits stay clear; the 1- and 4-bit cases
  // below OR their bits into it.
  std::string s(off + row * h, '\0');
  s[0] = 'B', s[1] = 'M';
  // The file size at offset 2, the pixel offset at 10 and the header size at 14 are common to
  // every header kind.
  Put32(s, 2, uint32_t(s.size()));
  Put32(s, 10, uint32_t(off));
  Put32(s, 14, spec.headerSize);
  if (core) {
    // The core header has 16-bit width, height, planes and bit count, and no way to mark top-down
    // rows.
    Put16(s, 18, w), Put16(s, 20, h), Put16(s, 22, 1), Put16(s, 24, spec.bits);
  } else {
    // A negative height marks rows stored top-down. Planes are always 1 here.
    Put32(s, 18, w), Put32(s, 22, spec.topDown ? uint32_t(-h) : h), Put16(s, 26, 1);
    Put16(s, 28, spec.bits), Put32(s, 30, spec.compression);
    // Offset 46 holds the number of palette colours used, which is 0 when there is no palette.
    Put32(s, 46, uint32_t(spec.palette.size()));
    if (spec.compression == 3) {
      // Both layouts put the red, green and blue masks at file offset 54: right after a 40-byte
      // header, or at the same place inside a V5 header.
      size_t at = separateMasks ? 14 + 40 : 14 + 40;
      for (int i = 0; i < 3; ++i) Put32(s, at + 4 * i, spec.masks[i]);
    }
  }
  size_t p = 14 + spec.headerSize + (separateMasks ? 12 : 0);
  for (uint32_t c : spec.palette) {
    s[p] = char(c & 0xFF), s[p + 1] = char((c >> 8) & 0xFF), s[p + 2] = char((c >> 16) & 0xFF);
    p += entry;
  }
  for (int y = 0; y < h; ++y) {
    // Bottom-up files store the last picture row first, so in a 3-row picture y = 0 goes to file
    // row 2.
    size_t base = off + row * size_t(spec.topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint32_t v = value(x, y);
      switch (spec.bits) {
        // The leftmost pixel takes the top bit, so x = 1 sets 0x40 of the first byte. The value
        // must be 0 or 1, or it spills into neighbouring pixels.
        case 1: s[base + x / 8] = char(uint8_t(s[base + x / 8]) | (v << (7 - x % 8))); break;
        // Even x goes in the high nibble and odd x in the low one.
        case 4: s[base + x / 2] = char(uint8_t(s[base + x / 2]) | (v << (x % 2 ? 0 : 4))); break;
        case 8: s[base + x] = char(v); break;
        case 16: Put16(s, base + 2 * x, v); break;
        // 24-bit pixels are stored blue, green, red from the 0xRRGGBB value.
        case 24:
          s[base + 3 * x] = char(v & 0xFF), s[base + 3 * x + 1] = char((v >> 8) & 0xFF),
                       s[base + 3 * x + 2] = char((v >> 16) & 0xFF);
          break;
        case 32: Put32(s, base + 4 * x, v); break;
      }
    }
  }
  return s;
}

// The test picture: 5 x 3 in four colours.
constexpr uint32_t kColours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
// Each row shifts the pattern by two colours, so (1, 1) gives index 3, white, and neither a
// horizontal nor a vertical neighbour shares a colour.
int ColourIndex(int x, int y) { return (x + 2 * y) % 4; }
// Builds top-down R, G, B bytes with no row padding, the same form RGBOf produces, so any stored
// layout of the pattern can be compared with it.
std::string ExpectedRGB(int w = 5, int h = 3) {
  std::string out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = kColours[ColourIndex(x, y)];
      out += char(c >> 16), out += char((c >> 8) & 0xFF), out += char(c & 0xFF);
    }
  return out;
}

// Drops any padding at the end of each 24-bit scan line by copying only Width * 3 bytes of each
// row.
std::string RGBOf(const TBitmap& b) {
  TBitmap rgb = b.ToRGB24();
  std::string out;
  for (int y = 0; y < rgb.Height(); ++y)
    out.append(reinterpret_cast<const char*>(rgb.ScanLine(y)), size_t(rgb.Width()) * 3);
  return out;
}

// Returns a marker string instead of throwing, so a failed EXPECT_EQ shows what went wrong.
std::string Inflate(std::string_view z, size_t expected) {
  // The 16 spare bytes let a slightly too long result still inflate and then fail the comparison;
  // a much longer one makes uncompress fail and yields the marker.
  std::string out(expected + 16, '\0');
  uLongf n = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()), z.size()) != Z_OK)
    return "(bad zlib data)";
  // n now holds the number of bytes actually produced.
  out.resize(n);
  return out;
}

// pdfimages -list rows in drawing order: object, type, width, height, color, comp, bpc, enc.
std::vector<std::vector<std::string>> ImageList(const std::filesystem::path& pdf) {
  auto r = testutil::run("pdfimages -list " + testutil::shellQuote(pdf.string()));
  std::vector<std::vector<std::string>> out;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> col;
    std::string c;
    while (f >> c) col.push_back(c);
    // Header and separator lines are skipped: a data row has at least 12 columns and starts with
    // its page number.
    if (col.size() < 12 || !std::isdigit(static_cast<unsigned char>(col[0][0]))) continue;
    // Reorders the columns so the object number comes first, as the comment above lists them.
    out.push_back({col[10], col[2], col[3], col[4], col[5], col[6], col[7], col[8]});
  }
  return out;
}

// The stream data of object n (by /Length).
std::string StreamData(const std::string& pdf, int n) {
  auto off = pdftest::XrefOffsets(pdf).at(n);
  size_t p = static_cast<size_t>(off);
  std::smatch m;
  // The /Length key must appear within the first 600 bytes of the object.
  std::string head = pdf.substr(p, 600);
  if (!std::regex_search(head, m, std::regex("/Length (\\d+)"))) return {};
  // 8 is the length of "stream\r\n", the keyword and line end the writer puts before the data.
  size_t start = pdf.find("stream\r\n", p) + 8;
  return pdf.substr(start, std::stoul(m[1]));
}

// Reads a binary PNM (P4 or P6) written by pdfimages.
struct Pnm {
  std::string magic;
  int w = 0, h = 0;
  std::string data;
};
Pnm ReadPnm(const std::filesystem::path& p) {
  std::string s = testutil::readFile(p);
  std::istringstream in(s);
  Pnm out;
  in >> out.magic >> out.w >> out.h;
  if (out.magic == "P6") {
    int maxval;
    in >> maxval;
  }
  // One whitespace byte separates the text header from the binary data. P4 has no maximum value,
  // so its header ends after the height.
  in.get();
  out.data = s.substr(static_cast<size_t>(in.tellg()));
  return out;
}

// Makes a 1-bit picture in which a set bit selects palette entry 1: a checkerboard of 3 x 2 cells
// plus the diagonal. For example, (0, 0) and (3, 0) are set and (1, 0) is clear.
TBitmap TwoTone(int w, int h, TColor zero, TColor one) {
  TBitmap b(w, h, TBitmap::pf1bit);
  b.Palette[0] = zero;
  b.Palette[1] = one;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (((x / 3) + (y / 2)) % 2 || x == y) b.ScanLine(y)[x / 8] |= uint8_t(0x80 >> (x % 8));
  return b;
}

// The IJG luminance table scaled for a quality, as libjpeg's jpeg_set_quality makes it.
std::vector<int> LuminanceTable(int quality) {
  static const int base[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  // Quality 80 gives a scale of 200 - 160 = 40 percent; quality 50 gives 100, which leaves the
  // table unchanged; quality 25 gives 5000 / 25 = 200.
  int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  std::vector<int> t;
  // Rounds to the nearest value and keeps each entry within 1 to 255. At quality 80 the entry 16
  // becomes (640 + 50) / 100 = 6.
  for (int b : base) t.push_back(std::clamp((b * scale + 50) / 100, 1, 255));
  return t;
}

// The first quantisation table of a JPEG, in zig-zag order of the file mapped to natural order.
std::vector<int> FirstTable(const std::string& jpeg) {
  static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  // Finds the first DQT marker. p + 5 skips the marker, its 2-byte length and the byte that gives
  // precision and table number, so 8-bit entries are assumed.
  size_t p = jpeg.find("\xFF\xDB");
  // An empty result never equals a 64-entry table, so a JPEG without one fails the comparison.
  if (p == std::string::npos) return {};
  std::vector<int> t(64);
  // The i-th stored entry belongs at natural position zigzag[i].
  for (int i = 0; i < 64; ++i) t[zigzag[i]] = uint8_t(jpeg[p + 5 + i]);
  return t;
}

}  // namespace

// ---- BMP reader ----

TEST(BmpReader, EveryLayoutGivesTheSamePixels) {
  // Each lambda gives the same pattern in the pixel form that one layout stores. Every kColours
  // channel is 0 or 255, so a channel maps to all or none of its field bits.
  auto idx = [](int x, int y) { return uint32_t(ColourIndex(x, y)); };
  auto rgb = [](int x, int y) { return kColours[ColourIndex(x, y)]; };
  auto p555 = [](int x, int y) {
    uint32_t c = kColours[ColourIndex(x, y)];
    return ((c >> 16) ? 0x7C00u : 0) | ((c >> 8 & 0xFF) ? 0x03E0u : 0) | ((c & 0xFF) ? 0x1Fu : 0);
  };
  auto p565 = [](int x, int y) {
    uint32_t c = kColours[ColourIndex(x, y)];
    return ((c >> 16) ? 0xF800u : 0) | ((c >> 8 & 0xFF) ? 0x07E0u : 0) | ((c & 0xFF) ? 0x1Fu : 0);
  };
  // The top byte is set to 0xFF; the expected RGB ignores it.
  auto p32 = [](int x, int y) { return kColours[ColourIndex(x, y)] | 0xFF000000u; };
  // Moves the colour up a byte with 0xFF below it, to match masks that put red in the top byte and
  // leave the lowest byte for alpha.
  auto pRGBA = [](int x, int y) { return kColours[ColourIndex(x, y)] << 8 | 0xFF; };
  std::vector<uint32_t> pal(std::begin(kColours), std::end(kColours));
  struct Case {
    const char* name;
    BmpSpec spec;
    std::function<uint32_t(int, int)> value;
  } cases[] = {
      {"4-bit palette", {4, 40, false, 0, {}, pal}, idx},
      {"8-bit palette", {8, 40, false, 0, {}, pal}, idx},
      {"8-bit palette, top-down", {8, 40, true, 0, {}, pal}, idx},
      {"16-bit 5-5-5", {16, 40, false, 0, {}, {}}, p555},
      {"16-bit 5-6-5 bit fields", {16, 40, false, 3, {0xF800, 0x07E0, 0x001F}, {}}, p565},
      {"24-bit", {24, 40, false, 0, {}, {}}, rgb},
      {"24-bit top-down", {24, 40, true, 0, {}, {}}, rgb},
      {"24-bit core header", {24, 12, false, 0, {}, {}}, rgb},
      {"24-bit V5 header", {24, 124, false, 0, {}, {}}, rgb},
      {"32-bit", {32, 40, false, 0, {}, {}}, p32},
      {"32-bit bit fields R G B A in V5", {32, 124, false, 3, {0xFF000000, 0xFF0000, 0xFF00}, {}}, pRGBA},
  };
  // Every layout must decode to the same 5 x 3 RGB pattern, while SourceBitCount keeps the file's
  // own depth.
  for (const Case& c : cases) {
    TBitmap b = TBitmap::LoadFromBMP(MakeBmp(c.spec, 5, 3, c.value));
    EXPECT_EQ(b.Width(), 5) << c.name;
    EXPECT_EQ(b.Height(), 3) << c.name;
    EXPECT_EQ(b.SourceBitCount(), c.spec.bits) << c.name;
    EXPECT_EQ(RGBOf(b), ExpectedRGB()) << c.name;
  }
  // 1-bit keeps its bits and palette.
  TBitmap one = TBitmap::LoadFromBMP(
      MakeBmp({1, 40, false, 0, {}, {0x000000, 0xFFFFFF}}, 10, 2, [](int x, int) { return uint32_t(x % 2); }));
  // Ten pixels alternating 0 and 1 give 01010101 in the first byte and 01 in the top of the
  // second, with the rest of that byte zero.
  ASSERT_EQ(one.PixelFormat(), TBitmap::pf1bit);
  EXPECT_EQ(one.ScanLine(0)[0], 0x55);
  EXPECT_EQ(one.ScanLine(0)[1], 0x40);  // bits past the width are clear
  // Pixel reports the palette colour, here entry 1.
  EXPECT_EQ(one.Pixel(1, 0), 0xFFFFFFu);
  // Our own writer reads back.
  EXPECT_EQ(RGBOf(TBitmap::LoadFromBMP(TBitmap::LoadFromBMP(MakeBmp(BmpSpec{}, 5, 3, rgb)).SaveToBMP())),
            ExpectedRGB());
}

TEST(BmpReader, MalformedFilesAreRefusedBeforeAllocating) {
  // A valid 5 x 3 24-bit file; each case below damages one thing in a copy of it.
  const std::string good = MakeBmp(BmpSpec{}, 5, 3, [](int, int) { return 0x123456u; });
  // Overwrites the field at byte at with v, 16 bits wide when width is 2 and 32 bits otherwise.
  // Offsets 10, 14, 18, 22, 26, 28, 30 and 46 are the fields MakeBmp writes there.
  auto with = [&](size_t at, uint32_t v, int width = 4) {
    std::string s = good;
    if (width == 2)
      Put16(s, at, v);
    else
      Put32(s, at, v);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not BM", "XM" + good.substr(2)},
      {"cut in the header", good.substr(0, 30)},
      {"cut in the pixels", good.substr(0, good.size() - 1)},
      {"header size 0", with(14, 0)},
      {"header size past the end", with(14, 100000)},
      {"width 0", with(18, 0)},
      {"negative width", with(18, uint32_t(-5))},
      {"height 0", with(22, 0)},
      {"huge width and height", with(22, 0x7FFFFFFF, 4)},
      {"huge width", with(18, 1000000)},
      {"two planes", with(26, 2, 2)},
      {"3 bits", with(28, 3, 2)},
      {"RLE8", with(30, 1)},
      {"unknown compression", with(30, 9)},
      {"bit fields on 24 bits", with(30, 3)},
      {"pixel offset past the end", with(10, uint32_t(good.size()) + 10)},
      {"palette past the end",
       [&] {
         // Declares 256 palette colours and keeps only 64 bytes, 10 past the info header, so the
         // palette runs off the end.
         std::string s = MakeBmp({8, 40, false, 0, {}, {0, 0xFFFFFF}}, 5, 3, [](int, int) { return 0u; });
         Put32(s, 46, 256);
         return s.substr(0, 14 + 40 + 10);
       }()},
      {"more colours than the depth allows",
       [&] {
         // A 1-bit file declaring 3 palette colours, where 1 bit can select only 2.
         std::string s = MakeBmp({1, 40, false, 0, {}, {0, 0xFFFFFF}}, 5, 3, [](int, int) { return 0u; });
         Put32(s, 46, 3);
         return s;
       }()},
  };
  // Every case must throw TPDFException with the common message and a non-empty detail. An
  // exception of another type is not caught here, and gtest reports it as a failure.
  for (const Case& c : cases) {
    try {
      TBitmap::LoadFromBMP(c.bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const TPDFException& e) {
      EXPECT_STREQ(e.what(), "Not valid image.") << c.name;
      EXPECT_FALSE(e.detail().empty()) << c.name;
    }
  }
}

// ---- Images in documents ----

TEST(PdfImages, EachKindAsPdfimagesListsIt) {
  testutil::TempDir dir;
  auto bmp24 = dir / "colour.bmp";
  // A 5 x 3 24-bit file of the test pattern.
  testutil::writeFile(bmp24, MakeBmp(BmpSpec{}, 5, 3, [](int x, int y) { return kColours[ColourIndex(x, y)]; }));
  auto bmp1 = dir / "mono.bmp";
  // A 41 x 17 1-bit BMP. 41 is not a multiple of 8, so its rows end mid-byte.
  testutil::writeFile(bmp1, TwoTone(41, 17, 0x000000, 0xFFFFFF).SaveToBMP());
  std::string rgbPixels = ExpectedRGB(16, 8);
  auto jpgColour = dir / "colour.jpg";
  {
    std::string px;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) px += char(x * 16), px += char(y * 32), px += char(200);
    // A 16 x 8 colour gradient encoded at quality 95, which differs from the document's default
    // quality checked below.
    testutil::writeFile(jpgColour, EncodeJPEG(reinterpret_cast<const uint8_t*>(px.data()), 16, 8, 3, 95));
  }
  auto jpgGray = dir / "gray.jpg";
  {
    // A flat mid-gray, one-component JPEG.
    std::string px(12 * 6, '\x80');
    testutil::writeFile(jpgGray, EncodeJPEG(reinterpret_cast<const uint8_t*>(px.data()), 12, 6, 1, 95));
  }
  auto path = dir / "images.pdf";
  std::string pdf = pdftest::WritePdf(path, [&](TPDFDocument& d) {
    TPDFPage& p = d.CurrentPage();
    int i = 0;
    // The number is the compression code. The listing expected below shows 0 as Flate (pdfimages
    // "image", even for a JPEG source), 1 as JPEG, and 2, 3 and 4 as CCITT with /K 0, 1 and -1.
    for (auto [file, code] : std::vector<std::pair<std::filesystem::path, int>>{
             {jpgColour, 1}, {jpgGray, 1}, {bmp24, 0}, {bmp24, 1}, {bmp1, 2}, {bmp1, 3}, {bmp1, 4}, {jpgColour, 0}}) {
      // Images are numbered from 0 in the order they are added.
      EXPECT_EQ(d.AddImageFile(file.string(), code), i);
      p.DrawImage(i, 10 + 60 * i, 10, 50, 50);
      ++i;
    }
    // Built from the BMP with the given colour and marked as a mask image with no mask of its own.
    // It is never drawn directly.
    int mask = d.AddImageFile(bmp24.string(), 0, 0x0000FF /* red: 0x00BBGGRR */, true, -1);
    // The last argument links the mask by the index AddImageFile returned for it.
    int masked = d.AddImageFile(bmp24.string(), 0, -1, false, mask);
    p.DrawImage(masked, 10, 100, 50, 30);
  });
  auto list = ImageList(path);
  // Objects 4.. in the order the page writes them; the mask (object 12) is listed with the
  // image it masks.
  const std::vector<std::vector<std::string>> expected = {
      {"4", "image", "16", "8", "rgb", "3", "8", "jpeg"},     {"5", "image", "12", "6", "gray", "1", "8", "jpeg"},
      {"6", "image", "5", "3", "rgb", "3", "8", "image"},     {"7", "image", "5", "3", "rgb", "3", "8", "jpeg"},
      {"8", "image", "41", "17", "gray", "1", "1", "ccitt"},  {"9", "image", "41", "17", "gray", "1", "1", "ccitt"},
      {"10", "image", "41", "17", "gray", "1", "1", "ccitt"}, {"11", "image", "16", "8", "rgb", "3", "8", "image"},
      {"13", "image", "5", "3", "rgb", "3", "8", "image"},    {"13", "mask", "5", "3", "-", "1", "1", "ccitt"},
  };
  EXPECT_EQ(list, expected);
  EXPECT_NE(pdf.find("/Mask 12 0 R"), std::string::npos);
  // ImageB covers the gray and 1-bit images; ImageC covers the colour ones.
  EXPECT_NE(pdf.find("/ProcSet [/PDF /ImageB /ImageC ]"), std::string::npos);
  // There is one parameter set for each CCITT code, each with the bitmap's 41 columns and 17 rows.
  EXPECT_NE(pdf.find("/DecodeParms [<</K 0 /Columns 41 /Rows 17>>]"), std::string::npos);
  EXPECT_NE(pdf.find("/DecodeParms [<</K 1 /Columns 41 /Rows 17>>]"), std::string::npos);
  EXPECT_NE(pdf.find("/DecodeParms [<</K -1 /Columns 41 /Rows 17>>]"), std::string::npos);
  std::string report;
  EXPECT_TRUE(pdftest::QpdfClean(path, &report)) << report;

  // The Flate image is the BMP's pixels, R G B, a row after another.
  EXPECT_EQ(Inflate(StreamData(pdf, 6), 45), ExpectedRGB());
  // The JPEG streams are new JPEGs at the default quality 80.
  EXPECT_EQ(FirstTable(StreamData(pdf, 4)), LuminanceTable(80));
  EXPECT_EQ(FirstTable(StreamData(pdf, 7)), LuminanceTable(80));
  // Each image stream runs straight into "endstream".
  for (int n = 4; n <= 13; ++n) {
    std::string data = StreamData(pdf, n);
    size_t at = pdf.find(data, static_cast<size_t>(pdftest::XrefOffsets(pdf).at(n)));
    EXPECT_EQ(pdf.substr(at + data.size(), 11), "endstream\r\n") << n;
  }
}

TEST(PdfImages, DecodedByPopplerToTheSourcePixels) {
  testutil::TempDir dir;
  auto path = dir / "decode.pdf";
  // Normal keeps palette index 0 black; reversed has index 1 black.
  TBitmap normal = TwoTone(37, 11, 0x000000, 0xFFFFFF);
  TBitmap reversed = TwoTone(37, 11, 0xFFFFFF, 0x000000);  // palette index 0 is white
  std::string pdf = pdftest::WritePdf(path, [&](TPDFDocument& d) {
    // Codes 2, 3 and 4 all write CCITT.
    for (int code : {2, 3, 4}) d.CurrentPage().DrawImage(d.AddImage(normal, code), 0, 0, 10, 10);
    d.CurrentPage().DrawImage(d.AddImage(reversed, 4), 0, 0, 10, 10);
    // Code 0 gives a Flate image, which pdfimages writes as PPM.
    d.CurrentPage().DrawImage(d.AddImage(normal, 0), 0, 0, 10, 10);
  });
  // At least one CCITT image states that 1 bits are black, in the parameters right after /Rows 11.
  EXPECT_NE(pdf.find("/Rows 11/BlackIs1 true>>]"), std::string::npos);
  // pdfimages names its output files img-000 onwards, in drawing order.
  auto r = testutil::run("cd " + testutil::shellQuote(dir.path().string()) + " && pdfimages decode.pdf img 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // PBM: 1 is black. Expected from the bitmaps: black where the palette colour is black.
  auto pbmOf = [](const TBitmap& b) {
    std::string out;
    for (int y = 0; y < b.Height(); ++y) {
      std::string row((b.Width() + 7) / 8, '\0');
      for (int x = 0; x < b.Width(); ++x)
        if (b.Pixel(x, y) == 0) row[x / 8] = char(uint8_t(row[x / 8]) | (0x80 >> (x % 8)));
      out += row;
    }
    return out;
  };
  // Bits past the width in each row are left as the decoder likes them.
  auto clearPadding = [](std::string data, int width) {
    const size_t rowBytes = (size_t(width) + 7) / 8;
    if (width % 8)
      for (size_t i = rowBytes - 1; i < data.size(); i += rowBytes)
        data[i] = char(uint8_t(data[i]) & uint8_t(0xFF << (8 - width % 8)));
    return data;
  };
  // The first four outputs are the CCITT images; the fourth came from the reversed bitmap.
  for (int i = 0; i < 4; ++i) {
    Pnm pnm = ReadPnm(dir / ("img-00" + std::to_string(i) + ".pbm"));
    EXPECT_EQ(pnm.magic, "P4") << i;
    EXPECT_EQ(clearPadding(pnm.data, 37), pbmOf(i == 3 ? reversed : normal)) << "image " << i;
  }
  // The Flate image must come back as the bitmap's own RGB.
  Pnm ppm = ReadPnm(dir / "img-004.ppm");
  EXPECT_EQ(ppm.data, RGBOf(normal));
}

TEST(PdfImages, JpegQualityFollowsTheDocument) {
  testutil::TempDir dir;
  // The third argument sets quality 50 on the document. At 50 the scale is 100, so the expected
  // table is the base table itself.
  std::string pdf = pdftest::WritePdf(
      dir / "q.pdf",
      [](TPDFDocument& d) { d.CurrentPage().DrawImage(d.AddImage(TwoTone(16, 16, 0, 0xFFFFFF), 1), 0, 0, 10, 10); },
      [](TPDFDocument& d) { d.SetJPEGQuality(50); });
  EXPECT_EQ(FirstTable(StreamData(pdf, 4)), LuminanceTable(50));
}

TEST(PdfImages, WrittenOnceBeforeTheFirstPageThatUsesIt) {
  testutil::TempDir dir;
  auto path = dir / "order.pdf";
  std::string pdf = pdftest::WritePdf(path, [](TPDFDocument& d) {
    TBitmap b = TwoTone(8, 8, 0, 0xFFFFFF);
    // This image is drawn on the first and third pages.
    int used = d.AddImage(b, 0);
    d.AddImage(b, 4);  // drawn nowhere: written at the end
    d.CurrentPage().DrawImage(used, 0, 0, 10, 10);
    // The second page draws nothing; the third draws the same image again.
    d.AddPage();
    d.AddPage().DrawImage(used, 0, 0, 10, 10);
  });
  // 1 tree, 2-4 pages, 5 info, then page 1: image 6, resources 7, content 8.
  EXPECT_NE(pdf.find("6 0 obj\r\n<</Type /XObject"), std::string::npos);
  EXPECT_NE(pdf.find("7 0 obj\r\n<< /ProcSet [/PDF /ImageC ]\r\n /XObject <<\r\n/Im0 6 0 R\r\n>>"), std::string::npos);
  std::regex xobject("/Subtype /Image");
  // There are two image XObjects in all: the shared one, written once for its two uses, and the
  // unused one.
  EXPECT_EQ(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), xobject), std::sregex_iterator()), 2);
  // The unused image comes after the catalog.
  size_t catalog = pdf.find("/Type /Catalog");
  // The last image object must follow the catalog and, from its "obj" line on, show /K -1 from
  // code 4, so it is the unused image.
  size_t unused = pdf.rfind("/Subtype /Image");
  EXPECT_GT(unused, catalog);
  EXPECT_NE(pdf.substr(pdf.rfind("obj", unused)).find("/K -1"), std::string::npos);
  EXPECT_TRUE(pdftest::QpdfClean(path));

  // In one-pass mode an image no page uses is not written.
  pdf = pdftest::WritePdf(
      path, [](TPDFDocument& d) { d.AddImage(TwoTone(8, 8, 0, 0xFFFFFF), 0); },
      [](TPDFDocument& d) { d.SetOnePass(true); });
  EXPECT_EQ(pdf.find("/Subtype /Image"), std::string::npos);
  EXPECT_TRUE(pdftest::QpdfClean(path));
}

TEST(PdfImages, Refusals) {
  testutil::TempDir dir;
  auto jpg = dir / "a.jpg";
  std::string px(4 * 4 * 3, '\x40');
  testutil::writeFile(jpg, EncodeJPEG(reinterpret_cast<const uint8_t*>(px.data()), 4, 4, 3, 80));
  // The document is driven directly so its image list can be checked after the refusals.
  TPDFDocument d(pdftest::FixedClock());
  d.SetFileName((dir / "r.pdf").string());
  d.BeginGeneration();
  TBitmap colour(4, 4, TBitmap::pf24bit);
  // Images 0 and 1 are ordinary colour images not marked as masks, which gives the mask cases
  // indices that exist but are wrong.
  d.AddImage(colour, 0);
  d.AddImage(colour, 0);
  // A JPEG image object for the cases that accept only bitmaps.
  TJPEGImage jpeg = TJPEGImage::LoadFromBytes(testutil::readFile(jpg));
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
    bool general;  // the general exception class, not TPDFException
  } cases[] = {
      {"mask index past the list", [&] { d.AddImage(colour, 0, -1, false, 5); }, "Unknow Mask Image. Out of bound.",
       false},
      {"mask with a mask", [&] { d.AddImage(colour, 0, -1, true, 0); }, "Mask Image cannot have mask", false},
      {"mask that is no mask", [&] { d.AddImage(colour, 0, -1, false, 1); }, "Mask Image not marked as \"Mask Image\".",
       false},
      {"mask of a JPEG", [&] { d.AddImage(jpeg, 0, -1, true, -1); }, "Create Mask available only for bitmap images",
       false},
      {"CCITT of a JPEG", [&] { d.AddImage(jpeg, 4); }, "CCITT compression work only for bitmap", false},
      {"CCITT of a colour bitmap", [&] { d.AddImage(colour, 2); }, "Cannot compress not monochrome image via CCITT",
       true},
      {"unknown code", [&] { d.AddImage(colour, 7); }, "Not valid image.", false},
      {"missing file", [&] { d.AddImageFile((dir / "none.bmp").string(), 0); },
       "Cannot open file \"" + (dir / "none.bmp").string() + "\".", false},
  };
  // TPDFException is caught first, so a case with general set must throw some other
  // std::runtime_error. Any third kind escapes to gtest as a failure.
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name << ": nothing raised";
    } catch (const TPDFException& e) {
      EXPECT_FALSE(c.general) << c.name;
      EXPECT_EQ(e.what(), c.message) << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(c.general) << c.name;
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }
  // Only the two images added before the cases remain.
  EXPECT_EQ(d.Images().Count(), 2);  // failed images are not added
  d.EndGeneration();
  // After the refusals the document still writes and passes qpdf.
  EXPECT_TRUE(pdftest::QpdfClean(dir / "r.pdf"));
}

namespace {
// A four-component JPEG of ink values written straight through libjpeg: with the Adobe marker
// the samples are stored inverted, as Adobe's programs write them; without it as they are.
std::string CmykJpeg(const std::vector<std::array<uint8_t, 4>>& inks, int w, int h, bool adobe) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // libjpeg's standard error manager ends the process on a fatal error, so this helper suits only
  // valid input.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows buf; it is freed with std::free once it has been copied.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // in_color_space must be set before jpeg_set_defaults, which chooses the file's colour space
  // from it.
  jpeg_set_defaults(&c);
  // Set after jpeg_set_defaults, which turns the Adobe marker on for CMYK input.
  c.write_Adobe_marker = adobe;
  // Quality 100 keeps the flat blocks close to their values, so the test's tolerance holds.
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k) {
        uint8_t ink = inks[size_t(y * w + x)][size_t(k)];
        // With the marker, ink 0 is stored as 255 and full ink as 0.
        row[size_t(x) * 4 + size_t(k)] = adobe ? uint8_t(255 - ink) : ink;
      }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  return out;
}
}  // namespace

TEST(PdfImages, CmykJpegBecomesRgbSamples) {
  // 16 x 16 in four flat 8 x 8 blocks: red, green, blue, and a 50 % gray from black ink.
  const std::array<uint8_t, 4> inks[4] = {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 128}};
  const int rgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {127, 127, 127}};
  std::vector<std::array<uint8_t, 4>> px;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) px.push_back(inks[x / 8 + 2 * (y / 8)]);
  testutil::TempDir dir;
  TPDFDocument d(pdftest::FixedClock());
  d.SetFileName((dir / "cmyk.pdf").string());
  d.BeginGeneration();
  // Both forms hold the same inks, so both must give the same RGB.
  for (bool adobe : {true, false}) {
    testutil::writeFile(dir / "cmyk.jpg", CmykJpeg(px, 16, 16, adobe));
    // The same file is added twice: as a Flate image, whose data the test inflates to RGB samples,
    // and as a JPEG image.
    int flate = d.AddImageFile((dir / "cmyk.jpg").string(), icFlate);
    int jpeg = d.AddImageFile((dir / "cmyk.jpg").string(), icJPEG);
    // A four-component JPEG is not treated as gray.
    EXPECT_FALSE(d.Images().Item(jpeg).Gray());
    std::string samples = Inflate(d.Images().Item(flate).Data(), 16 * 16 * 3);
    ASSERT_EQ(samples.size(), 16u * 16u * 3u) << adobe;
    int worst = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(uint8_t(samples[size_t(y * 16 + x) * 3 + size_t(k)]) -
                                           rgb[x / 8 + 2 * (y / 8)][k]));
    // JPEG loss allows each sample to differ by at most 6.
    EXPECT_LE(worst, 6) << "Adobe marker " << adobe;
  }
  d.EndGeneration();
}

TEST(PdfImages, LargeDeclaredPicturesAreRefusedBeforeTheyCostMemory) {
  // Small files declaring large pictures: beyond the pixel limit refused from the header;
  // a progressive picture whose coefficients would exceed the decoder's memory refused by
  // libjpeg; one within both decodes.
  testutil::TempDir dir;
  struct Case {
    const char* name;
    int width, height, components;
    bool accepted;
  } cases[] = {
      {"progressive gray within the bounds", 2000, 1500, 1, true},
      {"beyond the pixel limit", 16384, 65500, 1, false},
      {"progressive colour beyond the decoder's memory", 5000, 5000, 3, false},
  };
  auto path = dir / "big.pdf";
  TPDFDocument d(pdftest::FixedClock());
  d.SetFileName(path.string());
  d.BeginGeneration();
  for (const Case& c : cases) {
    // A small progressive file whose header declares the given size and component count.
    testutil::writeFile(dir / "pic", testutil::ProgressiveDcOnlyJpeg(c.width, c.height, c.components));
    try {
      // Code 1 is JPEG.
      d.AddImageFile((dir / "pic").string(), 1);
      EXPECT_TRUE(c.accepted) << c.name;
    } catch (const TPDFException& e) {
      // Only a case marked as refused may reach here, and the refusal uses the common message.
      EXPECT_FALSE(c.accepted) << c.name << ": " << e.what();
      EXPECT_STREQ(e.what(), "Not valid image.") << c.name;
    }
  }
  d.EndGeneration();
  // The accepted picture is written and the document still passes qpdf.
  EXPECT_TRUE(pdftest::QpdfClean(path));
}

TEST(PdfImages, CorruptPicturesRaiseAndTheProcessGoesOn) {
  testutil::TempDir dir;
  std::string px(32 * 32 * 3, '\0');
  // A byte pattern that wraps at 256, giving the JPEG detail to compress.
  for (size_t i = 0; i < px.size(); ++i) px[i] = char(i * 7);
  std::string good = EncodeJPEG(reinterpret_cast<const uint8_t*>(px.data()), 32, 32, 3, 80);
  std::string badMarker = good;
  badMarker[good.find("\xFF\xC0") + 1] = '\xC7';  // an unsupported process
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not a picture", "hello, world"},
      {"JPEG start only", "\xFF\xD8\xFF"},
      {"JPEG cut in the header", good.substr(0, 100)},
      {"JPEG cut in the scan", good.substr(0, good.size() - 200)},
      {"JPEG with an unknown frame type", badMarker},
      {"BMP header only", "BM" + std::string(20, '\0')},
  };
  auto path = dir / "c.pdf";
  TPDFDocument d(pdftest::FixedClock());
  d.SetFileName(path.string());
  d.BeginGeneration();
  // The document stays open through every refusal.
  for (const Case& c : cases) {
    testutil::writeFile(dir / "pic", c.bytes);
    try {
      d.AddImageFile((dir / "pic").string(), 1);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const TPDFException& e) {
      EXPECT_STREQ(e.what(), "Not valid image.") << c.name;
    }
  }
  testutil::writeFile(dir / "pic", good);
  // The good JPEG gets index 0, so none of the refused pictures was added to the list.
  EXPECT_EQ(d.AddImageFile((dir / "pic").string(), 1), 0);
  d.EndGeneration();
  EXPECT_TRUE(pdftest::QpdfClean(path));
}
