/*
 * Implements the shared text and file helpers. LeftText and RightText cut a UTF-8 text at the
 * character starts found by characterStarts. IsPdfFile reads a file's first seven bytes without
 * blocking and compares them one by one, as two-digit hexadecimal texts, with the signature table.
 * IsReadablePdfFile turns its exceptions into false.
 */
#include "core/utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/hex.h"
#include "platform/shell_folders.h"

namespace quenby {

namespace {

// Byte offsets where each character starts.
std::vector<size_t> characterStarts(std::string_view s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// "%PDF-1." as the table of hexadecimal texts the test compares against.
constexpr const char* kPdfSignature[7] = {"25", "50", "44", "46", "2D", "31", "2E"};

std::string hexByte(unsigned char b) { return common::hexEncode(&b, 1); }

[[noreturn]] void openFailure(const std::filesystem::path& file, int err) {
  throw std::runtime_error("Cannot open file \"" + file.string() + "\". " + std::strerror(err));
}

}  // namespace

std::string LeftText(std::string_view text, int count) {
  if (count <= 0) return {};
  auto starts = characterStarts(text);
  if (static_cast<size_t>(count) >= starts.size()) return std::string(text);
  // starts[count] is the offset of the first character left out: LeftText("a中b", 2) cuts at
  // starts[2] = 4, giving "a中".
  return std::string(text.substr(0, starts[static_cast<size_t>(count)]));
}

std::string RightText(std::string_view text, int count) {
  if (count <= 0) return {};
  auto starts = characterStarts(text);
  if (static_cast<size_t>(count) >= starts.size()) return std::string(text);
  // Counting count characters back from the end: RightText("a中b", 2) starts at starts[3 - 2] =
  // starts[1] = 1, giving "中b".
  return std::string(text.substr(starts[starts.size() - static_cast<size_t>(count)]));
}

bool IsPdfFile(const std::filesystem::path& file) {
  // Without blocking: a named pipe with no writer must not hold the caller for ever.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) openFailure(file, errno);
  struct stat st {};
  // Opening a directory read-only succeeds, so a directory is refused here with EISDIR.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    openFailure(file, err);
  }
  unsigned char head[7];
  size_t got = 0;
  while (got < sizeof head) {
    ssize_t n = ::read(fd, head + got, sizeof head - got);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw std::runtime_error("Cannot read file \"" + file.string() + "\". " + std::strerror(err));
    }
    // End of file before seven bytes stops the loop; the short read is judged below.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A file shorter than the signature is not a PDF, and that is not an error.
  if (got < sizeof head) return false;
  for (size_t i = 0; i < sizeof head; ++i)
    if (hexByte(head[i]) != kPdfSignature[i]) return false;
  return true;
}

bool IsReadablePdfFile(const std::filesystem::path& file) {
  try {
    return IsPdfFile(file);
  } catch (const std::exception&) {
    return false;
  }
}

std::string GetShellFolder(std::string_view name) { return shellFolder(name); }

}  // namespace quenby
