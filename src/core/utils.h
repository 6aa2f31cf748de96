#pragma once
// Small routines the windows share: text slicing by characters, the PDF test and the user's
// shell folders. (The UTF-8 MD5 routines of the same family are in common/md5.h; showing a
// panel as a modal dialog belongs to the GUI.)
#include <filesystem>
#include <string>
#include <string_view>

namespace quenby {

// The first `count` characters of a UTF-8 text (the whole text when shorter; empty for
// count <= 0). Characters are Unicode characters, never split.
std::string LeftText(std::string_view text, int count);
// The last `count` characters; the whole text when count exceeds its length; empty for
// count <= 0.
std::string RightText(std::string_view text, int count);

// True when the file's first seven bytes are "%PDF-1.". Throws std::runtime_error with the
// reason when the file cannot be opened or read.
bool IsPdfFile(const std::filesystem::path& file);
// The same where a file that cannot be read is simply not a PDF: false then. Never throws.
bool IsReadablePdfFile(const std::filesystem::path& file);

// The user's shell folder of that name ("Personal" is the documents folder); empty when
// unknown. Never throws.
std::string GetShellFolder(std::string_view name);

}  // namespace quenby
