#include "core/damaged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quenby {

namespace fs = std::filesystem;

namespace {

// Renames without ever replacing what is at `to`. EEXIST when something is there.
int renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: look first, then rename.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

fs::path damagedFileAsideName(const fs::path& file, const common::LocalTime& time) {
  return file.parent_path() / (file.filename().string() + ".damaged-" + common::formatCompact(time));
}

std::optional<fs::path> keepDamagedFileAside(const fs::path& file, const common::LocalTime& time, std::string* error) {
  const fs::path first = damagedFileAsideName(file, time);
  for (int n = 1; n < 100; ++n) {
    fs::path aside = n == 1 ? first : fs::path(first.string() + "-" + std::to_string(n));
    int err = renameNoReplace(file, aside);
    if (err == 0) return aside;
    if (err != EEXIST) {
      if (error) *error = "cannot rename " + file.string() + ": " + std::strerror(err);
      return std::nullopt;
    }
  }
  if (error) *error = "cannot rename " + file.string() + ": every damaged name is taken";
  return std::nullopt;
}

std::string damagedFileMessage(std::string_view what, const fs::path& file, const std::optional<fs::path>& aside,
                               std::string_view instead) {
  std::string text = std::string(what) + "“" + file.string() + "”已损坏，无法读取。";
  if (aside)
    text += "原文件已改名为“" + aside->filename().string() + "”保留。";
  else
    text += "原文件无法改名保留，请检查该文件。";
  return text + std::string(instead);
}

}  // namespace quenby
