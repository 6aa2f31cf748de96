/*
 * Splits a bid folder that several listed packages' working files claim. It picks the claimant
 * whose documents in the folder have the oldest modification time as keeper, and writes one move
 * record per other package before touching any file. For every recorded move, whether written now
 * or left by an earlier killed run, carryOut makes the package's own folder, copies the documents
 * no other package names, and repoints its tree files. Records stay until finishSplit removes
 * them, so each call between finds the same split again; folderMoveUnderWay reads them, and
 * keepDamagedMoveRecord puts aside any that does not parse.
 */
#include "workspace/package/shared_bid_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "common/datetime.h"
#include "common/json.h"
#include "common/logger.h"
#include "core/damaged_file.h"
#include "core/working_files.h"
#include "platform/atomic_file.h"
#include "workspace/package/file_copy.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// What a move does, written before it does anything.
struct MoveRecord {
  // `from` is the shared folder and `to` the moving package's own folder; readRecord rejects a
  // record unless both are absolute.
  fs::path from, to;
  // keeperName is the shown name of the package that stays; shownName is the moving package's.
  std::string keeperName, shownName;
  // copied lists the names carryOut copies into `to`; leftBehind lists names another package also
  // names, used only for the message and the keeper check.
  std::vector<std::string> copied, leftBehind;
};

// A record whose "format" member differs reads as no record, which keepDamagedMoveRecord then puts
// aside.
constexpr std::string_view kRecordFormat = "quenby-folder-move-1";

fs::path recordFile(const fs::path& dataFolder, const std::string& key) {
  return dataFolder / workingFileName(key, WorkingFile::FolderMove);
}

// A missing or non-array member gives an empty list; non-string items and names failing
// isSafeFileName are dropped silently.
std::vector<std::string> textsOf(const common::Json* list) {
  std::vector<std::string> out;
  if (list && list->isArray())
    for (const common::Json& item : list->items())
      if (item.isString() && isSafeFileName(item.stringValue())) out.push_back(item.stringValue());
  return out;
}

// nullopt: no record, or one that is not ours whole (it is written whole or not at all).
std::optional<MoveRecord> readRecord(const fs::path& file) {
  std::error_code ec;
  // symlink_status does not follow links, so a link or a folder in the record's place reads as no
  // record.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
  try {
    const auto bytes = readWholeFile(file);
    if (!bytes) return std::nullopt;
    const common::Json json = common::Json::parse(*bytes);
    if (!json.isObject() || json.text("format") != kRecordFormat) return std::nullopt;
    MoveRecord r{json.text("from"),
                 json.text("to"),
                 json.text("keeper"),
                 json.text("name"),
                 textsOf(json.member("copied")),
                 textsOf(json.member("leftBehind"))};
    // Relative paths are refused so that carryOut never resolves them against the current
    // directory.
    if (!r.from.is_absolute() || !r.to.is_absolute()) return std::nullopt;
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void writeRecord(const fs::path& file, const MoveRecord& r) {
  common::Json json = common::Json::object();
  json.set("format", std::string(kRecordFormat));
  json.set("from", r.from.string());
  json.set("to", r.to.string());
  json.set("keeper", r.keeperName);
  json.set("name", r.shownName);
  common::Json copied = common::Json::array(), left = common::Json::array();
  for (const std::string& n : r.copied) copied.push(n);
  for (const std::string& n : r.leftBehind) left.push(n);
  json.set("copied", std::move(copied));
  json.set("leftBehind", std::move(left));
  // The whole record is replaced in one atomic write, so readRecord sees either no record or a
  // complete one.
  writeFileAtomically(file, json.dump());
}

// lstat does not follow links, so a symlink to a regular file is not counted as one.
bool isRegularFile(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// As above, a symlink to a folder is not a real folder, so carryOut refuses to write through it.
bool isRealFolder(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The oldest modification among the package's documents in the folder: the package that put
// a document there first is the folder's first owner.
std::int64_t firstUse(const fs::path& folder, const std::set<std::string>& names) {
  // Stays at the int64 maximum when none of the names is a regular file there, so such a claimant
  // sorts after every dated one.
  std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
  for (const std::string& name : names) {
    struct stat st;
    if (::lstat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Nanoseconds since the epoch, e.g. tv_sec 2 and tv_nsec 5 give 2000000005, so files changed
    // within one second still order.
    oldest = std::min<std::int64_t>(oldest, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  }
  return oldest;
}

// The package's tree files name its documents in `to` where they named them in `from`.
void renameInTrees(const fs::path& dataFolder, const std::string& key, bool hosted, const MoveRecord& r,
                   const std::function<void()>& step) {
  // Both this and each document's parent are normalised, so "/a/./b" and "/a/b" compare equal.
  const fs::path from = r.from.lexically_normal();
  // The main tree file holds an upload tree for hosted packages and an outline otherwise; the seal
  // and review trees are repointed too.
  const std::pair<WorkingFile, TreeFileKind> trees[] = {
      {WorkingFile::Tree, hosted ? TreeFileKind::Upload : TreeFileKind::Outline},
      {WorkingFile::SealTree, TreeFileKind::Seal},
      {WorkingFile::ReviewTree, TreeFileKind::Review},
  };
  for (const auto& [kind, treeKind] : trees) {
    const fs::path file = dataFolder / workingFileName(key, kind);
    if (!isRegularFile(file)) continue;
    TreeModel tree;
    LoadedTreeFile loaded;
    try {
      loaded = loadTreeFile(file, treeKind, tree);
    } catch (const TreeFileError&) {
      continue;  // the workspace keeps a damaged tree aside when it loads it
    }
    bool changed = false;
    tree.forEach([&](TreeNode& node) {
      if (!node.request()) return;
      const fs::path document(node.request()->bookMark);
      // Only absolute paths whose folder is exactly `from` move; a document in a subfolder keeps
      // its path. Left-behind documents are repointed too, though no copy of them exists in `to`.
      if (!document.is_absolute() || document.parent_path().lexically_normal() != from) return;
      node.request()->bookMark = (r.to / document.filename()).string();
      changed = true;
    });
    // An unchanged tree is not rewritten, so a repeated run whose trees already name `to` writes
    // nothing and calls no step.
    if (!changed) continue;
    // The root attributes are kept as loaded; only the app attribute becomes the running
    // executable's path.
    saveTreeFile(file, tree, treeKind, {runningExecutablePath(), loaded.state, loaded.bidforId, loaded.needAttachMent});
    step();
  }
}

// Copies what only this package names into its own folder, then points its trees there. Each
// step may be done again: a copy already in place is kept, a tree already pointing there stays.
void carryOut(const fs::path& dataFolder, const std::string& key, bool hosted, const MoveRecord& r,
              const std::function<void()>& step) {
  std::error_code ec;
  // A file or link standing at `to` is an error, never replaced; a real folder already there is
  // used as it is.
  if (!isRealFolder(r.to)) {
    if (fs::exists(fs::symlink_status(r.to, ec)))
      throw std::runtime_error("cannot move into " + r.to.string() + ": not a folder");
    // Success is judged afterwards by isRealFolder, not by ec, which only feeds the message.
    fs::create_directories(r.to, ec);
    if (!isRealFolder(r.to)) throw std::runtime_error("cannot make " + r.to.string() + ": " + ec.message());
    step();
  }
  for (const std::string& name : r.copied) {
    const fs::path source = r.from / name, target = r.to / name;
    // The package's own new folder, which no one else writes: what stands there is a copy an
    // earlier try finished, or the package's own newer file.
    if (fs::exists(fs::symlink_status(target, ec)) || !isRegularFile(source)) continue;
    // Copied one by one with a step after each, so a kill leaves every finished copy in place for
    // the next run to skip.
    copyFileReplacing(source, target);
    step();
  }
  // Trees are repointed only after all copies, so a kill in between never leaves a tree naming a
  // copy that is not yet in place.
  renameInTrees(dataFolder, key, hosted, r, step);
}

std::string quotedList(const std::vector<std::string>& names) {
  std::string out;
  // Quotes each name and joins the names with the Chinese enumeration comma, e.g. {"a","b"} gives
  // “a”、“b”.
  for (const std::string& n : names) out += (out.empty() ? "“" : "、“") + n + "”";
  return out;
}

}  // namespace

std::optional<SharedFolderSplit> splitSharedBidFolder(const fs::path& dataFolder, const fs::path& bidDocumentRoot,
                                                      const std::string& earlierName,
                                                      const std::vector<PackageSharingFolder>& sharing,
                                                      const std::function<void()>& betweenSteps) {
  const auto step = [&] {
    if (betweenSteps) betweenSteps();
  };
  // An unsafe name returns nullopt before any file is read.
  if (!isSafeFileName(earlierName)) return std::nullopt;
  const fs::path folder = (bidDocumentRoot / earlierName).lexically_normal();
  // Moves by package key, either read from a record or written below; std::map makes carryOut run
  // in key order.
  std::map<std::string, std::pair<const PackageSharingFolder*, MoveRecord>> underWay;
  struct Claimant {
    const PackageSharingFolder* package;
    std::set<std::string> names;
    std::int64_t firstUse;
  };
  std::vector<Claimant> claimants;
  for (const PackageSharingFolder& p : sharing) {
    if (underWay.count(p.packageKey)) continue;
    // A record about a different folder is ignored here; one about this folder resumes that move,
    // and the package is not weighed as a claimant again.
    if (auto r = readRecord(recordFile(dataFolder, p.packageKey)); r && r->from.lexically_normal() == folder) {
      underWay.emplace(p.packageKey, std::pair{&p, std::move(*r)});
      continue;
    }
    // Without the folder only recorded moves remain; a package whose own folder name is still
    // earlierName cannot move out of it.
    if (!isRealFolder(folder) || p.folderName == earlierName) continue;
    const RecordedDocuments recorded = recordedDocumentsOf(dataFolder, p.packageKey);
    // A claimant's recorded documents must lie in the shared folder, and none of them may lie in
    // its own folder yet.
    if (!recorded.claim(folder) || recorded.claim(bidDocumentRoot / p.folderName)) continue;
    if (std::any_of(claimants.begin(), claimants.end(),
                    [&](const Claimant& c) { return c.package->packageKey == p.packageKey; }))
      continue;
    std::set<std::string> names = recorded.namesIn(folder);
    const std::int64_t first = firstUse(folder, names);
    claimants.push_back({&p, std::move(names), first});
  }
  // With no record and at most one claimant the folder is not shared, so nothing is written.
  if (underWay.empty() && claimants.size() < 2) return std::nullopt;

  // The first owner stays the same while the others move: each move takes a package out of
  // the claimants and changes nothing of the rest.
  std::sort(claimants.begin(), claimants.end(), [](const Claimant& a, const Claimant& b) {
    // The package key breaks ties between equal times, so every run sorts the same way.
    return std::tie(a.firstUse, a.package->packageKey) < std::tie(b.firstUse, b.package->packageKey);
  });
  SharedFolderSplit split;
  split.folder = folder;
  // When every claimant has already moved, the keeper's name comes from the record with the lowest
  // key.
  if (!claimants.empty())
    split.keeperName = claimants.front().package->shownName;
  else
    split.keeperName = underWay.begin()->second.second.keeperName;

  // Every move is recorded before any of them starts.
  for (size_t i = 1; i < claimants.size(); ++i) {
    // Index 0 is the keeper, so the loop starts at 1 and writes no record for it.
    const Claimant& c = claimants[i];
    // Every name the keeper, the other claimants or any recorded move names; such a file cannot be
    // given to one package alone.
    std::set<std::string> others;
    for (size_t j = 0; j < claimants.size(); ++j)
      if (j != i) others.insert(claimants[j].names.begin(), claimants[j].names.end());
    for (const auto& [key, moving] : underWay) {
      others.insert(moving.second.copied.begin(), moving.second.copied.end());
      others.insert(moving.second.leftBehind.begin(), moving.second.leftBehind.end());
    }
    MoveRecord r{folder, bidDocumentRoot / c.package->folderName, split.keeperName, c.package->shownName, {}, {}};
    for (const std::string& name : c.names)
      if (isRegularFile(folder / name)) (others.count(name) ? r.leftBehind : r.copied).push_back(name);
    writeRecord(recordFile(dataFolder, c.package->packageKey), r);
    // The step comes after the record is on disk, so a kill there leaves a record that the next
    // call resumes.
    step();
    underWay.emplace(c.package->packageKey, std::pair{c.package, std::move(r)});
  }

  std::set<std::string> leftBehind;
  for (const auto& [key, moving] : underWay) {
    const auto& [package, r] = moving;
    // Resumed and new moves run alike; a throw leaves every record in place for the next call.
    carryOut(dataFolder, key, package->hosted, r, step);
    split.moves.push_back({key, r.shownName, r.to, r.copied, r.leftBehind});
    leftBehind.insert(r.leftBehind.begin(), r.leftBehind.end());
  }
  // keeperToCheck lists only the keeper's own names that some move, new or resumed, left behind.
  if (!claimants.empty())
    for (const std::string& name : claimants.front().names)
      if (leftBehind.count(name)) split.keeperToCheck.push_back(name);
  return split;
}

// Returns nullopt when no record is there or it reads; otherwise puts it aside and returns a
// message even if putting it aside failed.
std::optional<std::string> keepDamagedMoveRecord(const fs::path& dataFolder, const std::string& packageKey) {
  const fs::path file = recordFile(dataFolder, packageKey);
  std::error_code ec;
  // A dangling link counts as present and, reading as no record, is put aside.
  if (!fs::exists(fs::symlink_status(file, ec)) || readRecord(file)) return std::nullopt;
  std::string error;
  const std::optional<fs::path> aside = keepDamagedFileAside(file, common::localNow(), &error);
  common::programLog(aside ? "info:" + file.string() + " kept as " + aside->string() : "error:" + error);
  // The message tells the supplier that the folder will be checked again from each package's
  // files.
  return damagedFileMessage("项目移出共用投标文件夹的记录", file, aside, "程序将按各项目的文件重新核对该文件夹。");
}

// A damaged record counts as none, so the package falls back to the shared folder until
// keepDamagedMoveRecord handles it.
bool folderMoveUnderWay(const fs::path& dataFolder, const std::string& packageKey) {
  return readRecord(recordFile(dataFolder, packageKey)).has_value();
}

// One paragraph for the keeper, then one per move, separated by blank CR LF lines.
std::string splitMessage(const SharedFolderSplit& split) {
  std::string text = "以前版本的本程序把下列项目（包）的投标文件放在了同一个投标文件夹“" + split.folder.string() +
                     "”中。为免相互覆盖，现已将它们分开：\r\n\r\n“" + split.keeperName + "”继续使用该文件夹。";
  if (!split.keeperToCheck.empty())
    text += "其中的" + quotedList(split.keeperToCheck) +
            "其他项目也曾使用，内容可能是其他项目的，请在此项目中检查，不对时请重新导入或重新生成。";
  for (const SharedFolderSplit::Move& m : split.moves) {
    text += "\r\n\r\n“" + m.shownName + "”改用投标文件夹“" + m.to.string() + "”";
    if (!m.copied.empty()) text += "，只属于此项目的文件已复制到其中";
    text += "。";
    if (!m.leftBehind.empty())
      text += quotedList(m.leftBehind) + "留在原文件夹中归“" + split.keeperName +
              "”使用，此项目中的这些文件请重新导入或重新生成。";
  }
  return text + "\r\n\r\n原投标文件夹中的文件均未删除或改动。";
}

// Errors are ignored; a record that cannot be removed makes the next splitSharedBidFolder call
// find this split again.
void finishSplit(const fs::path& dataFolder, const SharedFolderSplit& split) {
  std::error_code ec;
  // Only records named by this split's moves are removed; a record for another folder stays.
  for (const SharedFolderSplit::Move& m : split.moves) fs::remove(recordFile(dataFolder, m.packageKey), ec);
}

}  // namespace quenby
