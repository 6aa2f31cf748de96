#pragma once
// Copies into the bid folder go beside their final name first and are renamed over it, so a
// failed copy never leaves a half file under the real name.
#include <filesystem>

namespace quenby {

// Copies source to a temporary name beside target, flushes it and renames it over target.
// Throws std::runtime_error (target unchanged, no temporary left) when any step fails.
void copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace quenby
