#pragma once
// Split archives: parts of at most a block size each, read and written as one stream.
// The first part starts with the split marker; no header or central-directory record is
// cut between parts (file data is).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/zip_stream.h"

namespace quenby {

class ZipSpannedWriteStream : public ZipStream {
 public:
  // partPath(i) names the file part i (from 0) is written to; existing files are replaced.
  ZipSpannedWriteStream(std::function<std::string(std::uint32_t)> partPath, std::uint64_t blockSize);
  ~ZipSpannedWriteStream() override;

  std::size_t Read(void* buf, std::size_t n) override;
  void Write(const void* buf, std::size_t n) override;
  void Seek(std::uint64_t pos) override { pos_ = pos; }
  std::uint64_t Position() const override { return pos_; }
  std::uint64_t Size() const override { return end(); }
  void Truncate() override;
  void BeginRecord(std::size_t len) override;
  ZipDiskPos Locate(std::uint64_t pos) const override;
  std::uint64_t DiskStart(std::uint32_t disk) const override;

  std::uint32_t PartCount() const { return static_cast<std::uint32_t>(parts_.size()); }
  const std::string& PartPath(std::uint32_t i) const { return parts_[i].path; }
  // Closes the last part, reporting a failed close.
  void Close();

 private:
  struct Part {
    std::string path;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
  };
  std::uint64_t end() const { return parts_.empty() ? 0 : parts_.back().start + parts_.back().size; }
  void startPart();
  void ensureMarker();

  std::function<std::string(std::uint32_t)> partPath_;
  std::uint64_t block_;
  std::vector<Part> parts_;
  std::unique_ptr<ZipFileStream> current_;
  std::uint64_t pos_ = 0;
};

class ZipSpannedReadStream : public ZipStream {
 public:
  // All parts in order, the last one holding the end record; a missing part raises
  // "Zip volume missing: <name>".
  explicit ZipSpannedReadStream(const std::vector<std::string>& partPaths);

  std::size_t Read(void* buf, std::size_t n) override;
  void Write(const void* buf, std::size_t n) override;
  void Seek(std::uint64_t pos) override { pos_ = pos; }
  std::uint64_t Position() const override { return pos_; }
  std::uint64_t Size() const override { return total_; }
  ZipDiskPos Locate(std::uint64_t pos) const override;
  std::uint64_t DiskStart(std::uint32_t disk) const override;

 private:
  std::vector<std::unique_ptr<ZipFileStream>> files_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t total_ = 0;
  std::uint64_t pos_ = 0;
};

// The "number of this disk" of the archive's end record: 0 for a plain archive, the count
// of numbered parts for a split set's last part.
std::uint32_t ZipLastDiskNumber(const std::string& lastPartPath);

}  // namespace quenby
