#pragma once
// Copies into the bid folder go beside their final name first and are renamed over it, so a
// failed copy never leaves a half file under the real name.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temporary_names.h"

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

// Renames `from` to `to` only when nothing is at `to` yet: never over a file or link of
// someone else's. Throws std::system_error (EEXIST when something is there).
void renameToFreeName(const std::filesystem::path& from, const std::filesystem::path& to);

// An import's copy is made (and stamped) under its stored name in a staging folder of the bid
// folder (the staging name of platform/temporary_names.h, told apart per stored name), and
// comes into place only once the working file that names it is written: a kill before leaves
// only a staging folder, which the package's leftover cleanup removes; a kill after leaves a
// complete copy there, which the next opening brings into place.
std::filesystem::path importStagingFolder(const std::filesystem::path& bidFolder, std::string_view storedName);

// The staging folder of one import, locked while the object lives (the cleanup of another
// opening leaves it); removed with what it holds by discard().
class StagedCopy {
 public:
  // Makes the staging folder and copies `source` into it under storedName. Throws as the
  // copier does (or std::system_error); nothing is left then.
  StagedCopy(const std::filesystem::path& bidFolder, std::string_view storedName, const std::filesystem::path& source,
             IFileCopier& copier);
  ~StagedCopy();
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;

  // The copy in the staging folder.
  const std::filesystem::path& file() const { return file_; }
  // Renames the copy to `target` (never over anything there) and removes the empty staging
  // folder. Throws std::system_error when the copy cannot come into place; it then stays staged.
  void bringInto(const std::filesystem::path& target);
  // Removes the staging folder and what is in it.
  void discard();

 private:
  std::filesystem::path folder_, file_;
  WriterLock lock_;
};

struct BroughtIntoPlace {
  std::filesystem::path from, to;
};
struct StagedCopiesBrought {
  std::vector<BroughtIntoPlace> moved;
  std::vector<std::string> failures;  // for the log
};
// Brings each staged copy whose stored name `named` accepts, whose file is missing from the bid
// folder and that `complete` accepts (a regular file under the stored name in a staging folder
// of that name, never through a link) into place. Nothing else in the bid folder is touched.
StagedCopiesBrought bringStagedCopiesIntoPlace(const std::filesystem::path& bidFolder,
                                               const std::function<bool(const std::string&)>& named,
                                               const std::function<bool(const std::filesystem::path&)>& complete);

}  // namespace quenby
