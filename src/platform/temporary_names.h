#pragma once
// Every name the program gives a file or folder while it writes one of its own, made here and
// recognised here: a run killed half-way leaves these names behind, and the next start (or the
// next opening of the package) removes them by the exact pattern that made them, never a user's
// file that only looks alike.
//
//   ".<name>.<tag>.tmp"          a file written whole, then renamed over <name>. tag: 8 hex
//                                digits (older builds: a decimal number). The PDF library's
//                                writer (src/pdf) makes the same form for the price tables.
//   ".<name>.<pid>-<n>.part"     a ZIP archive or one of its members being written
//   ".<name>.<tag>.old"          <name> renamed aside while its replacement is written
//   ".quenby-<12 hex>-<tag>.part"  an export subfolder being staged (a folder)
//   ".quenby-<12 hex>-<tag>.old"   an export subfolder replaced by the staged one
//   ".<name>.seal-XXXXXX"        a sealed or watermarked PDF being written (the software CA's
//                                sealer, mkstemp's six letters and digits)
//   "<name>.{GUID}.tmp", ".page-{GUID}.tmp"   price and page data as older builds wrote them
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

// ".<name>.<8 hex>.tmp" in the target's folder; a long name keeps its first 200 bytes, cut
// between characters, so the temporary name still fits the file system's 255 bytes.
std::filesystem::path temporaryBeside(const std::filesystem::path& target);

// ".<name>.<pid>-<n>.part": unique in this process, for many archives and members at once.
std::string zipPartName(std::string_view name);

// ".<name>.<8 hex>.old" in the target's folder: the target renamed aside until its
// replacement is in place. A killed run's aside file goes back when the target is missing.
std::filesystem::path asideWhileReplaced(const std::filesystem::path& target);

// ".quenby-<12 hex>-": the hidden names of one export subfolder's staged and replaced copies,
// short whatever the subfolder's name, and told apart from every other subfolder's.
std::string exportStagingPrefix(std::string_view subfolderName);
// prefix + 8 hex + ".part" (staged) or ".old" (replaced).
std::string exportStagingName(std::string_view subfolderName, bool replaced);

enum class LeftoverKind {
  None,           // not a name of ours
  TemporaryFile,  // a file that was being written: removed
  AsideFile,      // a file renamed aside: put back over a missing original, else removed
  StagedFolder,   // an export subfolder being staged: removed
  ReplacedEntry,  // an export subfolder replaced: removed once the subfolder is there
};

// What the name is, by name alone.
LeftoverKind leftoverKindOfName(std::string_view name);

struct LeftoverCleanup {
  std::vector<std::filesystem::path> removed;
  std::vector<std::filesystem::path> putBack;  // the original names they went back to
  std::vector<std::string> failures;           // for the log
};

// Removes what killed runs left directly in the folder (no subfolders are searched): files of
// our temporary names and our staging folders, as the kind says. A link is never followed nor
// removed, an entry of the wrong type (a folder named like one of our files) is left, and so is
// every other name. A missing folder has nothing to remove.
LeftoverCleanup removeLeftovers(const std::filesystem::path& folder);

}  // namespace quenby
