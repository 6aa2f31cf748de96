#pragma once
// The open package's identity: the package key that names its working files in the data
// folder, the package name and the bid folder under the bid-document folder. Every part of
// these comes from the server, so each is checked before it becomes a path.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// A path a tree names is a document the workspace itself put into the bid folder: a plain name
// directly there, a regular file, not a link.
bool documentInBidFolder(const std::filesystem::path& bidFolder, const std::string& path);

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
  std::string packageName;   // the bid folder's name: packageFolderName, or the earlier one
  std::string bidFolder;     // bid-document folder + "/" + packageName
  std::string packageNo;     // sub-item 0
  // The name builds before gave an over-long package's bid folder (earlierPackageFolderName);
  // empty when the name was never cut.
  std::string earlierFolderName;
};

// "<caption>(<packageNo>)" cleaned by SanitizeFileName. A name longer than a folder entry may
// be loses characters at the end of the caption part and gets "~" and 8 hex digits of the MD5
// of the whole name before the package number, so two long names that share their head stay
// two folders. A name that fits is kept as it is.
std::string packageFolderName(std::string_view caption, std::string_view packageNo);
// What earlier builds made of an over-long name: the caption part cut to fit, no digest (two
// packages could get the same). Equal to packageFolderName for a name that fits.
std::string earlierPackageFolderName(std::string_view caption, std::string_view packageNo);

// Throws UnsafePackageNameError when the package id would not give a plain file name in the
// data folder, or the package name would not be a folder directly below bidDocPath.
PackageIdentity packageIdentityOf(std::string_view supplierId, const ProjectRow& row, std::string_view bidDocPath);

// What a package's working files in the data folder say about its documents: the folders
// that the tree files (".tree", ".treegz", ".treepsx") name documents in, each with the file
// names named there, and the imports the document list (".filelist") names. What a node names
// of a data or program folder (the saved quotation, a working file by its name, anything in a
// folder that holds the package's tree files or their "data" folder: also one the program
// folder was copied or moved from) is no document. A working file that cannot be read says
// nothing here; the workspace reports it when it loads it.
struct RecordedDocuments {
  struct Import {
    std::string storedName;
  };
  std::map<std::filesystem::path, std::set<std::string>> folders;
  std::vector<Import> imports;

  // The working files say the folder holds the package's documents: a tree file names a
  // document in it, or an import the list names is there under its stored name. The stored
  // name alone counts: the list's MD5 is the chosen file's, which a watermark changes in the
  // copy.
  bool claim(const std::filesystem::path& folder) const;
  // The names of the documents the working files name in the folder: what the trees name there
  // and the list's imports that are there.
  std::set<std::string> namesIn(const std::filesystem::path& folder) const;
};
RecordedDocuments recordedDocumentsOf(const std::filesystem::path& dataFolder, std::string_view packageKey);

// The bid folder the package opens. It is bidDocPath + "/" + packageFolderName, except for an
// over-long name whose folder an earlier build made under the earlier cut name: the package
// whose own working files claim that folder (and not the new one) keeps using it, so no
// supplier loses a folder and no other package opens it. Nothing is renamed or moved.
void settleBidFolder(PackageIdentity& id, std::string_view bidDocPath, const RecordedDocuments& recorded);

// The folder the working files name the package's documents in when it is not the bid folder:
// it exists, and a document named there is missing from the bid folder (after the
// bid-document folder was changed or set back to its default). Folders below `ignoreBelow`
// (the data folder, whose files the review tree names) do not count. nullopt: none.
std::optional<std::filesystem::path> documentsFolderElsewhere(const RecordedDocuments& recorded,
                                                              const std::filesystem::path& bidFolder,
                                                              const std::filesystem::path& ignoreBelow);
// Tells the supplier where the documents are and how to set the bid-document folder back; for
// a folder directly under the bid-document folder itself (the package's folder under another
// name), which bid folder holds them and which one the package uses now.
std::string documentsElsewhereMessage(const std::filesystem::path& documentsFolder,
                                      const std::filesystem::path& bidDocPath, const std::filesystem::path& bidFolder);

// Old working files named by the package id alone: for ".tree", ".json" and ".price", in this
// order, the old file is copied to the name formed from the package key when that name does
// not exist yet (the old file stays; an existing file is never overwritten). A copy that
// fails is logged and skipped.
void migrateOldDataFiles(const std::filesystem::path& dataFolder, const PackageIdentity& id,
                         const std::function<void(std::string_view)>& log);

}  // namespace quenby
