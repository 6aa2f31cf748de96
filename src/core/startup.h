#pragma once
// The order of start-up and shut-down, without windows: main() hands in what the browser
// framework and the windows do at each step, and runProgram calls them in the program's order
// around the creation of the data folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"

namespace quenby {

struct ProgramPaths;

// Also the name of the single-instance lock.
inline constexpr std::string_view kApplicationTitle = "政府采购供应商投标文件编辑客户端";
inline constexpr std::string_view kPathConfigFileName = "PathConfig.cfg";

// A text file's lines as a string list reads them: CR LF, LF and CR all end a line, a final
// line end adds no empty line, a leading UTF-8 byte-order mark is skipped. Bytes unchanged.
std::vector<std::string> splitTextLines(std::string_view bytes);

// The browser's certificate-error switch from "PathConfig.cfg": nullopt when the file is
// missing, unreadable or has fewer than three lines (the framework default stays); otherwise
// whether the third line is exactly "true".
std::optional<bool> readIgnoreCertErrorsSetting(const std::filesystem::path& pathConfigFile);
// Whether the server clients ignore certificate errors, asked at each request: the third line of
// the program folder's "PathConfig.cfg" is "true". Read every time, since the settings window
// may change it between two requests.
std::function<bool()> ignoreCertErrorsSwitch(std::filesystem::path programFolder);

inline constexpr std::string_view kPathConfigWhat = "程序设置文件";
inline constexpr std::string_view kPathConfigDefaultsPrefix = "程序使用默认设置，投标文件存放路径为“";
inline constexpr std::string_view kPathConfigDefaultsSuffix = "”，可在“系统设置”中修改。";

// A damaged "PathConfig.cfg" (settings_files.h, pathConfigDamage) is kept aside and replaced by
// the defaults: defaultFolder (made when missing; the program's is the settings window's
// default), both switches off. The message for
// the user, or nullopt when the file is fine or missing (a missing one is asked for later).
std::optional<std::string> mendPathConfig(const std::filesystem::path& programFolder, const common::LocalTime& now,
                                          const std::string& defaultFolder);

enum class LoginOutcome { Ok, Cancelled };

// Each step may be left empty.
struct StartupSteps {
  std::function<void()> createBrowserApp;                       // framework object, render-message handler, folders
  std::function<void(bool ignore)> setIgnoreCertificateErrors;  // only when "PathConfig.cfg" decides
  std::function<bool()> startBrowserProcess;                    // true: this is a browser sub-process
  std::function<void(std::string_view title)> initApplication;  // application object and its title
  std::function<void(const std::string& text)> showMessage;     // once the application object exists
  std::function<void()> createLoginWindow;
  std::function<LoginOutcome()> showLoginWindow;  // modal; anything but OK is Cancelled
  std::function<void()> freeLoginWindow;
  std::function<void()> runMainWindow;  // create it, run until it closes
  std::function<void()> freeMainWindow;
  std::function<void()> freeBrowserApp;
};

// Runs the whole program; returns the process exit code. The program folder of paths holds
// "PathConfig.cfg", data/ and log/; the data folder is made after the application object.
int runProgram(const StartupSteps& steps, const ProgramPaths& paths);

}  // namespace quenby
