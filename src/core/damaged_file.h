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

// Keeps the damaged file aside without ever leaving its place empty. A regular file gets its
// damaged name as a second link (a copy where the file system has no links) and stays where
// it is until the caller writes the new file over it (atomically): a kill between the two
// steps leaves the damaged file in place and its aside, and the next opening keeps the same
// aside again (an aside of the very same file is used again, never a second one). Anything
// else in its place (a folder, a link) cannot be written over and is renamed as above.
std::optional<std::filesystem::path> keepDamagedFileBeside(const std::filesystem::path& file,
                                                           const common::LocalTime& time, std::string* error = nullptr);

// The entry kept aside last for the file ("<name>.damaged-<YYYYMMDDHHMMSS>" with its "-2", "-3",
// ...) when the file itself is missing: a recovery that set the file aside was stopped before
// it wrote the new one (or a build that renamed first did not write one). nullopt when the
// file is there or nothing was kept aside for it.
std::optional<std::filesystem::path> unfinishedRecoveryAside(const std::filesystem::path& file);

// The message for a damaged file: what it is and which, where it was kept (or that it could not
// be moved), then what the program does instead:
//   <what>“<file>”已损坏，无法读取。原文件已改名为“<aside name>”保留。<instead>
std::string damagedFileMessage(std::string_view what, const std::filesystem::path& file,
                               const std::optional<std::filesystem::path>& aside, std::string_view instead);

}  // namespace quenby
