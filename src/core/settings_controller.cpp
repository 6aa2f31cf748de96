/*
 * Backs the settings window. FormShow reads "PathConfig.cfg" and the registry compatibility flags
 * into a SettingsState. Button1Click writes them back and updates the shared ProgramPaths only
 * after the file is saved. folder_ refers into paths_, so that ProgramPaths must outlive the
 * controller.
 */
#include "core/settings_controller.h"

#include "common/logger.h"
#include "common/user_message.h"
#include "core/program_paths.h"
#include "core/settings_files.h"
#include "platform/shell_folders.h"

namespace quenby {

std::string defaultBidFolder() { return shellFolder("Personal") + "/标书目录"; }

std::string showBidFolder(const std::string& folder) {
  std::error_code ec;
  // An error from is_directory counts as a missing folder, so the default is used.
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) return folder;
  std::string fallback = defaultBidFolder();
  // A failed create is ignored; the default path is returned either way.
  std::filesystem::create_directories(fallback, ec);
  return fallback;
}

SettingsController::SettingsController(ILoginUi& ui, ProgramPaths& paths, RegistryStore& registry,
                                       std::string executablePath, const CertificateSwitch* certificates)
    : ui_(ui),
      paths_(paths),
      folder_(paths.programFolder),
      registry_(registry),
      exe_(std::move(executablePath)),
      certificates_(certificates) {}

SettingsState SettingsController::FormShow() {
  SettingsState s;
  if (auto config = readPathConfig(folder_)) {
    s.folder = showBidFolder(config->bidDocPath);
    // lineCount guards the switches: a one-line file leaves both at false.
    if (config->lineCount > 1) s.delOld = config->delOld;
    if (config->lineCount > 2) s.ignoreCertErrors = config->ignoreCertErrors;
  } else {
    s.folder = showBidFolder("");
    // Chosen in the login window before there was a file to keep it in: saving keeps it.
    s.ignoreCertErrors = certificates_ && certificates_->chosenForThisRun();
  }
  s.compat = loadCompatibilityFlags(registry_, exe_);
  return s;
}

bool SettingsController::Button1Click(const SettingsState& state) {
  if (state.folder.empty()) {
    ui_.showMessage(std::string(kNoFolderMessage));
    return false;
  }
  try {
    writePathConfig(folder_, {state.folder, state.delOld, state.ignoreCertErrors, 3});
  } catch (const UnrepresentableTextError&) {
    ui_.showMessage(std::string(kUnstorableFolderMessage));
    return false;
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    ui_.showMessage(common::userText(e));
    return false;
  }
  // The bid root changes only after the file is written, so a failed save leaves the running
  // program's root as it was.
  paths_.bidDocumentRoot = state.folder;
  try {
    // A failed registry save is reported but still returns true, because the path file has already
    // changed.
    saveCompatibilityFlags(registry_, exe_, state.compat);
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    ui_.showMessage(common::userText(e));
  }
  ui_.showMessage(std::string(kRestartMessage));
  return true;
}

}  // namespace quenby
