// The deflate stream: zlib format, buffered writes of 65,536 bytes, position query, refusals.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "pdf/pdf_deflate.h"
#include "support/testutil.h"

using namespace folioset;

namespace {

// Inflates with zlib's own decoder, checking the stream is complete.
std::string Inflate(const std::string& z) {
  // Value-initialising the z_stream leaves zalloc, zfree and opaque null, so inflateInit uses
  // zlib's default allocator.
  z_stream s{};
  inflateInit(&s);
  std::string out;
  // Output is gathered in 64 KiB rounds; the loop repeats while inflate returns Z_OK, so results
  // longer than one round are appended piece by piece.
  char buf[65536];
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = static_cast<uInt>(z.size());
  int r;
  do {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    r = inflate(&s, Z_NO_FLUSH);
    // Only the bytes produced in this round are appended: the buffer size minus what inflate left
    // unused in avail_out.
    out.append(buf, sizeof buf - s.avail_out);
  } while (r == Z_OK);
  inflateEnd(&s);
  // Any result other than Z_STREAM_END, such as a buffer error from input that stops before the
  // end marker, throws, so a truncated stream fails the test instead of returning a prefix.
  if (r != Z_STREAM_END) throw std::runtime_error("incomplete zlib stream");
  return out;
}

// A destination that records the size of every write.
class RecordingStream : public TStream {
 public:
  // The size is recorded before the bytes are forwarded, so tests can see how the compressor
  // batches its output into destination writes.
  void Write(const void* data, size_t n) override {
    writes.push_back(n);
    mem.Write(data, n);
  }
  size_t Read(void* d, size_t n) override { return mem.Read(d, n); }
  uint64_t Position() const override { return mem.Position(); }
  void SetPosition(uint64_t p) override { mem.SetPosition(p); }
  uint64_t Size() const override { return mem.Size(); }
  std::vector<size_t> writes;
  TMemoryStream mem;
};

}  // namespace

TEST(DeflateStream, EmptyInputIsACompleteStream) {
  // The compressor lives only inside the braces below; its destruction, with no Write and no
  // Finish, must still leave a whole stream in out.
  TMemoryStream out;
  { TCompressionStream z(TCompressionLevel::clDefault, out); }
  EXPECT_EQ(out.Bytes()[0], 0x78);  // zlib header
  EXPECT_EQ(Inflate(out.Bytes()), "");
}

TEST(DeflateStream, IncompressibleDataGoesOutInFullBuffersThenOneShortWrite) {
  // The fixed seed makes the bytes repeatable. Random bytes barely compress, so the output is
  // slightly over 200,000 bytes: three full buffers (3 × 65,536 = 196,608) and a shorter fourth
  // write.
  std::mt19937 rng(7);
  std::string data(200000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  RecordingStream out;
  {
    TCompressionStream z(TCompressionLevel::clDefault, out);
    int events = 0;
    // Counting progress events and comparing them with the recorded writes checks that one event
    // fires per destination write.
    z.OnProgress = [&](TCompressionStream&) { ++events; };
    // 200 writes of 1,000 bytes each, all smaller than the buffer, so any grouping into
    // 65,536-byte writes comes from the stream itself.
    for (size_t i = 0; i < data.size(); i += 1000) z.Write(data.data() + i, 1000);
    // Position counts uncompressed bytes taken in, not compressed bytes written out.
    EXPECT_EQ(z.Position(), 200000u);
    z.Finish();
    EXPECT_EQ(events, static_cast<int>(out.writes.size()));
  }
  ASSERT_GE(out.writes.size(), 4u);
  // Every write except the last must be exactly one full buffer.
  for (size_t i = 0; i + 1 < out.writes.size(); ++i) EXPECT_EQ(out.writes[i], 65536u);
  EXPECT_LT(out.writes.back(), 65536u);
  EXPECT_EQ(Inflate(out.mem.Bytes()), data);
}

TEST(DeflateStream, PositionQueryAndRefusedOperations) {
  TMemoryStream out;
  TCompressionStream z(TCompressionLevel::clFastest, out);
  std::string k(1000, 'k');
  z.Write(k);
  EXPECT_EQ(z.Position(), 1000u);
  char c;
  try {
    // FAIL is reached only if SetPosition returns normally; the catch also pins the exact message
    // text.
    z.SetPosition(0);
    FAIL();
  } catch (const ECompressionError& e) {
    EXPECT_STREQ(e.what(), "Invalid stream operation");
  }
  EXPECT_THROW(z.Read(&c, 1), ECompressionError);
  z.Finish();
  // The Inflate check below still yields only k, so the write refused after Finish added nothing
  // to the output.
  EXPECT_THROW(z.Write(k), ECompressionError);
  EXPECT_EQ(Inflate(out.Bytes()), k);
}

TEST(DeflateStream, EveryLevelInflatesBackAndPythonAgrees) {
  std::string text;
  // 5,000 short content lines that differ only in one number give highly repetitive input.
  for (int i = 0; i < 5000; ++i) text += "q 1 0 0 1 " + std::to_string(i) + " 0 cm Q\r\n";
  size_t stored = 0, best = 0;
  for (auto level : {TCompressionLevel::clNone, TCompressionLevel::clFastest, TCompressionLevel::clDefault,
                     TCompressionLevel::clMax}) {
    std::string z = DeflateBytes(text, level);
    EXPECT_EQ(Inflate(z), text);
    // Stored blocks add framing, so clNone must come out larger than the input, while clMax must
    // fall below a fifth of it.
    if (level == TCompressionLevel::clNone) stored = z.size();
    if (level == TCompressionLevel::clMax) best = z.size();
  }
  EXPECT_GT(stored, text.size());  // stored blocks
  EXPECT_LT(best, text.size() / 5);
  // The check against Python's zlib decoder is skipped when python3 is not installed.
  if (testutil::haveTool("python3")) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "z", DeflateBytes(text, TCompressionLevel::clDefault));
    auto r = testutil::run(
        "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],\"rb\").read()))' " +
        testutil::shellQuote((dir / "z").string()));
    EXPECT_EQ(r.output, text);
  }
}

TEST(DeflateStream, DestinationMovedElsewhereIsPutBack) {
  TMemoryStream out;
  // The four bytes of "HEAD" come before the compressed stream and must survive unchanged.
  out.Write("HEAD");
  std::string big(300000, 'a');
  // Every seventh byte gets a letter from i % 26, e.g. i = 7 gives 'h', so the input is not one
  // long run of 'a'.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  {
    TCompressionStream z(TCompressionLevel::clDefault, out);
    z.Write(big);
    // The checks below require the second write's output to follow the first write's output rather
    // than overwrite "HEAD".
    out.SetPosition(0);  // someone else moves the destination between calls
    z.Write(big);
    z.Finish();
  }
  EXPECT_EQ(out.Bytes().substr(0, 4), "HEAD");
  EXPECT_EQ(Inflate(out.Bytes().substr(4)), big + big);
}

// Whole buffers (font programs, page contents) must stay as small as zlib's own output at
// the same level: a faster deflate may not buy its speed with larger files. The inputs are a
// font program and content lines whose numbers repeat with a long period (where a lazy
// matcher can lose to zlib's).
TEST(DeflateStream, WholeBuffersNoLargerThanZlibAtTheSameLevel) {
  // The test needs this font file on the machine, and the assertion below requires it to exceed
  // 100,000 bytes.
  std::string font = testutil::readFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  ASSERT_GT(font.size(), 100000u);
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "BT /TT1 1 Tf 9 0 0 9 " + std::to_string(40 + i % 500) + " 700 Tm <0B2C> Tj ET\r\n";
  for (const std::string& data : {font, text}) {
    for (auto [level, zlevel] :
         {std::pair{TCompressionLevel::clDefault, Z_DEFAULT_COMPRESSION}, std::pair{TCompressionLevel::clMax, 9}}) {
      std::string ours = DeflateBytes(data, level);
      // compressBound gives the worst-case output size for the buffer; compress2 then overwrites
      // size with the real compressed length, which is compared below.
      uLongf size = compressBound(data.size());
      std::string zlib(size, '\0');
      ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(zlib.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                          data.size(), zlevel),
                Z_OK);
      // The comparison is less-or-equal, so matching zlib's size exactly passes.
      EXPECT_LE(ours.size(), size) << "level " << int(level);
      EXPECT_EQ(Inflate(ours), data);
    }
  }
}
