#pragma once
// The rules of the folder windows that do not need a window: where the export-folder window
// starts, which names a new folder may have, and what a typed path must be.
#include <filesystem>
#include <string>

#include "platform/registry_store.h"

namespace quenby {

// Where the export-folder window opens: the folder chosen last time when it still exists, else
// the home folder, else the root.
std::filesystem::path exportWindowStartFolder(const std::filesystem::path& lastExport,
                                              const std::filesystem::path& home);

// The last export folder kept in the program's registry; empty when none.
std::filesystem::path readLastExportFolder(const RegistryStore& registry);
void rememberExportFolder(RegistryStore& registry, const std::filesystem::path& folder);

// Empty when `name` may name a new folder inside another one, else the reason (for the user).
std::string newFolderNameProblem(const std::string& name);

// Empty when `typed` names an existing folder by its full path, taken as it stands (blanks
// included), else the reason (for the user).
std::string typedFolderProblem(const std::string& typed);

// Makes `parent`/`name` after checking the name; the new folder's path. Throws
// common::UserMessage when it cannot.
std::filesystem::path makeChildFolder(const std::filesystem::path& parent, const std::string& name);

}  // namespace quenby
