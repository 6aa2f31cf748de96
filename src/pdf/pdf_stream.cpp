/*
 * Implements an in-memory byte stream and a buffered, write-only file stream behind the shared
 * stream interface. The memory stream keeps its bytes and a cursor, and grows with zero bytes when
 * written or positioned past its end. The file stream gathers small writes in a 64 KiB buffer. It
 * flushes that buffer before a large direct write, before a seek and on close, so bytes reach the
 * file in order.
 */
#include "pdf/pdf_stream.h"

#include <stdio.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "pdf/pdf_exception.h"

namespace folioset {

void TMemoryStream::Write(const void* data, size_t count) {
  if (count == 0) return;
  const char* p = static_cast<const char*>(data);
  // Appending at the end is the fast path; writes inside the data overwrite and extend only past
  // the end.
  if (position_ == bytes_.size()) {
    bytes_.append(p, count);
  } else {
    if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, p, count);
  }
  position_ += count;
}

size_t TMemoryStream::Read(void* data, size_t count) {
  if (position_ >= bytes_.size()) return 0;
  size_t n = std::min<size_t>(count, bytes_.size() - position_);
  std::memcpy(data, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void TMemoryStream::SetPosition(uint64_t position) {
  // Positioning past the end grows the data with zero bytes.
  if (position > bytes_.size()) bytes_.resize(position);
  position_ = position;
}

void TMemoryStream::Clear() {
  // Swapping with an empty string releases the capacity, which clear() would keep.
  std::string().swap(bytes_);
  position_ = 0;
}

namespace {
constexpr size_t kFileBuffer = 1 << 16;

std::string Reason() { return std::strerror(errno); }
}  // namespace

TFileStream::TFileStream(const std::filesystem::path& path, std::string displayName,
                         bool createsNew)
    : path_(path), displayName_(displayName.empty() ? path.string() : std::move(displayName)) {
  file_ = std::fopen(path.c_str(), createsNew ? "wbx" : "wb");
  if (!file_) throw TPDFException("Cannot create file \"" + displayName_ + "\". " + Reason());
  // The client's start-up cleanup passes over a temporary file its writer holds locked.
  if (createsNew) ::flock(::fileno(file_), LOCK_EX | LOCK_NB);
  buffer_.reserve(kFileBuffer);
}

TFileStream::~TFileStream() {
  if (file_) {
    try {
      // A destructor must not throw, so a failed final flush is swallowed; Close is the call that
      // reports it.
      Flush();
    } catch (...) {
    }
    std::fclose(file_);
  }
}

void TFileStream::Flush() {
  if (buffer_.empty()) return;
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    throw TPDFException("Cannot write file \"" + displayName_ + "\". " + Reason());
  bufferStart_ += buffer_.size();
  buffer_.clear();
}

void TFileStream::Write(const void* data, size_t count) {
  if (!file_) throw TPDFException("Stream write error");
  if (buffer_.size() + count > kFileBuffer) Flush();
  // A write of a full buffer or more goes straight to the file; the check above guarantees the
  // buffer is then empty, so order is kept.
  if (count >= kFileBuffer) {
    if (std::fwrite(data, 1, count, file_) != count)
      throw TPDFException("Cannot write file \"" + displayName_ + "\". " + Reason());
    bufferStart_ += count;
  } else {
    buffer_.append(static_cast<const char*>(data), count);
  }
  position_ += count;
  if (position_ > size_) size_ = position_;
}

size_t TFileStream::Read(void*, size_t) { throw TPDFException("Stream read error"); }

void TFileStream::SetPosition(uint64_t position) {
  if (position == position_) return;
  if (!file_) throw TPDFException("Stream seek error");
  // Buffered bytes belong at the old position, so they are written before seeking; size_ is kept
  // and later writes overwrite.
  Flush();
  if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0)
    throw TPDFException("Stream seek error");
  bufferStart_ = position;
  position_ = position;
}

void TFileStream::Close() {
  if (!file_) return;
  FILE* f = file_;
  try {
    Flush();
  } catch (...) {
    // file_ is cleared before closing on every path, so the destructor never flushes or closes a
    // second time.
    file_ = nullptr;
    std::fclose(f);
    throw;
  }
  file_ = nullptr;
  bool bad = std::fflush(f) != 0;
  bad = std::fclose(f) != 0 || bad;
  if (bad) throw TPDFException("Cannot write file \"" + displayName_ + "\". " + Reason());
}

}  // namespace folioset
