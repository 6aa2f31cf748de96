#pragma once
// Writes every byte to a file descriptor: short writes are continued, EINTR retried. False
// with errno set on failure (a write that makes no progress counts as ENOSPC).
#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace common {

inline bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace common
