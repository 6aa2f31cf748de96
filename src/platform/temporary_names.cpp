#include "platform/temporary_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>

#include "common/md5.h"
#include "common/random.h"
#include "common/write_all.h"
#include "platform/file_system.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingFolderStart = ".quenby-";
constexpr size_t kStagingHashDigits = 12;
constexpr size_t kLongestKeptName = 200;

std::string randomTag() {
  unsigned char bytes[4];
  common::secureRandomBytes(bytes, sizeof bytes);
  static const char* hex = "0123456789ABCDEF";
  std::string tag;
  for (unsigned char b : bytes) {
    tag += hex[b >> 4];
    tag += hex[b & 15];
  }
  return tag;
}

// At most 200 bytes of a UTF-8 name, cut between characters.
std::string shortened(std::string name) {
  if (name.size() <= kLongestKeptName) return name;
  size_t cut = kLongestKeptName;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

bool allOf(std::string_view s, bool (*accept)(char)) {
  for (char c : s)
    if (!accept(c)) return false;
  return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpperHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// randomTag's form.
bool isTag(std::string_view tag) { return tag.size() == 8 && allOf(tag, isUpperHex); }

// ".<name>.<tag><ending>": the name between the leading dot and the last dot before the
// ending. Empty when the text has not that form.
std::string_view hiddenStem(std::string_view name, std::string_view ending, std::string_view& tag) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(ending)) return {};
  std::string_view rest = name.substr(1, name.size() - 1 - ending.size());
  size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  tag = rest.substr(dot + 1);
  return rest.substr(0, dot);
}

// The forms of our names; which folder holds which is leftoverKindIn's.
enum class Form { None, Temporary, ZipPart, Seal, Aside, Staged, Replaced };

bool endsWithPdf(std::string_view stem) {
  if (stem.size() <= 4) return false;
  std::string_view end = stem.substr(stem.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'd' && (end[3] | 0x20) == 'f';
}

// The sealer's ".<name>.seal-XXXXXX" for a PDF: the name ends in ".pdf", or was cut to its
// first 200 bytes (197 at the least, cut between characters), which took the ending away.
bool isSealName(std::string_view name) {
  constexpr std::string_view kSeal = ".seal-";
  if (name.size() < 1 + kSeal.size() + 6 || name.front() != '.') return false;
  std::string_view letters = name.substr(name.size() - 6);
  std::string_view stem = name.substr(1, name.size() - 1 - kSeal.size() - 6);
  if (!name.substr(name.size() - 6 - kSeal.size()).starts_with(kSeal) || !allOf(letters, isAlnum)) return false;
  return endsWithPdf(stem) || (stem.size() >= kLongestKeptName - 3 && stem.size() <= kLongestKeptName);
}

// ".quenby-<12 hex>-<8 hex><ending>"
bool isStagingFolderName(std::string_view name, std::string_view ending) {
  if (!name.starts_with(kStagingFolderStart) || !name.ends_with(ending)) return false;
  std::string_view middle = name.substr(kStagingFolderStart.size());
  middle.remove_suffix(ending.size());
  return middle.size() == kStagingHashDigits + 1 + 8 && allOf(middle.substr(0, kStagingHashDigits), isLowerHex) &&
         middle[kStagingHashDigits] == '-' && allOf(middle.substr(kStagingHashDigits + 1), isUpperHex);
}

Form formOfName(std::string_view name) {
  if (isStagingFolderName(name, ".part")) return Form::Staged;
  if (isStagingFolderName(name, ".old")) return Form::Replaced;
  std::string_view tag;
  if (!hiddenStem(name, ".old", tag).empty() && isTag(tag)) return Form::Aside;
  if (!hiddenStem(name, ".tmp", tag).empty() && isTag(tag)) return Form::Temporary;
  if (!hiddenStem(name, ".part", tag).empty()) {
    size_t dash = tag.find('-');
    if (dash != std::string_view::npos && dash > 0 && dash + 1 < tag.size() && allOf(tag.substr(0, dash), isDigit) &&
        allOf(tag.substr(dash + 1), isDigit))
      return Form::ZipPart;
  }
  if (isSealName(name)) return Form::Seal;
  return Form::None;
}

// The original name of an aside file: ".<name>.<tag>.old" -> "<name>".
std::string asideOriginal(std::string_view name) {
  std::string_view tag;
  return std::string(hiddenStem(name, ".old", tag));
}

// The only files the program sets aside (the hosted upload's deviation tables).
bool isSetAsideByUs(std::string_view original) {
  return original == "techDeviation.pdf" || original == "bidDeviation.pdf";
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Whether a writer holds the entry. Exclusive first; a file system that refuses an exclusive
// lock on a descriptor opened for reading (NFS) still shows a writer's exclusive lock to a
// shared one, but not a shared one: that it cannot tell.
enum class Use { Free, Busy, Unknown };
Use lockToRemove(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Use::Free;
  if (errno == EWOULDBLOCK) return Use::Busy;
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return Use::Unknown;
  return errno == EWOULDBLOCK ? Use::Busy : Use::Unknown;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name still names the entry held open.
bool stillThere(const fs::path& path, int fd) {
  struct stat held, there;
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && sameFile(held, there);
}

bool olderThanQuietPeriod(const struct stat& st, std::time_t now) {
  // A time ahead of the clock (another machine's, on a share) is taken as young.
  return st.st_mtime <= now - std::chrono::duration_cast<std::chrono::seconds>(kLeftoverQuietPeriod).count();
}

// The folder and everything in it (links not followed) older than the quiet period.
bool treeIsQuiet(const fs::path& folder, const struct stat& top, std::time_t now) {
  if (!olderThanQuietPeriod(top, now)) return false;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !olderThanQuietPeriod(st, now)) return false;
  }
  return !ec;
}

std::string failureText(const std::string& what, const fs::path& p, int err) {
  return what + " " + p.string() + ": " + std::strerror(err);
}

// A marker names its successor by the token of the successor's list ("list <token>"), or, as an
// earlier build wrote it and for a successor without a token, by its inode.
constexpr std::string_view kMarkerTokenStart = "list ";
constexpr size_t kTokenDigits = 16;

bool isToken(std::string_view token) { return token.size() == kTokenDigits && allOf(token, isUpperHex); }

// What a marker says: the subfolder's name and its successor's token or inode.
struct Marker {
  std::string name;
  std::string successorToken;  // empty: by the inode
  ino_t successor = 0;
};

std::optional<Marker> readMarker(int fd, std::string_view prefix) {
  char buf[512];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  std::string_view text(buf, static_cast<size_t>(n));
  size_t line = text.find('\n');
  if (line == std::string_view::npos) return std::nullopt;
  Marker m;
  const std::string_view first = text.substr(0, line);
  if (first.starts_with(kMarkerTokenStart)) {
    m.successorToken = std::string(first.substr(kMarkerTokenStart.size()));
    if (!isToken(m.successorToken)) return std::nullopt;
  } else {
    auto [end, ec] = std::from_chars(text.data(), text.data() + line, m.successor);
    if (ec != std::errc() || end != text.data() + line) return std::nullopt;
  }
  m.name = std::string(text.substr(line + 1));
  // One plain entry of the folder, and the one whose digest the aside's name carries.
  if (m.name.empty() || m.name == "." || m.name == ".." || m.name.size() > 255 ||
      m.name.find_first_of(std::string_view("/\0", 2)) != std::string::npos || stagingFolderPrefix(m.name) != prefix)
    return std::nullopt;
  return m;
}

}  // namespace

fs::path temporaryBeside(const fs::path& target) {
  return target.parent_path() / ("." + shortened(target.filename().string()) + "." + randomTag() + ".tmp");
}

std::string zipPartName(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  // Room for the suffix within a file name's 255 bytes.
  std::string base(name.substr(0, 200));
  return "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

fs::path asideWhileReplaced(const fs::path& target) {
  return target.parent_path() / ("." + shortened(target.filename().string()) + "." + randomTag() + ".old");
}

std::string stagingFolderPrefix(std::string_view entryName) {
  return std::string(kStagingFolderStart) +
         common::Md5DigestToHex(common::Md5OfAnsiString(entryName)).substr(0, kStagingHashDigits) + "-";
}

std::string stagingFolderName(std::string_view entryName, bool replaced) {
  return stagingFolderPrefix(entryName) + randomTag() + (replaced ? ".old" : ".part");
}

// ---- the writers' locks ----

WriterLock::~WriterLock() { release(); }

WriterLock::WriterLock(WriterLock&& other) noexcept : fd_(other.fd_), marker_(std::move(other.marker_)) {
  other.fd_ = -1;
  other.marker_.clear();
}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    marker_ = std::move(other.marker_);
    other.fd_ = -1;
    other.marker_.clear();
  }
  return *this;
}

void WriterLock::release() {
  if (fd_ < 0) return;
  // Closed before it is removed: a file unlinked while open stays as a hidden entry on some
  // file systems until it is closed.
  struct stat held {};
  const bool known = !marker_.empty() && ::fstat(fd_, &held) == 0;
  ::close(fd_);
  fd_ = -1;
  struct stat there;
  if (known && ::lstat(marker_.c_str(), &there) == 0 && sameFile(held, there)) ::unlink(marker_.c_str());
  marker_.clear();
}

void WriterLock::letGo() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  marker_.clear();
}

void lockWhileWritten(int fd) {
  if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
}

namespace {

// Exclusive where the file system allows it on this descriptor, else shared.
void lockHeld(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != EWOULDBLOCK) ::flock(fd, LOCK_SH | LOCK_NB);
}

}  // namespace

WriterLock lockWhileStaged(const fs::path& folder) {
  WriterLock lock;
  lock.fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lock.fd_ >= 0) lockHeld(lock.fd_);
  return lock;
}

WriterLock lockWhileSetAside(const fs::path& entry) {
  WriterLock lock;
  lock.fd_ = ::open(entry.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lock.fd_ < 0) lock.fd_ = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lock.fd_ >= 0) lockHeld(lock.fd_);
  return lock;
}

namespace {

// The marker of `subfolderName` at `marker`, opened (not followed) and read: a regular file of
// one link and a few bytes. Gives its descriptor, or an empty one.
Fd openOwnMarker(const fs::path& marker, std::string_view subfolderName) {
  struct stat listed, st;
  if (::lstat(marker.c_str(), &listed) != 0 || !S_ISREG(listed.st_mode) || listed.st_nlink != 1 ||
      listed.st_size <= 0 || listed.st_size >= 512)
    return Fd();
  Fd fd(::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !sameFile(st, listed) || !S_ISREG(st.st_mode) || st.st_nlink != 1)
    return Fd();
  const auto said = readMarker(fd.get(), stagingFolderPrefix(subfolderName));
  if (!said || said->name != subfolderName) return Fd();
  return fd;
}

}  // namespace

bool holdsSetAsideMarker(const fs::path& folder, std::string_view subfolderName) {
  return static_cast<bool>(openOwnMarker(folder / std::string(kSetAsideSubfolderMarker), subfolderName));
}

int removeSetAsideMarkerLast(const fs::path& aside, const struct stat* checked) {
  const OpenFolder folder(aside);
  if (!folder.isOpen()) return removeTree(aside, checked);
  struct stat opened;
  if (checked && (::fstat(folder.fd(), &opened) != 0 || !sameFile(opened, *checked))) return ESTALE;
  const std::string marker(kSetAsideSubfolderMarker);
  int first = 0;
  const auto entries = folder.entries();
  if (!entries) return errno ? errno : EIO;
  for (const std::string& entry : *entries)
    if (entry != marker)
      if (const int err = folder.remove(entry); err && err != ENOENT && !first) first = err;
  // A file left keeps the marker with it, for the next start.
  if (first) return first;
  if (const int err = folder.removeFile(marker); err && err != ENOENT) return err;
  return removeTree(aside, checked);
}

void WriterLock::markerMovedTo(const fs::path& folder) {
  if (fd_ >= 0 && !marker_.empty()) marker_ = folder / std::string(kSetAsideSubfolderMarker);
}

WriterLock markSubfolderSetAside(const fs::path& subfolder, const fs::path& successor) {
  WriterLock lock;
  struct stat folder, next;
  if (::lstat(subfolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || ::lstat(successor.c_str(), &next) != 0)
    return lock;
  const fs::path marker = subfolder / std::string(kSetAsideSubfolderMarker);
  const std::string name = subfolder.filename().string();
  // A marker a killed run left there, which no commit holds, gives way; anything else by that
  // name is the supplier's and is neither opened for writing nor replaced.
  if (Fd stray = openOwnMarker(marker, name)) {
    if (lockToRemove(stray.get()) != Use::Free || !stillThere(marker, stray.get())) return lock;
    stray = Fd();
    ::unlink(marker.c_str());
  }
  const std::optional<std::string> token = exportListToken(successor);
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return lock;
  lock.fd_ = fd;
  lock.marker_ = marker;
  lockHeld(fd);
  const std::string text = (token ? std::string(kMarkerTokenStart) + *token : std::to_string(next.st_ino)) + "\n" +
                           name;
  if (!common::writeAll(fd, text.data(), text.size())) lock.release();
  return lock;
}

std::string newExportListToken() { return randomTag() + randomTag(); }

std::optional<std::string> exportListToken(const fs::path& folder) {
  const fs::path list = folder / std::string(kExportListFile);
  Fd fd(::open(list.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kLargestExportList)
    return std::nullopt;
  // The header and the second line: the subfolder's name in hex (at most 2 * 255 digits), a
  // blank and the token.
  char buf[1024];
  const ssize_t n = ::pread(fd.get(), buf, sizeof buf, 0);
  if (n <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<size_t>(n));
  if (!text.starts_with(kExportListHeader) || text.substr(kExportListHeader.size()).substr(0, 1) != "\n")
    return std::nullopt;
  text.remove_prefix(kExportListHeader.size() + 1);
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view second = text.substr(0, end);
  const size_t blank = second.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view token = second.substr(blank + 1);
  if (!isToken(token)) return std::nullopt;
  return std::string(token);
}

// ---- recognising ----

LeftoverKind leftoverKindOfName(std::string_view name) {
  switch (formOfName(name)) {
    case Form::None: return LeftoverKind::None;
    case Form::Temporary:
    case Form::ZipPart: return LeftoverKind::TemporaryFile;
    case Form::Seal: return LeftoverKind::SealerFile;
    case Form::Aside: return LeftoverKind::AsideFile;
    case Form::Staged: return LeftoverKind::StagedFolder;
    case Form::Replaced: return LeftoverKind::ReplacedEntry;
  }
  return LeftoverKind::None;
}

LeftoverKind leftoverKindIn(LeftoverFolder folder, std::string_view name) {
  const Form form = formOfName(name);
  switch (folder) {
    case LeftoverFolder::Program:
    case LeftoverFolder::Data:
    case LeftoverFolder::ProjectListBackup:
      return form == Form::Temporary ? LeftoverKind::TemporaryFile : LeftoverKind::None;
    case LeftoverFolder::Bid:
      if (form == Form::Temporary) return LeftoverKind::TemporaryFile;
      if (form == Form::Seal) return LeftoverKind::SealerFile;
      if (form == Form::Aside && isSetAsideByUs(asideOriginal(name))) return LeftoverKind::AsideFile;
      // A document import stages its copy in such a folder until the list names it.
      if (form == Form::Staged) return LeftoverKind::StagedFolder;
      return LeftoverKind::None;
    case LeftoverFolder::Export:
      if (form == Form::Staged) return LeftoverKind::StagedFolder;
      if (form == Form::Replaced) return LeftoverKind::ReplacedEntry;
      return LeftoverKind::None;
  }
  return LeftoverKind::None;
}

// ---- the cleanup ----

namespace {

class Cleanup {
 public:
  Cleanup(const fs::path& folder, const LeftoverHooks& hooks) : folder_(folder), hooks_(hooks) {}

  LeftoverCleanup out;

  // An entry of the export folder that is no name of ours: a subfolder may hold a marker.
  void otherExportEntry(const fs::path& path, const std::string& name) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) strayMarker(path, name);
  }

  void entry(const fs::path& path, const std::string& name, LeftoverKind kind) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
    const bool file = S_ISREG(st.st_mode), folder = S_ISDIR(st.st_mode);
    switch (kind) {
      case LeftoverKind::None: return;
      case LeftoverKind::TemporaryFile:
      case LeftoverKind::SealerFile:
        if (file) temporaryFile(path, st);
        return;
      case LeftoverKind::AsideFile:
        if (file) asideFile(path, name, st);
        return;
      case LeftoverKind::StagedFolder:
        if (folder) stagedFolder(path, st);
        return;
      case LeftoverKind::ReplacedEntry:
        if (folder)
          replacedFolder(path, name, st);
        else if (file)
          replacedFile(path, name);
        return;
    }
  }

 private:
  // Opened without following a link, still the entry that was listed.
  Fd openListed(const fs::path& path, const struct stat& listed, int flags) {
    Fd fd(::open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !sameFile(st, listed)) return Fd();
    return fd;
  }

  // Locked, and old enough where that is asked or the lock cannot tell.
  bool mayTouch(const fs::path& path, int fd, bool quiet, bool alwaysAskQuiet) {
    const Use use = lockToRemove(fd);
    if (use == Use::Busy || ((alwaysAskQuiet || use == Use::Unknown) && !quiet)) {
      out.left.push_back(path);
      return false;
    }
    return true;
  }

  void removeFile(const fs::path& path) {
    if (::unlink(path.c_str()) == 0)
      out.removed.push_back(path);
    else
      out.failures.push_back(failureText("cannot remove", path, errno));
  }

  // Only the folder that was looked at; a link inside or swapped in is removed, never followed.
  void removeTree(const fs::path& path, const struct stat& listed) {
    if (int err = quenby::removeTree(path, &listed))
      out.failures.push_back(failureText("cannot remove", path, err));
    else
      out.removed.push_back(path);
  }

  void temporaryFile(const fs::path& path, const struct stat& st) {
    Fd fd = openListed(path, st, 0);
    if (!fd || !mayTouch(path, fd.get(), olderThanQuietPeriod(st, now_), true)) return;
    if (stillThere(path, fd.get())) removeFile(path);
  }

  void asideFile(const fs::path& path, const std::string& name, const struct stat& st) {
    Fd fd = openListed(path, st, 0);
    if (!fd || !mayTouch(path, fd.get(), olderThanQuietPeriod(st, now_), false) || !stillThere(path, fd.get())) return;
    const fs::path original = folder_ / asideOriginal(name);
    struct stat there;
    if (::lstat(original.c_str(), &there) == 0) {
      // Its replacement arrived.
      removeFile(path);
      return;
    }
    if (errno != ENOENT) return;
    putBack(path, original);
  }

  void stagedFolder(const fs::path& path, const struct stat& st) {
    Fd fd = openListed(path, st, O_DIRECTORY);
    if (!fd || !mayTouch(path, fd.get(), treeIsQuiet(path, st, now_), true) || !stillThere(path, fd.get())) return;
    if (hooks_.keepStaged && hooks_.keepStaged(path)) {
      out.left.push_back(path);
      return;
    }
    removeTree(path, st);
  }

  void replacedFolder(const fs::path& path, const std::string& name, const struct stat& st) {
    const fs::path markerPath = path / std::string(kSetAsideSubfolderMarker);
    struct stat markerStat;
    if (::lstat(markerPath.c_str(), &markerStat) != 0 || !S_ISREG(markerStat.st_mode)) {
      // Empty, it holds nothing to lose: a removal killed after the marker went, or an earlier
      // build's that removed it while its marker was open on a share. Otherwise nothing tells
      // its name nor whether what may stand there now is its successor.
      if (::rmdir(path.c_str()) == 0)
        out.removed.push_back(path);
      else
        out.left.push_back(path);
      return;
    }
    Fd marker = openListed(markerPath, markerStat, 0);
    if (!marker || !mayTouch(path, marker.get(), olderThanQuietPeriod(st, now_), false)) return;
    const auto said = readMarker(marker.get(), name.substr(0, kStagingFolderStart.size() + kStagingHashDigits + 1));
    if (!said) {
      out.left.push_back(path);
      return;
    }
    const fs::path subfolder = folder_ / said->name;
    struct stat there;
    if (::lstat(subfolder.c_str(), &there) == 0) {
      // Killed after its successor took the name: the aside is all that is left to do.
      // Anything else there keeps the aside, which may be the last export's only copy.
      const bool successor = S_ISDIR(there.st_mode) &&
                             (said->successorToken.empty() ? there.st_ino == said->successor
                                                           : exportListToken(subfolder) == said->successorToken);
      if (successor) {
        // Closed first: an open file in it would keep the folder from going on some file systems.
        marker = Fd();
        if (int err = removeSetAsideMarkerLast(path, &st))
          out.failures.push_back(failureText("cannot remove", path, err));
        else
          out.removed.push_back(path);
      } else {
        out.left.push_back(path);
      }
      return;
    }
    if (errno != ENOENT) return;
    if (!putBack(path, subfolder)) return;
    const fs::path movedMarker = subfolder / std::string(kSetAsideSubfolderMarker);
    struct stat held, moved;
    const bool known = ::fstat(marker.get(), &held) == 0;
    marker = Fd();
    if (known && ::lstat(movedMarker.c_str(), &moved) == 0 && sameFile(held, moved)) ::unlink(movedMarker.c_str());
  }

  // A marker left inside a subfolder that a kill kept from being set aside: it goes when it
  // names that very subfolder and no commit holds it.
  void strayMarker(const fs::path& subfolder, const std::string& name) {
    const fs::path markerPath = subfolder / std::string(kSetAsideSubfolderMarker);
    struct stat markerStat;
    if (::lstat(markerPath.c_str(), &markerStat) != 0 || !S_ISREG(markerStat.st_mode) ||
        markerStat.st_uid != ::geteuid())
      return;
    Fd marker = openListed(markerPath, markerStat, 0);
    if (!marker || lockToRemove(marker.get()) != Use::Free) return;
    const auto said = readMarker(marker.get(), stagingFolderPrefix(name));
    if (!said || said->name != name || !stillThere(markerPath, marker.get())) return;
    marker = Fd();
    removeFile(markerPath);
  }

  // A file that stood under the subfolder's name: it had gone once the commit ended, so it goes
  // when the subfolder is there.
  void replacedFile(const fs::path& path, const std::string& name) {
    const std::string prefix = name.substr(0, kStagingFolderStart.size() + kStagingHashDigits + 1);
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string other = it->path().filename().string();
      if (leftoverKindOfName(other) == LeftoverKind::None && stagingFolderPrefix(other) == prefix) {
        removeFile(path);
        return;
      }
    }
  }

  bool putBack(const fs::path& from, const fs::path& original) {
    if (hooks_.beforePutBack) hooks_.beforePutBack(original);
    int err = renameNoReplace(from, original);
    if (err == 0) {
      out.putBack.push_back(original);
      return true;
    }
    const bool taken = err == EEXIST || err == ENOTEMPTY;
    out.failures.push_back(failureText(taken ? "kept, its name was taken meanwhile:" : "cannot put back", from, err));
    out.notPutBack.push_back({from, original, taken});
    return false;
  }

  fs::path folder_;
  const LeftoverHooks& hooks_;
  std::time_t now_ = std::time(nullptr);
};

}  // namespace

LeftoverCleanup removeLeftovers(const fs::path& folder, LeftoverFolder kind, const LeftoverHooks& hooks) {
  Cleanup cleanup(folder, hooks);
  struct Found {
    fs::path path;
    std::string name;
    LeftoverKind kind;
  };
  std::vector<Found> found, others;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    LeftoverKind k = leftoverKindIn(kind, name);
    if (k != LeftoverKind::None)
      found.push_back({it->path(), std::move(name), k});
    else if (kind == LeftoverFolder::Export && leftoverKindOfName(name) == LeftoverKind::None)
      others.push_back({it->path(), std::move(name), k});
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    cleanup.out.failures.push_back(folder.string() + ": " + ec.message());
  for (const Found& f : found) cleanup.entry(f.path, f.name, f.kind);
  for (const Found& f : others) cleanup.otherExportEntry(f.path, f.name);
  return std::move(cleanup.out);
}

std::optional<NotPutBack> putBackSetAside(const fs::path& target) {
  const fs::path folder = target.parent_path();
  const std::string name = target.filename().string();
  const std::time_t now = std::time(nullptr);
  std::vector<fs::path> asides;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (formOfName(entry) == Form::Aside && asideOriginal(entry) == name) asides.push_back(it->path());
  }
  for (const fs::path& aside : asides) {
    struct stat st, there;
    if (::lstat(target.c_str(), &there) == 0 || errno != ENOENT) return std::nullopt;
    if (::lstat(aside.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // The writer's lock, held until the aside is back: no other run moves it meanwhile.
    Fd fd(::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held;
    if (!fd || ::fstat(fd.get(), &held) != 0 || !sameFile(held, st)) continue;
    const Use use = lockToRemove(fd.get());
    if (use == Use::Busy || (use == Use::Unknown && !olderThanQuietPeriod(st, now))) continue;
    if (!stillThere(aside, fd.get())) continue;
    const int err = renameNoReplace(aside, target);
    if (err != 0) return NotPutBack{aside, target, err == EEXIST || err == ENOTEMPTY};
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quenby
