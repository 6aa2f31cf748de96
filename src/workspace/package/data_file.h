#pragma once
// Reading a working file of the package's data folder, where pages and anyone with the folder
// can put files: only a regular file of its own is read. A symbolic link there is not followed
// (it could hand any file of the user's to a page or into a bid document), and a pipe or
// device is not waited on.
#include <filesystem>
#include <optional>
#include <string>

namespace quenby {

// The file's bytes; nullopt when it does not exist or is no regular file of its own.
// Throws std::runtime_error when it exists but cannot be read.
std::optional<std::string> ReadDataFile(const std::filesystem::path& file);

}  // namespace quenby
