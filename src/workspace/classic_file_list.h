#pragma once
// The imported-document list of the classic workspace as kept in the package's ".filelist":
// row 0 is the import entry, every further row one document in the bid folder with its
// stored name, import time and MD5. Reading only; the import writes the file.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"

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

// The list as restored when a classic project is opened: the rows of the file (system code
// page) when it exists, otherwise the import entry alone. A file that cannot be read or is no
// JSON gives the import entry alone and is left as it is; `problem` then says why.
std::vector<FileListRow> restoreFileList(const std::filesystem::path& fileList, const std::filesystem::path& bidFolder,
                                         const common::LocalTime& now, std::string* problem = nullptr);

}  // namespace quenby
