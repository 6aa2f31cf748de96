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

// "<name>.recovering" beside the file: a recovery of the file is under way. It is written
// before the damaged file is kept aside and removed once the new file is in place, so that a
// missing file reads as a recovery stopped half-way only while it is there, never because an
// aside of a recovery finished long ago lies beside a file removed on purpose since.
std::filesystem::path recoveryMarkerOf(const std::filesystem::path& file);

// The name is one the recovery gives an entry beside some file: a damaged file kept aside
// ("<name>.damaged-<YYYYMMDDHHMMSS>", with its "-2", "-3", ...) or a recovery's marker
// ("<name>.recovering"), <name> not empty.
bool isRecoveryEntryName(std::string_view name);

// Writes the marker (an empty file, synced with its folder before anything is set aside). A
// marker already there (a recovery stopped before) is kept. false when it cannot be written.
bool beginRecovery(const std::filesystem::path& file, std::string* error = nullptr);
// The new file is in place: the marker goes. Nothing to do when there is none; false when it
// is there and cannot be removed.
bool endRecovery(const std::filesystem::path& file, std::string* error = nullptr);

// Removes a working file on purpose (the package changed on the server, ...): its marker
// first, so that no kill between the two, nor the aside of an earlier recovery, makes the
// missing file read as a recovery to finish. The file stays when the marker cannot go. A
// missing file is no error.
void removeWorkingFile(const std::filesystem::path& file, std::error_code& ec);

// Keeps the damaged file aside without ever leaving its place empty. The recovery's marker is
// written first (no marker, nothing is set aside). A regular file gets its damaged name as a
// second link (a copy where the file system has no links) and stays where it is until the
// caller writes the new file over it (atomically) and ends the recovery: a kill between the
// steps leaves the damaged file in place and its aside, and the next opening keeps the same
// aside again (an aside of the very same file is used again, never a second one). Anything
// else in its place (a folder, a link) cannot be written over and is renamed as above; the
// marker then tells the next opening to finish the recovery from the aside.
std::optional<std::filesystem::path> keepDamagedFileBeside(const std::filesystem::path& file,
                                                           const common::LocalTime& time, std::string* error = nullptr);

// Whether a missing file with an aside but no marker still reads as a recovery to finish.
// Builds before the marker renamed the damaged file aside first and could be killed before
// they wrote the new one; nothing tells that state from an aside of a recovery finished long
// ago beside a file removed on purpose since (the time of the file's last write went with it).
enum class UnmarkedAside {
  Ignored,  // a file the program removes on purpose (a tree the server's change discards)
  Counts,   // a file the program never removes: missing, it was lost in a recovery
};

// The entry kept aside last for the file ("<name>.damaged-<YYYYMMDDHHMMSS>" with its "-2", "-3",
// ...) when the file itself is missing and its recovery's marker is there (or, for
// UnmarkedAside::Counts, also without one): a recovery stopped before it wrote the new file.
// nullopt when the file is there, no recovery is under way, or nothing was kept aside for it.
std::optional<std::filesystem::path> unfinishedRecoveryAside(const std::filesystem::path& file,
                                                             UnmarkedAside unmarked = UnmarkedAside::Ignored);

// The message for a damaged file: what it is and which, where it was kept (or that it could not
// be moved), then what the program does instead:
//   <what>“<file>”已损坏，无法读取。原文件已改名为“<aside name>”保留。<instead>
std::string damagedFileMessage(std::string_view what, const std::filesystem::path& file,
                               const std::optional<std::filesystem::path>& aside, std::string_view instead);

}  // namespace quenby
