/*
 * Implements the temporary-then-rename copy and the staging of import copies. replaceWith writes
 * into an exclusively created temporary beside the target, flushes it and renames it over the
 * target. copyFileReplacing feeds it from the source. StagedCopy fills a fresh staging folder
 * through a copier; bringInto renames the copy into place, or after a kill
 * bringStagedCopiesIntoPlace does.
 */
#include "workspace/package/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/write_all.h"
#include "platform/file_system.h"
#include "platform/temporary_names.h"
#include "workspace/package/package_identity.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& p) {
  throw std::system_error(errno, std::generic_category(), what + " " + p.string());
}

// Writes everything the callback produces into the temporary file, flushes it to disk and
// renames it over target; the temporary file is removed on any failure.
template <class Fill>
void replaceWith(const fs::path& target, Fill fill) {
  // Beside the target so the rename stays within one directory; O_EXCL keeps it from opening any
  // file already at that name.
  fs::path tmp = temporaryBeside(target);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create", tmp);
  lockWhileWritten(fd);
  auto writeAll = [&](const char* p, size_t n) { return common::writeAll(fd, p, n); };
  bool ok = fill(writeAll) && ::fsync(fd) == 0;
  // errno is saved before close can change it, then replaced by any later nonzero errno, so fail
  // reports the latest step's reason.
  int saved = errno;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) == 0) return;
  saved = errno ? errno : saved;
  ::unlink(tmp.c_str());
  // Restored after unlink so the message carries the write's reason, not the unlink's.
  errno = saved;
  fail("cannot write", target);
}

}  // namespace

void copyFileReplacing(const fs::path& source, const fs::path& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("cannot open", source);
  try {
    replaceWith(target, [&](auto& writeAll) {
      char buf[1 << 16];
      for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Returning false hands the read's errno to replaceWith's failure path.
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(buf, static_cast<size_t>(n))) return false;
      }
    });
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
}

namespace {

class SystemFileCopier : public IFileCopier {
 public:
  void copyReplacing(const fs::path& source, const fs::path& target) override { copyFileReplacing(source, target); }
};

}  // namespace

IFileCopier& systemFileCopier() {
  static SystemFileCopier copier;
  return copier;
}

fs::path importStagingFolder(const fs::path& bidFolder, std::string_view storedName) {
  return bidFolder / stagingFolderName(storedName, false);
}

void renameToFreeName(const fs::path& from, const fs::path& to) {
  if (int err = renameNoReplace(from, to))
    throw std::system_error(err, std::generic_category(), "cannot rename " + from.string() + " to " + to.string());
}

StagedCopy::StagedCopy(const fs::path& bidFolder, std::string_view storedName, const fs::path& source,
                       IFileCopier& copier)
    : folder_(importStagingFolder(bidFolder, storedName)), file_(folder_ / std::string(storedName)) {
  // The members are already set from these arguments, but nothing exists on disk yet, so throwing
  // here leaves nothing behind.
  if (bidFolder.empty() || !isSafeFileName(storedName)) throw std::runtime_error("no bid folder for the copy");
  // mkdir fails on an existing folder, so a folder it does create belongs to this object alone.
  if (::mkdir(folder_.c_str(), 0700) != 0) {
    const int err = errno;
    folder_.clear();  // someone else's: never removed
    throw std::system_error(err, std::generic_category(), "cannot create " + file_.parent_path().string());
  }
  // Locked before the copy starts, so another opening's cleanup leaves the folder alone while it
  // fills.
  lock_ = lockWhileStaged(folder_);
  try {
    copier.copyReplacing(source, file_);
  } catch (...) {
    discard();
    throw;
  }
}

StagedCopy::~StagedCopy() = default;

void StagedCopy::bringInto(const fs::path& target) {
  // Throws before folder_ is cleared, so a failed rename leaves the copy staged for discard.
  renameToFreeName(file_, target);
  std::error_code ec;
  fs::remove(folder_, ec);  // empty now; a failure leaves it to the next opening's cleanup
  folder_.clear();
}

void StagedCopy::discard() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
  folder_.clear();
}

StagedCopiesBrought bringStagedCopiesIntoPlace(const fs::path& bidFolder,
                                               const std::function<bool(const std::string&)>& named,
                                               const std::function<bool(const fs::path&)>& complete) {
  StagedCopiesBrought out;
  std::error_code ec;
  std::vector<fs::path> staged;
  // Staging folders are all collected before any rename, and each folder's entries are listed
  // before its copies move, so renames never disturb an iteration.
  for (fs::directory_iterator it(bidFolder, ec), end; !ec && it != end; it.increment(ec))
    if (leftoverKindIn(LeftoverFolder::Bid, it->path().filename().string()) == LeftoverKind::StagedFolder &&
        !it->is_symlink(ec) && it->is_directory(ec))
      staged.push_back(it->path());
  for (const fs::path& folder : staged) {
    std::vector<fs::path> copies;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) copies.push_back(it->path());
    for (const fs::path& copy : copies) {
      const std::string stored = copy.filename().string();
      struct stat st;
      // Name checks run before filesystem ones, and complete runs last. The copy must be a regular
      // file itself (lstat, no link), and lstat of the target must fail with ENOENT, meaning
      // nothing at all is there.
      if (!isSafeFileName(stored) || stored.starts_with('.') ||
          !folder.filename().string().starts_with(stagingFolderPrefix(stored)) || !named(stored) ||
          ::lstat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::lstat((bidFolder / stored).c_str(), &st) == 0 ||
          errno != ENOENT || !complete(copy))
        continue;
      const fs::path target = bidFolder / stored;
      try {
        // The rename still refuses to replace anything that appeared since the check; a failure is
        // kept for the log and the next copy is tried.
        renameToFreeName(copy, target);
        out.moved.push_back({copy, target});
      } catch (const std::exception& e) {
        out.failures.push_back(e.what());
      }
    }
  }
  return out;
}

}  // namespace quenby
