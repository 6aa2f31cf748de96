/*
 * Finds the program folder: a test override set under a mutex wins, then the folder of the
 * executable read from /proc/self/exe, then the current directory.
 */
#include "core/program_folder.h"

#include <mutex>
#include <system_error>

namespace quenby {
namespace {
std::mutex gMutex;
std::optional<std::filesystem::path> gOverride;
}  // namespace

std::filesystem::path programFolder() {
  {
    std::lock_guard lock(gMutex);
    // The lock covers only the override read; the executable lookup runs unlocked.
    if (gOverride) return *gOverride;
  }
  std::filesystem::path exe = executablePath();
  std::error_code ec;
  if (exe.empty()) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::string executablePath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

void setProgramFolderOverride(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(gMutex);
  gOverride = std::move(folder);
}

}  // namespace quenby
