#pragma once
// The open package's identity: the package key that names its working files in the data
// folder, the package name and the bid folder under the bid-document folder. Every part of
// these comes from the server, so each is checked before it becomes a path.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "workspace/package/project_list.h"

namespace quenby {

// Removes every backslash, slash, colon, asterisk, question mark, double quote, less-than,
// greater-than and vertical bar; nothing else changes.
std::string SanitizeFileName(std::string_view text);

// The longest entry name a folder takes, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// A name that can stand as one entry of a folder: not empty, not "." or "..", no slash,
// backslash or NUL, at most kMaxFileNameBytes.
bool isSafeFileName(std::string_view name);

// The longest prefix of a UTF-8 text within `bytes`, cut before a character, never inside one.
std::string_view utf8Prefix(std::string_view text, size_t bytes);

// Server values that cannot name the package's files or folder.
class UnsafePackageNameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kUnsafePackageMessage = "项目信息含有不能用作文件名的字符，无法打开此项目！";

struct PackageIdentity {
  std::string packageIdbak;  // the server's package id (sub-item 5)
  std::string packageKey;    // supplier id + "-" + package id
  std::string packageName;   // SanitizeFileName(caption + "(" + package number + ")")
  std::string bidFolder;     // bid-document folder + "/" + packageName
  std::string packageNo;     // sub-item 0
};

// "<caption>(<packageNo>)" cleaned by SanitizeFileName. A name longer than a folder entry may
// be loses characters at the end of the caption part, so the package number stays.
std::string packageFolderName(std::string_view caption, std::string_view packageNo);

// Throws UnsafePackageNameError when the package id would not give a plain file name in the
// data folder, or the package name would not be a folder directly below bidDocPath.
PackageIdentity packageIdentityOf(std::string_view supplierId, const ProjectRow& row, std::string_view bidDocPath);

// Old working files named by the package id alone: for ".tree", ".json" and ".price", in this
// order, the old file is copied to the name formed from the package key when that name does
// not exist yet (the old file stays; an existing file is never overwritten). A copy that
// fails is logged and skipped.
void migrateOldDataFiles(const std::filesystem::path& dataFolder, const PackageIdentity& id,
                         const std::function<void(std::string_view)>& log);

}  // namespace quenby
