/*
 * Parses the web-login command-line argument into a WebLoginArg: marked prefixed once the prefix
 * matches, and usable only when the rest splits into exactly two items.
 */
#include "core/web_login_arg.h"

#include "core/delimited_text.h"

namespace quenby {

WebLoginArg parseWebLoginArg(std::string_view argument) {
  WebLoginArg r;
  if (argument.substr(0, kWebLoginPrefix.size()) != kWebLoginPrefix) return r;
  r.prefixed = true;
  auto items = splitDelimitedText(argument.substr(kWebLoginPrefix.size()), '&');
  // Not exactly two items: prefixed stays true, so the argument is still logged, but no value is
  // taken.
  if (items.size() != 2) return r;
  r.usable = true;
  for (const auto& item : items) {
    size_t eq = item.find('=');
    // An item without "=" has an empty name and matches neither pair; a repeated name keeps its
    // last value.
    std::string name = eq == std::string::npos ? std::string() : item.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    if (name == "loginId")
      r.loginId = value;
    else if (name == "url")
      r.url = value;
  }
  return r;
}

}  // namespace quenby
