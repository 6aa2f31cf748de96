/*
 * Reads and writes the small settings files as lines in the system code page, converting to and
 * from UTF-8 in readAnsiLines and writeAnsiLines. The other file functions build on that pair,
 * except pathConfigDamage, which inspects the raw bytes of "PathConfig.cfg" to name why it cannot
 * be used.
 */
#include "core/settings_files.h"

#include "common/random.h"
#include "common/text.h"
#include "core/startup.h"
#include "platform/atomic_file.h"

namespace quenby {

std::optional<std::vector<std::string>> readAnsiLines(const std::filesystem::path& file) {
  auto bytes = readWholeFile(file);
  if (!bytes) return std::nullopt;
  std::vector<std::string> lines = splitTextLines(*bytes);
  for (auto& line : lines) line = common::ansiToUtf8(line);
  return lines;
}

void writeAnsiLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) {
    bytes += common::utf8ToAnsi(line);
    // Every line, the last included, ends in CR LF; pathConfigDamage relies on this to recognise a
    // write that was cut short.
    bytes += "\r\n";
  }
  writeFileAtomically(file, bytes);
}

std::optional<LoginInfo> readLoginInfo(const std::filesystem::path& folder) {
  auto lines = readAnsiLines(folder / std::string(kLoginInfoFileName));
  if (!lines) return std::nullopt;
  // Padding to three lines makes missing fields read as empty; extra lines are ignored.
  lines->resize(std::max<std::size_t>(lines->size(), 3));
  return LoginInfo{(*lines)[0], (*lines)[1], (*lines)[2]};
}

void writeLoginInfo(const std::filesystem::path& folder, const LoginInfo& info) {
  writeAnsiLines(folder / std::string(kLoginInfoFileName), {info.userName, info.serviceIp, info.mode});
}

void storeLoginAddress(const std::filesystem::path& folder, const std::string& address) {
  const auto file = folder / std::string(kLoginInfoFileName);
  auto lines = readAnsiLines(file);
  if (!lines) {
    writeAnsiLines(file, {"", address, ""});
    return;
  }
  // Lines past the third are kept; e.g. a one-line file becomes its name, the address and "".
  if (lines->size() < 3) lines->resize(3);
  (*lines)[1] = address;
  writeAnsiLines(file, *lines);
}

void writeUpdateUrl(const std::filesystem::path& folder, const std::string& url, const std::string& fileHash) {
  std::vector<std::string> lines = {url};
  if (!fileHash.empty()) lines.push_back(fileHash);
  writeAnsiLines(folder / std::string(kUpdateUrlFileName), lines);
}

std::string makeClientNumber(unsigned number, const common::LocalTime& time) {
  return std::to_string(number) + "-" + common::formatChinese(time);
}

bool ensureClientNumberFile(const std::filesystem::path& folder) {
  const auto file = folder / std::string(kRandomFileName);
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return false;
  writeAnsiLines(file, {makeClientNumber(common::secureRandomBelow(1000000), common::localNow())});
  return true;
}

std::optional<PathConfig> readPathConfig(const std::filesystem::path& folder) {
  auto lines = readAnsiLines(folder / std::string(kPathConfigFileName));
  if (!lines) return std::nullopt;
  PathConfig c;
  // lineCount lets the caller tell a missing switch line from one that reads "false"; only the
  // exact text "true" counts as true.
  c.lineCount = lines->size();
  if (lines->size() > 0) c.bidDocPath = (*lines)[0];
  if (lines->size() > 1) c.delOld = (*lines)[1] == "true";
  if (lines->size() > 2) c.ignoreCertErrors = (*lines)[2] == "true";
  return c;
}

std::optional<std::string> pathConfigDamage(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / std::string(kPathConfigFileName);
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // An error from status counts as no file and gives nullopt.
  if (!std::filesystem::exists(status)) return std::nullopt;
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  auto bytes = readWholeFile(file);
  if (!bytes) return "cannot be read";
  std::string_view text = *bytes;
  // A leading byte-order mark says UTF-8; the lines are read past it.
  const bool utf8 = text.starts_with("\xEF\xBB\xBF");
  if (utf8) text.remove_prefix(3);
  if (text.empty()) return "empty";
  // Control bytes other than CR, LF and tab, plus DEL, mark the file as not text; bytes from 0x80
  // up pass here and are judged by the round trip below.
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F) return "not text";
  // Decoding and re-encoding must give back the same bytes; a sequence that the code page or UTF-8
  // cannot decode changes on the way and fails here.
  const bool whole = utf8 ? common::utf16ToUtf8(common::utf8ToUtf16(text)) == text
                          : common::utf8ToAnsi(common::ansiToUtf8(text)) == text;
  if (!whole) return utf8 ? "not UTF-8 text" : "not text in the system code page";
  const std::vector<std::string> lines = splitTextLines(text);
  const std::string first = lines.empty() ? std::string() : utf8 ? lines[0] : common::ansiToUtf8(lines[0]);
  if (first.empty() || first.front() != '/') return "the first line is not an absolute folder path";
  // A file with no line end at all was cut before its first CR LF. It is still accepted when its
  // text names an existing folder: "/home/u/bids" passes only if that folder exists.
  if (text.find_first_of("\r\n") == std::string_view::npos && !std::filesystem::is_directory(first, ec))
    return "cut short: the first line has no line end and names no folder";
  return std::nullopt;
}

void writePathConfig(const std::filesystem::path& folder, const PathConfig& config) {
  // Checked first because writeAnsiLines would otherwise store '?' for such characters without any
  // error.
  if (!common::representableInAnsi(config.bidDocPath))
    throw UnrepresentableTextError("the folder's name cannot be stored in the system code page: " + config.bidDocPath);
  writeAnsiLines(folder / std::string(kPathConfigFileName),
                 {config.bidDocPath, config.delOld ? "true" : "false", config.ignoreCertErrors ? "true" : "false"});
}

}  // namespace quenby
