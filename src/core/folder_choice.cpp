/*
 * Holds the folder-window rules that need no window: choosing the export window's start folder,
 * remembering the last export folder in a RegistryStore, and checking new-folder names and typed
 * paths. Each problem comes back as text for the user. Registry failures are swallowed, so they
 * cost only the remembered folder. makeChildFolder reuses the name check and raises UserMessage
 * when it cannot make the folder.
 */
#include "core/folder_choice.h"

#include <stdexcept>
#include <string_view>
#include <system_error>

#include "common/user_message.h"

namespace quenby {

namespace {

constexpr std::string_view kFoldersKey = "\\Software\\Quenby\\DialogFolders";
constexpr std::string_view kExportValue = "ExportBid";

// The error_code overload keeps a missing or unreadable path from throwing; an empty path is never
// a folder.
bool isFolder(const std::filesystem::path& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_directory(p, ec);
}

// The reasons a user can act on, in the user's words.
std::string reasonOf(const std::error_code& ec) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) return "（没有写入权限）";
  if (ec == std::errc::read_only_file_system) return "（磁盘只读）";
  if (ec == std::errc::no_space_on_device) return "（磁盘空间不足）";
  // Any other error code gives an empty suffix, so the message ends at the path.
  return "";
}

}  // namespace

std::filesystem::path exportWindowStartFolder(const std::filesystem::path& lastExport,
                                              const std::filesystem::path& home) {
  // A relative path is skipped even when such a folder exists relative to the working directory.
  if (lastExport.is_absolute() && isFolder(lastExport)) return lastExport;
  if (home.is_absolute() && isFolder(home)) return home;
  return "/";
}

std::filesystem::path readLastExportFolder(const RegistryStore& registry) {
  try {
    if (auto v = registry.readString(kFoldersKey, kExportValue)) return *v;
  } catch (const std::exception&) {
    // An unreadable store only costs the remembered folder.
  }
  return {};
}

void rememberExportFolder(RegistryStore& registry, const std::filesystem::path& folder) {
  // Only an existing folder is stored, so a vanished or empty choice never overwrites the stored
  // one.
  if (!isFolder(folder)) return;
  try {
    registry.writeString(kFoldersKey, kExportValue, folder.string());
  } catch (const std::exception&) {
    // Not remembered; the choice itself stands.
  }
}

std::string newFolderNameProblem(const std::string& name) {
  // A name made only of blanks, such as "   ", counts as empty.
  if (name.empty() || name.find_first_not_of(' ') == std::string::npos) return "请输入文件夹名称！";
  if (name == "." || name == "..") return "文件夹名称无效：" + name;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return "文件夹名称不能包含“/”：" + name;
  // The limit counts bytes of the string, so a name of multi-byte characters reaches it sooner
  // than its character count suggests.
  if (name.size() > 255) return "文件夹名称过长！";
  return {};
}

std::string typedFolderProblem(const std::string& typed) {
  if (typed.empty()) return "请输入文件夹路径！";
  std::filesystem::path p(typed);
  if (!p.is_absolute()) return "请输入完整的文件夹路径（以“/”开头）：" + typed;
  if (!isFolder(p)) {
    // Blanks at the ends are part of the name; the user cannot see them in the message.
    const bool blankEnds = typed.back() == ' ' || typed.front() == ' ';
    return "文件夹不存在：" + typed + (blankEnds ? "（路径首尾有空格）" : "");
  }
  return {};
}

std::filesystem::path makeChildFolder(const std::filesystem::path& parent, const std::string& name) {
  if (std::string problem = newFolderNameProblem(name); !problem.empty()) throw common::UserMessage(problem);
  if (!isFolder(parent)) throw common::UserMessage("请先选择新文件夹所在的文件夹！");
  std::filesystem::path child = parent / name;
  std::error_code ec;
  // An existing file blocks the name as well, not only a folder.
  if (std::filesystem::exists(child, ec)) throw common::UserMessage("已有同名的文件或文件夹：" + child.string());
  // If the path appears in the meantime, create_directory returns false with no error code, so the
  // message has no reason suffix.
  if (!std::filesystem::create_directory(child, ec) || ec)
    throw common::UserMessage("无法新建文件夹：" + child.string() + reasonOf(ec));
  return child;
}

}  // namespace quenby
