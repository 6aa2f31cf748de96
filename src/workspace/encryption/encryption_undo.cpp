#include "workspace/encryption/encryption_undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/file_system.h"
#include "workspace/encryption/export_folder.h"
#include "workspace/package/string_list_file.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Everything in the open folder but names that read as "." or ".." once trimmed, at every depth;
// a folder in it is opened without following a link, so a link that took its place goes as one.
void clearInside(const OpenFolder& folder) {
  for (const std::string& name : folder.entries().value_or(std::vector<std::string>())) {
    const std::string_view t = trimmed(name);
    if (t == "." || t == "..") continue;
    struct stat st;
    if (!folder.entryStatus(name, st)) continue;
    if (S_ISDIR(st.st_mode)) {
      // Still the folder looked at: another renamed into its place meanwhile is not emptied.
      struct stat opened;
      if (const OpenFolder inner = folder.child(name); inner.isOpen() && ::fstat(inner.fd(), &opened) == 0 &&
                                                       opened.st_dev == st.st_dev && opened.st_ino == st.st_ino) {
        clearInside(inner);
        ::unlinkat(folder.fd(), name.c_str(), AT_REMOVEDIR);
        continue;
      }
    }
    folder.removeFile(name);
  }
}

}  // namespace

void ClearFolderTree(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(p.c_str());  // a link where the folder should be: the link only
    return;
  }
  // Walked through descriptors: a link swapped in anywhere is never followed.
  const OpenFolder folder(p);
  struct stat opened;
  if (!folder.isOpen() || ::fstat(folder.fd(), &opened) != 0 || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino)
    return;
  clearInside(folder);
  ::rmdir(p.c_str());
}

bool RemoveEncryptionFolders(const std::string& bidFolder) {
  try {
    for (const char* name : kEncryptionWorkFolders) clearRunFolder(fs::path(bidFolder) / name);
    return true;
  } catch (...) {
    return false;
  }
}

std::string despathFile(const std::string& programFolder) { return programFolder + "/despath.ini"; }

std::optional<std::string> ReadDespath(const std::string& programFolder) {
  auto bytes = ReadStringListBytes(despathFile(programFolder));
  if (!bytes) return std::nullopt;
  return common::ansiToUtf8(*bytes);
}

void WriteDespath(const std::string& programFolder, const std::string& packagePath) {
  WriteStringList(despathFile(programFolder), {packagePath});
}

}  // namespace quenby
