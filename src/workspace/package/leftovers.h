#pragma once
// What killed runs left behind under the program's temporary names (platform/temporary_names.h)
// goes when the program starts, from its own folders and the export folder chosen last, and
// when a package opens, from its bid folder. Each folder is searched only for the forms our
// writers make in it: in the export folder, which is often the home folder or the desktop,
// only the export's own hidden staging folders. What another process still writes (another
// user sharing the folder) is left: the writers lock what they write and the cleanup passes
// over what it cannot lock or what is too young to tell. Each removal, put-back and failure
// goes to the log, names escaped.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_paths.h"
#include "platform/temporary_names.h"

namespace quenby {

using LeftoverLog = std::function<void(std::string_view)>;

// The program folder (settings files), the data folder with its project-list copies, and the
// export folder (empty: none chosen yet).
void removeLeftoversAtStart(const ProgramPaths& paths, const std::filesystem::path& exportFolder,
                            const LeftoverLog& log);
// The package's bid folder. An import's staging folder that an opening may still finish stays,
// whatever its age: every one while the package's own list of its imports (`fileList`: a
// classic package's document list, a hosted package's upload tree ".tree"; empty for none)
// cannot be read, since the list's recovery comes after; otherwise one holding a copy (a PDF
// one readable as such) whose stored name is missing from the bid folder and that a document
// list or upload tree of the data folder names, that of another package sharing the folder
// included, damaged or kept aside.
// Gives what the supplier must be told: a file set aside that could not go back
// (setAsideNotPutBackMessage), one message each.
std::vector<std::string> removeLeftoversOfPackage(const std::filesystem::path& bidFolder,
                                                  const std::filesystem::path& dataFolder,
                                                  const std::filesystem::path& fileList, const LeftoverLog& log);

// A file of the supplier's set aside while a killed run replaced it, not back under its name:
// which file, where it is kept (a hidden name) and what to do.
std::string setAsideNotPutBackMessage(const NotPutBack& kept);

}  // namespace quenby
