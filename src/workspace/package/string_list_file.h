#pragma once
// Text files as the system's string lists write and read them: CP936 without a byte-order
// mark, every line ended by CR LF, written to a temporary name beside the file and renamed.
#include <optional>
#include <string>
#include <vector>

namespace quenby {

// Writes the UTF-8 lines in CP936, each followed by CR LF. Throws std::runtime_error when the
// file cannot be written; the file is then as it was.
void WriteStringList(const std::string& path, const std::vector<std::string>& lines);

// The file's raw bytes as a string list's text: its lines joined by CR LF, with a final CR LF
// (lone CR or LF end a line too; an empty file gives an empty text). nullopt when the path is
// not a readable regular file. The bytes stay in the file's code page.
std::optional<std::string> ReadStringListBytes(const std::string& path);

}  // namespace quenby
