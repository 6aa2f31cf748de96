#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace quenby {

std::string lockFileName(std::string_view name) {
  std::string out;
  for (char c : name) out += (c == '/' || c == '\0') ? '_' : c;
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out + ".lock";
}

std::filesystem::path runtimeFolder() {
  std::error_code ec;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && std::filesystem::is_directory(xdg, ec))
    return xdg;
  // A folder of this user's own under the shared temp folder, so users never meet.
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec || temp.empty()) temp = "/tmp";
  std::filesystem::path own = temp / ("quenby-" + std::to_string(::getuid()));
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return temp;
  struct stat st {};
  if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return temp;
  return own;
}

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(std::string_view name, const std::filesystem::path& folder,
                                                       std::string* error) {
  std::filesystem::path file = folder / lockFileName(name);
  // Close-on-exec: programs we start (the upgrader) must not keep our lock alive.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Another user's lock file in a shared folder, or a folder we may not write: flock needs no
  // write access, so a file that is there is locked read-only.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // Ours, made under a strict umask: others must still be able to open it to be refused.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0044) != 0044)
    (void)::fchmod(fd, (st.st_mode & 07777) | 0044);
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (error) *error = errno == EWOULDBLOCK ? std::string() : file.string() + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd, std::move(file)));
}

InstanceLock::~InstanceLock() {
  // The file stays: removing it would let a third instance lock a fresh inode while a
  // second one still waits on the old one.
  ::close(fd_);
}

bool acquireProgramInstanceLock(std::string_view name, const std::filesystem::path& folder, std::string* notLocked) {
  static std::mutex guard;
  static std::map<std::filesystem::path, std::unique_ptr<InstanceLock>> held;  // kept until the process ends
  std::lock_guard<std::mutex> lock(guard);
  std::filesystem::path file = folder / lockFileName(name);
  if (held.count(file)) return true;
  std::string error;
  auto acquired = InstanceLock::tryAcquire(name, folder, &error);
  // Only a lock another holder has refuses; a lock file that cannot be made says nothing.
  if (!acquired) {
    if (notLocked) *notLocked = error;
    return !error.empty();
  }
  held.emplace(file, std::move(acquired));
  return true;
}

}  // namespace quenby
