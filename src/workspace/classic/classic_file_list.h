#pragma once
// The imported-document list of the classic workspace as kept in the package's ".filelist":
// row 0 is the import entry, every further row one document in the bid folder with its
// stored name, import time and MD5. Restored when a classic package opens; the import writes
// the file, and so does the restore when it had to rebuild the list.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "workspace/package/file_copy.h"

namespace quenby {

inline constexpr std::string_view kImportEntryCaption = "导入标书文件...";

struct FileListRow {
  std::string caption;
  std::vector<std::string> subItems;  // stored name, import time, MD5 (the import entry: its caption)
  bool operator==(const FileListRow&) const = default;
};

// "YYYY-MM-DD hh:nn:ss".
std::string formatFileListTime(const common::LocalTime& t);

// The rows of a ".filelist" text (UTF-8). An element with "filemd5" gives caption and
// "subitems", "uptime", "filemd5"; an older element without "filemd5" but with "caption" gives
// caption and "subitems", then, for a caption containing ".pdf", `now` and the MD5 of the
// bid folder's file of that stored name (empty when the name is not a plain file name or the
// file cannot be read), otherwise two empty sub-items. Other elements are skipped. Throws
// common::JsonError when the text is not JSON.
std::vector<FileListRow> parseFileList(std::string_view utf8, const std::filesystem::path& bidFolder,
                                       const common::LocalTime& now);

// The ".filelist" text (UTF-8): {"data":[{"caption":..,"subitems":..,"uptime":..,"filemd5":..},..]}
// in row order, members in that order, without blanks. Every text is escaped as JSON needs
// (quote, backslash, control characters); characters the system code page cannot hold are
// written as \u escapes, so every name reads back as it was.
std::string fileListText(const std::vector<FileListRow>& rows);
// Writes the list in the system code page. Throws std::runtime_error when it cannot.
void writeFileList(const std::filesystem::path& fileList, const std::vector<FileListRow>& rows);

struct RestoredFileList {
  std::vector<FileListRow> rows;
  // Why the file could not be read, for the log; empty when it could or there was none.
  std::string damage;
  // When it could not: the document rows still read from it (their own captions) and the
  // documents of the bid folder added by their stored names.
  size_t recovered = 0;
  size_t found = 0;
};

// The list as restored when a classic project is opened: the rows of the file (system code
// page) when it exists, otherwise the import entry alone. A file that is not a regular file,
// cannot be read, is empty, is no JSON or holds no list that starts with the import entry is
// damaged: the list is then rebuilt from what can still be read of it (whole rows whose
// document is in the bid folder) and the documents in the bid folder an import made (a
// GUID name with a PDF's extension, a PDF inside), in the order they were last written, each
// captioned with its stored name since the chosen file's name is lost with the file. The file
// itself is left as it is.
RestoredFileList restoreFileList(const std::filesystem::path& fileList, const std::filesystem::path& bidFolder,
                                 const common::LocalTime& now);

// An import makes and stamps its copy in a staging folder of the bid folder (the staging
// name of platform/temporary_names.h, told apart per stored name), writes the list that names
// the stored name, and only then renames the copy into place: a kill before the list is
// written leaves only a staging folder, which the package's leftover cleanup removes; a kill
// after it leaves a complete copy in its staging folder. Before that cleanup runs, the package
// opening brings each such copy into place for the list row that names it, so the import ends
// complete. The staging folder's name: importStagingFolder (workspace/package/file_copy.h).

struct FinishedImport {
  std::filesystem::path from, to;
};
struct FinishedImports {
  std::vector<FinishedImport> moved;
  std::vector<std::string> failures;  // for the log
};
// Stored names the list holds whose file is missing get their complete copy (a PDF, a regular
// file under the stored name in a staging folder of that name) renamed into place. Every row
// counts but the import entry. A list that is no JSON holds what it names as a JSON string (a
// damaged list still names its earlier imports so; its recovery then finds them in place).
// Nothing else in the bid folder is touched.
FinishedImports finishInterruptedImports(const std::filesystem::path& fileList, const std::filesystem::path& bidFolder);

}  // namespace quenby
