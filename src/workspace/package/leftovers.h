#pragma once
// What killed runs left behind under the program's temporary names (platform/temporary_names.h)
// goes when the program starts, from its own folders and the export folder chosen last, and
// when a package opens, from its bid folder. The program runs once per user (the instance
// lock), so nothing still being written is touched. Each removal goes to the log.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/program_paths.h"

namespace quenby {

using LeftoverLog = std::function<void(std::string_view)>;

// The program folder (settings files), the data folder with its project-list copies, and the
// export folder (empty: none chosen yet).
void removeLeftoversAtStart(const ProgramPaths& paths, const std::filesystem::path& exportFolder,
                            const LeftoverLog& log);
// The package's bid folder.
void removeLeftoversOfPackage(const std::filesystem::path& bidFolder, const LeftoverLog& log);

}  // namespace quenby
