/*
 * Spreads one logical ZIP stream over numbered part files of at most blockSize bytes each, and
 * reads such a set back as one stream. The writer opens the first part with a split marker and
 * tracks each part's logical start and size. When a record announced through BeginRecord would not
 * fit in the current part, it starts a new one. Earlier bytes can be patched in place, since each
 * record lies within one part. Locate and DiskStart convert between logical positions and
 * disk/offset pairs. The reader opens every part up front and keeps cumulative starts, so a single
 * read can cross part boundaries.
 */
#include "core/zip_span.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/zip_file.h"

namespace quenby {
namespace {
// Written once at the start of the first part and counted in that part's size.
constexpr unsigned char kSplitMarker[4] = {0x50, 0x4b, 0x07, 0x08};
}

ZipSpannedWriteStream::ZipSpannedWriteStream(std::function<std::string(std::uint32_t)> partPath,
                                             std::uint64_t blockSize)
    : partPath_(std::move(partPath)), block_(blockSize) {
  // Blocks under 64 bytes are refused.
  if (block_ < 64) throw EZipException(zipmsg::kVolumeTooSmall);
}

ZipSpannedWriteStream::~ZipSpannedWriteStream() = default;

void ZipSpannedWriteStream::Close() {
  if (current_) {
    current_->Close();
    current_.reset();
  }
}

std::size_t ZipSpannedWriteStream::Read(void*, std::size_t) { throw EZipException(zipmsg::kStreamRead); }

// The previous part is closed first. The new part's path comes from the callback, numbered 0, 1,
// ... by part count.
void ZipSpannedWriteStream::startPart() {
  if (current_) current_->Close();
  current_.reset();
  Part p;
  p.start = end();
  p.path = partPath_(static_cast<std::uint32_t>(parts_.size()));
  current_ = std::make_unique<ZipFileStream>(p.path, ZipFileStream::Mode::Create);
  parts_.push_back(std::move(p));
}

void ZipSpannedWriteStream::ensureMarker() {
  if (!parts_.empty()) return;
  startPart();
  current_->Write(kSplitMarker, sizeof kSplitMarker);
  parts_.back().size = sizeof kSplitMarker;
  pos_ = sizeof kSplitMarker;
}

void ZipSpannedWriteStream::BeginRecord(std::size_t len) {
  ensureMarker();
  // When pos_ is behind the end, the record overwrites earlier bytes, so no new part is needed.
  if (pos_ != end()) return;  // rewriting a record in place
  if (len > block_) throw EZipException(zipmsg::kVolumeTooSmall);
  // Starts a new part if the record would not fit in the room left. With a block of 100, a part
  // holding 90 bytes and a 30-byte record, only 10 bytes remain, so a new part is started.
  if (block_ - parts_.back().size < len) {
    startPart();
    pos_ = end();
  }
}

void ZipSpannedWriteStream::Write(const void* buf, std::size_t n) {
  ensureMarker();
  const auto* p = static_cast<const char*>(buf);
  if (pos_ < end()) {
    // Patching bytes already written (a local header once its sizes are known): they lie
    // inside one part, since records never straddle parts.
    auto it = std::upper_bound(parts_.begin(), parts_.end(), pos_,
                               [](std::uint64_t v, const Part& part) { return v < part.start; });
    const Part& part = *(it - 1);
    std::uint64_t off = pos_ - part.start;
    if (off + n > part.size) throw EZipException(zipmsg::kWriteError);
    // For the open last part, it seeks back to the part's end afterwards so later appends continue
    // there. Earlier parts are reopened read-write.
    if (&part == &parts_.back()) {
      current_->Seek(off);
      current_->Write(p, n);
      current_->Seek(part.size);
    } else {
      ZipFileStream f(part.path, ZipFileStream::Mode::ReadWrite);
      f.Seek(off);
      f.Write(p, n);
      f.Close();
    }
    pos_ += n;
    return;
  }
  if (pos_ != end()) throw EZipException(zipmsg::kWriteError);
  while (n > 0) {
    // Appends fill the last part up to the block size and then start another. With a block of 100,
    // a part holding 95 bytes and 12 new bytes, 5 go here and 7 go into a new part.
    if (parts_.back().size >= block_) startPart();
    Part& part = parts_.back();
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, block_ - part.size));
    current_->Seek(part.size);
    current_->Write(p, k);
    part.size += k;
    p += k;
    n -= k;
    pos_ += k;
  }
}

// Cuts the last part file at its recorded size, dropping any bytes beyond it. This is allowed only
// at the end of the stream.
void ZipSpannedWriteStream::Truncate() {
  if (pos_ != end()) throw EZipException(zipmsg::kWriteError);
  if (current_) {
    current_->Seek(parts_.back().size);
    current_->Truncate();
  }
}

// Finds the last part that starts at or before pos. With a block of 100 and parts starting at 0
// and 100, pos 130 maps to disk 1, offset 30.
ZipDiskPos ZipSpannedWriteStream::Locate(std::uint64_t pos) const {
  if (parts_.empty()) return {0, pos};
  auto it = std::upper_bound(parts_.begin(), parts_.end(), pos,
                             [](std::uint64_t v, const Part& part) { return v < part.start; });
  std::size_t i = static_cast<std::size_t>(it - parts_.begin()) - 1;
  // The end of a full part is the start of the next one.
  if (i + 1 == parts_.size() && pos - parts_[i].start >= block_) return {static_cast<std::uint32_t>(i + 1), 0};
  return {static_cast<std::uint32_t>(i), pos - parts_[i].start};
}

std::uint64_t ZipSpannedWriteStream::DiskStart(std::uint32_t disk) const {
  if (disk >= parts_.size()) throw EZipException(zipmsg::kReadError);
  return parts_[disk].start;
}

// A part file that does not exist becomes the volume-missing error naming its path. Other system
// errors pass through unchanged.
ZipSpannedReadStream::ZipSpannedReadStream(const std::vector<std::string>& partPaths) {
  for (const auto& path : partPaths) {
    try {
      files_.push_back(std::make_unique<ZipFileStream>(path, ZipFileStream::Mode::Read));
    } catch (const std::system_error& e) {
      if (e.code() == std::errc::no_such_file_or_directory)
        throw EZipException(zipFormat(zipmsg::kVolumeMissing, path));
      throw;
    }
    starts_.push_back(total_);
    total_ += files_.back()->Size();
  }
}

// Each step finds the part that holds pos_ and seeks to the local offset. With part sizes 10 and
// 20 (starts 0 and 10), pos_ 12 reads part 1 at offset 2, and a read may continue into the next
// part.
std::size_t ZipSpannedReadStream::Read(void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n && pos_ < total_) {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), pos_);
    std::size_t i = static_cast<std::size_t>(it - starts_.begin()) - 1;
    ZipFileStream& f = *files_[i];
    f.Seek(pos_ - starts_[i]);
    std::size_t got = f.Read(p + done, n - done);
    if (got == 0) break;  // a part that shrank since it was opened
    done += got;
    pos_ += got;
  }
  return done;
}

void ZipSpannedReadStream::Write(const void*, std::size_t) { throw EZipException(zipmsg::kWriteError); }

ZipDiskPos ZipSpannedReadStream::Locate(std::uint64_t pos) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
  std::size_t i = it == starts_.begin() ? 0 : static_cast<std::size_t>(it - starts_.begin()) - 1;
  return {static_cast<std::uint32_t>(i), pos - starts_[i]};
}

std::uint64_t ZipSpannedReadStream::DiskStart(std::uint32_t disk) const {
  if (disk >= starts_.size()) throw EZipException(zipmsg::kReadError);
  return starts_[disk];
}

// Reads the end record found in the given part and returns the disk number stored in it.
std::uint32_t ZipLastDiskNumber(const std::string& lastPartPath) {
  ZipFileStream f(lastPartPath, ZipFileStream::Mode::Read);
  return LocateEndOfCentralDirectory(f).diskNumber;
}

}  // namespace quenby
