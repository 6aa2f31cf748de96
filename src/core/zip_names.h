#pragma once
// Entry-name code pages of the ZIP unit: code page 437 (the format's default for names
// without the UTF-8 flag) and the system ANSI code page for the split volumes.
#include <string>
#include <string_view>

namespace quenby {

std::string ZipCp437ToUtf8(std::string_view bytes);
// False when a character has no code page 437 form.
bool ZipUtf8ToCp437(std::string_view utf8, std::string& out);

}  // namespace quenby
