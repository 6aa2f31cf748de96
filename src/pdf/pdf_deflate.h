#pragma once
// A write-only stream that deflates what is written to it into another stream, as zlib
// format (RFC 1950), for the /FlateDecode streams of the file.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pdf/pdf_stream.h"

namespace folioset {

class EZlibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

// 0 none, 1 fastest, 2 zlib's default, 3 maximum.
enum class TCompressionLevel { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

class TCompressionStream final : public TStream {
 public:
  static constexpr size_t BufferSize = 65536;

  TCompressionStream(TCompressionLevel level, TStream& destination);
  // Finishes the stream when Finish was not called; errors are swallowed there, so callers
  // that need to know call Finish.
  ~TCompressionStream() override;
  TCompressionStream(const TCompressionStream&) = delete;
  TCompressionStream& operator=(const TCompressionStream&) = delete;
  using TStream::Write;

  void Write(const void* data, size_t count) override;
  size_t Read(void* data, size_t count) override;          // "Invalid stream operation"
  uint64_t Position() const override { return totalIn_; }  // bytes written in (uncompressed)
  void SetPosition(uint64_t position) override;            // "Invalid stream operation"
  uint64_t Size() const override;                          // "Invalid stream operation"
  // Ends the deflate data and writes the rest to the destination; the destination holds the
  // complete zlib stream afterwards. Further writes are refused.
  void Finish();

  std::function<void(TCompressionStream&)> OnProgress;

 private:
  struct State;
  void WriteBuffer(size_t count);
  TStream& destination_;
  uint64_t destinationPosition_;
  std::unique_ptr<State> state_;
  std::array<unsigned char, BufferSize> buffer_;
  uint64_t totalIn_ = 0;
  bool finished_ = false;
};

// The zlib stream of the given bytes at a level, made in one piece.
std::string DeflateBytes(std::string_view bytes, TCompressionLevel level);

}  // namespace folioset
