/*
 * Reads a package's file list into table rows. restoreFileList loads the file, converts it from
 * the system code page to UTF-8 and hands it to parseFileList. When the file is missing,
 * unreadable or not JSON, it falls back to the single import entry. parseFileList keeps newer
 * elements as they are and fills in the import time and MD5 for older ones.
 */
#include "workspace/classic_file_list.h"

#include <cstdio>

#include "common/json.h"
#include "common/md5.h"
#include "common/text.h"
#include "platform/atomic_file.h"
#include "workspace/package_identity.h"

namespace quenby {

namespace {

std::string textOf(const common::Json& object, std::string_view name) {
  const common::Json* v = object.member(name);
  if (!v || v->isNull()) return {};
  // Strings and numbers give their value. Arrays, objects and booleans give the text form from
  // asText.
  return v->isString() || v->isNumber() ? v->stringValue() : v->asText();
}

std::vector<FileListRow> importEntryOnly() {
  return {FileListRow{std::string(kImportEntryCaption), {std::string(kImportEntryCaption)}}};
}

}  // namespace

std::string formatFileListTime(const common::LocalTime& t) {
  char buf[32];
  // Each field is zero-padded, so month 3 and hour 7 become "03" and "07". The 19 characters and
  // the terminator fit in 32 bytes.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::vector<FileListRow> parseFileList(std::string_view utf8, const std::filesystem::path& bidFolder,
                                       const common::LocalTime& now) {
  common::Json doc = common::Json::parse(utf8);
  std::vector<FileListRow> rows;
  const common::Json* data = doc.isObject() ? doc.member("data") : nullptr;
  // Text that parses but has no "data" array yields no rows at all, not even the import entry.
  if (!data || !data->isArray()) return rows;
  for (const common::Json& e : data->items()) {
    if (!e.isObject()) continue;
    if (e.member("filemd5")) {
      rows.push_back({textOf(e, "caption"), {textOf(e, "subitems"), textOf(e, "uptime"), textOf(e, "filemd5")}});
    } else if (e.member("caption")) {
      FileListRow row{textOf(e, "caption"), {textOf(e, "subitems")}};
      // A caption containing ".pdf" anywhere, not only at its end, gets the time and hash.
      if (row.caption.find(".pdf") != std::string::npos) {
        // Here subItems holds exactly one entry, the stored name, so index 0 exists.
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

std::vector<FileListRow> restoreFileList(const std::filesystem::path& fileList, const std::filesystem::path& bidFolder,
                                         const common::LocalTime& now, std::string* problem) {
  std::error_code ec;
  // An error from exists() counts as a missing file: the import entry comes back and problem is
  // left untouched.
  if (!std::filesystem::exists(fileList, ec)) return importEntryOnly();
  auto bytes = readWholeFile(fileList);
  if (!bytes) {
    if (problem) *problem = "cannot read " + fileList.string();
    return importEntryOnly();
  }
  try {
    return parseFileList(common::ansiToUtf8(*bytes), bidFolder, now);
  } catch (const common::JsonError& e) {
    if (problem) *problem = fileList.string() + ": " + e.what();
    return importEntryOnly();
  }
}

}  // namespace quenby
