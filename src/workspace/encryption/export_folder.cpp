#include "workspace/encryption/export_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "common/hex.h"
#include "platform/atomic_file.h"
#include "platform/temporary_names.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListHeader = "quenby export 1";

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

// `inner` is `outer` or lies below it (strict: below only), by whole path components.
bool within(const fs::path& inner, const fs::path& outer, bool strict) {
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  while (i != inner.end() && i->empty()) ++i;
  return !strict || i != inner.end();
}

std::string shownFolder(const std::vector<fs::path>& roots) {
  for (const fs::path& r : roots)
    if (!r.empty()) return r.string();
  return {};
}

std::string chooseInstead(const std::vector<fs::path>& roots) {
  const std::string root = shownFolder(roots);
  return "请选择投标文件存放目录" + (root.empty() ? std::string() : "（" + root + "）") +
         "本身或其以外的文件夹作为导出路径后重新加密！";
}

struct Listed {
  std::uintmax_t size;
  std::int64_t mtime;
};

std::int64_t mtimeOf(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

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

// The list's files by name; nullopt when the list is missing or not one of ours.
std::optional<std::map<std::string, Listed>> readList(const fs::path& folder) {
  struct stat st;
  const fs::path list = folder / kExportListName;
  if (::lstat(list.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::optional<std::string> bytes = readWholeFile(list);
  if (!bytes) return std::nullopt;
  std::istringstream in(*bytes);
  std::string line;
  if (!std::getline(in, line) || line != kListHeader) return std::nullopt;
  if (!std::getline(in, line)) return std::nullopt;  // the subfolder's name it was written for
  std::map<std::string, Listed> files;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string hexName;
    Listed l{};
    if (!(fields >> hexName >> l.size >> l.mtime) || hexName.size() % 2 != 0) return std::nullopt;
    std::string name;
    for (size_t i = 0; i < hexName.size(); i += 2) {
      unsigned value = 0;
      if (std::sscanf(hexName.c_str() + i, "%2x", &value) != 1) return std::nullopt;
      name += static_cast<char>(value);
    }
    files[name] = l;
  }
  return files;
}

bool isPackageFile(std::string_view name) { return name.ends_with(".标书") || name.ends_with(".备用标书"); }

// Regular files and links directly in the folder (those `take` agrees to), then the folder
// itself when nothing else is left in it.
template <class Take>
void clearFiles(const fs::path& folder, Take take) {
  bool readable = false;
  for (const std::string& name : entryNames(folder, readable)) {
    const fs::path p = folder / name;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && take(name, st)) ::unlink(p.c_str());
  }
  ::rmdir(folder.c_str());
}

}  // namespace

std::optional<std::string> exportPlaceRefusal(const ExportPlace& place) {
  const fs::path chosen = resolved(place.exportFolder);
  const fs::path bid = resolved(place.bidFolder);
  std::vector<fs::path> roots;
  for (const fs::path& r : place.bidDocumentFolders)
    if (!r.empty()) roots.push_back(r);
  if (!bid.empty() && within(chosen, bid, false))
    return "标书文件及PDF文件导出路径不能设在本项目的标书目录内：\r\n" + place.exportFolder.string() + "\r\n" +
           chooseInstead(roots);
  for (const fs::path& root : roots)
    if (within(chosen, resolved(root), true))
      return "标书文件及PDF文件导出路径不能设在投标文件存放目录的子文件夹内：\r\n" + place.exportFolder.string() +
             "\r\n这些子文件夹是各项目的标书目录，加密时会清空其中的工作文件夹。" + chooseInstead(roots);
  if (exportSubfolderState(place.subfolder) == ExportSubfolderState::Foreign)
    return exportSubfolderTakenMessage(place.subfolder);
  return std::nullopt;
}

ExportSubfolderState exportSubfolderState(const fs::path& subfolder) {
  struct stat st;
  if (::lstat(subfolder.c_str(), &st) != 0)
    return errno == ENOENT ? ExportSubfolderState::Missing : ExportSubfolderState::Foreign;
  if (S_ISLNK(st.st_mode)) return ExportSubfolderState::Replaceable;
  if (!S_ISDIR(st.st_mode)) return ExportSubfolderState::Foreign;
  bool readable = false;
  const std::vector<std::string> names = entryNames(subfolder, readable);
  if (!readable) return ExportSubfolderState::Foreign;
  if (names.empty()) return ExportSubfolderState::Replaceable;
  const auto listed = readList(subfolder);
  if (!listed) return ExportSubfolderState::Foreign;
  for (const std::string& name : names) {
    // The name a commit killed half-way left inside; the next start's cleanup takes it.
    if (name == kExportListName || name == kSetAsideSubfolderMarker) continue;
    auto it = listed->find(name);
    struct stat entry;
    if (it == listed->end() || ::lstat((subfolder / name).c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) ||
        static_cast<std::uintmax_t>(entry.st_size) != it->second.size || mtimeOf(entry) != it->second.mtime)
      return ExportSubfolderState::Foreign;
  }
  return ExportSubfolderState::Replaceable;
}

std::string exportSubfolderTakenMessage(const fs::path& subfolder) {
  return "导出路径下已有同名的文件或文件夹，且其中有不是加密导出的文件：\r\n" + subfolder.string() +
         "\r\n为免覆盖这些文件，加密未完成。请另选导出路径，或将它移到别处后重新加密！";
}

void writeExportList(const fs::path& folder, const std::string& subfolderName) {
  std::string text = std::string(kListHeader) + "\n" + common::hexEncode(subfolderName) + "\n";
  bool readable = false;
  for (const std::string& name : entryNames(folder, readable)) {
    if (name == kExportListName) continue;
    struct stat st;
    if (::lstat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    text += common::hexEncode(name) + " " + std::to_string(st.st_size) + " " + std::to_string(mtimeOf(st)) + "\n";
  }
  if (!readable) throw std::system_error(errno, std::generic_category(), "cannot list " + folder.string());
  writeFileAtomically(folder / kExportListName, text);
}

void clearRunFolder(const fs::path& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    ::unlink(folder.c_str());  // a link where the folder should be: the link only
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  const bool buildFolder = folder.filename() == "标书目录";
  bool readable = false;
  for (const std::string& name : entryNames(folder, readable)) {
    const fs::path p = folder / name;
    struct stat entry;
    if (::lstat(p.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) continue;
    if (folder.filename() == "des" && (name == "标书" || name == "TempUnZipBs"))
      clearFiles(p, [](const std::string&, const struct stat&) { return true; });
  }
  clearFiles(folder, [buildFolder](const std::string& name, const struct stat&) {
    return !buildFolder || isPackageFile(name) || leftoverKindOfName(name) != LeftoverKind::None;
  });
}

}  // namespace quenby
