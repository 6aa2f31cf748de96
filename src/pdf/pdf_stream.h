#pragma once
// Byte streams the writer works with: a memory stream (image data, font programs) and the
// output file stream. Positions are 64-bit.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace folioset {

class TStream {
 public:
  virtual ~TStream() = default;
  virtual void Write(const void* data, size_t count) = 0;
  virtual size_t Read(void* data, size_t count) = 0;
  virtual uint64_t Position() const = 0;
  virtual void SetPosition(uint64_t position) = 0;
  virtual uint64_t Size() const = 0;
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
};

class TMemoryStream final : public TStream {
 public:
  using TStream::Write;
  void Write(const void* data, size_t count) override;
  size_t Read(void* data, size_t count) override;
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t position) override;
  uint64_t Size() const override { return bytes_.size(); }
  const std::string& Bytes() const { return bytes_; }
  std::string& Bytes() { return bytes_; }
  void Clear();

 private:
  std::string bytes_;
  uint64_t position_ = 0;
};

// A buffered, write-only file stream. Creating truncates; errors raise TPDFException with
// the platform's reason.
class TFileStream final : public TStream {
 public:
  // displayName names the file in error messages (the path when empty). A stream that
  // createsNew refuses a name already taken instead of truncating what stands there.
  explicit TFileStream(const std::filesystem::path& path, std::string displayName = {},
                       bool createsNew = false);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  using TStream::Write;
  void Write(const void* data, size_t count) override;
  size_t Read(void* data, size_t count) override;  // refused
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t position) override;
  uint64_t Size() const override { return size_; }
  // Flushes and closes; raises on a failed write (a full disk shows here).
  void Close();

 private:
  void Flush();
  std::filesystem::path path_;
  std::string displayName_;
  FILE* file_ = nullptr;
  std::string buffer_;
  uint64_t bufferStart_ = 0;  // file position of buffer_[0]
  uint64_t position_ = 0;
  uint64_t size_ = 0;
};

}  // namespace folioset
