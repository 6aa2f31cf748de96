#include "workspace/encryption/volume_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"

namespace quenby {
namespace {

// Calls visit(name, isFolder) for every entry but "." and ".."; a folder that cannot be
// listed has no entries. Only real folders count as folders, not links to them.
void forEachEntry(const std::string& path, const std::function<void(const std::string&, bool)>& visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return;
  DIR* d = dir.get();
  std::string base = path;
  if (base.empty() || base.back() != '/') base += '/';
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    bool folder;
    if (e->d_type == DT_DIR) {
      folder = true;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = ::lstat((base + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } else {
      folder = false;
    }
    visit(std::string(name), folder);  // may throw: the folder handle closes with `dir`
  }
}

std::int64_t fileSizeOf(const std::string& path) {
  // Non-blocking: opening a named pipe would otherwise wait for a writer forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot open file " + path);
  struct stat st;
  int r = ::fstat(fd, &st);
  int e = errno;
  ::close(fd);
  if (r != 0) throw std::system_error(e, std::generic_category(), "Cannot open file " + path);
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

bool DeleteFolderTree(const std::string& path) {
  std::string top = path;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  struct stat st;
  if (::lstat(top.c_str(), &st) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    ::unlink(top.c_str());  // a link where the folder should be: the link only
    return true;
  }
  // Only the folder looked at, walked through descriptors.
  if (S_ISDIR(st.st_mode)) removeTree(top, &st);
  return true;
}

int CountFiles(const std::string& path) {
  int n = 0;
  forEachEntry(path, [&](const std::string&, bool folder) {
    if (!folder) ++n;
  });
  return n;
}

int CountZipVolumes(const std::string& path) {
  int n = 0;
  forEachEntry(path, [&](const std::string& name, bool folder) {
    if (!folder && name.find(".zip") != std::string::npos) ++n;
  });
  return n;
}

std::int64_t FolderSize(const std::string& path) {
  std::string base = path;
  if (base.empty() || base.back() != '/') base += '/';
  std::int64_t total = 0;
  forEachEntry(path, [&](const std::string& name, bool folder) {
    if (!folder) total += fileSizeOf(base + name);
  });
  return total;
}

}  // namespace quenby
