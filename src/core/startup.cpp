/*
 * Implements the start-up helpers declared in startup.h: line splitting, the certificate-error
 * switch read from the program folder's path configuration, and the mending of a damaged
 * configuration. runProgram calls the supplied steps in a fixed order. The switch is read before
 * the browser process starts. Only the main process then mends the file, makes the application
 * object and the data folder, shows any repair notice, and runs the login window and, on OK, the
 * main window. The browser app's free step, when set, runs last in both kinds of process.
 */
#include "core/startup.h"

#include "common/logger.h"
#include "core/damaged_file.h"
#include "core/program_paths.h"
#include "core/settings_controller.h"
#include "core/settings_files.h"
#include "platform/atomic_file.h"

namespace quenby {

std::vector<std::string> splitTextLines(std::string_view bytes) {
  // A UTF-8 byte-order mark at the very start is dropped before the scan, so it never becomes part
  // of the first line.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    // CR followed by LF is one line end: skipping the LF here keeps "a\r\nb" at two lines, "a" and
    // "b", instead of three with an empty middle one.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last line end is a final line; a trailing line end leaves start equal to the
  // size, so "a\n" gives just "a".
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

std::optional<bool> readIgnoreCertErrorsSetting(const std::filesystem::path& pathConfigFile) {
  // A folder or a device in its place reads as no file.
  auto bytes = readWholeFile(pathConfigFile);
  if (!bytes) return std::nullopt;
  auto lines = splitTextLines(*bytes);
  // Two lines or fewer leave the switch undecided rather than off, so the caller keeps the
  // framework default.
  if (lines.size() <= 2) return std::nullopt;
  return lines[2] == "true";
}

std::function<bool()> ignoreCertErrorsSwitch(std::filesystem::path programFolder) {
  // The folder is captured by value and the file is read again on each call, so a change saved
  // between two requests applies to the next one; a missing or short file means false.
  return [folder = std::move(programFolder)] {
    return readIgnoreCertErrorsSetting(folder / std::string(kPathConfigFileName)).value_or(false);
  };
}

std::optional<std::string> mendPathConfig(const std::filesystem::path& programFolder, const common::LocalTime& now,
                                          const std::string& defaultFolder) {
  std::optional<std::string> damage = pathConfigDamage(programFolder);
  // A fine or missing file needs no mending and no message.
  if (!damage) return std::nullopt;
  const std::filesystem::path file = programFolder / std::string(kPathConfigFileName);
  common::programLog("error:" + file.string() + ": " + *damage);
  std::string error;
  std::optional<std::filesystem::path> aside = keepDamagedFileAside(file, now, &error);
  // The defaults are written only once the damaged file has been kept aside; if that fails the
  // damaged file stays where it is and only the error is logged.
  if (aside) {
    common::programLog("info:" + file.string() + " kept as " + aside->string());
    try {
      std::error_code ec;
      // The error-code form keeps a failure to make the folder from stopping the settings being
      // written.
      std::filesystem::create_directories(defaultFolder, ec);
      writePathConfig(programFolder, PathConfig{defaultFolder, false, false, 3});
    } catch (const std::exception& e) {
      // Without a new file the main window asks for the folder as for a missing one.
      common::programLog(std::string("error:") + e.what());
    }
  } else {
    common::programLog("error:" + error);
  }
  // The notice is built whether or not the file could be kept aside; aside is passed along so the
  // message can say where the old file went.
  return damagedFileMessage(kPathConfigWhat, file, aside,
                            std::string(kPathConfigDefaultsPrefix) + defaultFolder +
                                std::string(kPathConfigDefaultsSuffix));
}

int runProgram(const StartupSteps& steps, const ProgramPaths& paths) {
  const std::filesystem::path& programFolder = paths.programFolder;
  if (steps.createBrowserApp) steps.createBrowserApp();
  // A damaged file decides no switch; the client's process mends it below.
  if (!pathConfigDamage(programFolder)) {
    if (auto ignore = readIgnoreCertErrorsSetting(programFolder / std::string(kPathConfigFileName))) {
      if (steps.setIgnoreCertificateErrors) steps.setIgnoreCertificateErrors(*ignore);
    }
  }

  // True means this process is a browser sub-process, which skips the whole user interface and
  // goes straight to freeing the browser app; with no step set the process counts as the main one.
  const bool subProcess = steps.startBrowserProcess ? steps.startBrowserProcess() : false;
  if (!subProcess) {
    const std::optional<std::string> pathConfigNotice = mendPathConfig(programFolder, common::localNow(),
                                                                       defaultBidFolder());
    if (steps.initApplication) steps.initApplication(kApplicationTitle);
    // The data folder is made only after the application object exists, and the repair notice is
    // shown after both, since showMessage needs that object.
    paths.createDataFolder();
    if (pathConfigNotice && steps.showMessage) steps.showMessage(*pathConfigNotice);
    if (steps.createLoginWindow) steps.createLoginWindow();
    // Without a login step the outcome is Cancelled, so the main window is never run.
    const LoginOutcome outcome = steps.showLoginWindow ? steps.showLoginWindow() : LoginOutcome::Cancelled;
    // The login window is freed whatever its outcome, before the main window starts.
    if (steps.freeLoginWindow) steps.freeLoginWindow();
    if (outcome == LoginOutcome::Ok) {
      if (steps.runMainWindow) steps.runMainWindow();
      // The application object frees the main window before the browser framework goes, so
      // that no web view outlives it.
      if (steps.freeMainWindow) steps.freeMainWindow();
    }
  }

  if (steps.freeBrowserApp) steps.freeBrowserApp();
  // The exit code is always 0; what happens inside the steps does not change it.
  return 0;
}

}  // namespace quenby
