#include "workspace/package/leftovers.h"

#include <string>

#include "platform/temporary_names.h"
#include "workspace/package/project_list.h"

namespace quenby {

namespace {

void removeFrom(const std::filesystem::path& folder, const LeftoverLog& log) {
  if (folder.empty()) return;
  LeftoverCleanup done = removeLeftovers(folder);
  if (!log) return;
  for (const auto& p : done.removed) log("info:removed what a run left: " + p.string());
  for (const auto& p : done.putBack) log("info:put back what a run had set aside: " + p.string());
  for (const auto& f : done.failures) log("error:" + f);
}

}  // namespace

void removeLeftoversAtStart(const ProgramPaths& paths, const std::filesystem::path& exportFolder,
                            const LeftoverLog& log) {
  removeFrom(paths.programFolder, log);
  removeFrom(paths.dataFolder(), log);
  removeFrom(paths.dataFolder() / std::string(kProjectListBackupFolder), log);
  if (exportFolder.is_absolute()) removeFrom(exportFolder, log);
}

void removeLeftoversOfPackage(const std::filesystem::path& bidFolder, const LeftoverLog& log) {
  removeFrom(bidFolder, log);
}

}  // namespace quenby
