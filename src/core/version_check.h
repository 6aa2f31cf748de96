#pragma once
// The client version the server asks for, as a number comparable with our own: from a
// version text such as "VQN5.0.47.27" the third dotted part and the fourth (cut at "_") make
// the decimal P, and the number is the ceiling of P x 10000, computed exactly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/version.h"

namespace quenby {

// This client's release and build, from the project version.
inline constexpr std::int64_t kLocalVersionNumber = kVersionNumber;
inline constexpr std::string_view kLocalVersionText = QUENBY_VERSION_SHORT;

// The decimal text P of a server version text; nullopt when it has fewer than three parts.
std::optional<std::string> serverVersionDecimal(std::string_view version);
// ceil(value x 10000) of a decimal text ("47.27", "-1.5", "4.727e1"); nullopt when the text
// is not a number. Results beyond +-10^15 are held there.
std::optional<std::int64_t> versionNumberOf(std::string_view decimal);
// Both steps; nullopt when either fails.
std::optional<std::int64_t> serverVersionNumber(std::string_view version);

}  // namespace quenby
