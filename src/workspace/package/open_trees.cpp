#include "workspace/package/open_trees.h"

#include <optional>

#include "common/logger.h"
#include "core/damaged_file.h"
#include "workspace/package/outline_tree.h"

namespace quenby {

bool WorkspaceTrees::writeAgain(TreeFileKind kind) {
  if (w_.package.packageKey().empty()) return false;
  switch (kind) {
    case TreeFileKind::Outline:
      if (w_.package.hosted() || w_.tv.empty()) return false;
      SaveOutlineTree(w_);
      return true;
    case TreeFileKind::Review:
      if (!w_.package.hosted() || w_.tvpsx.empty()) return false;
      saveTreeFile(w_.package.workingFile(WorkingFile::ReviewTree), w_.tvpsx, TreeFileKind::Review,
                   {runningExecutablePath(), 0, w_.gBidForId, 0});
      return true;
    case TreeFileKind::Upload:
    case TreeFileKind::Seal: return false;
  }
  return false;
}

namespace {

// Reads the file; why it cannot be used, empty when it can.
std::string damageOf(const std::filesystem::path& file, TreeFileKind kind, TreeModel& into) {
  try {
    if (loadTreeFile(file, kind, into).nil) return "the tree file holds no node";
  } catch (const std::exception& e) {
    into.clear();
    return e.what();
  }
  return {};
}

}  // namespace

ShownTree loadShownTree(const std::filesystem::path& file, TreeFileKind kind, TreeModel& into, IOpenTrees* open,
                        std::string_view what) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) {
    into.clear();
    throw TreeFileError("tree file " + file.string() + " is missing");
  }
  ShownTree out;
  std::string damage = damageOf(file, kind, into);
  if (damage.empty()) {
    out.shown = true;
    return out;
  }
  common::programLog("error:" + file.string() + ": " + damage);
  std::string error;
  // A ".tree" an opening recovers: its marker first, so that a kill before it is written again
  // leaves a recovery the next opening finishes, never a first opening.
  const bool opened = kind == TreeFileKind::Outline || kind == TreeFileKind::Upload;
  std::optional<fs::path> aside;
  if (!opened || beginRecovery(file, &error)) aside = keepDamagedFileAside(file, common::localNow(), &error);
  common::programLog(aside ? "info:" + file.string() + " kept as " + aside->string() : "error:" + error);
  // Only a file that went aside is written again: one that could not be moved stays for the
  // user to see.
  bool written = false;
  if (aside && open) {
    try {
      written = open->writeAgain(kind);
    } catch (const std::exception& e) {
      common::programLog(std::string("error:") + e.what());
    }
  }
  if (written) {
    damage = damageOf(file, kind, into);
    if (!damage.empty()) common::programLog("error:" + file.string() + " written again: " + damage);
    if (opened && !endRecovery(file, &error)) common::programLog("error:" + error);
  }
  out.shown = written && damage.empty();
  out.message = damagedFileMessage(what, file, aside,
                                   out.shown ? "已按当前打开的项目重新写入该文件。"
                                             : "当前没有可据以重新写入的目录，请重新打开该项目。");
  return out;
}

}  // namespace quenby
