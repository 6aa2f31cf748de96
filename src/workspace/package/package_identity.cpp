/*
 * Derives a package's key, folder name and bid folder from its project row, shortening a name that
 * is too long with a digest. It also records which documents the package's tree files and document
 * list point at. settleBidFolder uses that record to stay with an earlier folder name that still
 * holds the documents. documentsFolderElsewhere uses it to find documents left in another folder.
 * The record comes from recordedDocumentsOf after packageIdentityOf has built the identity.
 * migrateOldDataFiles copies working files named by the package id alone to names built from the
 * package key.
 */
#include "workspace/package/package_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "common/json.h"
#include "common/md5.h"
#include "common/text.h"
#include "core/working_files.h"
#include "platform/atomic_file.h"
#include "workspace/package/tree_file.h"

namespace quenby {

// Cuts at the byte limit, then backs up over UTF-8 continuation bytes so no character is split.
// For the bytes a, 0xC3, 0xA9 and a limit of 2, s[2] is a continuation byte, so the cut moves back
// to 1 and gives "a".
std::string_view utf8Prefix(std::string_view s, size_t bytes) {
  if (s.size() <= bytes) return s;
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Drops the nine characters outright rather than replacing them, so "a:b?" becomes "ab". Multibyte
// characters pass through untouched.
std::string SanitizeFileName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|': break;
      default: out += c;
    }
  }
  return out;
}

// The three-byte view is needed so the search set includes NUL; a plain C string would end before
// it.
bool isSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxFileNameBytes) return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

struct FolderNameParts {
  std::string head;  // the caption, cleaned
  std::string tail;  // "(<packageNo>)", cleaned
  // The limit applies to the joined name in bytes, not characters.
  bool fits() const { return head.size() + tail.size() <= kMaxFileNameBytes; }
};

FolderNameParts folderNameParts(std::string_view caption, std::string_view packageNo) {
  return {SanitizeFileName(caption), SanitizeFileName("(" + std::string(packageNo) + ")")};
}

}  // namespace

// The parent must equal the bid folder as a path, without normalisation. A symlink is not
// followed, so a link is never accepted as a document.
bool documentInBidFolder(const std::filesystem::path& bidFolder, const std::string& path) {
  if (path.empty()) return false;
  const std::filesystem::path file(path);
  if (file.parent_path() != bidFolder || !isSafeFileName(file.filename().string())) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec));
}

// A name that does not fit gets "~" plus eight hex digits of the whole name's MD5, nine bytes in
// all. For example, a long caption with the tail "(A1)" has its head cut to the limit minus 13
// bytes, then the digest, then "(A1)". When the tail plus digest already reach the limit, the
// whole name is cut instead and the digest ends it.
std::string packageFolderName(std::string_view caption, std::string_view packageNo) {
  const FolderNameParts n = folderNameParts(caption, packageNo);
  if (n.fits()) return n.head + n.tail;
  const std::string whole = n.head + n.tail;
  const std::string digest = "~" + common::Md5DigestToHex(common::Md5OfAnsiString(whole)).substr(0, 8);
  // A package number too long to keep gives way too; the digest still tells the names apart.
  if (n.tail.size() + digest.size() >= kMaxFileNameBytes)
    return std::string(utf8Prefix(whole, kMaxFileNameBytes - digest.size())) + digest;
  return std::string(utf8Prefix(n.head, kMaxFileNameBytes - n.tail.size() - digest.size())) + digest + n.tail;
}

// This is the name without a digest: the head is cut so the tail still fits. When the tail alone
// is too long, the unshortened name is returned.
std::string earlierPackageFolderName(std::string_view caption, std::string_view packageNo) {
  FolderNameParts n = folderNameParts(caption, packageNo);
  if (!n.fits() && n.tail.size() < kMaxFileNameBytes)
    n.head = std::string(utf8Prefix(n.head, kMaxFileNameBytes - n.tail.size()));
  return n.head + n.tail;
}

PackageIdentity packageIdentityOf(std::string_view supplierId, const ProjectRow& row, std::string_view bidDocPath) {
  PackageIdentity id;
  id.packageIdbak = row[siPackageId];
  // Supplier S1 and package id P9 give the key "S1-P9".
  id.packageKey = std::string(supplierId) + "-" + id.packageIdbak;
  id.packageNo = row[siPackageNo];
  id.packageName = packageFolderName(row.caption, id.packageNo);
  // The earlier name is kept only when it differs, which happens only for names too long to fit.
  if (std::string earlier = earlierPackageFolderName(row.caption, id.packageNo); earlier != id.packageName)
    id.earlierFolderName = std::move(earlier);
  // The key names files with extensions of up to 15 characters (".tmpTechDeviation").
  if (!isSafeFileName(id.packageIdbak + ".tmpTechDeviation") || !isSafeFileName(id.packageKey + ".tmpTechDeviation"))
    throw UnsafePackageNameError("package id \"" + id.packageIdbak + "\" cannot name the package's working files");
  // The identity is only built when both the key and the folder name can name files. Otherwise
  // UnsafePackageNameError stops the opening.
  if (!isSafeFileName(id.packageName))
    throw UnsafePackageNameError("package name \"" + id.packageName + "\" cannot name a folder");
  id.bidFolder = std::string(bidDocPath) + "/" + id.packageName;
  return id;
}

namespace {

namespace fs = std::filesystem;

fs::path normalFolder(const fs::path& folder) {
  fs::path p = folder.lexically_normal();
  // Without this, "a/b/" and "a/b" would be different keys of the recorded folders map.
  if (p.has_parent_path() && p.filename().empty()) p = p.parent_path();  // "a/b/" is "a/b"
  return p;
}

// A working file of the package by its name: package key + a working file's extension, or
// the package id alone + one (as builds before the key named them).
bool isWorkingFileName(const std::string& name, std::string_view packageKey) {
  // With the key S1-P9, "S1-P9" plus a working extension matches, and so does "P9" plus one, since
  // the key ends in "-P9". "1-P9" plus one does not, because the byte before it in the key is S,
  // not "-".
  for (const WorkingFileKind& kind : kWorkingFileKinds) {
    if (!name.ends_with(kind.extension)) continue;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - kind.extension.size());
    if (stem.empty()) continue;
    if (stem == packageKey || (packageKey.ends_with(stem) && packageKey.size() > stem.size() &&
                               packageKey[packageKey.size() - stem.size() - 1] == '-'))
      return true;
  }
  return false;
}

// A folder that holds the package's tree files is a data folder; one whose "data" folder holds
// them, a program folder (wherever it stands now: a copied or moved program folder still names
// the old one).
bool isProgramOrDataFolder(const fs::path& folder, std::string_view packageKey) {
  std::error_code ec;
  for (WorkingFile kind : {WorkingFile::Tree, WorkingFile::SealTree, WorkingFile::ReviewTree}) {
    const std::string name = workingFileName(packageKey, kind);
    // A filesystem error counts as not found here, so such a folder is treated as holding
    // documents.
    if (fs::is_regular_file(folder / name, ec) || fs::is_regular_file(folder / "data" / name, ec)) return true;
  }
  return false;
}

// An unreadable or missing tree file adds nothing. Each folder is tested for tree files once per
// tree file, cached in programFolders.
void recordTreeFile(const fs::path& file, TreeFileKind kind, std::string_view packageKey, RecordedDocuments& out) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;
  TreeModel tree;
  try {
    loadTreeFile(file, kind, tree);
  } catch (const std::exception&) {
    return;
  }
  std::map<fs::path, bool> programFolders;
  tree.forEach([&](TreeNode& node) {
    if (!node.request()) return;
    // A review item's bookMark holds page marks, not a path: only a full path counts.
    const fs::path document(node.request()->bookMark);
    const std::string name = document.filename().string();
    if (!document.is_absolute() || !isSafeFileName(name)) return;
    // The saved quotation and whatever else of the data or program folder a node points at is
    // no document of the bid.
    if (isWorkingFileName(name, packageKey)) return;
    const fs::path folder = normalFolder(document.parent_path());
    auto known = programFolders.find(folder);
    if (known == programFolders.end())
      known = programFolders.emplace(folder, isProgramOrDataFolder(folder, packageKey)).first;
    if (known->second) return;
    // Names gather per normalised folder, so the three tree files add to the same sets.
    out.folders[folder].insert(name);
  });
}

// Each row's "subitems" is taken as an imported copy's stored name. Any exception ends the reading
// but keeps the rows already gathered.
void recordFileList(const fs::path& file, RecordedDocuments& out) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;
  try {
    auto bytes = readWholeFile(file);
    if (!bytes) return;
    const common::Json list = common::Json::parse(common::ansiToUtf8(*bytes));
    const common::Json* data = list.isObject() ? list.member("data") : nullptr;
    if (!data || !data->isArray()) return;
    for (const common::Json& row : data->items()) {
      const common::Json* stored = row.isObject() ? row.member("subitems") : nullptr;
      if (!stored || !isSafeFileName(stored->asText())) continue;
      out.imports.push_back({stored->asText()});
    }
  } catch (const std::exception&) {
  }
}

// A folder equal to base yields ".", so it counts as inside. An empty base, or paths with no
// lexical relation (an empty result), count as outside.
bool isInside(const fs::path& folder, const fs::path& base) {
  if (base.empty()) return false;
  const fs::path rel = normalFolder(folder).lexically_relative(normalFolder(base));
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// A folder is claimed when a tree file named it, or when it holds any imported stored name as a
// regular file, not following symlinks.
bool RecordedDocuments::claim(const fs::path& folder) const {
  const fs::path normal = normalFolder(folder);
  if (folders.count(normal)) return true;
  std::error_code ec;
  for (const Import& import : imports)
    if (fs::is_regular_file(fs::symlink_status(normal / import.storedName, ec))) return true;
  return false;
}

std::set<std::string> RecordedDocuments::namesIn(const fs::path& folder) const {
  const fs::path normal = normalFolder(folder);
  std::set<std::string> names;
  if (auto it = folders.find(normal); it != folders.end()) names = it->second;
  std::error_code ec;
  for (const Import& import : imports)
    if (fs::is_regular_file(fs::symlink_status(normal / import.storedName, ec))) names.insert(import.storedName);
  return names;
}

RecordedDocuments recordedDocumentsOf(const fs::path& dataFolder, std::string_view packageKey) {
  RecordedDocuments out;
  const std::string key(packageKey);
  // Outline, seal and review trees first, then the document list's imports; a missing file just
  // adds nothing.
  recordTreeFile(dataFolder / workingFileName(key, WorkingFile::Tree), TreeFileKind::Outline, key, out);
  recordTreeFile(dataFolder / workingFileName(key, WorkingFile::SealTree), TreeFileKind::Seal, key, out);
  recordTreeFile(dataFolder / workingFileName(key, WorkingFile::ReviewTree), TreeFileKind::Review, key, out);
  recordFileList(dataFolder / workingFileName(key, WorkingFile::FileList), out);
  return out;
}

void settleBidFolder(PackageIdentity& id, std::string_view bidDocPath, const RecordedDocuments& recorded) {
  // Only a package whose name had to be shortened has an earlier name to go back to.
  if (id.earlierFolderName.empty() || !isSafeFileName(id.earlierFolderName)) return;
  const fs::path root(bidDocPath);
  const fs::path earlier = root / id.earlierFolderName;
  std::error_code ec;
  if (!fs::is_directory(earlier, ec) || fs::is_symlink(earlier, ec)) return;
  // The earlier folder wins only while it holds recorded documents and the current name's folder
  // holds none. Once documents appear under the new name, it stays.
  if (!recorded.claim(earlier) || recorded.claim(root / id.packageName)) return;
  id.packageName = id.earlierFolderName;
  id.bidFolder = std::string(bidDocPath) + "/" + id.packageName;
}

// Picks the recorded folder with the most documents that exist there but are missing from the bid
// folder. Ties keep the first folder in path order. With no such document anywhere, it returns
// nullopt.
std::optional<fs::path> documentsFolderElsewhere(const RecordedDocuments& recorded, const fs::path& bidFolder,
                                                 const fs::path& ignoreBelow) {
  const fs::path here = normalFolder(bidFolder);
  std::optional<fs::path> best;
  size_t bestMissing = 0;
  std::error_code ec;
  for (const auto& [folder, names] : recorded.folders) {
    // The bid folder itself is skipped, and so is anything at or below ignoreBelow.
    if (folder == here || isInside(folder, ignoreBelow) || !fs::is_directory(folder, ec)) continue;
    size_t missing = 0;
    for (const std::string& name : names)
      if (fs::is_regular_file(folder / name, ec) && !fs::exists(here / name, ec)) ++missing;
    if (missing > bestMissing) best = folder, bestMissing = missing;
  }
  return best;
}

std::string documentsElsewhereMessage(const fs::path& documentsFolder, const fs::path& bidDocPath,
                                      const fs::path& bidFolder) {
  const fs::path documents = normalFolder(documentsFolder), root = normalFolder(bidDocPath);
  std::error_code ec;
  // This branch is for a documents folder that sits directly under the bid-document root,
  // lexically or as the same file; any error from equivalent counts as false. Otherwise the
  // message points the user at the documents folder's parent.
  if (documents.parent_path() == root || fs::equivalent(documents.parent_path(), root, ec)) {
    // Another bid folder under the current one (an earlier name of this package's folder):
    // setting the bid-document folder would change nothing.
    return "此项目的投标文件在当前投标文件存放路径下的另一个投标文件夹“" + documents.string() +
           "”中，不在此项目现在使用的投标文件夹“" + normalFolder(bidFolder).string() +
           "”中，加密时将找不到这些文件。该文件夹中的文件均未移动或删除。";
  }
  return "此项目的投标文件在“" + documentsFolder.string() + "”中，不在当前的投标文件存放路径“" + root.string() +
         "”下，加密时将找不到这些文件。请回到项目主页点击“系统设置”，在“存放路径：”中选择“" +
         documentsFolder.parent_path().string() + "”，点击“确定(O)”后重新启动程序。该文件夹中的文件均未移动或删除。";
}

void migrateOldDataFiles(const std::filesystem::path& folder, const PackageIdentity& id,
                         const std::function<void(std::string_view)>& log) {
  // Each of the three kinds is copied from its id-named file to its key-named one only when the
  // old file is regular and the new one does not exist yet. The old file stays where it is.
  for (WorkingFile kind : {WorkingFile::Tree, WorkingFile::ServerReply, WorkingFile::Price}) {
    std::filesystem::path oldFile = folder / workingFileName(id.packageIdbak, kind);
    std::filesystem::path newFile = folder / workingFileName(id.packageKey, kind);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(oldFile, ec) || std::filesystem::exists(newFile, ec) || ec) continue;
    try {
      auto bytes = readWholeFile(oldFile);
      if (!bytes) throw std::runtime_error("cannot read " + oldFile.string());
      writeFileAtomically(newFile, *bytes);
    } catch (const std::exception& e) {
      if (log) log(std::string("error:") + e.what());
    }
  }
}

}  // namespace quenby
