/*
 * Reads and writes ZIP archives in the classic 32-bit layout over a ZipStream, using zlib's CRC-32
 * and the registered compression handlers. Open reads the end record and central directory into
 * FFiles and marks entries whose data overlap. Adding writes a local header and the data, then
 * rewrites the header with the real sizes; Close appends the central directory and end record.
 * Reads pass through EntryReader's size and CRC checks, and extraction writes each file in a
 * folder opened without following links, renaming it into place when complete.
 */
#include "core/zip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/text.h"
#include "common/write_all.h"
#include "core/zip_handlers.h"
#include "core/zip_names.h"

namespace quenby {
namespace fs = std::filesystem;

namespace {

// Record signatures, little-endian as put32 writes and get32 reads them.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
// 0xFFFFFFFF and 0xFFFF mean "see the ZIP64 record", which this unit does not write.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
// The end record counts entries in 16 bits, so at most 65535.
constexpr std::size_t kMaxEntries = 0xFFFF;
// Data are copied and compressed in 256 KiB pieces.
constexpr std::size_t kPiece = 256 * 1024;

// ZIP fields are little-endian: put16(s, 0x0102) appends 02 then 01.
void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bytes 2..27 of the entry record: the local header after its signature.
std::string localHeaderBytes(const TZipHeader& h) {
  // 2 + 2 + 2 + 4 + 4 + 4 + 4 + 2 + 2 = 26 bytes: version, flag, method, time, CRC, both sizes and
  // the two lengths.
  std::string s;
  s.reserve(26);
  put16(s, h.RequiredVersion);
  put16(s, h.Flag);
  put16(s, h.CompressionMethod);
  put32(s, h.ModifiedDateTime);
  put32(s, h.CRC32);
  put32(s, h.CompressedSize);
  put32(s, h.UncompressedSize);
  put16(s, h.FileNameLength);
  put16(s, h.ExtraFieldLength);
  return s;
}

std::string centralRecord(const TZipHeader& h) {
  std::string s;
  // 46 = 4 signature + 2 made-by + 26 shared fields + 2 comment length + 2 disk + 2 internal + 4
  // external attributes + 4 offset.
  s.reserve(46 + h.FileName.size() + h.ExtraField.size() + h.FileComment.size());
  put32(s, kCentralSig);
  put16(s, h.MadeByVersion);
  // The central record repeats the local header's 26 fixed bytes, so both records are built from
  // the same fields.
  s += localHeaderBytes(h);
  put16(s, h.FileCommentLength);
  put16(s, h.DiskNumberStart);
  put16(s, h.InternalAttributes);
  put32(s, h.ExternalAttributes);
  put32(s, h.LocalHeaderOffset);
  s += h.FileName;
  s += h.ExtraField;
  s += h.FileComment;
  return s;
}

// p points just past the signature; the offsets follow the layout centralRecord writes, made-by
// version first.
void parseCentral(const unsigned char* p, TZipHeader& h) {
  h.MadeByVersion = get16(p);
  h.RequiredVersion = get16(p + 2);
  h.Flag = get16(p + 4);
  h.CompressionMethod = get16(p + 6);
  h.ModifiedDateTime = get32(p + 8);
  h.CRC32 = get32(p + 12);
  h.CompressedSize = get32(p + 16);
  h.UncompressedSize = get32(p + 20);
  h.FileNameLength = get16(p + 24);
  h.ExtraFieldLength = get16(p + 26);
  h.FileCommentLength = get16(p + 28);
  h.DiskNumberStart = get16(p + 30);
  h.InternalAttributes = get16(p + 32);
  h.ExternalAttributes = get32(p + 34);
  h.LocalHeaderOffset = get32(p + 38);
}

// The 26 fixed bytes after the local signature, in the order localHeaderBytes writes them.
void parseLocal(const unsigned char* p, TZipHeader& h) {
  h.RequiredVersion = get16(p);
  h.Flag = get16(p + 2);
  h.CompressionMethod = get16(p + 4);
  h.ModifiedDateTime = get32(p + 6);
  h.CRC32 = get32(p + 10);
  h.CompressedSize = get32(p + 14);
  h.UncompressedSize = get32(p + 18);
  h.FileNameLength = get16(p + 22);
  h.ExtraFieldLength = get16(p + 24);
}

void report(const TZipUtilTotalPercentDone& progress, int value) {
  if (progress) progress(value, 100);
}

// Whole percent rounded down; an empty total reports 0.
int percent(std::uint64_t done, std::uint64_t total) { return total == 0 ? 0 : static_cast<int>(done * 100 / total); }

// 0 means automatic, taken from the hardware thread count.
std::atomic<unsigned> gWorkerThreads{0};

unsigned workerCount() {
  unsigned n = gWorkerThreads.load();
  // hardware_concurrency may return 0; the clamp makes that 1, and more than 8 becomes 8.
  if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  return n;
}

[[noreturn]] void throwErrno(const std::string& what, const std::string& path) {
  // errno is saved first, since building the message may change it.
  int e = errno;
  throw std::system_error(e, std::generic_category(), what + " " + path);
}

// Size and CRC-32 checks over an entry's decompression stream.
class EntryReader : public ZipStream {
 public:
  EntryReader(std::unique_ptr<ZipStream> inner, std::uint64_t size, std::uint32_t crc, std::string name)
      : inner_(std::move(inner)), expected_(size), want_(crc), crc_(crc32(0, nullptr, 0)), name_(std::move(name)) {}

  std::size_t Read(void* buf, std::size_t n) override {
    // Once the end has been verified, further reads return 0 without touching the inner stream.
    if (checked_ || n == 0) return 0;
    // Reads are capped at what remains of the declared size, so bytes past it are never handed
    // out.
    std::uint64_t left = expected_ - got_;
    if (left == 0) {
      verifyEnd();
      return 0;
    }
    std::size_t k = inner_->Read(buf, static_cast<std::size_t>(std::min<std::uint64_t>(n, left)));
    if (k == 0) throw EZipException(zipmsg::kReadError);  // shorter than its size
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, static_cast<const Bytef*>(buf), k));
    got_ += k;
    // Reaching the declared size runs the checks at once, so a reader that stops exactly at the
    // size still has the CRC verified.
    if (got_ == expected_) verifyEnd();
    return k;
  }
  void Write(const void*, std::size_t) override { throw EZipException(zipmsg::kWriteError); }
  void Seek(std::uint64_t) override { throw EZipException(zipmsg::kReadError); }
  std::uint64_t Position() const override { return got_; }
  std::uint64_t Size() const override { return expected_; }

 private:
  void verifyEnd() {
    char extra;
    if (inner_->Read(&extra, 1) != 0) throw EZipException(zipmsg::kReadError);  // longer than its size
    // The CRC is compared only after all declared bytes and the inner stream's end have been seen.
    if (crc_ != want_) throw EZipException(zipFormat(zipmsg::kCrcError, name_));
    // checked_ prevents a second verification and ends the stream.
    checked_ = true;
  }

  std::unique_ptr<ZipStream> inner_;
  std::uint64_t expected_;
  std::uint64_t got_ = 0;
  std::uint32_t want_;
  std::uint32_t crc_;
  std::string name_;
  bool checked_ = false;
};

// An open descriptor, closed with its owner.
struct OwnedFd {
  int fd = -1;
  OwnedFd() = default;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The folder an entry goes into, opened part by part below the extraction folder without
// following symbolic links: a link already lying in the target cannot lead a file elsewhere.
class TargetFolder {
 public:
  TargetFolder(const fs::path& root, const std::vector<std::string>& parts, std::size_t count,
               const std::string& entryName)
      : path_(root.empty() ? fs::path(".") : root) {
    fs::create_directories(path_);  // the caller's own folder: links in it are the caller's choice
    dir_.fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_.fd < 0) throwErrno("Cannot open folder", path_.string());
    // Each of the first count parts is made if needed and opened relative to the folder before it,
    // never by a full path.
    for (std::size_t i = 0; i < count; ++i) {
      const char* part = parts[i].c_str();
      path_ /= parts[i];
      // An existing folder is fine; any other mkdirat failure stops the entry.
      if (::mkdirat(dir_.fd, part, 0777) != 0 && errno != EEXIST) throwErrno("Cannot create folder", path_.string());
      // O_NOFOLLOW makes a symbolic link in this place fail to open instead of being followed.
      int next = ::openat(dir_.fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        int e = errno;
        struct stat st;
        // The failure is told apart: a symbolic link gives the unsafe-name error with the entry's
        // name; otherwise the saved errno is restored for the system error.
        if (::fstatat(dir_.fd, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          throw EZipException(zipFormat(zipmsg::kUnsafeName, entryName));
        errno = e;
        throwErrno("Cannot create folder", path_.string());
      }
      ::close(dir_.fd);
      dir_.fd = next;
    }
  }
  int fd() const { return dir_.fd; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  OwnedFd dir_;
};

// A file written beside its target and renamed over it once complete. The folder must outlive it.
class PendingFile {
 public:
  // shown_ is only the path for error messages; the file itself is reached through the folder
  // descriptor and a name.
  PendingFile(const TargetFolder& folder, const std::string& name)
      : dir_(folder.fd()), name_(name), shown_((folder.path() / name).string()) {
    // Up to 100 temporary names are tried. O_EXCL makes a taken name fail with EEXIST, which moves
    // on to the next name; any other error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = ZipTempName(name);
      fd_ = ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) throwErrno("Cannot create file", shown_);
  }
  // Without commit the temporary file is unlinked, so a failed extraction leaves nothing under the
  // target name.
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlinkat(dir_, temp_.c_str(), 0);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void write(const char* p, std::size_t n) {
    if (!common::writeAll(fd_, p, n)) throwErrno("Cannot write file", shown_);
  }
  void commit(std::int64_t mtime) {
    struct timespec times[2];
    // Access and modification times are both set to the entry's time in whole seconds.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::futimens(fd_, times);
    // fd_ is cleared before close, so the destructor cannot close it a second time even when close
    // fails.
    int fd = fd_;
    fd_ = -1;
    // An EINTR from close is not counted as a failure.
    if (::close(fd) != 0 && errno != EINTR) throwErrno("Cannot write file", shown_);
    // A link of that name is replaced, not followed.
    if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) throwErrno("Cannot create file", shown_);
    // done_ keeps the destructor from unlinking the temporary name, which now is the target.
    done_ = true;
  }

 private:
  int dir_;
  std::string name_;
  std::string shown_;
  std::string temp_;
  int fd_ = -1;
  bool done_ = false;
};

// Sorted walk: regular files under their relative names; folders reached through
// symbolic links are not entered, so a link cannot loop the walk.
void walkFolder(const fs::path& dir, const std::string& rel, std::vector<TZipFile::FileToAdd>& out) {
  std::vector<std::string> names;
  // Names are collected and sorted first, so the archive's order does not depend on the
  // directory's.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    fs::path full = dir / name;
    struct stat st;
    // lstat looks at a link itself; an entry that vanished meanwhile is skipped.
    if (::lstat(full.c_str(), &st) != 0) continue;
    // Only real folders are entered; a link to a folder is not a folder here.
    if (S_ISDIR(st.st_mode)) {
      walkFolder(full, rel + name + "/", out);
      continue;
    }
    // A link is judged by its target: a dangling link is skipped, a link to a regular file is
    // added under the link's name, and a link to a folder fails S_ISREG below.
    if (S_ISLNK(st.st_mode) && ::stat(full.c_str(), &st) != 0) continue;
    // Archive names join parts with "/": b.txt in subfolder a becomes "a/b.txt".
    if (S_ISREG(st.st_mode)) out.push_back({full.string(), rel + name});
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Times

std::uint32_t DosDateTime(std::int64_t unixSeconds) {
  // DOS time packs local time as tm_year - 80 in bits 25..31, month in 21..24, day in 16..20, hour
  // in 11..15, minute in 5..10 and seconds / 2 in 0..4.
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  // A time that localtime_r cannot convert, or one before tm_year 80, gives the smallest value:
  // year field 0, month 1, day 1, midnight.
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);
  // Past the 7-bit year field (tm_year over 207) the largest value is used: year field 127, month
  // 12, day 31, 23:59:58.
  if (tm.tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  // Seconds are halved, so odd seconds round down: 57 seconds is stored as 28 and read back as 56.
  return (static_cast<std::uint32_t>(tm.tm_year - 80) << 25) | (static_cast<std::uint32_t>(tm.tm_mon + 1) << 21) |
         (static_cast<std::uint32_t>(tm.tm_mday) << 16) | (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
         (static_cast<std::uint32_t>(tm.tm_min) << 5) | static_cast<std::uint32_t>(tm.tm_sec / 2);
}

std::int64_t UnixTimeFromDos(std::uint32_t dos) {
  struct tm tm {};
  tm.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  tm.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((dos & 0x1F) * 2);
  // -1 lets mktime decide daylight saving itself; mktime also normalises fields out of range, such
  // as a zero day.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&tm));
}

// ---------------------------------------------------------------------------------------
// End record

ZipEndRecord LocateEndOfCentralDirectory(ZipStream& stream, std::uint64_t start) {
  std::uint64_t size = stream.Size();
  // 22 bytes is the end record without comment; fewer bytes after start cannot hold one.
  if (size < start + 22) throw EZipException(zipmsg::kReadError);
  // The record may be followed by a comment of up to 65535 bytes, so it lies within the last 65535
  // + 22 bytes, or in all of the stream after start when that is shorter.
  std::uint64_t span = std::min<std::uint64_t>(size - start, 0xFFFF + 22);
  std::string tail(static_cast<std::size_t>(span), '\0');
  stream.Seek(size - span);
  stream.ReadExact(tail.data(), tail.size());
  const auto* p = reinterpret_cast<const unsigned char*>(tail.data());
  // The search runs backwards, so the last signature wins when comment bytes happen to contain
  // one.
  for (std::int64_t i = static_cast<std::int64_t>(span) - 22; i >= 0; --i) {
    if (get32(p + i) != kEndSig) continue;
    std::uint16_t commentLen = get16(p + i + 20);
    // A candidate whose comment would run past the end of the stream is not the record.
    if (static_cast<std::uint64_t>(i) + 22 + commentLen > span) continue;
    ZipEndRecord r;
    // position is the record's absolute offset in the stream.
    r.position = size - span + static_cast<std::uint64_t>(i);
    r.diskNumber = get16(p + i + 4);
    r.directoryDisk = get16(p + i + 6);
    r.entriesOnDisk = get16(p + i + 8);
    r.entriesTotal = get16(p + i + 10);
    r.directorySize = get32(p + i + 12);
    r.directoryOffset = get32(p + i + 16);
    r.comment.assign(tail, static_cast<std::size_t>(i) + 22, commentLen);
    return r;
  }
  throw EZipException(zipmsg::kReadError);
}

// ---------------------------------------------------------------------------------------
// Class operations

TZipFile::TZipFile() = default;

TZipFile::~TZipFile() {
  // Close may throw while writing the central directory; the destructor swallows that, so a caller
  // who needs the error calls Close itself.
  try {
    Close();
  } catch (...) {
  }
}

void TZipFile::RegisterCompressionHandler(TZipCompression method, TStreamConstructor compressor,
                                          TStreamConstructor decompressor) {
  ZipRegisterHandler(method, std::move(compressor), std::move(decompressor));
}

// Applies to every TZipFile in the process; 0 returns to the automatic count.
void TZipFile::SetWorkerThreads(unsigned count) { gWorkerThreads = count; }

void TZipFile::ZipDirectoryContents(const std::string& zipFileName, const std::string& path,
                                    TZipCompression compression, const TZipUtilTotalPercentDone& aProgress) {
  fs::path root(path);
  // A missing path, or one that is not a folder, is reported as ENOENT.
  if (!fs::is_directory(root)) {
    errno = ENOENT;
    throwErrno("Folder not found:", path);
  }
  std::vector<FileToAdd> files;
  walkFolder(root, "", files);

  // Written under a temporary name beside the target: a failed run leaves no half archive.
  fs::path target(zipFileName);
  // The temporary name lies in the target's folder, so the final rename stays within one file
  // system.
  fs::path temp = target.parent_path() / ZipTempName(target.filename().string());
  TZipFile zip;
  try {
    zip.Open(temp.string(), TZipMode::zmWrite);
    zip.AddFiles(files, compression, aProgress);
    zip.Close();
    // rename replaces an existing archive of that name in one step.
    if (::rename(temp.c_str(), target.c_str()) != 0) throwErrno("Cannot create file", zipFileName);
  } catch (...) {
    try {
      // Closed again before the unlink so the file stream is released; its own error is dropped
      // and the first one is rethrown.
      zip.Close();
    } catch (...) {
    }
    ::unlink(temp.c_str());
    throw;
  }
}

void TZipFile::ExtractZipFile(const std::string& zipFileName, const std::string& path,
                              const TZipUtilTotalPercentDone& aProgress) {
  TZipFile zip;
  zip.Open(zipFileName, TZipMode::zmRead);
  zip.ExtractAll(path, aProgress);
  zip.Close();
}

// Valid means Open in read mode succeeds: the end record is found, no ZIP64 locator precedes it
// and each central record reads. Entry data are not checked.
bool TZipFile::IsValid(const std::string& zipFileName) {
  try {
    TZipFile zip;
    zip.Open(zipFileName, TZipMode::zmRead);
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------------------
// Open and close

void TZipFile::Open(const std::string& zipFileName, TZipMode openMode) {
  // An archive already open is closed first, writing its central directory if it was open for
  // writing.
  Close();
  ZipFileStream::Mode fm;
  switch (openMode) {
    case TZipMode::zmRead: fm = ZipFileStream::Mode::Read; break;
    case TZipMode::zmReadWrite: fm = ZipFileStream::Mode::ReadWrite; break;
    case TZipMode::zmWrite: fm = ZipFileStream::Mode::Create; break;
    // zmClosed and unknown modes are refused before any file is touched.
    default: throw EZipException(zipmsg::kInvalidArgument);
  }
  auto file = std::make_unique<ZipFileStream>(zipFileName, fm);
  Open(*file, openMode);  // on failure the file stream goes with `file`
  // The object owns the file stream only after a successful open; Close releases it.
  FFileStream = std::move(file);
}

void TZipFile::Open(ZipStream& stream, TZipMode openMode) {
  Close();
  if (openMode == TZipMode::zmClosed) throw EZipException(zipmsg::kInvalidArgument);
  // Reading needs at least one byte after the current position, while zmReadWrite accepts an empty
  // stream as a new archive.
  if (openMode == TZipMode::zmRead && stream.Size() <= stream.Position()) throw EZipException(zipmsg::kStreamRead);
  FStream = &stream;
  // The archive may begin inside the stream: disk-0 offsets are counted from FStartFileData.
  FStartFileData = stream.Position();
  // FEndFileData is where the next entry goes; for a new archive that is the start.
  FEndFileData = FStartFileData;
  FComment.clear();
  FFiles.clear();
  FSharedData.clear();
  if (openMode == TZipMode::zmRead || openMode == TZipMode::zmReadWrite) {
    try {
      // FMode is set only after the directory is read, so a failure leaves the object closed.
      readCentralDirectory();
    } catch (...) {
      FStream = nullptr;
      FFiles.clear();
      throw;
    }
  }
  FMode = openMode;
}

void TZipFile::Close() {
  // A failure while writing the directory is kept; the object is still closed completely, and that
  // first failure is rethrown at the end.
  std::exception_ptr failure;
  // Only write modes with a stream write a directory; reading leaves the archive untouched.
  if ((FMode == TZipMode::zmReadWrite || FMode == TZipMode::zmWrite) && FStream) {
    try {
      writeCentralDirectory();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  FMode = TZipMode::zmClosed;
  FFiles.clear();
  FStream = nullptr;
  if (FFileStream) {
    try {
      FFileStream->Close();
    } catch (...) {
      // A close error is reported only when writing the directory raised none.
      if (!failure) failure = std::current_exception();
    }
    FFileStream.reset();
  }
  if (failure) std::rethrow_exception(failure);
}

void TZipFile::readCentralDirectory() {
  FFiles.clear();
  std::uint64_t size = FStream->Size();
  if (size <= FStartFileData) return;  // an empty stream is an archive without entries
  ZipEndRecord end = LocateEndOfCentralDirectory(*FStream, FStartFileData);
  // A ZIP64 locator is 20 bytes long and lies directly before the end record; finding its
  // signature there refuses the archive.
  if (end.position >= FStartFileData + 20) {
    unsigned char loc[4];
    FStream->Seek(end.position - 20);
    FStream->ReadExact(loc, 4);
    if (get32(loc) == kZip64LocatorSig) throw EZipException(zipmsg::kReadError);  // ZIP64 archive
  }
  FComment = end.comment;
  // logical turns the end record's disk and offset into a position in the stream.
  std::uint64_t cd = logical(end.directoryDisk, end.directoryOffset);
  // The directory must lie before the end record with room for 46 fixed bytes per entry, so a
  // forged entry count is refused before the reserve below.
  if (cd > end.position || static_cast<std::uint64_t>(end.entriesTotal) * 46 > end.position - cd)
    throw EZipException(zipmsg::kReadError);
  // In read-write mode new entries go where the old directory began, over it; Close writes a new
  // directory after them.
  FEndFileData = cd;
  FStream->Seek(cd);
  FFiles.reserve(end.entriesTotal);
  unsigned char fixed[42];
  for (unsigned i = 0; i < end.entriesTotal; ++i) {
    unsigned char sig[4];
    // Each record must begin with the central signature; a short read fails the same way.
    if (FStream->Read(sig, 4) != 4 || get32(sig) != kCentralSig) throw EZipException(zipmsg::kCentralSignature);
    FStream->ReadExact(fixed, sizeof fixed);
    TZipHeader h;
    parseCentral(fixed, h);
    h.FileName.resize(h.FileNameLength);
    h.ExtraField.resize(h.ExtraFieldLength);
    h.FileComment.resize(h.FileCommentLength);
    FStream->ReadExact(h.FileName.data(), h.FileName.size());
    FStream->ReadExact(h.ExtraField.data(), h.ExtraField.size());
    FStream->ReadExact(h.FileComment.data(), h.FileComment.size());
    // One entry without the UTF-8 flag turns FUTF8Support off for the archive, so names added
    // later use the legacy code page when they fit it.
    if (!(h.Flag & kZipFlagUtf8)) FUTF8Support = false;
    FFiles.push_back(std::move(h));
  }
  findSharedData();
}

// Marks the entries whose data overlaps another entry's. Archives we or any packer write
// never overlap; a few-KB archive whose entries all point at one block of highly compressed
// data would otherwise extract to gigabytes. An entry's extent is at least its local header's
// fixed part and its compressed data.
void TZipFile::findSharedData() {
  FSharedData.assign(FFiles.size(), false);
  std::vector<std::pair<std::uint64_t, std::size_t>> starts;
  starts.reserve(FFiles.size());
  for (std::size_t i = 0; i < FFiles.size(); ++i) {
    try {
      // Each entry's start in the stream, paired with its index for sorting.
      starts.emplace_back(logical(FFiles[i].DiskNumberStart, FFiles[i].LocalHeaderOffset), i);
    } catch (const std::exception&) {
      // A part that does not exist: reading the entry fails on its own.
    }
  }
  std::sort(starts.begin(), starts.end());
  std::uint64_t furthest = 0;
  std::size_t owner = FFiles.size();
  for (const auto& [start, i] : starts) {
    // Both the late starter and the entry whose extent it falls in are marked. Example: A at 0
    // with 100 compressed bytes ends at 130; B starting at 50 marks A and B.
    if (owner != FFiles.size() && start < furthest) FSharedData[i] = FSharedData[owner] = true;
    const std::uint64_t end = start + 30 + FFiles[i].CompressedSize;
    // The owner is the entry reaching furthest so far, so a small entry nested inside a large one
    // does not end the large one's extent.
    if (owner == FFiles.size() || end > furthest) {
      furthest = end;
      owner = i;
    }
  }
}

void TZipFile::writeCentralDirectory() {
  // The directory goes directly after the last entry's data, over anything lying there.
  FStream->Seek(FEndFileData);
  bool first = true;
  ZipDiskPos cdAt{};
  std::vector<std::uint32_t> recordDisks;
  recordDisks.reserve(FFiles.size());
  std::uint64_t cdSize = 0;
  for (const auto& h : FFiles) {
    std::string rec = centralRecord(h);
    // The position is taken after BeginRecord has been given the record's size, and that position
    // is what gets recorded for the record.
    FStream->BeginRecord(rec.size());
    ZipDiskPos at = locate(FStream->Position());
    if (first) cdAt = at;
    first = false;
    recordDisks.push_back(at.disk);
    FStream->Write(rec.data(), rec.size());
    cdSize += rec.size();
  }
  // The end record holds the comment length in 16 bits, so the comment is cut to 65535 bytes.
  std::string comment = FComment.substr(0, 0xFFFF);
  FStream->BeginRecord(22 + comment.size());
  ZipDiskPos endAt = locate(FStream->Position());
  // With no entries the directory is empty and its offset is that of the end record.
  if (FFiles.empty()) cdAt = endAt;
  // Values of 0xFFFFFFFF and up, or disk 0xFFFF, would need ZIP64 records, which are not written.
  if (cdSize >= kMax32 || cdAt.offset >= kMax32 || endAt.offset >= kMax32 || endAt.disk >= 0xFFFF)
    throw EZipException(zipFormat(zipmsg::kTooLarge, "central directory"));
  // The records on the end record's disk; with a single disk that is every record.
  auto onLastDisk = static_cast<std::uint16_t>(std::count(recordDisks.begin(), recordDisks.end(), endAt.disk));
  std::string e;
  put32(e, kEndSig);
  put16(e, static_cast<std::uint16_t>(endAt.disk));
  put16(e, static_cast<std::uint16_t>(cdAt.disk));
  put16(e, onLastDisk);
  put16(e, static_cast<std::uint16_t>(FFiles.size()));
  put32(e, static_cast<std::uint32_t>(cdSize));
  put32(e, static_cast<std::uint32_t>(cdAt.offset));
  put16(e, static_cast<std::uint16_t>(comment.size()));
  e += comment;
  FStream->Write(e.data(), e.size());
  FStream->Truncate();
}

// ---------------------------------------------------------------------------------------
// Names, positions, checks

void TZipFile::requireOpen() const {
  if (FMode == TZipMode::zmClosed) throw EZipException(zipmsg::kMustBeOpen);
}
void TZipFile::requireRead() const {
  if (FMode != TZipMode::zmRead && FMode != TZipMode::zmReadWrite) throw EZipException(zipmsg::kMustBeOpenRead);
}
void TZipFile::requireWrite() const {
  if (FMode != TZipMode::zmReadWrite && FMode != TZipMode::zmWrite) throw EZipException(zipmsg::kMustBeOpenWrite);
}

std::string TZipFile::decodeText(const std::string& bytes, std::uint16_t flag) const {
  if (flag & kZipFlagUtf8) return bytes;
  // Without the UTF-8 flag the bytes are read in the system ANSI code page when FAnsiNames is set,
  // otherwise as code page 437.
  return FAnsiNames ? common::ansiToUtf8(bytes) : ZipCp437ToUtf8(bytes);
}

void TZipFile::encodeName(const std::string& utf8, TZipHeader& h) const {
  std::string legacy;
  bool legacyOk = false;
  // With UTF-8 support the name is stored as UTF-8 with the flag; otherwise the legacy encoding is
  // used when the name fits it, and UTF-8 with the flag when it does not.
  if (!FUTF8Support) {
    if (FAnsiNames) {
      legacyOk = common::representableInAnsi(utf8);
      if (legacyOk) legacy = common::utf8ToAnsi(utf8);
    } else {
      legacyOk = ZipUtf8ToCp437(utf8, legacy);
    }
  }
  if (legacyOk) {
    h.FileName = std::move(legacy);
    h.Flag &= static_cast<std::uint16_t>(~kZipFlagUtf8);
  } else {
    h.FileName = utf8;
    h.Flag |= kZipFlagUtf8;
  }
}

TZipHeader TZipFile::headerForFile(const std::string& archiveName, TZipCompression method, std::int64_t mtime) const {
  TZipHeader h;
  h.CompressionMethod = method;
  h.ModifiedDateTime = DosDateTime(mtime);
  encodeName(archiveName, h);
  // Capped for the field here; beginEntry refuses names over 65535 bytes before writing.
  h.FileNameLength = static_cast<std::uint16_t>(std::min<std::size_t>(h.FileName.size(), 0xFFFF));
  return h;
}

std::uint64_t TZipFile::logical(std::uint32_t disk, std::uint64_t offset) const {
  // Only disk 0 is shifted by FStartFileData; offsets on later disks count from their own start.
  // Example: an archive beginning at stream position 100 puts offset 30 of disk 0 at DiskStart(0)
  // + 130.
  return FStream->DiskStart(disk) + (disk == 0 ? FStartFileData : 0) + offset;
}

ZipDiskPos TZipFile::locate(std::uint64_t pos) const {
  ZipDiskPos at = FStream->Locate(pos);
  // The reverse of logical: a position on disk 0 is made relative to where the archive begins.
  if (at.disk == 0) at.offset -= FStartFileData;
  return at;
}

std::uint64_t TZipFile::beginEntry(TZipHeader& local, TZipHeader& central, std::uint64_t count) {
  // shown is the name in UTF-8, used only in error messages.
  const std::string shown = decodeText(central.FileName, central.Flag);
  if (FFiles.size() >= kMaxEntries) throw EZipException(zipmsg::kTooMany);
  // count is the uncompressed size; 0xFFFFFFFF and more would need ZIP64.
  if (count >= kMax32) throw EZipException(zipFormat(zipmsg::kTooLarge, shown));
  for (TZipHeader* h : {&local, &central}) {
    if (h->FileName.size() > 0xFFFF || h->ExtraField.size() > 0xFFFF || h->FileComment.size() > 0xFFFF)
      throw EZipException(zipFormat(zipmsg::kTooLarge, shown));
    // Versions below 20 are raised to 20 in both headers.
    h->MadeByVersion = std::max<std::uint16_t>(h->MadeByVersion, 20);
    h->RequiredVersion = std::max<std::uint16_t>(h->RequiredVersion, 20);
    // Length fields are set from the actual strings, so callers need not keep them in step.
    h->FileNameLength = static_cast<std::uint16_t>(h->FileName.size());
    h->ExtraFieldLength = static_cast<std::uint16_t>(h->ExtraField.size());
    h->FileCommentLength = static_cast<std::uint16_t>(h->FileComment.size());
  }
  FStream->Seek(FEndFileData);
  // The local header is 30 fixed bytes plus name and extra field.
  FStream->BeginRecord(30 + local.FileName.size() + local.ExtraField.size());
  std::uint64_t headerPos = FStream->Position();
  ZipDiskPos at = locate(headerPos);
  if (at.offset >= kMax32 || at.disk >= 0xFFFF) throw EZipException(zipFormat(zipmsg::kTooLarge, shown));
  // The central header records where this local header starts, as disk and offset relative to the
  // archive.
  central.LocalHeaderOffset = static_cast<std::uint32_t>(at.offset);
  central.DiskNumberStart = static_cast<std::uint16_t>(at.disk);
  std::string rec;
  put32(rec, kLocalSig);
  rec += localHeaderBytes(local);
  rec += local.FileName;
  rec += local.ExtraField;
  // Add rewrites the fixed part once the data is written; writeCompressedEntry passes headers
  // already holding the final CRC and sizes.
  FStream->Write(rec.data(), rec.size());
  return headerPos;
}

// ---------------------------------------------------------------------------------------
// Writing

void TZipFile::Add(const std::string& fileName, const std::string& archiveFileName, TZipCompression compression,
                   const TZipUtilTotalPercentDone& aProgress) {
  requireWrite();
  ZipLookupHandler(compression);
  ZipFileStream data(fileName, ZipFileStream::Mode::Read);
  struct stat st;
  if (::fstat(data.fd(), &st) != 0) throwErrno("Cannot read file", fileName);
  // An empty archive name uses the file's own name without its folders.
  std::string name = archiveFileName.empty() ? fs::path(fileName).filename().string() : archiveFileName;
  Add(data, headerForFile(name, compression, st.st_mtime), aProgress);
}

void TZipFile::AddBytes(std::string_view data, const std::string& archiveFileName, TZipCompression compression) {
  ZipViewStream s(data);
  Add(s, archiveFileName, compression);
}

void TZipFile::Add(ZipStream& data, const std::string& archiveFileName, TZipCompression compression) {
  requireWrite();
  ZipLookupHandler(compression);
  // Bytes and streams take the current time as their modification time.
  Add(data, headerForFile(archiveFileName, compression, static_cast<std::int64_t>(std::time(nullptr))));
}

void TZipFile::Add(ZipStream& data, TZipHeader localHeader, const TZipUtilTotalPercentDone& aProgress,
                   const TZipHeader* centralHeader) {
  requireWrite();
  ZipHandler handler = ZipLookupHandler(localHeader.CompressionMethod);
  // The central header starts as a copy of the local one unless one is given; beginEntry fills in
  // both.
  TZipHeader central = centralHeader ? *centralHeader : localHeader;
  std::uint64_t start = data.Position();
  std::uint64_t size = data.Size();
  // Only the bytes from the stream's current position to its end are stored: a stream at 10 of 100
  // stores 90.
  std::uint64_t count = size > start ? size - start : 0;
  std::uint64_t headerPos = beginEntry(localHeader, central, count);
  std::uint64_t dataStart = FStream->Position();

  report(aProgress, 0);
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  {
    // The compressor writes straight into the archive after the local header; leaving this block
    // destroys it before the end position is read.
    auto out = handler.compressor(*FStream, *this, localHeader);
    std::unique_ptr<char[]> buf(new char[kPiece]);
    std::uint64_t done = 0;
    while (done < count) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, count - done));
      std::size_t got = data.Read(buf.get(), want);
      if (got == 0) throw EZipException(zipmsg::kStreamRead);  // the source shrank meanwhile
      crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(buf.get()), got));
      out->Write(buf.get(), got);
      done += got;
      report(aProgress, percent(done, count));
    }
    out->Finish();
  }
  std::uint64_t end = FStream->Position();
  // The compressed size is whatever the compressor wrote between the header and the current
  // position.
  std::uint64_t compressed = end - dataStart;
  if (compressed >= kMax32)
    throw EZipException(zipFormat(zipmsg::kTooLarge, decodeText(central.FileName, central.Flag)));
  localHeader.CRC32 = central.CRC32 = crc;
  localHeader.CompressedSize = central.CompressedSize = static_cast<std::uint32_t>(compressed);
  localHeader.UncompressedSize = central.UncompressedSize = static_cast<std::uint32_t>(count);
  std::string fixed = localHeaderBytes(localHeader);
  // headerPos + 4 skips the signature; the 26 fixed bytes are overwritten in place, and name and
  // extra field keep their length.
  FStream->Seek(headerPos + 4);
  FStream->Write(fixed.data(), fixed.size());
  // The next entry or the directory goes after this data.
  FEndFileData = end;
  FStream->Seek(end);
  FFiles.push_back(std::move(central));
  report(aProgress, 100);
}

// Writes an entry a worker has already compressed; its headers hold the final CRC and sizes, so no
// rewrite follows.
void TZipFile::writeCompressedEntry(TZipHeader local, TZipHeader central, const std::string& compressed) {
  if (compressed.size() >= kMax32)
    throw EZipException(zipFormat(zipmsg::kTooLarge, decodeText(central.FileName, central.Flag)));
  beginEntry(local, central, local.UncompressedSize);
  FStream->Write(compressed.data(), compressed.size());
  FEndFileData = FStream->Position();
  FFiles.push_back(std::move(central));
}

struct TZipFile::Prepared {
  std::string path;
  TZipHeader header;
  std::uint64_t size = 0;
};

void TZipFile::AddFiles(const std::vector<FileToAdd>& files, TZipCompression compression,
                        const TZipUtilTotalPercentDone& aProgress, bool overallProgress) {
  requireWrite();
  ZipHandler handler = ZipLookupHandler(compression);
  // The limit counts the entries already in the archive as well.
  if (FFiles.size() + files.size() > kMaxEntries) throw EZipException(zipmsg::kTooMany);

  // Everything that can be refused is refused before the first byte is written.
  std::vector<Prepared> items;
  items.reserve(files.size());
  std::uint64_t total = 0;
  for (const auto& f : files) {
    struct stat st;
    if (::stat(f.fileName.c_str(), &st) != 0) throwErrno("Cannot open file", f.fileName);
    std::string name = f.archiveFileName.empty() ? fs::path(f.fileName).filename().string() : f.archiveFileName;
    // A file of 0xFFFFFFFF bytes or more is refused here, before any entry is written.
    if (static_cast<std::uint64_t>(st.st_size) >= kMax32) throw EZipException(zipFormat(zipmsg::kTooLarge, name));
    Prepared p;
    p.path = f.fileName;
    p.header = headerForFile(name, compression, st.st_mtime);
    p.size = static_cast<std::uint64_t>(st.st_size);
    total += p.size;
    items.push_back(std::move(p));
  }

  std::uint64_t doneBefore = 0;
  int lastOverall = -1;
  // Overall progress is reported only when the whole percentage changes; an empty set counts as
  // 100.
  auto overall = [&](std::uint64_t bytes) {
    int pct = total == 0 ? 100 : static_cast<int>(bytes * 100 / total);
    if (pct != lastOverall) {
      lastOverall = pct;
      aProgress(pct, 100);
    }
  };
  auto entryProgress = [&](std::size_t i) -> TZipUtilTotalPercentDone {
    if (!aProgress) return {};
    if (!overallProgress) return aProgress;
    std::uint64_t size = items[i].size;
    // Each entry's progress is mapped onto the total: 300 bytes done before a 100-byte file now at
    // 50 %, of 1000 bytes in all, gives 350 and reports 35.
    return [&, size](int value, int) { overall(doneBefore + size * static_cast<std::uint64_t>(value) / 100); };
  };
  auto addDirect = [&](std::size_t i) {
    ZipFileStream data(items[i].path, ZipFileStream::Mode::Read);
    Add(data, items[i].header, entryProgress(i));
  };

  const std::size_t n = items.size();
  // Never more threads than files.
  unsigned threads = std::min<std::size_t>(workerCount(), n);
  // One thread or one file: entries are added in turn, without buffering.
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) {
      addDirect(i);
      doneBefore += items[i].size;
    }
    if (overallProgress && aProgress) overall(total);
    return;
  }

  // Workers deflate files ahead into memory while the calling thread writes the entries in
  // order. A worker takes, among the files just ahead of the writer (at most `budget` source
  // bytes and kLookahead files), the largest big one nobody has taken, so a big file starts
  // early instead of holding up the line, else the first one nobody has taken. A file no worker has taken when the
  // writer reaches it (one larger than the budget, say) is deflated by the writer straight into the archive. Memory
  // stays bounded by the budget and the bytes are those of adding the files one by one.
  struct Slot {
    // Pending: nobody has it. Worker: being compressed. Done: data or error waiting. Writer:
    // streamed by the writer or already written.
    enum State { Pending, Worker, Writer, Done } state = Pending;
    std::string data;
    TZipHeader header;
    std::exception_ptr error;
  };
  constexpr std::size_t kLookahead = 512;
  // Files of 4 MiB or more count as big.
  constexpr std::uint64_t kBigFile = 4u << 20;
  std::vector<Slot> slots(n);
  std::mutex m;
  std::condition_variable cv;
  std::size_t writerAt = 0;
  bool stop = false;
  // 32 MiB of source bytes per thread may lie ahead of the writer.
  const std::uint64_t budget = 32ull * 1024 * 1024 * threads;

  // Under the lock: the entry a worker should take next, or n.
  auto pick = [&]() -> std::size_t {
    std::uint64_t window = 0;
    std::size_t first = n, big = n;
    for (std::size_t j = writerAt; j < n && j < writerAt + kLookahead; ++j) {
      if (slots[j].state == Slot::Writer) continue;  // streamed, holds no memory
      window += items[j].size;
      // The window counts taken and finished files as well as pending ones, so held memory stays
      // within the budget: with 64 MiB and files of 40 and 30 MiB ahead, only the first is in
      // reach.
      if (window > budget) break;
      if (slots[j].state != Slot::Pending) continue;
      if (first == n) first = j;
      // Among reachable pending files the largest of at least kBigFile wins, the earlier one on a
      // tie.
      if (items[j].size >= kBigFile && (big == n || items[j].size > items[big].size)) big = j;
    }
    return big < n ? big : first;
  };

  auto worker = [&]() {
    std::unique_ptr<char[]> buf;  // allocated inside the try: nothing may escape a worker
    for (;;) {
      std::size_t j = n;
      {
        std::unique_lock<std::mutex> lk(m);
        // A worker wakes to stop, when the writer is past the last file, or when pick finds work;
        // the predicate sets j under the lock.
        cv.wait(lk, [&] { return stop || writerAt >= n || (j = pick()) < n; });
        if (stop || writerAt >= n) return;
        // Marked under the lock, so neither another worker nor the writer takes it.
        slots[j].state = Slot::Worker;
      }
      Slot result;
      try {
        if (!buf) buf.reset(new char[kPiece]);
        ZipFileStream in(items[j].path, ZipFileStream::Mode::Read);
        std::uint64_t count = in.Size();
        if (count >= kMax32) throw EZipException(zipFormat(zipmsg::kTooLarge, items[j].path));
        ZipMemoryStream mem;
        // Room for the data and a little more, since deflate can enlarge incompressible data
        // slightly.
        mem.bytes().reserve(static_cast<std::size_t>(count + count / 64 + 64));
        TZipHeader h = items[j].header;
        std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
        // The compressor writes into memory with the header the direct path would use, so the
        // bytes match adding the file alone.
        auto out = handler.compressor(mem, *this, h);
        std::uint64_t done = 0;
        while (done < count) {
          std::size_t got = in.Read(buf.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, count - done)));
          if (got == 0) throw EZipException(zipmsg::kStreamRead);
          crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(buf.get()), got));
          out->Write(buf.get(), got);
          done += got;
        }
        out->Finish();
        out.reset();
        h.CRC32 = crc;
        h.UncompressedSize = static_cast<std::uint32_t>(count);
        // Clamped for the field; writeCompressedEntry refuses data of 0xFFFFFFFF bytes or more.
        h.CompressedSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(mem.bytes().size(), kMax32));
        result.header = std::move(h);
        result.data = std::move(mem.bytes());
      } catch (...) {
        // The failure is kept in the slot and rethrown by the writer when it reaches that file, so
        // the files before it are still written in order.
        result.error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lk(m);
        result.state = Slot::Done;
        slots[j] = std::move(result);
      }
      // Wakes the writer waiting on this slot and workers whose window may have changed.
      cv.notify_all();
    }
  };

  std::vector<std::thread> pool;
  struct Joiner {
    std::vector<std::thread>& pool;
    std::mutex& m;
    std::condition_variable& cv;
    bool& stop;
    // On every way out, an exception from the writer included, the workers are told to stop and
    // joined before the locals they use go away.
    ~Joiner() {
      {
        std::lock_guard<std::mutex> lk(m);
        stop = true;
      }
      cv.notify_all();
      for (auto& t : pool) t.join();
    }
  } joiner{pool, m, cv, stop};
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);

  for (std::size_t i = 0; i < n; ++i) {
    std::unique_lock<std::mutex> lk(m);
    // Moving writerAt moves the workers' window forward.
    writerAt = i;
    // A file no worker has taken is streamed by the writer itself; marking it Writer keeps it out
    // of the window's byte count.
    if (slots[i].state == Slot::Pending) {
      slots[i].state = Slot::Writer;
      lk.unlock();
      cv.notify_all();
      addDirect(i);
    } else {
      cv.notify_all();  // the window moved on
      // Taken by a worker: wait for its result.
      cv.wait(lk, [&] { return slots[i].state == Slot::Done; });
      Slot s = std::move(slots[i]);
      slots[i].state = Slot::Writer;  // written: holds no memory any more
      lk.unlock();
      // A worker's error surfaces here, in file order.
      if (s.error) std::rethrow_exception(s.error);
      auto progress = entryProgress(i);
      report(progress, 0);
      TZipHeader central = s.header;
      // The worker's header carries the CRC and sizes and serves as local and central header
      // alike.
      writeCompressedEntry(std::move(s.header), std::move(central), s.data);
      report(progress, 100);
    }
    doneBefore += items[i].size;
  }
  {
    std::lock_guard<std::mutex> lk(m);
    // Setting writerAt to n releases any worker still waiting.
    writerAt = n;
  }
  cv.notify_all();
  if (overallProgress && aProgress) overall(total);
}

// ---------------------------------------------------------------------------------------
// Reading

std::unique_ptr<ZipStream> TZipFile::Read(int index, TZipHeader& localHeader) {
  requireRead();
  if (index < 0 || static_cast<std::size_t>(index) >= FFiles.size()) throw EZipException(zipmsg::kNotFound);
  const TZipHeader& h = FFiles[static_cast<std::size_t>(index)];
  // Encrypted entries and ZIP64 sizes are beyond this unit.
  if ((h.Flag & 0x0001) || h.CompressedSize == kMax32 || h.UncompressedSize == kMax32 || h.LocalHeaderOffset == kMax32)
    throw EZipException(zipmsg::kReadError);
  // The handler is looked up before the overlap and size checks.
  ZipHandler handler = ZipLookupHandler(h.CompressionMethod);
  const std::size_t at = static_cast<std::size_t>(index);
  // Entries marked by findSharedData are refused before any data is read.
  if (at < FSharedData.size() && FSharedData[at])
    throw EZipException(zipFormat(zipmsg::kSharedData, decodeText(h.FileName, h.Flag)));
  // Deflate yields at most 258 bytes from two bits; stored data is its own size.
  const std::uint64_t most = h.CompressionMethod == 0 ? std::uint64_t(h.CompressedSize)
                                                      : std::uint64_t(h.CompressedSize) * 1032 + 1024;
  // Only stored (0) and deflate (8) entries are checked: a deflate entry of 10 compressed bytes
  // may declare at most 10 x 1032 + 1024 = 11344.
  if ((h.CompressionMethod == 0 || h.CompressionMethod == 8) && h.UncompressedSize > most)
    throw EZipException(zipFormat(zipmsg::kSizeBeyondData, decodeText(h.FileName, h.Flag)));
  // The local header is read only for its name and extra field length; sizes and CRC come from the
  // central directory.
  FStream->Seek(logical(h.DiskNumberStart, h.LocalHeaderOffset));
  unsigned char sig[4];
  if (FStream->Read(sig, 4) != 4 || get32(sig) != kLocalSig) throw EZipException(zipmsg::kLocalSignature);
  unsigned char fixed[26];
  FStream->ReadExact(fixed, sizeof fixed);
  localHeader = TZipHeader{};
  parseLocal(fixed, localHeader);
  localHeader.FileName.resize(localHeader.FileNameLength);
  localHeader.ExtraField.resize(localHeader.ExtraFieldLength);
  FStream->ReadExact(localHeader.FileName.data(), localHeader.FileName.size());
  FStream->ReadExact(localHeader.ExtraField.data(), localHeader.ExtraField.size());
  // The compressed data must fit in the stream after the local header.
  if (FStream->Position() + h.CompressedSize > FStream->Size()) throw EZipException(zipmsg::kReadError);
  // The central directory holds the sizes even when the local header defers them to a data descriptor.
  auto inner = handler.decompressor(*FStream, *this, h);
  // EntryReader stops at the central size and checks the CRC at the end.
  return std::make_unique<EntryReader>(std::move(inner), h.UncompressedSize, h.CRC32, decodeText(h.FileName, h.Flag));
}

std::unique_ptr<ZipStream> TZipFile::Read(const std::string& fileName, TZipHeader& localHeader) {
  requireRead();
  // An unknown name gives -1, which Read's index check turns into not found.
  return Read(IndexOf(fileName), localHeader);
}

std::string TZipFile::Read(int index) {
  TZipHeader local;
  auto in = Read(index, local);
  std::string out;
  // At most 64 MiB is reserved up front, whatever the entry declares; the string grows if more
  // comes.
  out.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(FFiles[static_cast<std::size_t>(index)].UncompressedSize, 64u << 20)));
  std::unique_ptr<char[]> buf(new char[kPiece]);
  for (;;) {
    // EntryReader returns 0 only once its size and CRC checks have passed; a failed check throws.
    std::size_t got = in->Read(buf.get(), kPiece);
    if (got == 0) break;
    out.append(buf.get(), got);
  }
  return out;
}

std::string TZipFile::Read(const std::string& fileName) {
  requireRead();
  return Read(IndexOf(fileName));
}

void TZipFile::Extract(int index, const std::string& path, const TZipUtilTotalPercentDone& aProgress,
                       bool createSubdirs) {
  requireRead();
  if (index < 0 || static_cast<std::size_t>(index) >= FFiles.size()) throw EZipException(zipmsg::kNotFound);
  const TZipHeader& h = FFiles[static_cast<std::size_t>(index)];
  const std::string shown = decodeText(h.FileName, h.Flag);
  // The name is checked and split into parts before anything is created.
  ZipSafeName safe = ZipCheckEntryName(shown);
  if (safe.folder) {
    // A folder entry: made with subfolders, else nothing to write.
    if (createSubdirs) TargetFolder made(path, safe.parts, safe.parts.size(), shown);
    return;
  }
  // Without subfolders the file goes straight into path under its last part.
  TargetFolder folder(path, safe.parts, createSubdirs ? safe.parts.size() - 1 : 0, shown);

  TZipHeader local;
  auto in = Read(index, local);
  std::uint64_t size = h.UncompressedSize;
  std::int64_t mtime = UnixTimeFromDos(h.ModifiedDateTime);
  report(aProgress, 0);
  // Written under a temporary name in the target folder; the target name appears only at commit.
  PendingFile out(folder, safe.parts.back());
  std::unique_ptr<char[]> buf(new char[kPiece]);
  std::uint64_t done = 0;
  for (;;) {
    std::size_t got = in->Read(buf.get(), kPiece);
    if (got == 0) break;
    out.write(buf.get(), got);
    done += got;
    // Progress stays below 100 while writing; 100 comes only after the commit.
    if (done < size) report(aProgress, percent(done, size));
  }
  // If reading threw, out's destructor has already removed the temporary file.
  out.commit(mtime);
  report(aProgress, 100);
}

void TZipFile::Extract(const std::string& fileName, const std::string& path, bool createSubdirs) {
  requireRead();
  Extract(IndexOf(fileName), path, {}, createSubdirs);
}

void TZipFile::ExtractAll(const std::string& path, const TZipUtilTotalPercentDone& aProgress) {
  requireRead();
  // Entries are extracted in directory order with subfolders; the first failure stops the rest and
  // leaves earlier files in place.
  for (std::size_t i = 0; i < FFiles.size(); ++i) Extract(static_cast<int>(i), path, aProgress, true);
}

// ---------------------------------------------------------------------------------------
// The list

int TZipFile::IndexOf(const std::string& fileName) const {
  // Decoded names are compared exactly, case included; with duplicates the first one wins.
  for (std::size_t i = 0; i < FFiles.size(); ++i)
    if (decodeText(FFiles[i].FileName, FFiles[i].Flag) == fileName) return static_cast<int>(i);
  return -1;
}

int TZipFile::FileCount() const {
  requireOpen();
  return static_cast<int>(FFiles.size());
}

std::vector<std::string> TZipFile::FileNames() const {
  requireOpen();
  std::vector<std::string> out;
  out.reserve(FFiles.size());
  for (const auto& h : FFiles) out.push_back(decodeText(h.FileName, h.Flag));
  return out;
}

std::vector<TZipHeader> TZipFile::FileInfos() const {
  requireOpen();
  return FFiles;
}

TZipHeader TZipFile::FileInfo(int index) const {
  requireOpen();
  if (index < 0 || static_cast<std::size_t>(index) >= FFiles.size()) throw EZipException(zipmsg::kNotFound);
  return FFiles[static_cast<std::size_t>(index)];
}

std::string TZipFile::FileName(int index) const {
  TZipHeader h = FileInfo(index);
  return decodeText(h.FileName, h.Flag);
}

std::string TZipFile::FileComment(int index) const {
  TZipHeader h = FileInfo(index);
  return decodeText(h.FileComment, h.Flag);
}

void TZipFile::SetFileComment(int index, const std::string& comment) {
  requireWrite();
  if (index < 0 || static_cast<std::size_t>(index) >= FFiles.size()) throw EZipException(zipmsg::kNotFound);
  TZipHeader& h = FFiles[static_cast<std::size_t>(index)];
  std::string bytes;
  // The comment is encoded like the entry's name: UTF-8 with the flag, else ANSI or code page 437.
  if (h.Flag & kZipFlagUtf8) {
    bytes = comment;
  } else if (FAnsiNames) {
    bytes = common::utf8ToAnsi(comment);
  } else if (!ZipUtf8ToCp437(comment, bytes)) {
    bytes.clear();
    // What code page 437 cannot hold becomes "?" byte by byte, so one multi-byte character turns
    // into several.
    for (char c : comment) bytes += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
  }
  if (bytes.size() > 0xFFFF) {
    std::size_t cut = 0xFFFF;
    // Do not end inside a UTF-8 sequence.
    if (h.Flag & kZipFlagUtf8)
      while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    // Cut at 65535 bytes, or earlier to a character start for UTF-8.
    bytes.resize(cut);
  }
  h.FileComment = std::move(bytes);
  h.FileCommentLength = static_cast<std::uint16_t>(h.FileComment.size());
}

void TZipFile::SetUTF8Support(bool value) {
  if (value == FUTF8Support) return;
  requireWrite();
  // A change is allowed only while the archive has no entries, so all names in an archive are
  // encoded one way.
  if (!FFiles.empty()) throw EZipException(zipmsg::kMustBeEmpty);
  FUTF8Support = value;
}

// Cut to 65535 bytes, the end record's limit; the bytes are stored as given.
void TZipFile::SetComment(const std::string& bytes) { FComment = bytes.substr(0, 0xFFFF); }

}  // namespace quenby
