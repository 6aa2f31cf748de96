#pragma once
// The program folder as start-up leaves it, for tests of what reads the program's paths.
#include <filesystem>
#include <mutex>

#include "core/dm.h"
#include "core/program_paths.h"

namespace testsupport {

// folder's data folder and "initdataset.xml" made, as runProgram makes them; the data
// module's program folder set too, for the readers that still take it from there.
inline quenby::ProgramPaths startedProgramPaths(const std::filesystem::path& folder) {
  quenby::ProgramPaths paths(folder);
  paths.createDataFolder();
  std::lock_guard lock(quenby::dmMutex());
  quenby::DM.gAppPath = paths.programFolder.string();
  return paths;
}

}  // namespace testsupport
