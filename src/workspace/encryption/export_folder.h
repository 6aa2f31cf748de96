#pragma once
// Where a run may put its export subfolder, and how an earlier export is told from a folder of
// the supplier's. The run replaces the export subfolder wholesale; these rules keep that from
// ever reaching a bid folder, the bid-document folder or a file the supplier put there.
//
// An export subfolder carries a list of what the run wrote into it (kExportListName): the
// next run replaces the folder only while it holds nothing else, unchanged.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quenby {

// The hidden list of an export subfolder: every file the run wrote there, with its size and
// modification time.
inline constexpr const char* kExportListName = ".quenby-export.lst";

struct ExportPlace {
  std::filesystem::path exportFolder;  // as chosen in the export-folder window
  std::filesystem::path subfolder;     // exportFolder / the export subfolder's name
  std::filesystem::path bidFolder;     // the open package's
  // The bid-document folders: the setting's, and the one the bid folder lies in (the same
  // unless the package was opened from an earlier setting).
  std::vector<std::filesystem::path> bidDocumentFolders;
};

// nullopt when a run may export there; else the message, naming the folder and what to choose
// instead. Asked before the run touches anything.
std::optional<std::string> exportPlaceRefusal(const ExportPlace& place);

// What lies at the export subfolder's path.
enum class ExportSubfolderState {
  Missing,      // nothing: the run makes it
  Replaceable,  // an earlier export unchanged, an empty folder, or a link (removed as a link)
  Foreign,      // anything else: a file, or a folder holding what no export wrote there
};
ExportSubfolderState exportSubfolderState(const std::filesystem::path& subfolder);

// The subfolder exists and is not an earlier export: it is left as it is.
std::string exportSubfolderTakenMessage(const std::filesystem::path& subfolder);

// Writes the list of the files in the (staged) folder. Throws std::system_error when it
// cannot be written.
void writeExportList(const std::filesystem::path& folder, const std::string& subfolderName);

// The working folders of a run, emptied of what runs write there and removed when nothing else
// is left: the regular files and links directly in the folder (in "标书目录" only the packages
// and the hidden files of writes in progress) and the run's own subfolders ("标书",
// "TempUnZipBs"). A folder the run does not make (the supplier's, an earlier export) stays
// with all it holds. Links are never followed.
void clearRunFolder(const std::filesystem::path& folder);

}  // namespace quenby
