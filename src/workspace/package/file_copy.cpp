#include "workspace/package/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/write_all.h"
#include "platform/temporary_names.h"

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
  fs::path tmp = temporaryBeside(target);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create", tmp);
  lockWhileWritten(fd);
  auto writeAll = [&](const char* p, size_t n) { return common::writeAll(fd, p, n); };
  bool ok = fill(writeAll) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) == 0) return;
  saved = errno ? errno : saved;
  ::unlink(tmp.c_str());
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

}  // namespace quenby
