#pragma once
// The program folder: the folder of the running executable, where settings files, data/,
// log/ and web/ live. Tests point it elsewhere.
#include <filesystem>
#include <optional>

namespace quenby {

std::filesystem::path programFolder();
// nullopt returns to the executable's folder.
void setProgramFolderOverride(std::optional<std::filesystem::path> folder);

}  // namespace quenby
