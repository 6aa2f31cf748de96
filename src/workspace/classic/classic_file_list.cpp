/*
 * Reads, writes and repairs the list of documents imported into a bid folder, kept as the JSON
 * {"data":[...]} in the system code page. Each row has a caption and sub-items for the stored
 * name, upload time and MD5; the first row is the import entry, written with empty time and hash.
 * parseFileList reads a list, fileListText and writeFileList write one, and
 * finishInterruptedImports moves staged copies that the list names into place. restoreFileList
 * rebuilds a damaged list from the whole rows still in its text, then adds imported PDFs found in
 * the folder.
 */
#include "workspace/classic/classic_file_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <system_error>

#include "common/ascii.h"
#include "common/json.h"
#include "common/md5.h"
#include "common/text.h"
#include "core/utils.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/temporary_names.h"
#include "workspace/package/file_copy.h"
#include "workspace/package/package_identity.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// Missing or null members give an empty text; strings and numbers give their value, other kinds
// their JSON text.
std::string textOf(const common::Json& object, std::string_view name) {
  const common::Json* v = object.member(name);
  if (!v || v->isNull()) return {};
  return v->isString() || v->isNumber() ? v->stringValue() : v->asText();
}

FileListRow importEntry() { return FileListRow{std::string(kImportEntryCaption), {std::string(kImportEntryCaption)}}; }

// Rows with fewer sub-items get a shared empty text, so fileListText still writes every member.
const std::string& sub(const FileListRow& row, size_t i) {
  static const std::string empty;
  return i < row.subItems.size() ? row.subItems[i] : empty;
}

void appendHex4(std::string& out, unsigned v) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xF];
}

// JSON string contents of a UTF-8 text, safe to convert to the system code page.
std::string escaped(std::string_view utf8) {
  std::string out;
  std::u16string units = common::utf8ToUtf16(utf8);
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t c = units[i];
    if (c == u'"') {
      out += "\\\"";
    } else if (c == u'\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      appendHex4(out, c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                  units[i + 1] <= 0xDFFF;
      std::string one = common::utf16ToUtf8(std::u16string_view(units).substr(i, pair ? 2 : 1));
      if (!pair && common::representableInAnsi(one)) {
        out += one;
      } else {
        appendHex4(out, c);
        if (pair) appendHex4(out, units[++i]);
      }
    }
  }
  return out;
}

std::string member(std::string_view name, std::string_view value) {
  // The name is written as given; only the value is escaped.
  return "\"" + std::string(name) + "\":\"" + escaped(value) + "\"";
}

// The stored name an import gives: a GUID without braces and the chosen file's extension,
// here a PDF's.
bool isImportedName(std::string_view name) {
  // Example: a 36-character GUID with dashes at 8, 13, 18 and 23, then ".pdf" in any case, 40
  // characters in all.
  if (name.size() != 36 + 4 || common::asciiLower(std::string(name.substr(36))) != ".pdf") return false;
  for (size_t i = 0; i < 36; ++i) {
    const char c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

bool isRegularFile(const fs::path& p, struct stat* st = nullptr) {
  struct stat own;
  struct stat* s = st ? st : &own;
  // lstat does not follow links, so a symbolic link never counts as a regular file; the stat is
  // filled for the caller when asked.
  return ::lstat(p.c_str(), s) == 0 && S_ISREG(s->st_mode);
}

// The document rows still whole in a damaged list's text: each flat object with a caption, a
// stored name and the MD5 member the writer puts last, whose document is in the bid folder.
std::vector<FileListRow> salvageRows(std::string_view utf8, const fs::path& bidFolder) {
  std::vector<FileListRow> rows;
  // A stored name is taken once; later rows with the same name are dropped.
  std::set<std::string> seen;
  size_t at = 0;
  while ((at = utf8.find('{', at)) != std::string_view::npos) {
    // The object ends at the first '}' outside a string: the writer's rows hold no objects.
    size_t end = at + 1;
    bool inString = false;
    for (; end < utf8.size(); ++end) {
      const char c = utf8[end];
      if (inString) {
        // A backslash skips the next character, so an escaped quote does not end the string.
        if (c == '\\')
          ++end;
        else if (c == '"')
          inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '}') {
        break;
      }
    }
    // An object left open at the end of the text ends the salvage.
    if (end >= utf8.size()) break;
    // A nested brace restarts the search there, giving up the outer object.
    if (utf8[end] == '{') {
      at = end;
      continue;
    }
    try {
      common::Json e = common::Json::parse(utf8.substr(at, end + 1 - at));
      const common::Json* stored = e.isObject() ? e.member("subitems") : nullptr;
      // Only rows with a string stored name, a caption and an MD5 member count; a broken object
      // throws JsonError and is skipped.
      if (stored && stored->isString() && e.member("caption") && e.member("filemd5")) {
        FileListRow row{textOf(e, "caption"), {textOf(e, "subitems"), textOf(e, "uptime"), textOf(e, "filemd5")}};
        const std::string& name = row.subItems[0];
        if (isSafeFileName(name) && isRegularFile(bidFolder / name) && seen.insert(name).second)
          rows.push_back(std::move(row));
      }
    } catch (const common::JsonError&) {
    }
    // The search resumes after the object's closing brace.
    at = end + 1;
  }
  return rows;
}

// The documents of the bid folder an import made and the list does not hold yet, oldest first.
std::vector<FileListRow> importedDocumentsIn(const fs::path& bidFolder, const std::set<std::string>& listed) {
  struct Found {
    std::string name;
    std::chrono::system_clock::time_point written;
  };
  std::vector<Found> found;
  std::error_code ec;
  // An error opening or reading the folder ends the scan quietly with what was found so far.
  for (fs::directory_iterator it(bidFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    struct stat st;
    if (!isImportedName(name) || listed.contains(name) || !isRegularFile(it->path(), &st) ||
        !IsReadablePdfFile(it->path()))
      continue;
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    found.push_back({std::move(name), written});
  }
  // Equal write times are ordered by name, so the result does not depend on directory order.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.written != b.written ? a.written < b.written : a.name < b.name;
  });
  std::vector<FileListRow> rows;
  for (const Found& f : found)
    rows.push_back(
        {f.name, {f.name, formatFileListTime(common::toLocal(f.written)), common::GetFileHashMD5(bidFolder / f.name)}});
  return rows;
}

// Why the list's bytes cannot be used; empty when they can (the rows then in *rows).
std::string damageOf(const std::string& bytes, const fs::path& bidFolder, const common::LocalTime& now,
                     std::vector<FileListRow>* rows) {
  // Returns the first fault found: empty bytes, text that is not JSON, or a list with no rows.
  if (bytes.empty()) return "empty";
  const std::string text = common::ansiToUtf8(bytes);
  try {
    *rows = parseFileList(text, bidFolder, now);
  } catch (const common::JsonError& e) {
    return std::string("not JSON: ") + e.what();
  }
  // Every list the program writes holds at least the import entry.
  if (rows->empty()) return "no rows";
  // Without the entry nothing could be imported: it is put back in front.
  if (rows->front().caption != kImportEntryCaption) rows->insert(rows->begin(), importEntry());
  return {};
}

}  // namespace

// Each field is zero-padded, so month 3 and second 5 give "03" and "05".
std::string formatFileListTime(const common::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

// Throws JsonError for malformed text; a non-object or a missing "data" array gives no rows.
// Entries with "filemd5" are taken as they are; entries with only a caption get, for a ".pdf"
// caption, the time now and the stored file's hash, otherwise two empty items; other entries are
// skipped.
std::vector<FileListRow> parseFileList(std::string_view utf8, const std::filesystem::path& bidFolder,
                                       const common::LocalTime& now) {
  common::Json doc = common::Json::parse(utf8);
  std::vector<FileListRow> rows;
  const common::Json* data = doc.isObject() ? doc.member("data") : nullptr;
  if (!data || !data->isArray()) return rows;
  for (const common::Json& e : data->items()) {
    if (!e.isObject()) continue;
    if (e.member("filemd5")) {
      rows.push_back({textOf(e, "caption"), {textOf(e, "subitems"), textOf(e, "uptime"), textOf(e, "filemd5")}});
    } else if (e.member("caption")) {
      FileListRow row{textOf(e, "caption"), {textOf(e, "subitems")}};
      if (row.caption.find(".pdf") != std::string::npos) {
        const std::string& stored = row.subItems[0];
        // The stored name comes from a file anyone may edit: only a plain name is hashed.
        std::string md5 = isSafeFileName(stored) ? common::GetFileHashMD5(bidFolder / stored) : std::string();
        row.subItems.push_back(formatFileListTime(now));
        row.subItems.push_back(md5);
      } else {
        row.subItems.emplace_back();
        row.subItems.emplace_back();
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::string fileListText(const std::vector<FileListRow>& rows) {
  std::string text = "{\"data\":[";
  // The first row is written with empty uptime and filemd5 whatever it holds.
  for (size_t i = 0; i < rows.size(); ++i) {
    const FileListRow& r = rows[i];
    if (i) text += ",";
    text += "{" + member("caption", r.caption) + "," + member("subitems", sub(r, 0)) + "," +
            member("uptime", i == 0 ? std::string() : sub(r, 1)) + "," +
            member("filemd5", i == 0 ? std::string() : sub(r, 2)) + "}";
  }
  return text + "]}";
}

void writeFileList(const fs::path& fileList, const std::vector<FileListRow>& rows) {
  // The whole text is converted to the system code page and replaces the list in one atomic write.
  writeFileAtomically(fileList, common::utf8ToAnsi(fileListText(rows)));
}

FinishedImports finishInterruptedImports(const fs::path& fileList, const fs::path& bidFolder) {
  FinishedImports out;
  std::error_code ec;
  // A list that is missing, a link or not a regular file leaves every staged copy where it is.
  if (!fs::is_regular_file(fs::symlink_status(fileList, ec))) return out;
  std::optional<std::string> bytes = readWholeFile(fileList);
  if (!bytes || bytes->empty()) return out;
  // The stored names the list holds; a list that is no JSON names, as a JSON string, what it
  // held (its recovery lists them again once they are in place).
  std::optional<std::set<std::string>> listed;
  try {
    // The time is irrelevant here: only the stored names are used.
    const std::vector<FileListRow> rows = parseFileList(common::ansiToUtf8(*bytes), bidFolder, {});
    listed.emplace();
    // The import entry is skipped only as the first row; a later row with that caption counts as a
    // name.
    for (size_t i = 0; i < rows.size(); ++i)
      if (i > 0 || rows[i].caption != kImportEntryCaption) listed->insert(sub(rows[i], 0));
  } catch (const common::JsonError&) {
  }
  auto named = [&](const std::string& stored) {
    // For a list that is not JSON, a name counts when it appears in quotes anywhere in the raw
    // bytes.
    return listed ? listed->contains(stored) : bytes->find("\"" + stored + "\"") != std::string::npos;
  };
  // Staged copies move only when the list names them and they open as PDFs.
  StagedCopiesBrought brought = bringStagedCopiesIntoPlace(bidFolder, named, [](const fs::path& copy) {
    return IsReadablePdfFile(copy);
  });
  for (const BroughtIntoPlace& b : brought.moved) out.moved.push_back({b.from, b.to});
  out.failures = std::move(brought.failures);
  return out;
}

RestoredFileList restoreFileList(const fs::path& fileList, const fs::path& bidFolder, const common::LocalTime& now) {
  RestoredFileList out;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(fileList, ec);
  // A list that does not exist, not even as a link, is a fresh list holding just the import entry,
  // with no damage reported.
  if (!fs::exists(status)) {
    out.rows = {importEntry()};
    return out;
  }
  std::optional<std::string> bytes;
  // A link to a regular file passes this test, and a broken link fails it as not a regular file.
  if (!fs::is_regular_file(fs::status(fileList, ec)))
    out.damage = "not a regular file";
  else if (!(bytes = readWholeFile(fileList)))
    out.damage = "cannot be read";
  else
    out.damage = damageOf(*bytes, bidFolder, now, &out.rows);
  if (out.damage.empty()) return out;

  // Rebuilt list: the import entry, then salvaged rows counted in recovered, then imported PDFs
  // not yet listed counted in found.
  out.rows = {importEntry()};
  std::set<std::string> listed;
  if (bytes) {
    for (FileListRow& row : salvageRows(common::ansiToUtf8(*bytes), bidFolder)) {
      listed.insert(row.subItems[0]);
      out.rows.push_back(std::move(row));
      ++out.recovered;
    }
  }
  for (FileListRow& row : importedDocumentsIn(bidFolder, listed)) {
    out.rows.push_back(std::move(row));
    ++out.found;
  }
  return out;
}

}  // namespace quenby
