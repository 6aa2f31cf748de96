#pragma once
// Base64 (RFC 4648, standard alphabet, padded).
#include <optional>
#include <string>
#include <string_view>

namespace common {

std::string base64Encode(std::string_view bytes);
// Ignores CR, LF, blanks and tabs; nullopt for any other character outside the alphabet
// or for a length that cannot be padded Base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace common
