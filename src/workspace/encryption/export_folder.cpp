/*
 * Decides whether a run may export into a chosen folder and whether an export subfolder already
 * there may be replaced, and empties a run's working folders. exportPlaceRefusal resolves the
 * chosen and bid paths and refuses anything inside this package's bid folder or inside another
 * package's bid folder directly below a bid-document folder. It then checks the subfolder's owner
 * and its state. exportSubfolderState relies on holdsOnlyAnExport, which compares the folder's
 * entries with the list that writeExportList writes, or, when there is no list, with
 * ExportNames::written. clearRunFolder walks through open descriptors whose device and inode match
 * what lstat saw, so a swapped-in link is never followed; runFolderInUse then reports whatever is
 * left.
 */
#include "workspace/encryption/export_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "common/hex.h"
#include "common/md5.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/temporary_names.h"
#include "workspace/encryption/encryption_steps.h"
#include "workspace/package/package_identity.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// readList accepts a list only when its first line equals this text exactly.
constexpr std::string_view kListHeader = kExportListHeader;

// weakly_canonical resolves links and ".." in the part that exists; on error the lexically
// normalised path is used, so comparisons still work on a path that cannot be resolved.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

// Where `inner` goes on past `outer`, by whole path components; nullopt when it does not
// lie in `outer` at all.
std::optional<fs::path::iterator> pastPrefix(const fs::path& inner, const fs::path& outer) {
  // The comparison is by component, so "/a/bc" does not lie in "/a/b". Example: inner "/x/y/z" and
  // outer "/x/y/" give an iterator at "z".
  auto i = inner.begin();
  for (const fs::path& o : outer) {
    if (o.empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != o) return std::nullopt;
    ++i;
  }
  while (i != inner.end() && i->empty()) ++i;
  // Equals inner.end() when inner is outer itself, which is how within's strict test and
  // firstBelow tell "the same folder" from "below it".
  return i;
}

// `inner` is `outer` or lies below it (strict: below only).
bool within(const fs::path& inner, const fs::path& outer, bool strict) {
  const auto rest = pastPrefix(inner, outer);
  // Not strict: "/r" lies within "/r". Strict: at least one component must remain past the prefix.
  return rest && (!strict || *rest != inner.end());
}

// The folder directly below `outer` on the way to `inner` (which lies below it).
fs::path firstBelow(const fs::path& inner, const fs::path& outer) {
  // Example: inner "/r/p/q" and outer "/r" give "/r/p"; empty when inner is outer or lies
  // elsewhere.
  const auto rest = pastPrefix(inner, outer);
  if (!rest || *rest == inner.end()) return {};
  return outer / **rest;
}

// The first non-empty root, or empty when there is none.
std::string shownFolder(const std::vector<fs::path>& roots) {
  for (const fs::path& r : roots)
    if (!r.empty()) return r.string();
  return {};
}

std::string chooseInstead(const std::vector<fs::path>& roots) {
  const std::string root = shownFolder(roots);
  // The root is shown in full-width brackets only when one is known.
  return "请选择投标文件存放目录" + (root.empty() ? std::string() : "（" + root + "）") +
         "本身或其以外的文件夹作为导出路径后重新加密！";
}

// One file's line of the export list, keyed by its decoded name in readList's map.
struct Listed {
  std::uintmax_t size;
  std::int64_t mtime;
  std::string md5;  // empty in a list written before it was kept
};

std::int64_t mtimeOf(const struct stat& st) {
  // Nanoseconds since the epoch: 5 s and 7 ns give 5000000007. writeExportList writes this value
  // and holdsOnlyAnExport compares it for lists that carry no MD5.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// readable is false when opendir fails; callers must check it, because an empty vector also means
// an empty folder. The unique_ptr deleter closes the stream on every return.
std::vector<std::string> entryNames(const fs::path& folder, bool& readable) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  readable = dir != nullptr;
  if (!dir) return names;
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

// The MD5 of a regular file, read without following a link; empty with *error set when it
// cannot be read.
std::string md5OfFile(const fs::path& file, int* error) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a FIFO from blocking the open.
  // The S_ISREG test below then turns away anything that is not a regular file.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return {};
  }
  // Closes the descriptor on every return path.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = S_ISREG(st.st_mode) ? errno : EINVAL;
    return {};
  }
  common::Md5Context md5;
  common::Md5Init(md5);
  // Read in 1 MiB blocks; an interrupted read is retried, and any other error returns empty.
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return {};
    }
    if (n == 0) break;
    common::Md5Update(md5, buf.data(), static_cast<size_t>(n));
  }
  // A 32-character hex digest, the form readList requires in a list.
  return common::Md5DigestToHex(common::Md5Final(md5));
}

bool isLowerHexText(std::string_view s) {
  // An empty string passes; readList checks the length separately.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The list's bytes, read without following a link: nullopt for one larger than
// kLargestExportList (a sparse or growing file is read no further), or unreadable.
std::optional<std::string> readListBytes(const fs::path& list) {
  // Opened the same way as md5OfFile, so a link or FIFO is not read through.
  int fd = ::open(list.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kLargestExportList)
    return std::nullopt;
  // The buffer is one byte larger than the stat size so a file that has grown since fstat fills it
  // and is noticed. Example: a stat size of 100 gives 101 bytes; if 101 are read, the buffer is
  // resized to min(202, kLargestExportList + 1).
  std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      // A full buffer already past the limit means the file exceeds it.
      if (bytes.size() > kLargestExportList) return std::nullopt;
      bytes.resize(std::min<std::uintmax_t>(bytes.size() * 2, kLargestExportList + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  // Catches a file that grew past the limit before the loop noticed it.
  if (have > kLargestExportList) return std::nullopt;
  bytes.resize(have);
  return bytes;
}

// The list's files by name; nullopt when the list is missing or not one of ours.
std::optional<std::map<std::string, Listed>> readList(const fs::path& folder) {
  struct stat st;
  const fs::path list = folder / kExportListName;
  // A link or non-regular file named like the list is not a list; readListBytes's O_NOFOLLOW
  // covers a swap made after this lstat.
  if (::lstat(list.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::optional<std::string> bytes = readListBytes(list);
  if (!bytes) return std::nullopt;
  std::istringstream in(*bytes);
  std::string line;
  if (!std::getline(in, line) || line != kListHeader) return std::nullopt;
  // The second line's content is not checked here, only that the line is present.
  if (!std::getline(in, line)) return std::nullopt;  // the subfolder's name it was written for
  std::map<std::string, Listed> files;
  // Each line is a hex-encoded name, then size, mtime and an optional MD5. Empty lines are
  // skipped, but any malformed line rejects the whole list, and holdsOnlyAnExport then treats the
  // list file like any other entry.
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string hexName;
    Listed l{};
    if (!(fields >> hexName >> l.size >> l.mtime) || hexName.size() % 2 != 0) return std::nullopt;
    // With no fourth field the MD5 stays empty, which marks a list from before MD5s were kept; a
    // present MD5 must be 32 lowercase hex characters.
    if (fields >> l.md5 && (l.md5.size() != 32 || !isLowerHexText(l.md5))) return std::nullopt;
    std::string name;
    for (size_t i = 0; i < hexName.size(); i += 2) {
      unsigned value = 0;
      // Each pair of hex digits becomes one byte: "6162" decodes to "ab".
      if (std::sscanf(hexName.c_str() + i, "%2x", &value) != 1) return std::nullopt;
      name += static_cast<char>(value);
    }
    // A name listed twice keeps its last line.
    files[name] = l;
  }
  return files;
}

bool isPackageFile(std::string_view name) { return name.ends_with(".标书") || name.ends_with(".备用标书"); }

// Regular files and links directly in the open folder (those `take` agrees to), then the
// folder itself when nothing else is left in it.
template <class Take>
void clearFiles(const OpenFolder& folder, const fs::path& path, Take take) {
  // Entries that cannot be listed or stat'ed are skipped. Only regular files and links are
  // removed, so a subfolder keeps the folder from being removed.
  for (const std::string& name : folder.entries().value_or(std::vector<std::string>())) {
    struct stat st;
    if (!folder.entryStatus(name, st)) continue;
    if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && take(name, st)) folder.removeFile(name);
  }
  ::rmdir(path.c_str());
}

}  // namespace

// Either a copied document's name or packagePrefix, then a 15-character stamp, then one of
// kPackageExtensions. Example: prefix "P" and name "P12345678.123456" followed by an extension:
// the rest has '.' at index 8 and digits elsewhere.
bool ExportNames::written(std::string_view name) const {
  if (documents.count(std::string(name))) return true;
  if (packagePrefix.empty() || !name.starts_with(packagePrefix)) return false;
  std::string_view rest = name.substr(packagePrefix.size());
  // "yyyymmdd.hhnnss" and an extension of a package.
  if (rest.size() <= kPackageStampLength || rest[8] != '.') return false;
  for (size_t i = 0; i < kPackageStampLength; ++i)
    if (i != 8 && (rest[i] < '0' || rest[i] > '9')) return false;
  rest.remove_prefix(kPackageStampLength);
  for (std::string_view extension : kPackageExtensions)
    if (rest == extension) return true;
  return false;
}

namespace {

// A folder below which any entry of one of these names stands is taken as a bid folder.
constexpr const char* kRunWorkFolders[] = {"des", "undes", "unzipdes", "unzipundes", "标书目录"};

// A bid folder of some package: a run's working folders are in it, the data folder's working
// files name documents in it, or it bears the name the project list gives a package's folder.
bool isBidFolder(const fs::path& folder, const ExportPlace& place) {
  struct stat st;
  // A link or non-folder is never a bid folder. Any entry type at a work folder's name counts,
  // since lstat only tests that something exists.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  for (const char* work : kRunWorkFolders)
    if (::lstat((folder / work).c_str(), &st) == 0) return true;
  if (place.listedBidFolderNames.count(folder.filename().string())) return true;
  if (place.dataFolder.empty()) return false;
  std::set<std::string> keys;
  std::error_code ec;
  // A directory iteration error ends the scan quietly with the keys found so far. Each stem of a
  // .tree, .treegz, .treepsx or .filelist file is a key whose recorded documents are asked whether
  // they claim the folder.
  for (fs::directory_iterator it(place.dataFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    const std::string extension = name.extension().string();
    if (extension == ".tree" || extension == ".treegz" || extension == ".treepsx" || extension == ".filelist")
      keys.insert(name.stem().string());
  }
  for (const std::string& key : keys)
    if (recordedDocumentsOf(place.dataFolder, key).claim(folder)) return true;
  return false;
}

}  // namespace

std::optional<std::string> exportPlaceRefusal(const ExportPlace& place) {
  // Both paths are resolved so a link or ".." cannot hide the bid folder inside the chosen path.
  const fs::path chosen = resolved(place.exportFolder);
  const fs::path bid = resolved(place.bidFolder);
  std::vector<fs::path> roots;
  for (const fs::path& r : place.bidDocumentFolders)
    if (!r.empty()) roots.push_back(r);
  // Not strict: the bid folder itself is refused as well as anything below it.
  if (!bid.empty() && within(chosen, bid, false))
    return "标书文件及PDF文件导出路径不能设在本项目的标书目录内：\r\n" + place.exportFolder.string() + "\r\n" +
           chooseInstead(roots);
  for (const fs::path& root : roots) {
    const fs::path top = resolved(root);
    // Strict: the bid-document folder itself may take an export; only folders below it are
    // checked.
    if (!within(chosen, top, true)) continue;
    // Only the folder directly below the root can be a package's bid folder.
    const fs::path first = firstBelow(chosen, top);
    if (!first.empty() && isBidFolder(first, place))
      return "标书文件及PDF文件导出路径不能设在其他项目的标书目录内：\r\n" + place.exportFolder.string() + "\r\n“" +
             first.string() + "”是其他项目的标书目录，加密时会清空其中的工作文件夹。请另选不在任何项目标书目录内的" +
             "文件夹作为导出路径后重新加密！";
  }
  // Another user's folder is left whatever it holds.
  if (auto refusal = exportSubfolderOwnerRefusal(place.subfolder)) return refusal;
  // Checked after ownership, so a folder that cannot be replaced gets the owner message rather
  // than the generic taken one; Foreign covers links, files and folders with unknown contents.
  if (exportSubfolderState(place.subfolder, place.names) == ExportSubfolderState::Foreign)
    return exportSubfolderTakenMessage(place.subfolder);
  return std::nullopt;
}

// Cheap checks come first: type, entries, list. Files are hashed only after every entry has
// passed, so any mismatch of type, name or size returns before anything is read.
bool holdsOnlyAnExport(const fs::path& folder, std::string_view subfolderName, const ExportNames& names) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  bool readable = false;
  const std::vector<std::string> entries = entryNames(folder, readable);
  if (!readable) return false;
  // An empty folder is replaceable.
  if (entries.empty()) return true;
  const auto listed = readList(folder);
  std::vector<std::pair<fs::path, std::string>> toHash;  // checked once all the rest holds
  for (const std::string& name : entries) {
    // The marker of a commit killed half-way, or of the commit setting this very folder aside.
    if (name == kSetAsideSubfolderMarker && holdsSetAsideMarker(folder, subfolderName)) continue;
    // The list file is skipped only when it parsed; an unreadable or malformed list is judged like
    // any other entry.
    if (name == kExportListName && listed) continue;
    struct stat entry;
    // A subfolder, link or special file means the folder is not only an export.
    if (::lstat((folder / name).c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return false;
    if (!listed) {
      // An earlier build's export, which wrote no list.
      if (!names.written(name)) return false;
      continue;
    }
    auto it = listed->find(name);
    // A file the list does not name, or whose size has changed, is the supplier's.
    if (it == listed->end() || static_cast<std::uintmax_t>(entry.st_size) != it->second.size) return false;
    if (it->second.md5.empty()) {
      // Old lists without an MD5 fall back to the modification time in nanoseconds.
      if (mtimeOf(entry) != it->second.mtime) return false;
    } else {
      toHash.emplace_back(folder / name, it->second.md5);
    }
  }
  for (const auto& [file, md5] : toHash) {
    int error = 0;
    // A file that cannot be read hashes to an empty string, which never equals a listed
    // 32-character MD5, so it fails the check.
    if (md5OfFile(file, &error) != md5) return false;
  }
  return true;
}

ExportSubfolderState exportSubfolderState(const fs::path& subfolder, const ExportNames& names) {
  struct stat st;
  if (::lstat(subfolder.c_str(), &st) != 0)
    return errno == ENOENT ? ExportSubfolderState::Missing : ExportSubfolderState::Foreign;
  // A link is the supplier's: neither it nor what it points to is ours to replace.
  if (!S_ISDIR(st.st_mode)) return ExportSubfolderState::Foreign;
  // The folder's own name is passed so the set-aside marker check is made for this very subfolder.
  return holdsOnlyAnExport(subfolder, subfolder.filename().string(), names) ? ExportSubfolderState::Replaceable
                                                                            : ExportSubfolderState::Foreign;
}

std::string earlierBuildsExportSubfolderName(const std::string& earlierPackageName, const std::string& orgName,
                                             const std::string& currentName) {
  // When the sanitised package and organisation names together exceed kMaxFileNameBytes, the
  // organisation is cut by utf8Prefix to fit beside the package. With a limit of 255, a 200-byte
  // package keeps at most 55 bytes of the organisation. When the package alone is too long, the
  // name stays empty.
  const std::string package = SanitizeFileName(earlierPackageName), org = SanitizeFileName(orgName);
  std::string name;
  if (package.size() + org.size() <= kMaxFileNameBytes)
    name = package + org;
  else if (package.size() <= kMaxFileNameBytes)
    name = package + std::string(utf8Prefix(org, kMaxFileNameBytes - package.size()));
  // A name equal to this build's, or not a safe file name, gives an empty result.
  if (name == currentName || !isSafeFileName(name)) return {};
  return name;
}

bool isEarlierExportOf(const fs::path& folder, const ExportNames& names) {
  // Without a package prefix no package name can match, so nothing counts as an earlier export.
  if (names.packagePrefix.empty()) return false;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  bool readable = false;
  bool packageThere = false;
  // Only package files, with the two package extensions, that written accepts count; copied
  // documents alone do not make the folder an earlier export.
  for (const std::string& name : entryNames(folder, readable))
    if (isPackageFile(name) && names.written(name)) packageThere = true;
  return readable && packageThere;
}

std::string earlierExportStillThereMessage(const fs::path& folder) {
  return "导出路径下还有以前版本的本程序为本项目导出的文件夹：\r\n" + folder.string() +
         "\r\n其中是以前加密的标书，不是本次加密的标书，请勿上传；不再需要时请将该文件夹删除。";
}

std::string exportSubfolderTakenMessage(const fs::path& subfolder) {
  struct stat st;
  // The message follows what lstat sees: a link, some other non-folder, or otherwise a folder
  // (also when lstat fails).
  const bool there = ::lstat(subfolder.c_str(), &st) == 0;
  if (there && S_ISLNK(st.st_mode))
    return "导出路径下已有同名的链接：\r\n" + subfolder.string() +
           "\r\n为免改动该链接及其所指的文件夹，加密未完成。请另选导出路径，或将该链接移到别处后重新加密！";
  if (there && !S_ISDIR(st.st_mode))
    return "导出路径下已有同名的文件：\r\n" + subfolder.string() +
           "\r\n为免覆盖该文件，加密未完成。请另选导出路径，或将该文件移到别处后重新加密！";
  return "导出路径下已有同名的文件夹，其中有不是本项目加密导出的文件：\r\n" + subfolder.string() +
         "\r\n为免覆盖这些文件，加密未完成。请另选导出路径，或将该文件夹移到别处后重新加密！";
}

namespace {

std::string userName(uid_t uid) {
  struct passwd entry, *found = nullptr;
  // A 16 KiB buffer for getpwuid_r; when there is no entry, the name is empty or the call fails
  // (for instance with ERANGE), the numeric uid is shown instead.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

std::string otherUsersFolderMessage(const fs::path& subfolder, uid_t owner) {
  return "导出路径下的同名文件夹是其他用户“" + userName(owner) + "”的：\r\n" + subfolder.string() +
         "\r\n本用户不能替换该文件夹，为免隐藏其中的文件，加密未完成。请另选导出路径，或请该用户将该文件夹移到别处后"
         "重新加密！";
}

}  // namespace

std::optional<std::string> exportSubfolderOwnerRefusal(const fs::path& subfolder) {
  struct stat st;
  // A missing path or a non-folder is left to exportSubfolderTakenMessage.
  if (::lstat(subfolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // Ownership is compared with the effective uid, the one that would act on the folder.
  if (st.st_uid != ::geteuid()) return otherUsersFolderMessage(subfolder, st.st_uid);
  // AT_EACCESS tests write and search permission with the effective ids, the ones a replacement
  // would use.
  if (::faccessat(AT_FDCWD, subfolder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "导出路径下的同名文件夹不允许写入（所有者“" + userName(st.st_uid) + "”）：\r\n" + subfolder.string() +
           "\r\n加密不能替换该文件夹，加密未完成。请另选导出路径，或为该文件夹加上写入权限后重新加密！";
  // In a folder with the sticky bit only an entry's owner may remove it.
  if (st.st_mode & S_ISVTX) {
    bool readable = false;
    // An unreadable folder yields no names, so this step then refuses nothing.
    for (const std::string& name : entryNames(subfolder, readable)) {
      struct stat entry;
      if (::lstat((subfolder / name).c_str(), &entry) == 0 && entry.st_uid != ::geteuid())
        return otherUsersFolderMessage(subfolder, entry.st_uid);
    }
  }
  return std::nullopt;
}

void writeExportList(const fs::path& folder, const std::string& subfolderName) {
  // The second line is the hex-encoded subfolder name and a new token; readList requires the line
  // but does not read it.
  std::string text = std::string(kListHeader) + "\n" + common::hexEncode(subfolderName) + " " + newExportListToken() +
                     "\n";
  bool readable = false;
  for (const std::string& name : entryNames(folder, readable)) {
    if (name == kExportListName) continue;
    struct stat st;
    // Only regular files are listed; links and subfolders are left out, which makes
    // holdsOnlyAnExport reject a folder that holds them.
    if (::lstat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int error = 0;
    const std::string md5 = md5OfFile(folder / name, &error);
    if (md5.empty()) throw std::system_error(error, std::generic_category(), "cannot read " + (folder / name).string());
    // Fields are written in the order readList parses them: hex name, size, nanosecond mtime, MD5.
    text += common::hexEncode(name) + " " + std::to_string(st.st_size) + " " + std::to_string(mtimeOf(st)) + " " + md5 +
            "\n";
  }
  // Checked after the loop: with an unreadable folder the loop never ran, so nothing would be
  // listed.
  if (!readable) throw std::system_error(errno, std::generic_category(), "cannot list " + folder.string());
  // The list is written atomically, so a reader sees either the old list or the whole new one.
  writeFileAtomically(folder / kExportListName, text);
}

void clearRunFolder(const fs::path& folder) {
  struct stat st;
  // Nothing there: nothing to clear.
  if (::lstat(folder.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    ::unlink(folder.c_str());  // a link where the folder should be: the link only
    return;
  }
  // A file or special entry at the folder's name is left alone.
  if (!S_ISDIR(st.st_mode)) return;
  // Walked through its descriptor: a link swapped in for it or for a folder in it is never
  // followed out of the bid folder.
  const OpenFolder open(folder);
  struct stat opened;
  // The open folder must be the one lstat saw (same device and inode); a folder renamed into place
  // in between is left untouched.
  if (!open.isOpen() || ::fstat(open.fd(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
    return;
  // In "标书目录" only package files and leftovers of interrupted writes are removed; every other
  // working folder loses all its files and links.
  const bool buildFolder = folder.filename() == "标书目录";
  for (const std::string& name : open.entries().value_or(std::vector<std::string>())) {
    struct stat entry;
    if (!open.entryStatus(name, entry) || !S_ISDIR(entry.st_mode)) continue;
    // Only des's own subfolders "标书" and "TempUnZipBs" are emptied; other subfolders stay with all
    // they hold.
    if (folder.filename() == "des" && (name == "标书" || name == "TempUnZipBs"))
      // Still the folder looked at: another renamed into its place meanwhile is not emptied.
      if (const OpenFolder inner = open.child(name); inner.isOpen() && ::fstat(inner.fd(), &opened) == 0 &&
                                                     opened.st_dev == entry.st_dev && opened.st_ino == entry.st_ino)
        clearFiles(inner, folder / name, [](const std::string&, const struct stat&) { return true; });
  }
  // The folder's own files go last, so rmdir inside clearFiles can succeed once its emptied
  // subfolders are gone.
  clearFiles(open, folder, [buildFolder](const std::string& name, const struct stat&) {
    return !buildFolder || isPackageFile(name) || leftoverKindOfName(name) != LeftoverKind::None;
  });
}

std::optional<fs::path> runFolderInUse(const fs::path& bidFolder) {
  const fs::path des = bidFolder / "des";
  // Inner folders are checked before des, so a leftover inside "des/标书" is reported at that path
  // rather than as a non-empty des.
  for (const fs::path& folder : {des / "标书", des / "TempUnZipBs", des, bidFolder / "undes", bidFolder / "unzipdes",
                                 bidFolder / "unzipundes"}) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      // Any lstat error other than a missing path is reported as in use, as are a non-folder and
      // an unreadable folder.
      return folder;
    }
    if (!S_ISDIR(st.st_mode)) return folder;
    bool readable = false;
    if (!entryNames(folder, readable).empty() || !readable) return folder;
  }
  return std::nullopt;
}

std::string runFolderInUseMessage(const fs::path& folder) {
  return "加密使用的工作文件夹中有不是加密生成的文件或文件夹：\r\n" + folder.string() +
         "\r\n加密会将该文件夹中的所有内容打包进标书文件，加密未开始。请将其中的内容移到别处后重新加密！";
}

}  // namespace quenby
