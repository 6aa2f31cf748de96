#pragma once
// Reading and writing the price step's working files: CP936 text, every line ended by CR LF,
// replaced through a temporary name in the same folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenby {

// The file's lines (split at CR LF, LF or CR), each ended by CR LF, as UTF-8. A UTF-8
// byte-order mark is honoured and dropped; otherwise the bytes are CP936. nullopt when the
// file does not exist or is no regular file of its own (a link is not followed);
// std::runtime_error when it cannot be read.
std::optional<std::string> LoadPriceText(const std::filesystem::path& file);

// Replaces the file with the bytes: temporary name beside it, then rename.
// std::runtime_error on failure; the old file then stays as it was.
void ReplaceFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Replaces the file with the UTF-8 text as one CP936 line ended by CR LF.
void StorePriceLine(const std::filesystem::path& file, std::string_view utf8);

}  // namespace quenby
