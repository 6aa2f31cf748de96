#pragma once
// Where a run may put its export subfolder, and how an earlier export is told from a folder of
// the supplier's. The run replaces the export subfolder wholesale; these rules keep that from
// ever reaching a bid folder, the bid-document folder or a file the supplier put there.
//
// An export subfolder carries a list of what the run wrote into it (kExportListName): the
// next run replaces the folder only while it holds nothing else, unchanged. One that an
// earlier build wrote has no list: it is known by holding nothing but files of the names a
// run writes there for this package.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temporary_names.h"

namespace quenby {

// The hidden list of an export subfolder: every file the run wrote there, with its size, its
// modification time (read by nothing now) and its MD5. A file is the one listed while its
// size and MD5 are; a list written before it carried the MD5 is compared by size and time.
// Its second line ends in the run's token (kExportListFile). One larger than kLargestExportList
// is not ours.
inline constexpr const char* kExportListName = kExportListFile.data();

// The names a run writes into this package's export subfolder: the documents it copies and
// the two packages, "<bidPackageName up to its time stamp><yyyymmdd.hhnnss>" with each of
// kPackageExtensions.
inline constexpr size_t kPackageStampLength = 15;  // "yyyymmdd.hhnnss"
struct ExportNames {
  std::set<std::string> documents;
  std::string packagePrefix;  // empty: no package name is known
  bool written(std::string_view name) const;
};

struct ExportPlace {
  std::filesystem::path exportFolder;  // as chosen in the export-folder window
  std::filesystem::path subfolder;     // exportFolder / the export subfolder's name
  std::filesystem::path bidFolder;     // the open package's
  // The bid-document folders: the setting's, and the one the bid folder lies in (the same
  // unless the package was opened from an earlier setting).
  std::vector<std::filesystem::path> bidDocumentFolders;
  // What tells another package's bid folder: the data folder (whose working files name the
  // folders that hold each package's documents) and the bid folders' names of the project
  // list's rows.
  std::filesystem::path dataFolder{};
  std::set<std::string> listedBidFolderNames{};
  ExportNames names{};  // what makes a subfolder without a list an earlier export
};

// nullopt when a run may export there; else the message, naming the folder and what to choose
// instead. Asked before the run touches anything. Refused: a folder in this package's bid
// folder, or in a folder directly below a bid-document folder that is another package's bid
// folder (it holds a run's working folders, the working files name documents in it, or the
// project list names it). Every other folder below the bid-document folder may take an export.
// Refused too: an export subfolder there that the run could not replace (another user's, or
// not writable: exportSubfolderOwnerRefusal) or that is not an earlier export.
std::optional<std::string> exportPlaceRefusal(const ExportPlace& place);

// What lies at the export subfolder's path.
enum class ExportSubfolderState {
  Missing,      // nothing: the run makes it
  Replaceable,  // an earlier export unchanged, or an empty folder
  Foreign,      // anything else: a link, a file, or a folder holding what no export wrote there
};
ExportSubfolderState exportSubfolderState(const std::filesystem::path& subfolder, const ExportNames& names = {});

// The folder holds an earlier export of the subfolder `subfolderName` and nothing else (the
// list, and the marker of a commit). A link or anything not a folder is not one.
bool holdsOnlyAnExport(const std::filesystem::path& folder, std::string_view subfolderName, const ExportNames& names);

// The export subfolder's name that builds before gave this package (they cut an over-long
// package name to its earlier bid folder name, earlierPackageFolderName, and then the
// organisation to what fits): where an export of theirs may still stand beside the new one.
// Empty when it is this build's name too.
std::string earlierBuildsExportSubfolderName(const std::string& earlierPackageName, const std::string& orgName,
                                             const std::string& currentName);
// The folder holds an export of this package that an earlier build made: a folder (not a link)
// holding one of the packages a run writes for it (names.packagePrefix). Only told, never
// removed: the supplier may have put more there since.
bool isEarlierExportOf(const std::filesystem::path& folder, const ExportNames& names);
// Said with the run's success: the earlier build's export still stands, and is not the new bid.
std::string earlierExportStillThereMessage(const std::filesystem::path& folder);

// The subfolder exists and is not an earlier export: it is left as it is. Says what stands
// there: a link, a file, or a folder with files that are not this package's export.
std::string exportSubfolderTakenMessage(const std::filesystem::path& subfolder);

// Writes the list of the files in the (staged) folder, with a new token. Throws
// std::system_error when it cannot be written or a file cannot be read.
void writeExportList(const std::filesystem::path& folder, const std::string& subfolderName);

// The subfolder stands and was made by another user, or this user cannot write it: a run
// could neither mark, set aside nor remove it, and leaves it. The message names the folder and
// its owner. nullopt when it is missing, not a folder (exportSubfolderTakenMessage's), or ours.
std::optional<std::string> exportSubfolderOwnerRefusal(const std::filesystem::path& subfolder);

// The working folders of a run, emptied of what runs write there and removed when nothing else
// is left: the regular files and links directly in the folder (in "标书目录" only the packages
// and the hidden files of writes in progress) and the run's own subfolders ("标书",
// "TempUnZipBs"). A folder the run does not make (the supplier's, an earlier export) stays
// with all it holds. Links are never followed.
void clearRunFolder(const std::filesystem::path& folder);

// The first of a run's folders that packing would take in but that still holds something
// after clearRunFolder (what the supplier keeps there): "des/标书", "des/TempUnZipBs", "des",
// "undes", "unzipdes", "unzipundes" below the bid folder, or what stands at such a name
// without being a folder. nullopt when all are empty or missing.
std::optional<std::filesystem::path> runFolderInUse(const std::filesystem::path& bidFolder);
std::string runFolderInUseMessage(const std::filesystem::path& folder);

}  // namespace quenby
