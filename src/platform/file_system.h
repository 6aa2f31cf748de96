#pragma once
// Renames, links and deletes that hold on every file system a supplier's folders may lie on. A
// USB stick's exFAT through FUSE, or a network share, may have no hard links (link: EPERM) and
// no rename without replace (renameat2 RENAME_NOREPLACE: EINVAL), and gives new inode numbers at
// every mount; a shared folder may have an entry swapped for a link while we work on it.
//
//   renameNoReplace(from, to)  moves an entry to a name only where nothing stands: 0, or errno
//                              (EEXIST, or ENOTEMPTY for a folder, where something is there)
//   linkEntry(from, to)        link(2) through the seam below: 0 or errno
//   removeTree(path[, &st])    the entry at path as itself: a folder with all it holds, a file or
//                              a link as such; walked through descriptors, so a link swapped in
//                              at any depth is removed as a link and never followed
//   OpenFolder                 a folder opened without following a link at its last step, read
//                              and cleared through its descriptor (entries, child, remove,
//                              removeFile)
//   FileSystemWithoutLinks     tests: while one lives, every link this process makes through
//                              here gives EPERM and every no-replace rename EINVAL, as
//                              exfat-fuse does; nests, and holds across threads
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quenby {

// Without the no-replace rename, a file is linked and its old name removed; without links
// either, the name is looked at, the entry renamed, and the name looked at again to see it
// holds what was moved. The caller holds its writer's lock on `from` (platform/temporary_names.h)
// so no run of ours moves it meanwhile; the moment between the look and the rename is the only
// one where an entry made by someone else at that instant could be replaced.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

int linkEntry(const std::filesystem::path& from, const std::filesystem::path& to);

// `checked` (optional): what the caller looked at; anything else standing there by now is left
// (ESTALE). 0 also when nothing is there; else the first errno met, having gone on with the rest.
int removeTree(const std::filesystem::path& path, const struct stat* checked = nullptr);

class OpenFolder {
 public:
  // The folder at `path` (the folders on the way may be links, the last step may not).
  explicit OpenFolder(const std::filesystem::path& path);
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Every name in it but "." and ".."; nullopt when it cannot be read.
  std::optional<std::vector<std::string>> entries() const;
  // The entry itself, not where a link leads.
  bool entryStatus(const std::string& name, struct stat& st) const;
  // A folder in it, opened the same way; not open when the entry is no folder.
  OpenFolder child(const std::string& name) const;
  // The entry as itself, as removeTree does: 0 or errno.
  int remove(const std::string& name) const;
  // A file or a link by that name, never a folder: 0 or errno.
  int removeFile(const std::string& name) const;

 private:
  OpenFolder() = default;
  int fd_ = -1;
};

class FileSystemWithoutLinks {
 public:
  FileSystemWithoutLinks();
  ~FileSystemWithoutLinks();
  FileSystemWithoutLinks(const FileSystemWithoutLinks&) = delete;
  FileSystemWithoutLinks& operator=(const FileSystemWithoutLinks&) = delete;
};

}  // namespace quenby
