/*
 * Chooses and remembers the start folder for each kind of file dialog. startFolder tries the
 * registry value for the kind first, then firstFolder_, then the documents or home folder. Each
 * dialog wrapper opens the IUi dialog at that folder and, when the user picks something, remember
 * writes the folder back. Store errors are swallowed both when reading and when writing.
 */
#include "core/dialog_folders.h"

#include <cstdlib>
#include <system_error>

#include "platform/shell_folders.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFoldersKey = "\\Software\\Quenby\\DialogFolders";

// Only existing absolute directories count, so a relative or stale path falls through to the next
// choice.
bool isFolder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && p.is_absolute() && fs::is_directory(p, ec);
}

// Returns empty when neither the shell's documents folder nor HOME is an existing directory.
fs::path documentsOrHome() {
  fs::path documents = shellFolder("Personal");
  if (isFolder(documents)) return documents;
  const char* home = std::getenv("HOME");
  return home && isFolder(home) ? fs::path(home) : fs::path();
}

}  // namespace

DialogFolders::DialogFolders(RegistryStore& registry, fs::path firstFolder)
    : registry_(registry), firstFolder_(std::move(firstFolder)) {}

fs::path DialogFolders::startFolder(std::string_view kind) const {
  try {
    if (auto folder = registry_.readString(kFoldersKey, kind); folder && isFolder(*folder)) return *folder;
  } catch (const std::exception&) {
    // An unreadable store only costs the remembered folder.
  }
  if (isFolder(firstFolder_)) return firstFolder_;
  return documentsOrHome();
}

void DialogFolders::remember(std::string_view kind, const fs::path& folder) {
  if (!isFolder(folder)) return;
  try {
    registry_.writeString(kFoldersKey, kind, folder.string());
  } catch (const std::exception&) {
    // Not remembered; the dialog did its work.
  }
}

std::optional<fs::path> DialogFolders::openFile(IUi& ui, std::string_view kind, const std::string& title,
                                                const std::string& filter) {
  std::optional<fs::path> chosen = ui.openFile(title, filter, startFolder(kind));
  // The chosen file's parent folder is stored, not the file itself.
  if (chosen) remember(kind, chosen->parent_path());
  return chosen;
}

std::optional<fs::path> DialogFolders::saveFile(IUi& ui, std::string_view kind, const std::string& title,
                                                const std::string& suggestedName, const std::string& filter) {
  fs::path start = startFolder(kind);
  // With a suggested name, the dialog gets start/name as a single path string; otherwise it gets
  // just the folder.
  std::optional<fs::path> chosen = ui.saveFile(title, (suggestedName.empty() ? start : start / suggestedName).string(),
                                               filter);
  if (chosen) remember(kind, chosen->parent_path());
  return chosen;
}

std::optional<fs::path> DialogFolders::chooseFolder(IUi& ui, std::string_view kind, const std::string& title) {
  std::optional<fs::path> chosen = ui.chooseFolder(title, startFolder(kind));
  if (chosen) remember(kind, *chosen);
  return chosen;
}

}  // namespace quenby
