/*
 * Reads a data-folder file with POSIX calls, refusing links and anything that is not a regular
 * file and throwing on any other failure. Descriptor closes the descriptor on every return and
 * throw.
 */
#include "workspace/package/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quenby {

namespace {

// Closes the descriptor on every path out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void cannotRead(const std::filesystem::path& file) {
  throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
}

}  // namespace

std::optional<std::string> ReadDataFile(const std::filesystem::path& file) {
  Descriptor d{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (d.fd < 0) {
    // ELOOP is what O_NOFOLLOW gives for a final symbolic link, ENOTDIR a path component that is a
    // file: both count as absent.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    cannotRead(file);
  }
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) cannotRead(file);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(d.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannotRead(file);
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace quenby
