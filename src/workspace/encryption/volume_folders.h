#pragma once
// Small folder routines of the encryption pipelines. They look only at the folder itself
// (no recursion) and never report: a missing folder gives 0 entries or 0 bytes.
#include <cstdint>
#include <string>

namespace quenby {

// Deletes the folder with everything in it, going on past errors; always true.
// Symbolic links are removed, never followed, the folder's own path too: a link there goes as
// a link. A file at the path is left.
bool DeleteFolderTree(const std::string& path);

// Entries of the folder that are not folders.
int CountFiles(const std::string& path);

// Those entries whose name contains ".zip".
int CountZipVolumes(const std::string& path);

// Sum of the sizes of those entries; a file that cannot be opened raises std::system_error.
std::int64_t FolderSize(const std::string& path);

}  // namespace quenby
