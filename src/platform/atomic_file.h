#pragma once
// Working files are written to a temporary name in the same folder and renamed over the
// target, so readers see the old file or the new one, never a half-written one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenby {

// Throws std::system_error (with the path and the system's reason, ENOSPC for a full disk)
// when it cannot write, or when something other than a regular file (a link, a folder) stands
// at the target; the target is then unchanged and no temporary file is left behind.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The whole file, or nullopt when it does not exist or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace quenby
