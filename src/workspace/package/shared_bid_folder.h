#pragma once
// A bid folder that earlier builds gave several packages: their over-long names were cut to the
// same folder name, and each package's working files name its documents there. After the
// upgrade one package keeps the folder (its first owner) and every other one moves to its own
// folder, so that no package writes a file another package's working files name.
//
// A move copies, never links or renames: the documents only the moving package names are
// copied into its own folder and its tree files are made to name them there; a document that
// another package names too (a deviation or price table under its fixed name) stays with the
// first owner, and the moving package must import or build it again. Nothing in the shared
// folder is changed or removed. The move's record (WorkingFile::FolderMove, written before
// anything else) makes a move that was killed half-way finish at the next opening.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

// A package of the project list whose name an earlier build cut to the shared folder's name.
struct PackageSharingFolder {
  std::string packageKey;
  std::string shownName;   // the name the supplier knows it by: caption and package number
  std::string folderName;  // its own bid folder's name (packageFolderName)
  bool hosted = false;     // which tree its ".tree" file holds
};

struct SharedFolderSplit {
  struct Move {
    std::string packageKey, shownName;
    std::filesystem::path to;             // its own bid folder
    std::vector<std::string> copied;      // documents copied there
    std::vector<std::string> leftBehind;  // documents other packages name too, left in the folder
  };
  std::filesystem::path folder;            // the shared folder
  std::string keeperName;                  // the package that keeps it
  std::vector<std::string> keeperToCheck;  // documents it keeps that another package named too
  std::vector<Move> moves;
};

// Moves every package but the first owner out of the folder bidDocumentRoot / earlierName, or
// finishes the moves a killed run began. `sharing`: every listed package whose earlier folder
// name this is. nullopt: the folder is not shared (no more than one package's working files name
// documents in it) and no move is under way. Once the supplier has been told (splitMessage),
// finishSplit ends it; until then each call finds the same split again. Throws
// std::runtime_error (a copy or a write failed); what was done stays recorded and is finished
// by the next call. `betweenSteps` (tests) runs after each step that changes a file: a kill
// there is what it stands for.
std::optional<SharedFolderSplit> splitSharedBidFolder(const std::filesystem::path& dataFolder,
                                                      const std::filesystem::path& bidDocumentRoot,
                                                      const std::string& earlierName,
                                                      const std::vector<PackageSharingFolder>& sharing,
                                                      const std::function<void()>& betweenSteps = {});

// The package's move record when it does not read whole (empty, cut short, random bytes, a
// folder in its place): kept aside, and the message names it. The split is then found anew
// from the packages' tree files, which the record only repeats. nullopt when none is there or
// it reads.
std::optional<std::string> keepDamagedMoveRecord(const std::filesystem::path& dataFolder,
                                                 const std::string& packageKey);

// A move of this package out of a shared folder is recorded and not yet finished (it failed, or
// the supplier has not been told): the package opens its own folder, never the shared one.
bool folderMoveUnderWay(const std::filesystem::path& dataFolder, const std::string& packageKey);

// What each package must check or do again, in one message.
std::string splitMessage(const SharedFolderSplit& split);

// Removes the moves' records: the supplier has been told.
void finishSplit(const std::filesystem::path& dataFolder, const SharedFolderSplit& split);

}  // namespace quenby
