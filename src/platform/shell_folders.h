#pragma once
// The Windows shell folders of the current user, answered from the XDG base and user
// directories: "Personal" is the documents folder, "Desktop", "My Pictures", "My Music",
// "My Video", "Templates" and the downloads folder come from user-dirs.dirs; "AppData",
// "Local AppData" and "Cache" are the XDG config, data and cache homes.
#include <functional>
#include <string>
#include <string_view>

namespace quenby {

// Reads an environment variable; empty when unset.
using EnvironmentReader = std::function<std::string(const char*)>;
EnvironmentReader processEnvironment();

// The folder for a shell-folder name, without a trailing "/"; empty for an unknown name or
// when the home folder is unknown. Never throws.
std::string shellFolder(std::string_view name, const EnvironmentReader& env = processEnvironment());

}  // namespace quenby
