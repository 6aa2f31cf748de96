/*
 * Implements the stream kinds the ZIP code reads and writes through: a disk file accessed with
 * pread/pwrite, a growable byte string in memory, and a read-only view over bytes owned elsewhere.
 * Each object keeps its own position. Seek only stores that number, and every Read or Write starts
 * from it and advances it by the bytes moved. Operating-system failures become std::system_error
 * carrying errno and the path, while format-level failures become EZipException with the unit's
 * fixed messages.
 */
#include "core/zip_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/temporary_names.h"

namespace quenby {

// Only the first "%s" is replaced, and a message without one comes back unchanged; kTooLarge with
// "a.bin" gives "Too large for a zip file: a.bin".
std::string zipFormat(const char* message, std::string_view arg) {
  std::string out(message);
  auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

std::string ZipTempName(const std::string& base) { return zipPartName(base); }

// A plain stream has a single part, number 0, which starts at stream position 0.
std::uint64_t ZipStream::DiskStart(std::uint32_t disk) const {
  // A plain archive whose records point into other parts is a piece of a split set.
  if (disk != 0) throw EZipException(zipmsg::kReadError);
  return 0;
}

// Read comes back short only at the end of the stream, so a short count means the data is cut off;
// asking for 30 bytes with 12 left throws.
void ZipStream::ReadExact(void* buf, std::size_t n) {
  if (Read(buf, n) != n) throw EZipException(zipmsg::kReadError);
}

namespace {
[[noreturn]] void throwErrno(const std::string& what, const std::string& path) {
  // errno is copied before the message strings are built, because building them could overwrite
  // it.
  int e = errno;
  throw std::system_error(e, std::generic_category(), what + " " + path);
}
}  // namespace

ZipFileStream::ZipFileStream(const std::string& path, Mode mode) : path_(path) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    // Create empties an existing file; mode 0644 matters only when the file is newly made.
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // open is retried when a signal interrupts it.
  do {
    fd_ = ::open(path.c_str(), flags, 0644);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) throwErrno("Cannot open file", path);
  struct stat st;
  // Opening a directory read-only can succeed, so a directory is refused here and reported with
  // EISDIR like any failed open; if fstat itself fails, the check is skipped.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    errno = EISDIR;
    throwErrno("Cannot open file", path);
  }
}

ZipFileStream::~ZipFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void ZipFileStream::Close() {
  // A second Close does nothing.
  if (fd_ < 0) return;
  int fd = fd_;
  // fd_ is cleared before close, so a throw leaves no descriptor for the destructor to close
  // again; EINTR from close is not treated as a failure.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throwErrno("Cannot write file", path_);
}

// Loops until n bytes are read or pread returns 0 at end of file; asking 100 bytes at position 950
// of a 1000-byte file returns 50 and leaves the position at 1000.
std::size_t ZipFileStream::Read(void* buf, std::size_t n) {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(pos_));
    if (r < 0) {
      if (errno == EINTR) continue;
      throwErrno("Cannot read file", path_);
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
    pos_ += static_cast<std::uint64_t>(r);
  }
  return done;
}

void ZipFileStream::Write(const void* buf, std::size_t n) {
  const auto* p = static_cast<const char*>(buf);
  // pwrite may write less than asked, so the loop resumes where it stopped; a write that moves 0
  // bytes is reported as ENOSPC rather than looping forever.
  while (n > 0) {
    ssize_t r = ::pwrite(fd_, p, n, static_cast<off_t>(pos_));
    if (r < 0) {
      if (errno == EINTR) continue;
      throwErrno("Cannot write file", path_);
    }
    if (r == 0) {
      errno = ENOSPC;
      throwErrno("Cannot write file", path_);
    }
    p += r;
    n -= static_cast<std::size_t>(r);
    pos_ += static_cast<std::uint64_t>(r);
  }
}

// Asks the file system on each call, so the result includes everything written so far.
std::uint64_t ZipFileStream::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throwErrno("Cannot read file", path_);
  return static_cast<std::uint64_t>(st.st_size);
}

// Sets the file length to the current position, which also lengthens the file when the position
// lies past its end.
void ZipFileStream::Truncate() {
  if (::ftruncate(fd_, static_cast<off_t>(pos_)) != 0) throwErrno("Cannot write file", path_);
}

namespace {
// Shared by both in-memory readers. A position at or past the end reads nothing; otherwise the
// smaller of n and the bytes left is copied, so 10 bytes asked at position 95 of 100 gives 5 and
// moves pos to 100.
std::size_t readBytes(std::string_view data, std::uint64_t& pos, void* buf, std::size_t n) {
  if (pos >= data.size()) return 0;
  std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, data.size() - pos));
  std::memcpy(buf, data.data() + pos, k);
  pos += k;
  return k;
}
}  // namespace

std::size_t ZipMemoryStream::Read(void* buf, std::size_t n) { return readBytes(data_, pos_, buf, n); }

// A position past the end is first padded with zero bytes; then bytes overlapping existing data
// are overwritten and the rest appended. Size 10, pos 8, n 5: 2 bytes are overwritten, 3 appended,
// size and pos become 13.
void ZipMemoryStream::Write(const void* buf, std::size_t n) {
  if (pos_ > data_.size()) data_.resize(pos_, '\0');
  std::size_t overlap = std::min<std::uint64_t>(n, data_.size() - pos_);
  std::memcpy(data_.data() + pos_, buf, overlap);
  data_.append(static_cast<const char*>(buf) + overlap, n - overlap);
  pos_ += n;
}

void ZipMemoryStream::Truncate() {
  // Only shrinks; a position past the end leaves the data as it is.
  if (pos_ < data_.size()) data_.resize(pos_);
}

std::size_t ZipViewStream::Read(void* buf, std::size_t n) { return readBytes(data_, pos_, buf, n); }

// A view never accepts writes.
void ZipViewStream::Write(const void*, std::size_t) { throw EZipException(zipmsg::kWriteError); }

}  // namespace quenby
