#pragma once
// Byte streams the ZIP unit reads and writes through: files, memory, and the
// compression streams its handlers hand out.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenby {

// The ZIP unit's exception: an ordinary exception with a message.
class EZipException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The unit's messages, byte for byte.
namespace zipmsg {
inline constexpr const char* kReadError = "Error reading zip file";
inline constexpr const char* kWriteError = "Error writing zip file";
inline constexpr const char* kLocalSignature = "Invalid Zip Local Header signature";
inline constexpr const char* kCentralSignature = "Invalid Zip Central Header signature";
inline constexpr const char* kNotRegistered = "Support for compression method not registered: %s";
inline constexpr const char* kMustBeOpen = "File must be open";
inline constexpr const char* kMustBeOpenWrite = "File must be open for writing";
inline constexpr const char* kMustBeOpenRead = "File must be open for reading";
inline constexpr const char* kMustBeEmpty = "Zip file must be empty";
inline constexpr const char* kInvalidArgument = "Invalid argument";
inline constexpr const char* kStreamRead = "Stream read error";
inline constexpr const char* kNotFound = "The specified file was not found";
// Beyond the classic format's 32-bit sizes and 16-bit counts there is no ZIP64 here.
inline constexpr const char* kTooLarge = "Too large for a zip file: %s";
inline constexpr const char* kTooMany = "Too many files for a zip file";
// Entry names that would land outside the target folder.
inline constexpr const char* kUnsafeName = "Invalid file name in zip file: %s";
inline constexpr const char* kCrcError = "CRC error in zip file: %s";
// What one extraction may write is bounded by the archive's own bytes: every entry's data lies
// in its own part of the archive, and deflate yields at most about 1,032 bytes from one.
inline constexpr const char* kSharedData = "Entries share their data in zip file: %s";
inline constexpr const char* kSizeBeyondData = "Entry larger than its data can hold in zip file: %s";
// Split sets.
inline constexpr const char* kVolumeMissing = "Zip volume missing: %s";
inline constexpr const char* kVolumeTooSmall = "Zip volume size too small";
}  // namespace zipmsg

// Fills one "%s" of a message.
std::string zipFormat(const char* message, std::string_view arg);

// A hidden name, unique in this process, for a file written beside `base` (same folder) and
// renamed to it once complete.
std::string ZipTempName(const std::string& base);

// Where a byte of a (possibly split) archive lies: part number and offset in that part.
struct ZipDiskPos {
  std::uint32_t disk = 0;
  std::uint64_t offset = 0;
};

class ZipStream {
 public:
  virtual ~ZipStream() = default;
  // Reads up to n bytes; fewer only at the end of the stream.
  virtual std::size_t Read(void* buf, std::size_t n) = 0;
  // Writes all n bytes or throws.
  virtual void Write(const void* buf, std::size_t n) = 0;
  virtual void Seek(std::uint64_t pos) = 0;
  virtual std::uint64_t Position() const = 0;
  virtual std::uint64_t Size() const = 0;
  // Flushes what a compressor still holds; called once before the stream is dropped.
  virtual void Finish() {}
  // Cuts the stream at the current position.
  virtual void Truncate() {}

  // Split archives: a record of len bytes is about to be written and must not straddle parts.
  virtual void BeginRecord(std::size_t /*len*/) {}
  // Part and in-part offset of a stream position.
  virtual ZipDiskPos Locate(std::uint64_t pos) const { return {0, pos}; }
  // Stream position where a part starts; a plain stream has only part 0.
  virtual std::uint64_t DiskStart(std::uint32_t disk) const;

  // Reads exactly n bytes, else raises "Error reading zip file".
  void ReadExact(void* buf, std::size_t n);
};

// A file on disk, read and written with pread/pwrite at its own position.
class ZipFileStream : public ZipStream {
 public:
  enum class Mode { Read, ReadWrite, Create };
  ZipFileStream(const std::string& path, Mode mode);
  ~ZipFileStream() override;
  ZipFileStream(const ZipFileStream&) = delete;
  ZipFileStream& operator=(const ZipFileStream&) = delete;

  std::size_t Read(void* buf, std::size_t n) override;
  void Write(const void* buf, std::size_t n) override;
  void Seek(std::uint64_t pos) override { pos_ = pos; }
  std::uint64_t Position() const override { return pos_; }
  std::uint64_t Size() const override;
  void Truncate() override;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor, reporting a failed close (a full disk shows up here on some file systems).
  void Close();

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t pos_ = 0;
};

// Bytes in memory.
class ZipMemoryStream : public ZipStream {
 public:
  ZipMemoryStream() = default;
  explicit ZipMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  std::size_t Read(void* buf, std::size_t n) override;
  void Write(const void* buf, std::size_t n) override;
  void Seek(std::uint64_t pos) override { pos_ = pos; }
  std::uint64_t Position() const override { return pos_; }
  std::uint64_t Size() const override { return data_.size(); }
  void Truncate() override;

  std::string& bytes() { return data_; }
  const std::string& bytes() const { return data_; }

 private:
  std::string data_;
  std::uint64_t pos_ = 0;
};

// A read-only window over bytes someone else owns (the fuzz target, header parsing).
class ZipViewStream : public ZipStream {
 public:
  explicit ZipViewStream(std::string_view bytes) : data_(bytes) {}
  std::size_t Read(void* buf, std::size_t n) override;
  void Write(const void*, std::size_t) override;
  void Seek(std::uint64_t pos) override { pos_ = pos; }
  std::uint64_t Position() const override { return pos_; }
  std::uint64_t Size() const override { return data_.size(); }

 private:
  std::string_view data_;
  std::uint64_t pos_ = 0;
};

}  // namespace quenby
