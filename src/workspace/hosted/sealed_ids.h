#pragma once
// The sealed-id file (".gzinfo"): the requestId of every sealed file of the seal tree, each
// followed by ",", as one line. Ids are compared as whole entries: "1" is not sealed because
// "11," is listed, and removing "1" never touches "11" or "21".
#include <filesystem>
#include <string>
#include <string_view>

namespace quenby {

// True when id is one of the text's entries (the text as read, line break included).
bool sealedIdListed(std::string_view text, std::string_view id);
// The text without its first entry equal to id, each remaining entry followed by ",".
std::string withoutSealedId(std::string_view text, std::string_view id);
// Rewrites the file without id (one line, CRLF). Nothing happens when it does not exist.
void RemoveSealedId(const std::filesystem::path& gzinfo, std::string_view id);

}  // namespace quenby
