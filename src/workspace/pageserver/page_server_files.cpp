/*
 * Helpers for the page server: they parse form-encoded bodies and base64 text, check file names
 * and working-file paths, reduce a request's Origin or Referer to an origin and test it, and serve
 * static files from the program's web folder with a MIME type. Page text is stored through
 * common::utf8ToAnsi with CR LF breaks, written to a temporary beside the target, synced and
 * renamed over it. PageTextReader reads the text back as UTF-8: open accepts only a regular file
 * that is not a link, and read detects a byte order mark and hands out decoded, break-normalised
 * pieces. ResolveStaticTarget checks containment both lexically and after links are resolved.
 */
#include "workspace/pageserver/page_server_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "common/ascii.h"
#include "common/base64.h"
#include "common/text.h"
#include "common/write_all.h"
#include "core/working_files.h"
#include "platform/temporary_names.h"

namespace fs = std::filesystem;

namespace quenby {

namespace {

// Gives -1 for a character that is not a hex digit; every caller checks for that before using the
// value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '+' becomes a space and "%hh" becomes its byte, so "a+b%21" gives "a b!"; a '%' without two
// hex digits after it, as in "%zz" or a trailing "%4", stays as written.
std::string formDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// True when `inner` lies strictly below `outer`, compared by path elements.
bool liesBelow(const fs::path& inner, const fs::path& outer) {
  // Paths are compared element by element, so "/p/webx" does not lie below "/p/web". A path equal
  // to outer gives false because inner runs out at the same point.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return i != inner.end();
}

void writeAll(int fd, const std::string& bytes, const fs::path& file) {
  if (!common::writeAll(fd, bytes.data(), bytes.size()))
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
}

std::string utf16ToUtf8Bytes(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // An odd last byte has no partner and is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  return common::utf16ToUtf8(units);
}

}  // namespace

// Parts are split on '&'. Empty parts are skipped, while order and duplicates are kept:
// "a=1&&b&=x" gives (a,1), (b,""), ("",x).
std::vector<std::pair<std::string, std::string>> ParseFormParams(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view part = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string_view::npos)
      out.emplace_back(formDecode(part), std::string());
    else
      out.emplace_back(formDecode(part.substr(0, eq)), formDecode(part.substr(eq + 1)));
  }
  return out;
}

// The first pair with that name wins; a missing name and an empty value both give an empty string.
std::string FormParam(const std::vector<std::pair<std::string, std::string>>& params, std::string_view name) {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return {};
}

std::optional<std::string> DecodeBase64Utf8(std::string_view text) {
  // Spaces go back to '+', because an unencoded '+' in base64 text has already been turned into a
  // space by form decoding.
  std::string repaired(text);
  for (char& c : repaired)
    if (c == ' ') c = '+';
  return common::base64Decode(repaired);
}

bool IsPlainFileName(std::string_view name) {
  // The limit is 255 bytes, not characters, so fewer multibyte characters fit.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

std::optional<fs::path> WorkingFilePath(const fs::path& dataFolder, std::string_view packageKey,
                                        std::string_view kind) {
  if (!IsPlainFileName(packageKey) || !IsPlainFileName(kind)) return std::nullopt;
  std::string name = std::string(packageKey) + "." + std::string(kind);
  // The joined name is checked again because key, dot and kind together can exceed 255 bytes even
  // when each part fits.
  if (!IsPlainFileName(name)) return std::nullopt;
  return dataFolder / name;
}

bool IsPageDataKind(std::string_view packageKey, std::string_view kind) {
  if (!IsPlainFileName(kind)) return false;
  // IsPlainFileName has already rejected an empty kind, so front and back exist.
  for (char edge : {kind.front(), kind.back()})
    if (edge == '.' || edge == ' ') return false;
  return !isProgramsOwnDataFile(packageKey, std::string(packageKey) + "." + std::string(kind));
}

std::string OriginOf(std::string_view address) {
  const size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return {};
  const std::string scheme = common::asciiLower(address.substr(0, schemeEnd));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  const size_t hostStart = schemeEnd + 3;
  // When no '/', '?' or '#' follows, the length is huge and substr takes the rest of the address.
  const std::string_view authority = address.substr(hostStart, address.find_first_of("/?#", hostStart) - hostStart);
  // A browser reads a backslash as a slash; user information hides the real host after it.
  for (char c : authority)
    if (c == '@' || c == '\\' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return {};
  std::string_view host = authority, port;
  // For a bracketed IPv6 host the port colon is searched for only after ']', so the colons inside
  // the brackets are kept in the host.
  const size_t hostEnd = authority.starts_with('[') ? authority.find(']') : 0;
  if (hostEnd == std::string_view::npos) return {};
  if (const size_t colon = authority.find(':', hostEnd); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return {};
  }
  if (host.empty()) return {};
  std::string origin = scheme + "://" + common::asciiLower(host);
  if (!port.empty()) {
    // At most five digits are allowed, so stoi cannot overflow; 65536 to 99999 are refused here.
    const int number = std::stoi(std::string(port));
    if (number > 65535) return {};
    const bool schemesOwn = (scheme == "http" && number == 80) || (scheme == "https" && number == 443);
    if (!schemesOwn) origin += ":" + std::to_string(number);
  }
  return origin;
}

std::string RequestingPageOrigin(const char* originHeader, const char* refererHeader) {
  // When an Origin header is present, its result counts even if empty, such as for "null"; the
  // Referer is then not consulted.
  if (originHeader) return OriginOf(originHeader);
  if (refererHeader) return OriginOf(refererHeader);
  return {};
}

bool PageOriginAllowed(std::string_view origin, std::string_view platformOrigin, int ownPort) {
  if (origin.empty()) return false;
  if (!platformOrigin.empty() && origin == platformOrigin) return true;
  const std::string port = ":" + std::to_string(ownPort);
  return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
}

std::optional<fs::path> HostedPriceDataPath(const fs::path& dataFolder, std::string_view packageKey) {
  // The kind is the extension of WorkingFile::HostedPriceData without its first character.
  return WorkingFilePath(dataFolder, packageKey, extensionOf(WorkingFile::HostedPriceData).substr(1));
}

void StorePageText(const fs::path& file, std::string_view utf8) {
  // The text always ends with CR LF, even when it already ended with a break.
  std::string bytes = common::utf8ToAnsi(utf8) + "\r\n";
  fs::path tmp = temporaryBeside(file);
  // O_EXCL makes the open fail instead of reusing an existing file of the temporary's name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp.string() + ": " + std::strerror(errno));
  lockWhileWritten(fd);
  try {
    writeAll(fd, bytes, tmp);
    // The data is synced before the rename so the renamed file has its bytes. On any failure the
    // temporary is removed and the error rethrown, leaving the target as it was.
    if (::fsync(fd) != 0) throw std::runtime_error("cannot write " + tmp.string() + ": " + std::strerror(errno));
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  ::close(fd);
  // The rename replaces the target in one step, so readers see either the old text or the new,
  // never a part.
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot replace " + file.string() + ": " + std::strerror(err));
  }
}

namespace {

// CR LF, CR and LF each become CR LF, and a last line without a break gets one.
class LineBreaks {
 public:
  // afterCr_ carries across calls, so "a\r" followed by "\nb" gives "a\r\n" and then "b", with one
  // break, not two.
  void add(std::string_view text, std::string& out) {
    for (char c : text) {
      if (afterCr_) {
        afterCr_ = false;
        if (c == '\n') continue;
      }
      if (c == '\r' || c == '\n') {
        out += "\r\n";
        afterCr_ = c == '\r';
        open_ = false;
      } else {
        out += c;
        open_ = true;
      }
    }
  }
  void finish(std::string& out) {
    // Only text after the last break gets a closing break; empty input stays empty.
    if (open_) out += "\r\n";
    open_ = false;
  }

 private:
  bool afterCr_ = false;
  bool open_ = false;
};

enum class TextCoding { Ansi, Utf8, Utf16Le, Utf16Be };

// Decodes `in` onto `out`; returns the bytes taken. Unless `last`, a character cut at the end
// is left for the next piece.
size_t decodePiece(TextCoding coding, std::string_view in, bool last, std::string& out) {
  switch (coding) {
    case TextCoding::Utf8: out.append(in); return in.size();
    // The count of bytes taken lets a character cut at the piece's end wait in the caller's input
    // for the next piece.
    case TextCoding::Ansi: return common::ansiToUtf8Append(in, last, out);
    case TextCoding::Utf16Le:
    case TextCoding::Utf16Be: {
      // Only whole 16-bit units are taken; an odd byte waits for the next piece.
      size_t take = in.size() & ~size_t(1);
      if (!last && take >= 2) {
        // A high surrogate at the end waits for its partner.
        auto a = static_cast<unsigned char>(in[take - 2]), b = static_cast<unsigned char>(in[take - 1]);
        unsigned unit = coding == TextCoding::Utf16Be ? (a << 8 | b) : (b << 8 | a);
        if (unit >= 0xD800 && unit <= 0xDBFF) take -= 2;
      }
      out += utf16ToUtf8Bytes(in.substr(0, take), coding == TextCoding::Utf16Be);
      // On the last piece everything counts as taken, and a dangling odd byte is dropped.
      return last ? in.size() : take;
    }
  }
  return in.size();
}

// Retries on EINTR and returns 0 at end of file; any other error throws.
ssize_t readAt(int fd, char* buf, size_t size, off_t at, const fs::path& file) {
  for (;;) {
    ssize_t n = ::pread(fd, buf, size, at);
    if (n >= 0) return n;
    if (errno != EINTR) throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
  }
}

}  // namespace

std::optional<PageTextReader> PageTextReader::open(const fs::path& file) {
  // O_NOFOLLOW makes a link in the last element fail with ELOOP, which is then treated as no file.
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(err));
  }
  // A pipe or device is not waited on.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return PageTextReader(fd, file);
}

// The moved-from reader gets -1, so its destructor does not close the descriptor again.
PageTextReader::PageTextReader(PageTextReader&& other) noexcept : fd_(other.fd_), file_(std::move(other.file_)) {
  other.fd_ = -1;
}

PageTextReader& PageTextReader::operator=(PageTextReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    file_ = std::move(other.file_);
  }
  return *this;
}

PageTextReader::~PageTextReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Every read is positioned, so each call starts over at offset 0 and the file offset is never
// used. The result counts the bytes handed to the sink, including those of the piece it refused.
long long PageTextReader::read(const std::function<bool(std::string_view)>& sink, size_t pieceBytes) const {
  char head[3];
  // A file shorter than three bytes yields a shorter head. Without a byte order mark the text is
  // read as ANSI from offset 0.
  ssize_t headLen = readAt(fd_, head, sizeof head, 0, file_);
  std::string_view h(head, static_cast<size_t>(headLen));
  TextCoding coding = TextCoding::Ansi;
  off_t at = 0;
  if (h.size() >= 3 && h.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    coding = TextCoding::Utf8;
    at = 3;
  } else if (h.size() >= 2 && h.compare(0, 2, "\xFF\xFE") == 0) {
    coding = TextCoding::Utf16Le;
    at = 2;
  } else if (h.size() >= 2 && h.compare(0, 2, "\xFE\xFF") == 0) {
    coding = TextCoding::Utf16Be;
    at = 2;
  }
  // Converted text grows by up to half again (CP936 to UTF-8), plus the added line breaks.
  const size_t readBytes = std::max<size_t>(pieceBytes / 2, 16);
  std::string input, decoded, out;
  LineBreaks breaks;
  long long total = 0;
  bool last = false;
  while (!last) {
    // input still holds the bytes the last decode left over, and new bytes go after them.
    size_t kept = input.size();
    input.resize(kept + readBytes);
    ssize_t n = readAt(fd_, input.data() + kept, readBytes, at, file_);
    input.resize(kept + static_cast<size_t>(n));
    at += n;
    // The pass after a read returns 0 decodes with last set, flushing held bytes and the closing
    // break, and then the loop ends.
    last = n == 0;
    decoded.clear();
    size_t taken = decodePiece(coding, input, last, decoded);
    input.erase(0, taken);
    out.clear();
    breaks.add(decoded, out);
    if (last) breaks.finish(out);
    if (out.empty()) continue;
    total += static_cast<long long>(out.size());
    if (!sink(out)) break;
  }
  return total;
}

std::optional<std::string> LoadPageText(const fs::path& file) {
  std::optional<PageTextReader> reader = PageTextReader::open(file);
  if (!reader) return std::nullopt;
  std::string text;
  // The sink never refuses, so the whole file is read; the byte count is not needed.
  reader->read([&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

// Unlike formDecode, '+' stays as it is: "/a+b%20c" gives "/a+b c". "%00" yields a NUL byte, which
// ResolveStaticTarget rejects.
std::string DecodeDocumentPath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// The result keeps its default kind when canonicalising fails, the path holds a NUL, or no regular
// file is found. It is Forbidden when the path leaves the web folder.
StaticTarget ResolveStaticTarget(const fs::path& programFolder, std::string_view documentPath) {
  StaticTarget result;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(programFolder / "web", ec);
  if (ec) return result;
  std::string rel(documentPath);
  if (rel.find('\0') != std::string::npos) return result;
  // Leading slashes are removed so the path joins below programFolder; an absolute path would
  // replace programFolder instead. A request must therefore name "web/..." to land inside.
  size_t first = rel.find_first_not_of('/');
  rel = first == std::string::npos ? std::string() : rel.substr(first);
  // Outside the web folder every path gets the same answer, so that no page learns what the
  // machine holds: a path that leaves it by its dots is not looked up at all, one that leaves
  // it through a link only after the lookup, existing or not.
  const fs::path named = (programFolder / rel).lexically_normal(),
                 webFolder = (programFolder / "web").lexically_normal();
  // This check touches no disk: "/web/../etc" normalises to programFolder/etc and is refused
  // before any lookup.
  if (named != webFolder && !liesBelow(named, webFolder)) {
    result.kind = StaticTarget::Forbidden;
    return result;
  }
  fs::path target = fs::weakly_canonical(programFolder / rel, ec);
  if (ec) return result;
  // Resolving links after the lexical check catches a link inside the web folder that points out
  // of it.
  if (target != root && !liesBelow(target, root)) {
    result.kind = StaticTarget::Forbidden;
    return result;
  }
  // For a directory, its index.html is served when that is a regular file.
  if (!fs::is_regular_file(target, ec) && fs::is_directory(target, ec)) {
    fs::path index = fs::weakly_canonical(target / "index.html", ec);
    if (!ec && fs::is_regular_file(index, ec)) target = index;
  }
  if (!fs::is_regular_file(target, ec)) {
    // A link that leads nowhere does not tell where: it is no path of the web folder's own.
    for (fs::path p = named; liesBelow(p, webFolder); p = p.parent_path())
      if (fs::is_symlink(fs::symlink_status(p, ec))) result.kind = StaticTarget::Forbidden;
    return result;
  }
  if (!liesBelow(target, root)) {
    result.kind = StaticTarget::Forbidden;
    return result;
  }
  result.path = target;
  result.kind = StaticTarget::File;
  return result;
}

// The extension is lowercased. The built-in table is searched first, then /etc/mime.types, and
// anything else is application/octet-stream.
std::string GetMimeType(const fs::path& file) {
  static const std::map<std::string, std::string> builtIn = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "application/javascript"},
      {".mjs", "application/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
      {".xml", "text/xml"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
      {".properties", "text/plain"},
      {".ftl", "text/plain"},
      {".bcmap", "application/octet-stream"},
  };
  // The system's table fills in what ours does not know.
  static std::map<std::string, std::string> system;
  static std::once_flag once;
  // call_once lets concurrent first calls fill the system table only once; after that the table is
  // only read.
  std::call_once(once, [] {
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ls(line);
      std::string type, ext;
      ls >> type;
      while (ls >> ext) system.emplace("." + ext, type);
    }
  });
  std::string ext = common::asciiLower(file.extension().string());
  if (auto it = builtIn.find(ext); it != builtIn.end()) return it->second;
  if (auto it = system.find(ext); it != system.end()) return it->second;
  return "application/octet-stream";
}

}  // namespace quenby
