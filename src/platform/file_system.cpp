/*
 * Carries out the moves, links and removals through POSIX calls and returns errno values instead
 * of throwing. A process-wide counter, raised while any FileSystemWithoutLinks lives, makes
 * linkEntry refuse and renameNoReplace skip renameat2, so the fallbacks can be exercised.
 * removeTree and OpenFolder::remove both go through removeAt. removeAt compares device and inode
 * before and after opening a folder, then empties it through descriptors with clearOpen.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quenby {

namespace fs = std::filesystem;

namespace {

// The number of live FileSystemWithoutLinks objects; it is atomic so they may be made and dropped
// on any thread.
std::atomic<int> withoutLinks{0};

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A link the file system does not make (rather than a name already taken).
bool linkRefused(int err) {
  // These codes send renameNoReplace on to the look-rename-look path; any other, EEXIST among
  // them, is returned as is.
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK || err == EXDEV;
}

// "a/b/" -> "a/b": the entry a path names.
fs::path entryPath(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

int removeAt(int dirFd, const char* name, const struct stat* checked);

// Removes everything in the open folder: 0 or the first errno.
int clearOpen(int fd) {
  // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate is handed
  // over and fd stays open for removeAt.
  int copy = ::dup(fd);
  if (copy < 0) return errno;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    int err = errno;
    ::close(copy);
    return err;
  }
  // All names are read before any is removed, so removals do not disturb the directory stream.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  int first = 0;
  for (const std::string& name : names) {
    int err = removeAt(fd, name.c_str(), nullptr);
    if (err && !first) first = err;
  }
  return first;
}

int removeAt(int dirFd, const char* name, const struct stat* checked) {
  struct stat st;
  // Nothing there counts as removed.
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  // Only the top call gets a checked entry; removals inside a folder pass nullptr.
  if (checked && !sameEntry(st, *checked)) return ESTALE;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
  // Opened by its name in the folder held, never following a link that took its place since.
  int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    // The entry became a link or a non-folder after fstatat; with no checked entry it is unlinked
    // as itself.
    if ((errno == ELOOP || errno == ENOTDIR) && !checked)
      return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT ? 0 : errno;  // the link itself
    return errno;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !sameEntry(opened, st)) {
    // Swapped for another folder between the look and the open: that one is not ours to empty.
    ::close(fd);
    return ESTALE;
  }
  int err = clearOpen(fd);
  ::close(fd);
  // The folder's own name goes after its contents; ENOENT means it is gone already, which counts
  // as done.
  if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && !err) err = errno;
  return err;
}

}  // namespace

int linkEntry(const fs::path& from, const fs::path& to) {
  if (withoutLinks.load() > 0) return EPERM;
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int renameNoReplace(const fs::path& from, const fs::path& to) {
  if (withoutLinks.load() == 0) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean the flag or the call is unsupported here; any other error is final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
  }
  struct stat moving;
  if (::lstat(from.c_str(), &moving) != 0) return errno;
  if (!S_ISDIR(moving.st_mode)) {
    const int err = linkEntry(from, to);
    if (err == 0) {
      ::unlink(from.c_str());  // a kill before this leaves two names of one file: nothing lost
      return 0;
    }
    if (!linkRefused(err)) return err;
  }
  // Neither: look, rename, look again.
  struct stat there;
  // lstat does not follow links, so even a dangling link at `to` counts as taken.
  if (::lstat(to.c_str(), &there) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  // What stands at `to` after the rename must be the entry looked at before it (same device and
  // inode), else EEXIST.
  if (::lstat(to.c_str(), &there) != 0 || !sameEntry(there, moving)) return EEXIST;
  return 0;
}

int removeTree(const fs::path& path, const struct stat* checked) {
  const fs::path entry = entryPath(path);
  const fs::path parent = entry.has_parent_path() ? entry.parent_path() : fs::path(".");
  const std::string name = entry.filename().string();
  // "/" and "a/.." give such names and are refused rather than acting on the root or a parent.
  if (name.empty() || name == "." || name == "..") return EINVAL;
  int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A missing parent means nothing to remove.
  if (dirFd < 0) return errno == ENOENT ? 0 : errno;
  const int err = removeAt(dirFd, name.c_str(), checked);
  ::close(dirFd);
  return err;
}

// ---- OpenFolder ----

OpenFolder::OpenFolder(const fs::path& path) {
  const fs::path entry = entryPath(path);
  // On failure fd_ stays negative and isOpen gives false.
  fd_ = ::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::optional<std::vector<std::string>> OpenFolder::entries() const {
  if (fd_ < 0) return std::nullopt;
  int copy = ::dup(fd_);
  if (copy < 0) return std::nullopt;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return std::nullopt;
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

bool OpenFolder::entryStatus(const std::string& name, struct stat& st) const {
  return fd_ >= 0 && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

OpenFolder OpenFolder::child(const std::string& name) const {
  OpenFolder folder;
  if (fd_ >= 0) folder.fd_ = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return folder;
}

int OpenFolder::remove(const std::string& name) const {
  if (fd_ < 0) return EBADF;
  // Only a single name is taken, so nothing outside this folder is reached.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return EINVAL;
  return removeAt(fd_, name.c_str(), nullptr);
}

int OpenFolder::removeFile(const std::string& name) const {
  if (fd_ < 0) return EBADF;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return EINVAL;
  return ::unlinkat(fd_, name.c_str(), 0) == 0 ? 0 : errno;
}

// ---- the seam ----

FileSystemWithoutLinks::FileSystemWithoutLinks() { ++withoutLinks; }
FileSystemWithoutLinks::~FileSystemWithoutLinks() { --withoutLinks; }

}  // namespace quenby
