#pragma once
// The web-login hand-off on the command line:
//   vqnv1://url-login/?loginId=<id>&url=<server address>
// exactly two "&"-separated pairs, values as they stand (no percent-decoding). The pairs are
// split as a string list splits delimited text, so a blank inside a value makes a third item
// and the argument is not used.
#include <optional>
#include <string>
#include <string_view>

namespace quenby {

inline constexpr std::string_view kWebLoginPrefix = "vqnv1://url-login/?";

struct WebLoginArg {
  bool prefixed = false;               // began with the prefix (then the argument is logged)
  bool usable = false;                 // exactly two items: the values below are taken over
  std::optional<std::string> loginId;  // present when a "loginId" pair was given
  std::optional<std::string> url;      // present when a "url" pair was given
};

WebLoginArg parseWebLoginArg(std::string_view argument);

}  // namespace quenby
