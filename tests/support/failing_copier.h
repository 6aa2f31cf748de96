#pragma once
// The copy into the bid folder failing as the system would, with its reason (ENOSPC for a full
// disk, EDQUOT for a quota used up, anything else), for the imports' tests.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "workspace/package/file_copy.h"

namespace testsupport {

struct FailingCopier : quenby::IFileCopier {
  int err = ENOSPC;
  int calls = 0;
  void copyReplacing(const std::filesystem::path&, const std::filesystem::path& target) override {
    ++calls;
    throw std::system_error(err, std::generic_category(), "cannot write " + target.string());
  }
};

}  // namespace testsupport
