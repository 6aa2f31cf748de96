/*
 * Keeps one process-wide table that maps compression method numbers to a compressor/decompressor
 * factory pair. A mutex guards the table, and it is seeded with Stored and Deflate the first time
 * it is used. StoredStream passes writes straight to the archive and caps reads at a byte limit.
 * DeflateWriter deflates written bytes and sends the output to the archive in 256 KiB chunks.
 * InflateReader pulls at most the entry's compressed size from the archive and inflates it into
 * the caller's buffer. Lookup copies a pair out under the lock, so streams are built without
 * holding it.
 */
#include "core/zip_handlers.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>

namespace quenby {
namespace {

constexpr std::size_t kOutChunk = 256 * 1024;
constexpr std::size_t kInChunk = 256 * 1024;

// The archive position at construction becomes offset 0, so Seek and Position are relative to
// where the entry's data begins.
class StoredStream : public ZipStream {
 public:
  StoredStream(ZipStream& inner, std::uint64_t readLimit) : inner_(inner), start_(inner.Position()), left_(readLimit) {}
  std::size_t Read(void* buf, std::size_t n) override {
    // left_ caps the total bytes read. With left_ 10 and n 4096, the first call reads at most 10
    // bytes, and every call after that asks for 0.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    std::size_t got = inner_.Read(buf, want);
    left_ -= got;
    return got;
  }
  void Write(const void* buf, std::size_t n) override { inner_.Write(buf, n); }
  void Seek(std::uint64_t pos) override { inner_.Seek(start_ + pos); }
  std::uint64_t Position() const override { return inner_.Position() - start_; }
  std::uint64_t Size() const override { return inner_.Size(); }

 private:
  ZipStream& inner_;
  std::uint64_t start_;
  std::uint64_t left_;
};

class DeflateWriter : public ZipStream {
 public:
  explicit DeflateWriter(ZipStream& out) : out_(out), buf_(new unsigned char[kOutChunk]) {
    z_ = {};
    // Window bits -15 give raw deflate with no zlib header or trailer, which is the form ZIP entry
    // data takes.
    int r = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Out of memory becomes std::bad_alloc, and any other init failure becomes the write error.
    if (r == Z_MEM_ERROR) throw std::bad_alloc();
    if (r != Z_OK) throw EZipException(zipmsg::kWriteError);
  }
  ~DeflateWriter() override { deflateEnd(&z_); }

  std::size_t Read(void*, std::size_t) override { throw EZipException(zipmsg::kStreamRead); }
  void Write(const void* buf, std::size_t n) override {
    const auto* p = static_cast<const unsigned char*>(buf);
    // Large writes go to zlib in pieces of at most 2^30 bytes. For example, 3 GiB goes in as three
    // 1 GiB pieces.
    while (n > 0) {
      // avail_in is 32 bits wide.
      uInt piece = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
      z_.next_in = const_cast<Bytef*>(p);
      z_.avail_in = piece;
      pump(Z_NO_FLUSH);
      p += piece;
      n -= piece;
    }
  }
  // Output that zlib still holds reaches the archive only here, so this must run before the entry
  // is closed. The finished_ flag makes a second call do nothing.
  void Finish() override {
    if (finished_) return;
    z_.next_in = nullptr;
    z_.avail_in = 0;
    pump(Z_FINISH);
    finished_ = true;
  }
  void Seek(std::uint64_t) override { throw EZipException(zipmsg::kWriteError); }
  // Both count uncompressed bytes taken in, not compressed bytes written to the archive.
  std::uint64_t Position() const override { return z_.total_in; }
  std::uint64_t Size() const override { return z_.total_in; }

 private:
  // Each pass hands deflate the whole 256 KiB buffer and writes out whatever it produced. Without
  // Z_FINISH, the loop stops once input is used up and the buffer was not filled, because a full
  // buffer may mean more output is pending. With Z_FINISH, it loops until the stream end.
  void pump(int flush) {
    for (;;) {
      z_.next_out = buf_.get();
      z_.avail_out = kOutChunk;
      int r = deflate(&z_, flush);
      if (r == Z_STREAM_ERROR) throw EZipException(zipmsg::kWriteError);
      std::size_t have = kOutChunk - z_.avail_out;
      if (have) out_.Write(buf_.get(), have);
      if (flush == Z_FINISH) {
        if (r == Z_STREAM_END) return;
      } else if (z_.avail_in == 0 && z_.avail_out != 0) {
        return;
      }
    }
  }

  ZipStream& out_;
  std::unique_ptr<unsigned char[]> buf_;
  z_stream z_;
  bool finished_ = false;
};

class InflateReader : public ZipStream {
 public:
  // left_ counts the archive bytes this entry may still consume.
  InflateReader(ZipStream& in, std::uint64_t compressedSize)
      : in_(in), left_(compressedSize), buf_(new unsigned char[kInChunk]) {
    z_ = {};
    int r = inflateInit2(&z_, -15);
    if (r == Z_MEM_ERROR) throw std::bad_alloc();
    if (r != Z_OK) throw EZipException(zipmsg::kReadError);
  }
  ~InflateReader() override { inflateEnd(&z_); }

  std::size_t Read(void* buf, std::size_t n) override {
    // After the deflate stream ends, every read returns 0, which signals end of data to the
    // caller.
    if (ended_ || n == 0) return 0;
    n = std::min<std::size_t>(n, 1u << 30);
    z_.next_out = static_cast<Bytef*>(buf);
    z_.avail_out = static_cast<uInt>(n);
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0) {
        // A deflate stream that needs more than the entry's bytes is cut short.
        if (left_ == 0) throw EZipException(zipmsg::kReadError);
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kInChunk, left_));
        std::size_t got = in_.Read(buf_.get(), want);
        // The archive ran out before the entry's bytes did.
        if (got == 0) throw EZipException(zipmsg::kReadError);
        left_ -= got;
        z_.next_in = buf_.get();
        z_.avail_in = static_cast<uInt>(got);
      }
      int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (r == Z_MEM_ERROR) throw std::bad_alloc();
      // Z_BUF_ERROR only means no progress with the current buffers, so the loop refills the input
      // and tries again.
      if (r != Z_OK && r != Z_BUF_ERROR) throw EZipException(zipmsg::kReadError);
    }
    // Returns the bytes produced. For example, a 100-byte request that ends with 40 bytes unfilled
    // returns 60.
    return n - z_.avail_out;
  }
  void Write(const void*, std::size_t) override { throw EZipException(zipmsg::kWriteError); }
  void Seek(std::uint64_t) override { throw EZipException(zipmsg::kReadError); }
  std::uint64_t Position() const override { return z_.total_out; }
  std::uint64_t Size() const override { return z_.total_out; }

 private:
  ZipStream& in_;
  std::uint64_t left_;
  std::unique_ptr<unsigned char[]> buf_;
  z_stream z_;
  bool ended_ = false;
};

struct Table {
  std::mutex lock;
  std::map<TZipCompression, ZipHandler> handlers;
  Table() {
    // The Stored compressor is only written to, so it gets no read limit. Both decompressors stop
    // at the entry's CompressedSize.
    handlers[zcStored] = {[](ZipStream& a, TZipFile&, const TZipHeader&) { return MakeStoredStream(a, UINT64_MAX); },
                          [](ZipStream& a, TZipFile&, const TZipHeader& h) {
                            return MakeStoredStream(a, h.CompressedSize);
                          }};
    handlers[zcDeflate] = {[](ZipStream& a, TZipFile&, const TZipHeader&) { return MakeDeflateWriter(a); },
                           [](ZipStream& a, TZipFile&, const TZipHeader& h) {
                             return MakeInflateReader(a, h.CompressedSize);
                           }};
  }
};

// A function-local static is built once, and its initialisation is thread-safe, so the first
// lookup or registration seeds the built-ins.
Table& table() {
  static Table t;
  return t;
}

}  // namespace

// Returns a copy of the pair, so the lock is released before any stream is built.
ZipHandler ZipLookupHandler(TZipCompression method) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.handlers.find(method);
  if (it == t.handlers.end()) throw EZipException(zipFormat(zipmsg::kNotRegistered, CompressionMethodName(method)));
  return it->second;
}

// Registering an existing method, including Stored or Deflate, replaces its pair.
void ZipRegisterHandler(TZipCompression method, TStreamConstructor compressor, TStreamConstructor decompressor) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.handlers[method] = {std::move(compressor), std::move(decompressor)};
}

std::unique_ptr<ZipStream> MakeStoredStream(ZipStream& archive, std::uint64_t readLimit) {
  return std::make_unique<StoredStream>(archive, readLimit);
}
std::unique_ptr<ZipStream> MakeDeflateWriter(ZipStream& archive) { return std::make_unique<DeflateWriter>(archive); }
std::unique_ptr<ZipStream> MakeInflateReader(ZipStream& archive, std::uint64_t compressedSize) {
  return std::make_unique<InflateReader>(archive, compressedSize);
}

// Only the low seven bits pick the name. For example, 136 gives "Deflated", and numbers not
// listed, such as 11, give "Unknown".
std::string CompressionMethodName(TZipCompression method) {
  switch (method % 128) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: return "Reduced1";
    case 3: return "Reduced2";
    case 4: return "Reduced3";
    case 5: return "Reduced4";
    case 6: return "Imploded";
    case 7: return "Tokenized";
    case 8: return "Deflated";
    case 9: return "Deflated64";
    case 10: return "Imploded(TERSE)";
    case 12: return "BZIP2";
    case 14: return "LZMA";
    case 18: return "TERSE";
    case 19: return "LZ77";
    case 97: return "WavPack";
    case 98: return "PPMd version I, Rev 1";
    default: return "Unknown";
  }
}

}  // namespace quenby
