// Quenby: the bid client. Start-up and shut-down in the program's order: browser settings,
// the application and its title, the data folder, the login window as the gate, then the main
// window until it closes. The objects come from the composition root (app/program.h).
//
// QUENBY_PROGRAM_FOLDER points the settings files, data/ and log/ at another folder than the
// executable's (tests, trying the client against the simulator).
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/program.h"
#include "common/logger.h"
#include "core/program_folder.h"
#include "platform/core_dumps.h"

int main(int argc, char** argv) {
  using namespace quenby;
  // Before any key, PIN or password is in memory.
  disableCoreDumps();
  if (const char* folder = std::getenv("QUENBY_PROGRAM_FOLDER"); folder && *folder)
    setProgramFolderOverride(std::filesystem::path(folder));

  // Outside the try: the program's log still takes what its run threw.
  std::unique_ptr<Program> program;
  try {
    program = buildProgram(argc, argv);
    runProgram(program->steps(), program->paths());
    return program->exitCode();
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    return 1;
  }
}
