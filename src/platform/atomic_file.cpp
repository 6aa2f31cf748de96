#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "common/write_all.h"
#include "platform/temporary_names.h"

namespace quenby {

namespace {

// Carries the system's reason, so a caller can tell a full disk from a wrong path.
std::system_error fileError(const std::string& what, const std::filesystem::path& p, int err) {
  return std::system_error(err, std::generic_category(), what + " " + p.string());
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path tmp = temporaryBeside(folder / target.filename());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw fileError("cannot create", tmp, errno);
  lockWhileWritten(fd);
  if (!common::writeAll(fd, bytes.data(), bytes.size())) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    throw fileError("cannot write", tmp, err);
  }
  // Closed also when the flush fails, or every failed write would leak a descriptor.
  int err = ::fsync(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    throw fileError("cannot write", tmp, err);
  }
  // Only a regular file (or nothing) is replaced: a link or a folder put there is someone's, and
  // a rename would drop the link or whatever stands behind the name.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ::unlink(tmp.c_str());
    throw fileError("not a regular file:", target, S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw fileError("cannot replace", target, err);
  }
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

}  // namespace quenby
