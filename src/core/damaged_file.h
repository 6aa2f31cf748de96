#pragma once
// A working file the program cannot read is never thrown away nor written over unseen: it is
// renamed beside itself to "<name>.damaged-<YYYYMMDDHHMMSS>", the user is told which file it
// was, where it went and what the program does instead, and the program goes on with what it
// can recover. Every damaged file is handled this one way.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/datetime.h"

namespace quenby {

// "<name>.damaged-<YYYYMMDDHHMMSS>" beside the file.
std::filesystem::path damagedFileAsideName(const std::filesystem::path& file, const common::LocalTime& time);

// Renames the file (or whatever stands in its place: a folder, a link) beside itself to its
// damaged name, never over an existing entry (a second one in the same second gets "-2",
// "-3", ...). The new path, or nullopt when it cannot be renamed (the reason in *error).
std::optional<std::filesystem::path> keepDamagedFileAside(const std::filesystem::path& file,
                                                          const common::LocalTime& time, std::string* error = nullptr);

// The message for a damaged file: what it is and which, where it was kept (or that it could not
// be moved), then what the program does instead:
//   <what>“<file>”已损坏，无法读取。原文件已改名为“<aside name>”保留。<instead>
std::string damagedFileMessage(std::string_view what, const std::filesystem::path& file,
                               const std::optional<std::filesystem::path>& aside, std::string_view instead);

}  // namespace quenby
