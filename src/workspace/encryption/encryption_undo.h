#pragma once
// Undoing an encryption on disk, and the one-line file that remembers where the hosted
// pipeline last exported a package.
#include <optional>
#include <string>

namespace quenby {

// Deletes the folder with everything below it; failures are ignored and reported to nobody.
// Symbolic links are removed as links, never followed, so nothing outside the folder is
// touched; a path that is itself a link loses only the link.
void ClearFolderTree(const std::string& path);

// The working folders of the bid folder the undo removes, in this order.
inline constexpr const char* kEncryptionWorkFolders[] = {"des", "undes", "unzipdes", "unzipundes", "标书目录"};

inline constexpr const char* kUndoFailedMessage =
    "删除des等文件夹和标书目录原有文件出错！请手工到该招标项目存放目录下删除这两个目录，否则标书制作不正常。";

// Removes what runs made in the working folders of the bid folder (clearRunFolder): a folder
// the supplier keeps inside them stays, and with it the working folder. False when something
// raised (the caller shows kUndoFailedMessage and the package stays encrypted).
bool RemoveEncryptionFolders(const std::string& bidFolder);

// "despath.ini" in the program folder: the full path of the last exported hosted package, one
// CP936 line.
std::string despathFile(const std::string& programFolder);
// The file's whole text as a string list gives it back (its line and a line break), nullopt
// when the file is missing.
std::optional<std::string> ReadDespath(const std::string& programFolder);
// Throws std::runtime_error when the file cannot be written.
void WriteDespath(const std::string& programFolder, const std::string& packagePath);

}  // namespace quenby
