#pragma once
// Copies into the bid folder go beside their final name first and are renamed over it, so a
// failed copy never leaves a half file under the real name.
#include <filesystem>

namespace quenby {

// Copies source to a temporary name beside target, flushes it and renames it over target.
// Throws std::system_error carrying the system's reason (a full disk is ENOSPC or EDQUOT)
// when any step fails; target is then unchanged and no temporary is left.
void copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

// The copy the imports make, as a collaborator: tests hand in one that fails as a full disk
// or a missing folder would.
class IFileCopier {
 public:
  virtual ~IFileCopier() = default;
  // As copyFileReplacing.
  virtual void copyReplacing(const std::filesystem::path& source, const std::filesystem::path& target) = 0;
};

// The copier over copyFileReplacing.
IFileCopier& systemFileCopier();

}  // namespace quenby
