#pragma once
// The settings window's rules: the bid-document folder, the hidden delete-old option, the
// browser's certificate-error switch ("PathConfig.cfg") and the compatibility options (the
// registry file). Saving ends the program so the settings take effect at the next start.
#include <filesystem>
#include <string>

#include "core/certificate_switch.h"
#include "core/compat_flags.h"
#include "core/login_view.h"
#include "core/program_paths.h"
#include "platform/registry_store.h"

namespace quenby {

inline constexpr std::string_view kRestartMessage = "请重启程序使配置信息生效！";
inline constexpr std::string_view kUnstorableFolderMessage =
    "所选文件夹的路径含有系统编码无法保存的字符，请选择其他文件夹！";
inline constexpr std::string_view kNoFolderMessage = "请选择投标文件保存路径！";

struct SettingsState {
  std::string folder;  // the folder selected in the tree
  bool delOld = false;
  bool ignoreCertErrors = false;
  CompatibilityFlags compat;
};

// "标书目录" in the user's documents folder.
std::string defaultBidFolder();
// The folder when it exists, else the default folder, created with its parents.
std::string showBidFolder(const std::string& folder);

class SettingsController {
 public:
  // paths: "PathConfig.cfg" in its program folder; saving sets its bid-document root.
  // certificates: the program's switch, whose choice for this run the window offers when there
  // is no "PathConfig.cfg" yet.
  SettingsController(ILoginUi& ui, ProgramPaths& paths, RegistryStore& registry, std::string executablePath,
                     const CertificateSwitch* certificates = nullptr);

  // What the window shows when it opens.
  SettingsState FormShow();
  // "确定(&O)": saves, tells the user to restart and returns true; the caller closes the
  // window and ends the program. False (after a message) when nothing could be saved.
  bool Button1Click(const SettingsState& state);

 private:
  ILoginUi& ui_;
  ProgramPaths& paths_;
  const std::filesystem::path& folder_;
  RegistryStore& registry_;
  std::string exe_;
  const CertificateSwitch* certificates_;
};

}  // namespace quenby
