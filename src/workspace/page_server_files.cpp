/*
 * Helpers for the local page server. They decode form bodies and base64 values, check file names
 * and request origins, and map a package's working files into the data folder. They also store and
 * load page text in the system code page, resolve static documents below the program's web folder,
 * and pick a MIME type. Page text is written to a temporary file that is synced and renamed over
 * the target. Loading accepts BOM-marked UTF-8 or UTF-16, or ANSI, and returns every line ended by
 * CR LF.
 */
#include "workspace/page_server_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "common/write_all.h"
#include "common/ascii.h"
#include "common/base64.h"
#include "common/random.h"
#include "common/text.h"
#include "workspace/data_file.h"

namespace fs = std::filesystem;

namespace quenby {

namespace {

// Returns -1 for anything that is not a hex digit, which formDecode uses to leave a malformed
// escape as it is.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string formDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // As in form encoding, '+' becomes a space, so a literal plus has to arrive as %2B.
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      // "%41" becomes "A". A '%' without two hex digits after it, such as "%4z", is copied
      // literally.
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
  // Compares element by element, so "/a/webx/f" is not below "/a/web". The inner path must also
  // have at least one element more, so "/a/web" is not below itself.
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
  // An odd trailing byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    // Little-endian takes the second byte as the high one: the pair 41 00 gives 0x0041.
    units += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  return common::utf16ToUtf8(units);
}

}  // namespace

// "a=1&&b&c=x%20y&k=p=q" gives (a,1), (b,""), (c,"x y") and (k,"p=q"). Empty parts are skipped,
// and only the first '=' splits a part.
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

std::string FormParam(const std::vector<std::pair<std::string, std::string>>& params, std::string_view name) {
  // The first match wins. A missing name gives the same empty text as an empty value.
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return {};
}

std::optional<std::string> DecodeBase64Utf8(std::string_view text) {
  std::string repaired(text);
  // Form decoding turns a base64 '+' into a space, so spaces are turned back into '+' before
  // decoding.
  for (char& c : repaired)
    if (c == ' ') c = '+';
  return common::base64Decode(repaired);
}

bool IsPlainFileName(std::string_view name) {
  // Rejects empty names, "." and "..", names over 255 bytes, control characters and both slashes,
  // so the name stays a single path element.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

std::optional<fs::path> WorkingFilePath(const fs::path& dataFolder, std::string_view packageKey,
                                        std::string_view kind) {
  if (!IsPlainFileName(packageKey) || !IsPlainFileName(kind)) return std::nullopt;
  std::string name = std::string(packageKey) + "." + std::string(kind);
  // The joined name is checked again because its length can pass 255 even when both parts pass: a
  // 250-byte key plus ".price" is 256.
  if (!IsPlainFileName(name)) return std::nullopt;
  return dataFolder / name;
}

bool IsPageDataKind(std::string_view kind) { return kind == "price" || kind == "subprice" || kind == "tempprice"; }

std::string OriginOf(std::string_view address) {
  size_t scheme = address.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return {};
  size_t end = address.find_first_of("/?#", scheme + 3);
  std::string origin = common::asciiLower(address.substr(0, end));
  if (origin.size() == scheme + 3) return {};
  return origin;
}

bool PageOriginAllowed(std::string_view origin, std::string_view platformOrigin, int ownPort) {
  // An empty origin is accepted. Any other origin must match the platform origin or this server's
  // loopback origin exactly, including the port.
  if (origin.empty()) return true;
  std::string o = OriginOf(origin);
  if (o.empty()) return false;  // "null" (sandboxed and file pages) and anything odd
  if (!platformOrigin.empty() && o == platformOrigin) return true;
  std::string port = ":" + std::to_string(ownPort);
  return o == "http://127.0.0.1" + port || o == "http://localhost" + port;
}

std::optional<fs::path> HostedPriceDataPath(const fs::path& dataFolder, std::string_view packageKey) {
  return WorkingFilePath(dataFolder, packageKey, "bjpdf");
}

void StorePageText(const fs::path& file, std::string_view utf8) {
  // Text is stored in the system code page with a CR LF added at the end.
  std::string bytes = common::utf8ToAnsi(utf8) + "\r\n";
  // The temporary file goes in the same folder, so the rename stays on one file system. O_EXCL
  // with a fresh GUID keeps it from reusing an existing file.
  fs::path tmp = file.parent_path() / (".page-" + common::newGuid() + ".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp.string() + ": " + std::strerror(errno));
  try {
    writeAll(fd, bytes, tmp);
    // fsync before the rename means the file that replaces the old one already has its data
    // written.
    if (::fsync(fd) != 0) throw std::runtime_error("cannot write " + tmp.string() + ": " + std::strerror(errno));
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    // On any write failure the temporary file is removed and the old file is left unchanged.
    throw;
  }
  ::close(fd);
  // rename replaces the target in one step; if it fails, the temporary file is removed.
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot replace " + file.string() + ": " + std::strerror(err));
  }
}

std::optional<std::string> LoadPageText(const fs::path& file) {
  std::optional<std::string> read = ReadDataFile(file);
  if (!read) return std::nullopt;
  std::string raw = std::move(*read);
  std::string text;
  // A UTF-8 BOM is stripped, UTF-16 LE or BE is converted after its BOM, and anything else is read
  // as the system code page.
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text = raw.substr(3);
  else if (raw.size() >= 2 && raw.compare(0, 2, "\xFF\xFE") == 0)
    text = utf16ToUtf8Bytes(std::string_view(raw).substr(2), false);
  else if (raw.size() >= 2 && raw.compare(0, 2, "\xFE\xFF") == 0)
    text = utf16ToUtf8Bytes(std::string_view(raw).substr(2), true);
  else
    text = common::ansiToUtf8(raw);
  // Lines break at CR LF, CR or LF; each comes back ended by CR LF.
  std::string out;
  out.reserve(text.size() + 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string::npos) {
      out.append(text, start, std::string::npos).append("\r\n");
      break;
    }
    out.append(text, start, brk - start).append("\r\n");
    // CR LF counts as one break. "a\r\nb\nc" gives "a\r\nb\r\nc\r\n", and "a\n" gives "a\r\n" with
    // no extra empty line.
    start = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }
  return out;
}

StaticTarget ResolveStaticTarget(const fs::path& programFolder, std::string_view documentPath) {
  StaticTarget result;
  std::error_code ec;
  // The web root is canonicalized so it can be compared with the canonical target. A failure
  // returns the default result.
  fs::path root = fs::weakly_canonical(programFolder / "web", ec);
  if (ec) return result;
  std::string rel(documentPath);
  // A path with an embedded NUL returns the default result.
  if (rel.find('\0') != std::string::npos) return result;
  size_t first = rel.find_first_not_of('/');
  // Leading slashes are stripped so the join stays relative to the program folder: "/web/a.js"
  // resolves to programFolder/web/a.js.
  rel = first == std::string::npos ? std::string() : rel.substr(first);
  // weakly_canonical resolves ".." and symbolic links, so "web/../x" lands outside the web root
  // and the check below judges where the path really points.
  fs::path target = fs::weakly_canonical(programFolder / rel, ec);
  if (ec) return result;
  // A folder is served through its index.html when that file exists.
  if (!fs::is_regular_file(target, ec) && fs::is_directory(target, ec)) {
    fs::path index = fs::weakly_canonical(target / "index.html", ec);
    if (!ec && fs::is_regular_file(index, ec)) target = index;
  }
  if (!fs::is_regular_file(target, ec)) return result;
  result.path = target;
  // An existing file outside the web root comes back as Forbidden with its path, unlike a missing
  // file, which keeps the default result.
  result.kind = liesBelow(target, root) ? StaticTarget::File : StaticTarget::Forbidden;
  return result;
}

std::string GetMimeType(const fs::path& file) {
  // The built-in table is searched first, so its types take precedence over the system's.
  static const std::map<std::string, std::string> builtIn = {
      {".html", "text/html"},          {".htm", "text/html"},
      {".js", "application/javascript"}, {".mjs", "application/javascript"},
      {".css", "text/css"},            {".json", "application/json"},
      {".pdf", "application/pdf"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},          {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},           {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},        {".txt", "text/plain"},
      {".xml", "text/xml"},            {".woff", "font/woff"},
      {".woff2", "font/woff2"},        {".ttf", "font/ttf"},
      {".otf", "font/otf"},            {".wasm", "application/wasm"},
      {".map", "application/json"},    {".properties", "text/plain"},
      {".ftl", "text/plain"},          {".bcmap", "application/octet-stream"},
  };
  // The system's table fills in what ours does not know.
  static std::map<std::string, std::string> system;
  static std::once_flag once;
  // /etc/mime.types is read once per process under call_once. When the file is missing, the table
  // stays empty. emplace keeps the first type listed for an extension.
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
  // The extension is lowercased, so "A.PDF" finds ".pdf". An unknown or missing extension gives
  // application/octet-stream.
  std::string ext = common::asciiLower(file.extension().string());
  if (auto it = builtIn.find(ext); it != builtIn.end()) return it->second;
  if (auto it = system.find(ext); it != system.end()) return it->second;
  return "application/octet-stream";
}

}  // namespace quenby
