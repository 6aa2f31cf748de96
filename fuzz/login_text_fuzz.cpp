// The login window's parsers of outside text: the command-line hand-off, the server's version
// text, the delimited split under both, and a downloaded address list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/delimited_text.h"
#include "core/service_list.h"
#include "core/version_check.h"
#include "core/web_login_arg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto arg = quenby::parseWebLoginArg(text);
  if (arg.usable && !arg.prefixed) __builtin_trap();
  auto number = quenby::serverVersionNumber(text);
  if (number && (*number > 1'000'000'000'000'000LL || *number < -1'000'000'000'000'000LL)) __builtin_trap();
  quenby::splitDelimitedText(text, '&');
  quenby::parseServiceList(text);
  return 0;
}
