#include "core/startup.h"

#include <fstream>
#include <iterator>

#include "core/program_paths.h"

namespace quenby {

std::vector<std::string> splitTextLines(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

std::optional<bool> readIgnoreCertErrorsSetting(const std::filesystem::path& pathConfigFile) {
  std::ifstream in(pathConfigFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto lines = splitTextLines(bytes);
  if (lines.size() <= 2) return std::nullopt;
  return lines[2] == "true";
}

std::function<bool()> ignoreCertErrorsSwitch(std::filesystem::path programFolder) {
  return [folder = std::move(programFolder)] {
    return readIgnoreCertErrorsSetting(folder / std::string(kPathConfigFileName)).value_or(false);
  };
}

int runProgram(const StartupSteps& steps, const ProgramPaths& paths) {
  const std::filesystem::path& programFolder = paths.programFolder;
  if (steps.createBrowserApp) steps.createBrowserApp();
  if (auto ignore = readIgnoreCertErrorsSetting(programFolder / std::string(kPathConfigFileName))) {
    if (steps.setIgnoreCertificateErrors) steps.setIgnoreCertificateErrors(*ignore);
  }

  const bool subProcess = steps.startBrowserProcess ? steps.startBrowserProcess() : false;
  if (!subProcess) {
    if (steps.initApplication) steps.initApplication(kApplicationTitle);
    paths.createDataFolder();
    if (steps.createLoginWindow) steps.createLoginWindow();
    const LoginOutcome outcome = steps.showLoginWindow ? steps.showLoginWindow() : LoginOutcome::Cancelled;
    if (steps.freeLoginWindow) steps.freeLoginWindow();
    if (outcome == LoginOutcome::Ok) {
      if (steps.runMainWindow) steps.runMainWindow();
      // The application object frees the main window before the browser framework goes, so
      // that no web view outlives it.
      if (steps.freeMainWindow) steps.freeMainWindow();
    }
  }

  if (steps.freeBrowserApp) steps.freeBrowserApp();
  return 0;
}

}  // namespace quenby
