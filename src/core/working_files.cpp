/*
 * Builds working-file names from the package key and the kind's extension, and tells which names
 * in the data folder the program writes itself rather than the pages.
 */
#include "core/working_files.h"

#include "common/ascii.h"
#include "core/damaged_file.h"
#include "platform/temporary_names.h"

namespace quenby {

std::string workingFileName(std::string_view packageKey, WorkingFile file) {
  return std::string(packageKey) + std::string(extensionOf(file));
}

bool isProgramsOwnDataFile(std::string_view packageKey, std::string_view fileName) {
  // Where trailing dots and blanks are dropped, "x.tree." is "x.tree".
  std::string_view name = fileName.substr(0, fileName.find_last_not_of(". ") + 1);
  // A name of only dots and blanks makes find_last_not_of return npos, and npos + 1 wraps to 0, so
  // the name is empty and belongs to no one here.
  if (name.empty()) return false;
  if (isRecoveryEntryName(common::asciiLower(name))) return true;
  if (leftoverKindOfName(name) != LeftoverKind::None) return true;
  // Only Program kinds count: a Pages kind such as the quotation stays open to pages even under
  // the package's own key.
  for (const WorkingFileKind& kind : kWorkingFileKinds)
    if (kind.writer == WrittenBy::Program && common::asciiEqualNoCase(name, workingFileName(packageKey, kind.file)))
      return true;
  return false;
}

}  // namespace quenby
