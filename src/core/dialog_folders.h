#pragma once
// Each kind of file dialog of the program opens where the user last took or put a file of
// that kind, kept in the program's registry across runs ("\Software\Quenby\DialogFolders",
// one value per kind); the first time, and when that folder is gone, in the documents folder.
// Windows and the controllers behind them ask their file questions through here:
//
//   DialogFolders& folders;  // the program's, over its registry
//   auto pdf = folders.openFile(ui, kImportPdfDialog, "", "PDF 格式投标文件 (*.pdf)");
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/ui.h"
#include "platform/registry_store.h"

namespace quenby {

// The kinds (the registry's value names).
inline constexpr std::string_view kImportPdfDialog = "ImportPdf";                // every PDF import
inline constexpr std::string_view kImportAttachmentDialog = "ImportAttachment";  // hosted attachments
inline constexpr std::string_view kSaveTemplateDialog = "SaveTemplate";          // the deviation template

class DialogFolders {
 public:
  // firstFolder: where a kind opens before it remembers one; empty: the documents folder,
  // else the home folder.
  explicit DialogFolders(RegistryStore& registry, std::filesystem::path firstFolder = {});

  // The folder a dialog of that kind opens in: the remembered one while it is a folder, else
  // the first folder (empty when that is none either).
  std::filesystem::path startFolder(std::string_view kind) const;
  // Keeps the folder (of a chosen file: its parent) for the kind; a store that cannot be
  // written only costs the memory.
  void remember(std::string_view kind, const std::filesystem::path& folder);

  // The dialog seam's questions, each opened at its kind's folder; what the user chose is
  // remembered. nullopt when cancelled.
  std::optional<std::filesystem::path> openFile(IUi& ui, std::string_view kind, const std::string& title,
                                                const std::string& filter = {});
  // suggestedName: the file name the dialog offers, inside the kind's folder.
  std::optional<std::filesystem::path> saveFile(IUi& ui, std::string_view kind, const std::string& title,
                                                const std::string& suggestedName, const std::string& filter = {});
  std::optional<std::filesystem::path> chooseFolder(IUi& ui, std::string_view kind, const std::string& title);

 private:
  RegistryStore& registry_;
  std::filesystem::path firstFolder_;
};

}  // namespace quenby
