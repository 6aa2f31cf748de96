/*
 * A damaged file is set aside under "<name>.damaged-<14 digits>", with "-2" to "-99" for later
 * ones in the same stamp. Such names are parsed and listed from the folder. They are made by
 * trying each number in turn with a maker that fails with EEXIST instead of replacing. Renaming
 * moves the entry away. The beside path first writes the ".recovering" marker, then links or
 * copies the file so its place is never empty. Ending a recovery or removing the file drops the
 * marker. The marker and the asides tell whether a missing file is a recovery to finish.
 */
#include "core/damaged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// "-<n>" of a damaged name, 1 for the first one; 0 when the name is not one of the file's.
int asideNumber(const std::string& name, const std::string& prefix) {
  // The name must hold exactly fourteen digits after the prefix.
  if (!name.starts_with(prefix) || name.size() < prefix.size() + 14) return 0;
  for (size_t i = prefix.size(); i < prefix.size() + 14; ++i)
    if (name[i] < '0' || name[i] > '9') return 0;
  const std::string rest = name.substr(prefix.size() + 14);
  if (rest.empty()) return 1;
  // Only "-" with one or two digits is taken, and values below 2 give 0, because the first aside
  // has no suffix; fourteen digits then "-3" give 3.
  if (rest.size() < 2 || rest.size() > 3 || rest[0] != '-') return 0;
  int n = 0;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    n = n * 10 + (rest[i] - '0');
  }
  return n >= 2 ? n : 0;
}

// Every entry kept aside for the file, with its stamp and number.
struct Aside {
  fs::path path;
  std::string stamp;
  int number;
};

std::vector<Aside> asidesOf(const fs::path& file) {
  std::vector<Aside> out;
  const std::string prefix = file.filename().string() + ".damaged-";
  std::error_code ec;
  // A folder that cannot be read stops the scan and yields what was found so far, possibly
  // nothing.
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (int n = asideNumber(name, prefix)) out.push_back({it->path(), name.substr(prefix.size(), 14), n});
  }
  return out;
}

// Makes `to` a copy of the regular file `from`, never over an existing entry. 0 or errno.
int copyNoReplace(const fs::path& from, const fs::path& to) {
  // O_NOFOLLOW fails on a link instead of copying its target; O_EXCL below gives EEXIST when the
  // name is taken, so the caller tries the next one.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return err;
  }
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  // The copy is synced before it counts as made; on any error the partial copy is unlinked, so no
  // half copy keeps a damaged name.
  if (!err && ::fsync(out) != 0) err = errno;
  ::close(in);
  if (::close(out) != 0 && !err) err = errno;
  if (err) ::unlink(to.c_str());
  return err;
}

// A second name for the regular file, never over an existing entry. 0 or errno.
int linkNoReplace(const fs::path& from, const fs::path& to) {
  const int err = linkEntry(from, to);
  // EEXIST goes back to the caller so the next name is tried; only the errors listed next fall
  // back to copying.
  if (err == 0 || err == EEXIST) return err;
  if (err != EPERM && err != EOPNOTSUPP && err != EXDEV && err != EMLINK) return err;
  return copyNoReplace(from, to);
}

// Tries the damaged names in turn with `make`, which never replaces an entry.
std::optional<fs::path> firstFreeAside(const fs::path& file, const common::LocalTime& time,
                                       int (*make)(const fs::path&, const fs::path&), std::string* error) {
  const fs::path first = damagedFileAsideName(file, time);
  // Numbers run from 1 to 99: the first name is unsuffixed, and a taken one moves to "<first>-2".
  for (int n = 1; n < 100; ++n) {
    fs::path aside = n == 1 ? first : fs::path(first.string() + "-" + std::to_string(n));
    int err = make(file, aside);
    if (err == 0) return aside;
    // Any failure other than a taken name ends the search at once.
    if (err != EEXIST) {
      if (error) *error = "cannot keep " + file.string() + " aside: " + std::strerror(err);
      return std::nullopt;
    }
  }
  if (error) *error = "cannot keep " + file.string() + " aside: every damaged name is taken";
  return std::nullopt;
}

}  // namespace

fs::path damagedFileAsideName(const fs::path& file, const common::LocalTime& time) {
  return file.parent_path() / (file.filename().string() + ".damaged-" + common::formatCompact(time));
}

std::optional<fs::path> keepDamagedFileAside(const fs::path& file, const common::LocalTime& time, std::string* error) {
  return firstFreeAside(file, time, renameNoReplace, error);
}

fs::path recoveryMarkerOf(const fs::path& file) { return fs::path(file.string() + ".recovering"); }

bool isRecoveryEntryName(std::string_view name) {
  constexpr std::string_view kMarker = ".recovering", kAside = ".damaged-";
  // The marker needs a non-empty name before it, so ".recovering" alone does not count.
  if (name.size() > kMarker.size() && name.ends_with(kMarker)) return true;
  const std::string text(name);
  // Each ".damaged-" is tried from the right, since a file name may contain that text itself; at >
  // 0 keeps <name> non-empty.
  for (size_t at = text.rfind(kAside); at != std::string::npos && at > 0; at = text.rfind(kAside, at - 1))
    if (asideNumber(text, text.substr(0, at + kAside.size())) != 0) return true;
  return false;
}

bool beginRecovery(const fs::path& file, std::string* error) {
  const fs::path marker = recoveryMarkerOf(file);
  auto failed = [&](int err) {
    if (error) *error = "cannot mark the recovery of " + file.string() + ": " + std::strerror(err);
    return false;
  };
  // Without O_TRUNC or O_EXCL, a marker left by an earlier run is reused as it is; O_NOFOLLOW
  // rejects a link.
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;
  else if (::fsync(fd) != 0)
    err = errno;
  ::close(fd);
  if (err) return failed(err);
  // The marker reaches the disk before anything is set aside.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // Syncing the folder is best effort: a folder that cannot be opened or synced does not fail the
  // call.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool endRecovery(const fs::path& file, std::string* error) {
  const fs::path marker = recoveryMarkerOf(file);
  // A marker that is already gone counts as success.
  if (::unlink(marker.c_str()) == 0 || errno == ENOENT) return true;
  if (error) *error = "cannot end the recovery of " + file.string() + ": " + std::strerror(errno);
  return false;
}

void removeWorkingFile(const fs::path& file, std::error_code& ec) {
  ec.clear();
  // The marker goes first; if that fails, ec is set and the file stays.
  if (::unlink(recoveryMarkerOf(file).c_str()) != 0 && errno != ENOENT) {
    ec.assign(errno, std::generic_category());
    return;
  }
  fs::remove(file, ec);
}

std::optional<fs::path> keepDamagedFileBeside(const fs::path& file, const common::LocalTime& time, std::string* error) {
  struct stat st;
  // lstat looks at a link itself, not its target.
  if (::lstat(file.c_str(), &st) != 0) {
    if (error) *error = "cannot keep " + file.string() + " aside: " + std::strerror(errno);
    return std::nullopt;
  }
  // The marker is written before any aside, for regular and other entries alike.
  if (!beginRecovery(file, error)) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return keepDamagedFileAside(file, time, error);
  // A run stopped before it wrote the new file left this very file aside already.
  for (const Aside& a : asidesOf(file)) {
    struct stat kept;
    if (::lstat(a.path.c_str(), &kept) == 0 && S_ISREG(kept.st_mode) && kept.st_dev == st.st_dev &&
        kept.st_ino == st.st_ino)
      return a.path;
  }
  return firstFreeAside(file, time, linkNoReplace, error);
}

std::optional<fs::path> unfinishedRecoveryAside(const fs::path& file, UnmarkedAside unmarked) {
  std::error_code ec;
  // Anything at the path, even a dangling link, means there is nothing to finish.
  if (fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  if (unmarked == UnmarkedAside::Ignored && !fs::is_regular_file(fs::symlink_status(recoveryMarkerOf(file), ec)))
    return std::nullopt;
  std::vector<Aside> asides = asidesOf(file);
  if (asides.empty()) return std::nullopt;
  // Stamps are fixed-width digits, so text order is time order; within one stamp, "-2" sorts after
  // the unsuffixed first aside.
  auto last = std::max_element(asides.begin(), asides.end(), [](const Aside& a, const Aside& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
  });
  return last->path;
}

std::string damagedFileMessage(std::string_view what, const fs::path& file, const std::optional<fs::path>& aside,
                               std::string_view instead) {
  // Only the aside's file name goes into the message, not its folder; the caller's instead text
  // comes last.
  std::string text = std::string(what) + "“" + file.string() + "”已损坏，无法读取。";
  if (aside)
    text += "原文件已改名为“" + aside->filename().string() + "”保留。";
  else
    text += "原文件无法改名保留，请检查该文件。";
  return text + std::string(instead);
}

}  // namespace quenby
