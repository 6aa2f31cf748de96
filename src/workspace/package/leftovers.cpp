#include "workspace/package/leftovers.h"

#include <string>

#include "platform/temporary_names.h"
#include "workspace/package/project_list.h"

namespace quenby {

namespace {

void removeFrom(const std::filesystem::path& folder, LeftoverFolder kind, const LeftoverLog& log) {
  if (folder.empty()) return;
  LeftoverCleanup done = removeLeftovers(folder, kind);
  if (!log) return;
  for (const auto& p : done.removed) log("info:removed what a run left: " + printableName(p.string()));
  for (const auto& p : done.putBack) log("info:put back what a run had set aside: " + printableName(p.string()));
  for (const auto& p : done.left)
    log("info:left as it is (in use, too young, or not known as ours): " + printableName(p.string()));
  for (const auto& f : done.failures) log("error:" + f);
}

}  // namespace

void removeLeftoversAtStart(const ProgramPaths& paths, const std::filesystem::path& exportFolder,
                            const LeftoverLog& log) {
  removeFrom(paths.programFolder, LeftoverFolder::Program, log);
  removeFrom(paths.dataFolder(), LeftoverFolder::Data, log);
  removeFrom(paths.dataFolder() / std::string(kProjectListBackupFolder), LeftoverFolder::ProjectListBackup, log);
  if (exportFolder.is_absolute()) removeFrom(exportFolder, LeftoverFolder::Export, log);
}

void removeLeftoversOfPackage(const std::filesystem::path& bidFolder, const LeftoverLog& log) {
  removeFrom(bidFolder, LeftoverFolder::Bid, log);
}

}  // namespace quenby
