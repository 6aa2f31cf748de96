#pragma once
// The program folder as start-up leaves it, for tests of what reads the program's paths.
#include <filesystem>

#include "core/program_paths.h"

namespace testsupport {

// folder's data folder and "initdataset.xml" made, as runProgram makes them.
inline quenby::ProgramPaths startedProgramPaths(const std::filesystem::path& folder) {
  quenby::ProgramPaths paths(folder);
  paths.createDataFolder();
  return paths;
}

}  // namespace testsupport
