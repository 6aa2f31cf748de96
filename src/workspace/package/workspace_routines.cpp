/*
 * Standalone routines that the workspace shares. POSIX calls do the file size check and the
 * loopback probe. VersionAtLeast builds on SplitText and parses each piece strictly.
 * ChooseLocalPort takes its probe as a callback, so the port scan can run with any test of whether
 * a port is in use.
 */
#include "workspace/package/workspace_routines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace quenby {

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  // An empty separator returns the whole text as one piece. With ".", "a..b" gives "a", "", "b".
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t from = 0;
  for (;;) {
    size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(from));
      return pieces;
    }
    pieces.emplace_back(text.substr(from, at - from));
    // Moving past the separator means "1.2." yields "1", "2" and a final empty piece.
    from = at + separator.size();
  }
}

namespace {

long long versionPiece(const std::string& piece) {
  std::string_view s = piece;
  // A leading '+' is dropped before parsing, so "+3" reads as 3, and "-3" reads as -3. A lone "+"
  // leaves nothing and throws.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size())
    throw VersionFormatError("'" + piece + "' is not a valid integer value");
  return v;
}

}  // namespace

bool VersionAtLeast(std::string_view minimum, std::string_view actual) {
  auto mins = SplitText(minimum, ".");
  auto acts = SplitText(actual, ".");
  // The piece counts decide first: "1.2" against "1.2.3" gives true without parsing anything, and
  // "5" against "6" gives false.
  if (mins.size() < acts.size()) return true;
  if (mins.size() > acts.size()) return false;
  if (mins.size() < 2) return false;
  if (minimum == actual) return true;
  for (size_t i = 0; i < mins.size(); ++i) {
    long long m = versionPiece(mins[i]);
    long long a = versionPiece(acts[i]);
    // Pieces compare as numbers: "1.2" against "1.10" gives true, because 2 < 10. "1.02" against
    // "1.2" has equal pieces but different texts, so it gives false.
    if (m < a) return true;
    if (m > a) return false;
  }
  return false;
}

std::int64_t FileSizeOf(const std::filesystem::path& path) {
  // The file is opened rather than only stat'ed, so an unreadable file throws. O_NONBLOCK keeps
  // the open of a FIFO from waiting.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("Cannot open file \"" + path.string() + "\". " + std::strerror(errno));
  struct stat st {};
  int rc = ::fstat(fd, &st);
  // errno is saved before close can overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0) throw std::runtime_error("Cannot open file \"" + path.string() + "\". " + std::strerror(err));
  if (S_ISDIR(st.st_mode))
    throw std::runtime_error("Cannot open file \"" + path.string() + "\". " + std::strerror(EISDIR));
  return static_cast<std::int64_t>(st.st_size);
}

bool IsLocalPortInUse(int port) {
  if (port <= 0 || port > 65535) return false;
  // A nonblocking socket makes connect return EINPROGRESS instead of waiting, which lets poll
  // bound the wait.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // When no socket can be made, the port is reported as not in use.
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = false;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (rc == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // If the socket turns writable within 100 ms, SO_ERROR 0 means the connection was accepted. A
    // refusal or a timeout leaves connected false.
    if (::poll(&p, 1, 100) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return connected;
}

std::optional<int> ChooseLocalPort(const std::function<bool(int)>& inUse, int first, int last) {
  // Ports are probed one by one in rising order. With the default range that is up to 30001 probes
  // of up to 100 ms each.
  for (int port = first; port <= last; ++port)
    if (!inUse(port)) return port;
  return std::nullopt;
}

GuideText guideTextOf(std::string_view guideDescription) {
  GuideText g;
  // HTML text is passed through untouched.
  if (guideDescription.find("<html") != std::string_view::npos) {
    g.html = true;
    g.text = std::string(guideDescription);
    return g;
  }
  // The four characters backslash, r, backslash, n each become a single '\r'. For example, a\r\nb
  // written literally turns into a, carriage return, b.
  static constexpr std::string_view kEscapedBreak = "\\r\\n";
  size_t from = 0;
  for (;;) {
    size_t at = guideDescription.find(kEscapedBreak, from);
    if (at == std::string_view::npos) break;
    g.text.append(guideDescription.substr(from, at - from));
    g.text += '\r';
    from = at + kEscapedBreak.size();
  }
  g.text.append(guideDescription.substr(from));
  return g;
}

}  // namespace quenby
