/*
 * Deflates data into zlib-format output in two ways. TCompressionStream feeds every Write through
 * a zlib z_stream, writes each full 64 KB output buffer to the destination stream, and completes
 * the data on Finish or in its destructor. DeflateBytes does a one-piece compression: through
 * libdeflate at the maximum level, otherwise through a TCompressionStream over a memory stream.
 * Errors raise ECompressionError.
 */
#include "pdf/pdf_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

namespace folioset {

namespace {
const char kCompressionError[] = "Compression error";
const char kInvalidOperation[] = "Invalid stream operation";

int Check(int result) {
  // zlib reports errors as negative codes, while Z_OK and Z_STREAM_END pass through to the caller.
  if (result < 0) throw ECompressionError(kCompressionError);
  return result;
}

int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    // Level 0 still produces a valid zlib stream, made of stored blocks.
    case TCompressionLevel::clNone: return 0;
    case TCompressionLevel::clFastest: return 1;
    case TCompressionLevel::clDefault: return Z_DEFAULT_COMPRESSION;
    case TCompressionLevel::clMax: return 9;
  }
  return Z_DEFAULT_COMPRESSION;
}
}  // namespace

// zlib state kept out of the header. deflateEnd is called only when deflateInit succeeded, so a
// constructor that throws frees nothing twice.
struct TCompressionStream::State {
  z_stream z{};
  bool initialised = false;
  ~State() {
    if (initialised) deflateEnd(&z);
  }
};

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream& destination)
    : destination_(destination),
      destinationPosition_(destination.Position()),
      state_(std::make_unique<State>()) {
  // The output window is set to the whole buffer before deflateInit, so the first deflate call
  // already has room to write.
  state_->z.next_out = buffer_.data();
  state_->z.avail_out = BufferSize;
  // When this throws, `initialised` stays false and the State is destroyed without deflateEnd.
  Check(deflateInit(&state_->z, ZlibLevel(level)));
  state_->initialised = true;
}

TCompressionStream::~TCompressionStream() {
  if (!finished_) {
    try {
      Finish();
    } catch (...) {
      // Destructors do not throw; callers that need the outcome call Finish themselves.
    }
  }
}

void TCompressionStream::WriteBuffer(size_t count) {
  // Someone else may have moved the destination between flushes. Returning to the remembered
  // position keeps the compressed bytes contiguous.
  if (destination_.Position() != destinationPosition_)
    destination_.SetPosition(destinationPosition_);
  destination_.Write(buffer_.data(), count);
  destinationPosition_ = destination_.Position();
  state_->z.next_out = buffer_.data();
  state_->z.avail_out = BufferSize;
  // Called once after each flushed buffer, including the last partial one written by Finish.
  if (OnProgress) OnProgress(*this);
}

void TCompressionStream::Write(const void* data, size_t count) {
  if (finished_) throw ECompressionError(kInvalidOperation);
  z_stream& z = state_->z;
  const Bytef* p = static_cast<const Bytef*>(data);
  while (count > 0) {
    // avail_in is a uInt, so input is fed in pieces of at most 2^30 bytes.
    uInt chunk = count > (1u << 30) ? (1u << 30) : static_cast<uInt>(count);
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = chunk;
    // deflate may stop when the output buffer is full. Flushing and looping until all input is
    // taken means no bytes are left pending in next_in.
    while (z.avail_in > 0) {
      Check(deflate(&z, Z_NO_FLUSH));
      if (z.avail_out == 0) WriteBuffer(BufferSize);
    }
    p += chunk;
    count -= chunk;
    totalIn_ += chunk;
  }
}

void TCompressionStream::Finish() {
  if (finished_) return;
  // Marked finished before any work, so a failure here refuses later writes and the destructor
  // does not try again.
  finished_ = true;
  z_stream& z = state_->z;
  try {
    z.next_in = nullptr;
    z.avail_in = 0;
    // Z_FINISH is repeated, flushing full buffers, until zlib reports that the stream has ended.
    while (Check(deflate(&z, Z_FINISH)) != Z_STREAM_END) {
      if (z.avail_out == 0) WriteBuffer(BufferSize);
    }
    // What is left in the buffer is a partial chunk and is written at its real length.
    if (z.avail_out < BufferSize) {
      size_t filled = BufferSize - z.avail_out;
      WriteBuffer(filled);
    }
  } catch (...) {
    // Releasing the state calls deflateEnd whether Finish succeeded or not.
    state_.reset();
    throw;
  }
  state_.reset();
}

size_t TCompressionStream::Read(void*, size_t) { throw ECompressionError(kInvalidOperation); }

void TCompressionStream::SetPosition(uint64_t) { throw ECompressionError(kInvalidOperation); }

uint64_t TCompressionStream::Size() const { throw ECompressionError(kInvalidOperation); }

// At the maximum level whole buffers go through libdeflate: the same zlib format, smaller
// than zlib's level 9 on font programs and content and several times faster (every report
// deflates its font programs at this level). The other levels keep zlib, whose output
// libdeflate does not always undercut on very repetitive input.
std::string DeflateBytes(std::string_view bytes, TCompressionLevel level) {
  if (level == TCompressionLevel::clMax) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
        libdeflate_alloc_compressor(9), &libdeflate_free_compressor);
    if (!c) throw ECompressionError(kCompressionError);
    // The buffer is sized to libdeflate's upper bound for this input, then trimmed to the real
    // length.
    std::string out(libdeflate_zlib_compress_bound(c.get(), bytes.size()), '\0');
    const size_t n = libdeflate_zlib_compress(c.get(), bytes.data(), bytes.size(), out.data(),
                                              out.size());
    // 0 means the output did not fit.
    if (n == 0) throw ECompressionError(kCompressionError);
    out.resize(n);
    return out;
  }
  TMemoryStream out;
  {
    TCompressionStream z(level, out);
    z.Write(bytes.data(), bytes.size());
    z.Finish();
  }
  return std::move(out.Bytes());
}

}  // namespace folioset
