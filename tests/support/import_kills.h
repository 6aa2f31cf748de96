#pragma once
// Where an import into the bid folder is killed, for the kill tests of both workflows: at one of
// the import's own steps, or inside the copy routine with half of its temporary file written.
#include <signal.h>

#include <filesystem>
#include <string>

#include "platform/temporary_names.h"
#include "support/testutil.h"
#include "workspace/package/file_copy.h"
#include "workspace/package/import_steps.h"

namespace testsupport {

struct KillAt : quenby::IImportSteps {
  quenby::ImportStep step;
  explicit KillAt(quenby::ImportStep s) : step(s) {}
  void reached(quenby::ImportStep s, const std::string&) override {
    if (s == step) ::raise(SIGKILL);
  }
};

struct KilledCopier : quenby::IFileCopier {
  void copyReplacing(const std::filesystem::path& source, const std::filesystem::path& target) override {
    const std::string bytes = testutil::readFile(source);
    testutil::writeFile(quenby::temporaryBeside(target), bytes.substr(0, bytes.size() / 2));
    ::raise(SIGKILL);
  }
};

}  // namespace testsupport
