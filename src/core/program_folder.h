#pragma once
// The program folder: the folder of the running executable, where settings files, data/,
// log/ and web/ live. Tests point it elsewhere.
#include <filesystem>
#include <optional>
#include <string>

namespace quenby {

std::filesystem::path programFolder();
// The running executable's full path; empty when the system cannot say. Names the program's
// registry values.
std::string executablePath();
// nullopt returns to the executable's folder.
void setProgramFolderOverride(std::optional<std::filesystem::path> folder);

}  // namespace quenby
