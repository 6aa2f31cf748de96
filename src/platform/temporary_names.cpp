#include "platform/temporary_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>

#include "common/md5.h"
#include "common/random.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExportStagingStart = ".quenby-";
constexpr size_t kExportHashDigits = 12;

std::string randomTag() {
  unsigned char bytes[4];
  common::secureRandomBytes(bytes, sizeof bytes);
  static const char* hex = "0123456789ABCDEF";
  std::string tag;
  for (unsigned char b : bytes) {
    tag += hex[b >> 4];
    tag += hex[b & 15];
  }
  return tag;
}

// At most 200 bytes of a UTF-8 name, cut between characters.
std::string shortened(std::string name) {
  if (name.size() <= 200) return name;
  size_t cut = 200;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

bool allOf(std::string_view s, bool (*accept)(char)) {
  for (char c : s)
    if (!accept(c)) return false;
  return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUpperHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The 8-hex tag of this build, or the decimal one of older builds.
bool isTag(std::string_view tag) {
  return (tag.size() == 8 && allOf(tag, isHex)) || (!tag.empty() && tag.size() <= 10 && allOf(tag, isDigit));
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as common::newGuid makes it.
bool isGuid(std::string_view s) {
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? s[i] != '-' : !isUpperHex(s[i])) return false;
  }
  return true;
}

// ".<name>.<suffix>": the name between the leading dot and the last dot before the suffix.
// Empty when the text has not that form.
std::string_view hiddenStem(std::string_view name, std::string_view ending, std::string_view& tag) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(ending)) return {};
  std::string_view rest = name.substr(1, name.size() - 1 - ending.size());
  size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  tag = rest.substr(dot + 1);
  return rest.substr(0, dot);
}

bool isTemporaryFileName(std::string_view name) {
  std::string_view tag;
  if (!hiddenStem(name, ".tmp", tag).empty() && isTag(tag)) return true;
  // ".<name>.<pid>-<n>.part"
  if (!hiddenStem(name, ".part", tag).empty()) {
    size_t dash = tag.find('-');
    if (dash != std::string_view::npos && dash > 0 && dash + 1 < tag.size() && allOf(tag.substr(0, dash), isDigit) &&
        allOf(tag.substr(dash + 1), isDigit))
      return true;
  }
  // ".<name>.seal-XXXXXX"
  if (name.size() > 13 && name.front() == '.') {
    std::string_view end = name.substr(name.size() - 12);
    if (end.starts_with(".seal-") && allOf(end.substr(6), isAlnum)) return true;
  }
  // Older builds: "<name>.{GUID}.tmp" and ".page-{GUID}.tmp".
  if (name.ends_with(".tmp") && name.size() > 4 + 38) {
    std::string_view guid = name.substr(name.size() - 4 - 38, 38);
    std::string_view before = name.substr(0, name.size() - 4 - 38);
    if (isGuid(guid) && ((before.size() > 1 && before.back() == '.') || before == ".page-")) return true;
  }
  return false;
}

bool isAsideFileName(std::string_view name) {
  std::string_view tag;
  return !hiddenStem(name, ".old", tag).empty() && tag.size() == 8 && allOf(tag, isUpperHex);
}

// ".quenby-<12 hex>-<8 hex><ending>"
bool isExportStagingName(std::string_view name, std::string_view ending) {
  if (!name.starts_with(kExportStagingStart) || !name.ends_with(ending)) return false;
  std::string_view middle = name.substr(kExportStagingStart.size());
  middle.remove_suffix(ending.size());
  return middle.size() == kExportHashDigits + 1 + 8 && allOf(middle.substr(0, kExportHashDigits), isLowerHex) &&
         middle[kExportHashDigits] == '-' && allOf(middle.substr(kExportHashDigits + 1), isUpperHex);
}

// The original name of an aside file: ".<name>.<tag>.old" -> "<name>".
std::string asideOriginal(std::string_view name) {
  std::string_view tag;
  return std::string(hiddenStem(name, ".old", tag));
}

std::string errnoText(const std::string& what, const fs::path& p, int err) {
  return what + " " + p.string() + ": " + std::strerror(err);
}

}  // namespace

fs::path temporaryBeside(const fs::path& target) {
  return target.parent_path() / ("." + shortened(target.filename().string()) + "." + randomTag() + ".tmp");
}

std::string zipPartName(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  // Room for the suffix within a file name's 255 bytes.
  std::string base(name.substr(0, 200));
  return "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

fs::path asideWhileReplaced(const fs::path& target) {
  return target.parent_path() / ("." + shortened(target.filename().string()) + "." + randomTag() + ".old");
}

std::string exportStagingPrefix(std::string_view subfolderName) {
  return std::string(kExportStagingStart) +
         common::Md5DigestToHex(common::Md5OfAnsiString(subfolderName)).substr(0, kExportHashDigits) + "-";
}

std::string exportStagingName(std::string_view subfolderName, bool replaced) {
  return exportStagingPrefix(subfolderName) + randomTag() + (replaced ? ".old" : ".part");
}

LeftoverKind leftoverKindOfName(std::string_view name) {
  if (isExportStagingName(name, ".part")) return LeftoverKind::StagedFolder;
  if (isExportStagingName(name, ".old")) return LeftoverKind::ReplacedEntry;
  if (isAsideFileName(name)) return LeftoverKind::AsideFile;
  if (isTemporaryFileName(name)) return LeftoverKind::TemporaryFile;
  return LeftoverKind::None;
}

LeftoverCleanup removeLeftovers(const fs::path& folder) {
  LeftoverCleanup out;
  struct Entry {
    fs::path path;
    std::string name;
    LeftoverKind kind;
    mode_t type;
  };
  std::vector<Entry> found;
  // The export subfolders there are, by the prefix of their staged and replaced copies.
  std::set<std::string> subfolderPrefixes;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    LeftoverKind kind = leftoverKindOfName(name);
    if (kind == LeftoverKind::None) {
      subfolderPrefixes.insert(exportStagingPrefix(name));
      continue;
    }
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    found.push_back({it->path(), std::move(name), kind, static_cast<mode_t>(st.st_mode & S_IFMT)});
  }
  if (ec && ec != std::errc::no_such_file_or_directory) out.failures.push_back(folder.string() + ": " + ec.message());

  auto removeFile = [&](const fs::path& p) {
    if (::unlink(p.c_str()) == 0)
      out.removed.push_back(p);
    else
      out.failures.push_back(errnoText("cannot remove", p, errno));
  };
  auto removeTree = [&](const fs::path& p) {
    std::error_code rc;
    // remove_all removes links inside, never what they point to.
    fs::remove_all(p, rc);
    if (rc)
      out.failures.push_back("cannot remove " + p.string() + ": " + rc.message());
    else
      out.removed.push_back(p);
  };

  for (const Entry& e : found) {
    switch (e.kind) {
      case LeftoverKind::None: break;
      case LeftoverKind::TemporaryFile:
        if (e.type == S_IFREG) removeFile(e.path);
        break;
      case LeftoverKind::AsideFile: {
        if (e.type != S_IFREG) break;
        const fs::path original = folder / asideOriginal(e.name);
        struct stat st;
        if (::lstat(original.c_str(), &st) == 0) {
          removeFile(e.path);
        } else if (errno == ENOENT) {
          if (::rename(e.path.c_str(), original.c_str()) == 0)
            out.putBack.push_back(original);
          else
            out.failures.push_back(errnoText("cannot put back", e.path, errno));
        }
        break;
      }
      case LeftoverKind::StagedFolder:
        if (e.type == S_IFDIR) removeTree(e.path);
        break;
      case LeftoverKind::ReplacedEntry: {
        // Without its subfolder it may be the only copy of the last export: it stays.
        const std::string prefix = e.name.substr(0, kExportStagingStart.size() + kExportHashDigits + 1);
        if (!subfolderPrefixes.contains(prefix)) break;
        if (e.type == S_IFDIR)
          removeTree(e.path);
        else if (e.type == S_IFREG)
          removeFile(e.path);
        break;
      }
    }
  }
  return out;
}

}  // namespace quenby
