#pragma once
// What the local page server does with files, without the server: request parameters, the
// package's working files in the data folder (CP936, one line, written to a temporary name and
// renamed), the static files under the program's "web" folder and their MIME types.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenby {

// Form-encoded parameters ("a=1&b=%41+c"), decoded in order; '+' is a blank.
std::vector<std::pair<std::string, std::string>> ParseFormParams(std::string_view text);
// The first value of the name, or empty.
std::string FormParam(const std::vector<std::pair<std::string, std::string>>& params, std::string_view name);

// "value_info": Base64 of UTF-8 text. Blanks stand for '+' that a form decoding turned into
// blanks. nullopt for text that is not Base64, so that a damaged request never replaces a file.
std::optional<std::string> DecodeBase64Utf8(std::string_view text);

// True when the text can be one name in the data folder: not empty, at most 255 bytes, no
// folder separators, no control characters, not "." or "..".
bool IsPlainFileName(std::string_view name);

// The working file package key + "." + kind (or + ".bjpdf" for the hosted price data) in the
// data folder; nullopt when either part would leave the folder or is empty.
std::optional<std::filesystem::path> WorkingFilePath(const std::filesystem::path& dataFolder,
                                                     std::string_view packageKey, std::string_view kind);
std::optional<std::filesystem::path> HostedPriceDataPath(const std::filesystem::path& dataFolder,
                                                         std::string_view packageKey);

// A working-file kind a page may keep through "1" and read through "2": the page names it
// ("price", "techDeviation", "att"...), so any plain name part will do, but for a file the
// program writes there itself (isProgramsOwnDataFile: its trees, lists, kept server reply, price
// head and checksum, damaged files kept aside, recovery markers, temporary files), which a page
// would only damage. A kind that begins or ends with a dot or a blank is refused too: where
// trailing dots and blanks are dropped "tree." would be the tree.
bool IsPageDataKind(std::string_view packageKey, std::string_view kind);

// The origin ("scheme://host[:port]", lower case, without the scheme's default port) of an
// address; empty when it names none for sure: no scheme, no host, a port that is not a number,
// or user information before the host ("http://127.0.0.1:1@evil.example").
std::string OriginOf(std::string_view address);
// The origin of the page that sent a request: its Origin header, or where the browser sends
// none (a page's plain GET to its own server, an image) its Referer's. Empty when the request
// names none, or a header present names none for sure ("Origin: null").
std::string RequestingPageOrigin(const char* originHeader, const char* refererHeader);
// A page of that origin (as RequestingPageOrigin gives it) may use the data requests: the
// platform's pages and the page server's own ("http://127.0.0.1:port", "http://localhost:port"),
// scheme, host and port alike. A request that names no origin is no page of either. The
// server's own pages only read: any page may open them with an address of its choosing.
bool PageOriginAllowed(std::string_view origin, std::string_view platformOrigin, int ownPort);

// Stores UTF-8 text as one CP936 line ended by CR LF, replacing the file: written to a
// temporary name in the same folder, then renamed. Throws std::runtime_error on failure.
void StorePageText(const std::filesystem::path& file, std::string_view utf8);

// The file's lines, each ended by CR LF, as UTF-8. A byte-order mark (UTF-8, UTF-16) is
// honoured, otherwise the file is CP936. nullopt when the file does not exist or is no
// regular file of its own (a symbolic link is not followed).
// Throws std::runtime_error when it exists but cannot be read.
std::optional<std::string> LoadPageText(const std::filesystem::path& file);

// LoadPageText in pieces, for replies: a stored page of many MB is converted and sent a piece
// at a time instead of being held whole by each reader. The file stays open, so a save that
// replaces it meanwhile (by rename) does not change what is read.
class PageTextReader {
 public:
  // nullopt when the file does not exist or is no regular file of its own; throws
  // std::runtime_error when it exists but cannot be opened.
  static std::optional<PageTextReader> open(const std::filesystem::path& file);
  PageTextReader(PageTextReader&& other) noexcept;
  PageTextReader& operator=(PageTextReader&& other) noexcept;
  ~PageTextReader();

  // Converts the file from its start, handing the text on in pieces of at most about
  // `pieceBytes`; the sink returns false to stop. Returns the bytes handed on.
  // Throws std::runtime_error when the file cannot be read.
  long long read(const std::function<bool(std::string_view)>& sink, size_t pieceBytes = 64 * 1024) const;

 private:
  PageTextReader(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}
  int fd_;
  std::filesystem::path file_;
};

// A request's document path percent-decoded ("+" stays a plus). An encoded NUL comes out as a
// NUL byte, so that the caller sees it instead of a name cut short at it.
std::string DecodeDocumentPath(std::string_view raw);

// Static files. The document path is taken below the program folder ("/web/viewer.html" is
// programFolder/web/viewer.html) and must stay inside programFolder/web: a path outside it is
// Forbidden whether anything is there or not, Missing is for the web folder's own paths.
struct StaticTarget {
  enum Kind { Missing, Forbidden, File } kind = Missing;
  std::filesystem::path path;  // the file, for File
};
StaticTarget ResolveStaticTarget(const std::filesystem::path& programFolder, std::string_view documentPath);

// MIME type by extension; "application/octet-stream" when unknown.
std::string GetMimeType(const std::filesystem::path& file);

}  // namespace quenby
